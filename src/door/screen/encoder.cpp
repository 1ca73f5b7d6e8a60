// The part of both encoders that decides what to send: what the terminal is known to show,
// and the paint that turns it into the model (planned in encoder_plan.cpp).
#include "encoder.h"

#include "kit.h"

#include <algorithm>
#include <cstring>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace {
// Lines and columns are counted from 1 in the model and in cursor moves, but from 0 in cells_,
// flags_ and line_flagged_; hence the - 1 wherever the two meet.
constexpr int LAST_LINE = ScreenModel::LINES;
constexpr int LAST_COLUMN = ScreenModel::COLUMNS;
// Shared by every encoder. When set, sync runs it on the same problem as the planner and adds its
// result to totals_.bound; what is sent does not depend on it.
Encoder::LeastSearch least_search = nullptr;
Encoder::Planner planner = plan_paint;
} // namespace

void Encoder::set_least_search(LeastSearch search) {
    least_search = search;
}

void Encoder::set_planner(Planner p) {
    // A null argument brings back plan_paint, so sync can call planner without a check.
    planner = p != nullptr ? p : plan_paint;
}

// Starts with every cell unknown, so the first sync trusts nothing about the terminal.
Encoder::Encoder() {
    forget();
}

namespace {

// 0xFF is a blank in code page 437 and a telnet command on the wire, and 0x00 is dropped
// by many terminals: both go out as the blank they show.
uint8_t wire_glyph(uint8_t ch) {
    return paint_blank(ch) ? ' ' : ch;
}

} // namespace

void Encoder::emit(const std::string& bytes) {
    kit_out(bytes.data(), bytes.size());
    sent_ += bytes.size();
}

// cells_ keeps its old contents: the unknown mark on each cell overrules them in sync. Other marks
// stay, since they belong to the model. Scrolls not yet sent are dropped, because there is no
// known picture left to move.
void Encoder::forget() {
    synced_ = false;
    cursor_ = PaintCursor{};
    attribute_ = PaintCosts::UNKNOWN;
    for (auto& row : flags_)
        for (uint8_t& f : row)
            f |= PAINT_UNKNOWN;
    for (bool& flagged : line_flagged_)
        flagged = true;
    pending_scrolls_ = 0;
}

// Records a scroll of the model without sending anything; sync sends it later. flags_ mixes two
// owners: PAINT_UNKNOWN describes the terminal's cell and stays put here, while the other bits
// move up a line. The unknown bits follow in sync, once the line feed is really sent.
void Encoder::note_scroll() {
    // Marks belong to the model's cells, which move up with it.
    for (int l = 0; l + 1 < LAST_LINE; ++l)
        for (int c = 0; c < LAST_COLUMN; ++c)
            flags_[l][c] = static_cast<uint8_t>((flags_[l][c] & PAINT_UNKNOWN) |
                                                (flags_[l + 1][c] & ~PAINT_UNKNOWN));
    for (uint8_t& f : flags_[LAST_LINE - 1])
        f &= PAINT_UNKNOWN;
    // Either owner's marks may now be on the line, so the flags are joined. A line flagged
    // needlessly only costs a check cell by cell; one left unflagged would have its marks passed
    // over.
    for (int l = 0; l + 1 < LAST_LINE; ++l)
        line_flagged_[l] = line_flagged_[l] || line_flagged_[l + 1];
    ++pending_scrolls_;
}

// Drops the marks of the model's cells but keeps the unknown ones, as the terminal itself has not
// been cleared. cells_ stays valid too: scrolls still pending were never sent.
void Encoder::note_clear() {
    for (auto& row : flags_)
        for (uint8_t& f : row)
            f &= PAINT_UNKNOWN;
    // What scrolled before the clear no longer matters.
    pending_scrolls_ = 0;
    model_cleared_ = true;
}

// Builds each sequence once and stores its length in bytes, so the planner weighs the same
// sequences that spell sends.
void Encoder::fill_costs() {
    PaintCosts& k = costs_;
    for (int from = 0; from <= PaintCosts::UNKNOWN; ++from)
        for (int to = 0; to < 128; ++to)
            k.attribute[from][to] =
                from == to ? 0
                           : static_cast<uint8_t>(attribute_sequence_size(
                                 from != PaintCosts::UNKNOWN, static_cast<uint8_t>(from & 0x7F),
                                 static_cast<uint8_t>(to)));
    // The price of setting a colour without relying on the one in force, as spell does for an
    // operation marked again.
    for (int a = 0; a < 128; ++a)
        k.attribute_again[a] = static_cast<uint8_t>(
            attribute_sequence(false, static_cast<uint8_t>(a), static_cast<uint8_t>(a)).size());
    for (int l = 1; l <= LAST_LINE; ++l)
        for (int c = 1; c <= LAST_COLUMN; ++c)
            k.absolute[l][c] = static_cast<uint8_t>(absolute_move(l, c).size());
    for (int n = 1; n <= LAST_LINE; ++n) {
        k.up[n] = static_cast<uint8_t>(move_up(n).size());
        k.down[n] = static_cast<uint8_t>(move_down(n).size());
    }
    for (int n = 1; n <= LAST_COLUMN; ++n) {
        k.left[n] = static_cast<uint8_t>(move_left(n).size());
        k.right[n] = static_cast<uint8_t>(move_right(n).size());
    }
    k.erase_line = static_cast<int>(clear_to_end_of_line_sequence().size());
    k.clear = static_cast<int>((clear_sequence() + absolute_move(1, 1)).size());
    // A negative value means that clearing leaves the colour in force as it was.
    const int after = attribute_after_clear();
    k.clear_keeps_attribute = after < 0;
    k.attribute_after_clear_from_7 = after < 0 ? 7 : after;
    const std::string run = repeat_sequence('x', 4);
    k.repeat = !run.empty();
    k.repeat_cost = static_cast<int>(run.size());
    // A run pays only when it is longer than its sequence: one of 5 bytes is worth sending from 6
    // equal glyphs. With no repeat sequence this comes to 1, so k.repeat has to be looked at
    // first.
    k.repeat_min = k.repeat_cost + 1;
    paint_costs_complete(k);
    costs_ready_ = true;
}

// Cannot move into the constructor: while that runs, typeid(*this) still names Encoder, and all
// kinds would share one entry. The result is this encoder's own copy, so it stays valid when the
// list grows.
const PaintCosts& Encoder::costs() {
    if (!costs_ready_) {
        // The same for every encoder of a kind: worked out once per kind.
        static std::vector<std::pair<std::type_index, PaintCosts>> known;
        const std::type_index kind(typeid(*this));
        for (const auto& [k, c] : known) {
            if (k == kind) {
                costs_ = c;
                costs_ready_ = true;
                return costs_;
            }
        }
        fill_costs();
        known.emplace_back(kind, costs_);
    }
    return costs_;
}

// Brings the terminal to the model in three steps: send the pending scrolls, look for cells that
// differ, then plan and spell the paint. The result counts the paint's bytes only; those of the
// scrolls go straight to totals_.
std::size_t Encoder::sync(const ScreenModel& model) {
    costs();
    sent_ = 0;
    // The model has not changed since the terminal was made to show it.
    if (synced_ && synced_version_ == model.version() && pending_scrolls_ == 0)
        return 0;
    synced_ = true;
    synced_version_ = model.version();
    if (pending_scrolls_ > 0) {
        if (pending_scrolls_ >= LAST_LINE) {
            // After that many scrolls no line of the old picture is left. This also resets
            // synced_, so the next call compares the cells even if the model's version is the
            // same.
            forget();
        } else {
            // Each scroll as the model had it: a LF on line 25 from column 1, which every
            // terminal takes alike. The new line's blanks are in doubt (the colour differs).
            for (int i = 0; i < pending_scrolls_; ++i) {
                // From a known place on the last line a CR is enough, or nothing at all in column
                // 1. A cursor waiting after the last column is not AT and takes the absolute move.
                if (cursor_.kind == PaintCursor::AT && cursor_.line == LAST_LINE) {
                    if (cursor_.column != 1)
                        emit("\r");
                } else {
                    emit(absolute_move(LAST_LINE, 1));
                }
                emit("\n");
                cursor_ = PaintCursor{PaintCursor::AT, LAST_LINE, 1};
                // The other half of note_scroll: the terminal's cells and their unknown marks move
                // up now, while the model's marks, moved already, stay where they are.
                for (int l = 0; l + 1 < LAST_LINE; ++l)
                    for (int c = 0; c < LAST_COLUMN; ++c) {
                        cells_[l][c] = cells_[l + 1][c];
                        flags_[l][c] = static_cast<uint8_t>((flags_[l][c] & ~PAINT_UNKNOWN) |
                                                            (flags_[l + 1][c] & PAINT_UNKNOWN));
                    }
                // cells_ still holds the old bottom row here; the mark keeps sync from believing
                // it.
                for (uint8_t& f : flags_[LAST_LINE - 1])
                    f |= PAINT_UNKNOWN;
                for (int l = 0; l + 1 < LAST_LINE; ++l)
                    line_flagged_[l] = line_flagged_[l] || line_flagged_[l + 1];
                line_flagged_[LAST_LINE - 1] = true;
            }
        }
        pending_scrolls_ = 0;
        totals_.sent += sent_;
        sent_ = 0;
    }

    // Which lines have work; none, and the cursor in place, is nothing to do.
    static_assert(sizeof(ScreenModelCell) == 2, "cells compare byte for byte");
    bool lines_with_work[LAST_LINE] = {};
    bool work = false;
    for (int l = 0; l < LAST_LINE; ++l) {
        // An unflagged line is taken to have no marks, so comparing cells is enough. On a flagged
        // line a mark makes work even where the cell already looks right.
        if (!line_flagged_[l]) {
            // The last cell of the screen is never written: it does not count.
            // Equal bytes look the same; otherwise blanks are compared by background.
            const int n = l == LAST_LINE - 1 ? LAST_COLUMN - 1 : LAST_COLUMN;
            const ScreenModelCell* want = model.cells() + l * LAST_COLUMN;
            if (std::memcmp(cells_[l], want,
                            static_cast<std::size_t>(n) * sizeof(ScreenModelCell)) != 0) {
                for (int c = 0; c < n; ++c) {
                    if (!paint_looks_same(cells_[l][c], want[c])) {
                        lines_with_work[l] = true;
                        work = true;
                        break;
                    }
                }
            }
            continue;
        }
        for (int c = 0; c < LAST_COLUMN; ++c) {
            if (l == LAST_LINE - 1 && c == LAST_COLUMN - 1)
                continue;
            if ((flags_[l][c] & (PAINT_UNKNOWN | PAINT_FORCED)) ||
                !paint_looks_same(cells_[l][c], model.cell(l + 1, c + 1))) {
                lines_with_work[l] = true;
                work = true;
                break;
            }
        }
    }
    if (!work) {
        // A wrap can be left pending only above the last line. On the last line the final cell is
        // never written, so the cursor is expected on the last column instead.
        const bool after = model.pending_wrap() && model.cursor_line() < LAST_LINE;
        if (after ? cursor_.kind == PaintCursor::AFTER_LAST_COLUMN &&
                        cursor_.line == model.cursor_line()
                  : cursor_.kind == PaintCursor::AT && cursor_.line == model.cursor_line() &&
                        cursor_.column ==
                            (model.pending_wrap() ? LAST_COLUMN : model.cursor_column())) {
            // A colour forced for a cell that needed nothing is not kept for later.
            note_clear();
            // note_clear was called only to drop the marks; the model was not cleared, so the flag
            // it sets is taken back before the next plan.
            model_cleared_ = false;
            return 0;
        }
    }

    // The problem points into the model and the terminal's picture as they are.
    PaintProblem p;
    p.model = model.cells();
    p.terminal = &cells_[0][0];
    p.flags = &flags_[0][0];
    p.lines_with_work = lines_with_work;
    p.cursor = cursor_;
    p.attribute = attribute_;
    p.final_line = model.cursor_line();
    p.final_column = model.cursor_column();
    p.final_after_last_column = model.pending_wrap();
    p.model_cleared = model_cleared_;
    model_cleared_ = false;
    ops_.clear();
    if (least_search != nullptr)
        totals_.bound += static_cast<uint64_t>(least_search(p, costs_));
    // The whole plan is made before the first operation is spelled, because spell changes the
    // cells, flags and cursor that the problem describes.
    planner(p, costs_, &ops_);
    for (const PaintOp& op : ops_)
        spell(model, op);
    for (int l = 0; l < LAST_LINE; ++l) {
        line_flagged_[l] = false;
        for (uint8_t& f : flags_[l]) {
            // Forced marks are used up by the paint. An unknown one can remain, such as the bottom
            // right cell after forget, and keeps its line flagged.
            f &= PAINT_UNKNOWN;
            if (f != 0)
                line_flagged_[l] = true;
        }
    }
    totals_.sent += sent_;
    return sent_;
}

// Sends one operation and makes the same change to cursor_, attribute_, cells_ and flags_. The
// next sync compares against this picture, so a sequence and its bookkeeping must change together.
void Encoder::spell(const ScreenModel& model, const PaintOp& op) {
    auto advance = [this](int line, int column) {
        // A glyph in the last column leaves the cursor waiting there, not on the next line.
        if (column >= LAST_COLUMN)
            cursor_ = PaintCursor{PaintCursor::AFTER_LAST_COLUMN, line, LAST_COLUMN};
        else
            cursor_ = PaintCursor{PaintCursor::AT, line, column + 1};
    };
    switch (op.kind) {
    case PaintOp::CLEAR: {
        emit(clear_sequence() + absolute_move(1, 1));
        const int after = attribute_after_clear();
        // Read before attribute_ changes: with 0x1F in force and 7 after the clear, the blanks are
        // recorded as 0x1F and later text starts from 7.
        const uint8_t blank =
            static_cast<uint8_t>(attribute_ == PaintCosts::UNKNOWN ? 7 : attribute_);
        if (after >= 0)
            attribute_ = after;
        for (int l = 0; l < LAST_LINE; ++l)
            for (int c = 0; c < LAST_COLUMN; ++c) {
                cells_[l][c] = ScreenModelCell{' ', blank};
                flags_[l][c] &= ~PAINT_UNKNOWN;
            }
        cursor_ = PaintCursor{PaintCursor::AT, 1, 1};
        return;
    }
    case PaintOp::ABSOLUTE:
        emit(absolute_move(op.line, op.column));
        cursor_ = PaintCursor{PaintCursor::AT, op.line, op.column};
        return;
    case PaintOp::UP:
        emit(move_up(op.count));
        cursor_.line -= op.count;
        return;
    case PaintOp::DOWN:
        emit(move_down(op.count));
        cursor_.line += op.count;
        return;
    case PaintOp::LEFT:
        emit(move_left(op.count));
        cursor_.column -= op.count;
        return;
    case PaintOp::RIGHT:
        emit(move_right(op.count));
        cursor_.column += op.count;
        return;
    case PaintOp::CR:
        emit("\r");
        cursor_.column = 1;
        return;
    case PaintOp::LF:
        emit(std::string(static_cast<std::size_t>(op.count), '\n'));
        cursor_.line += op.count;
        return;
    case PaintOp::BS:
        emit(std::string(static_cast<std::size_t>(op.count), '\b'));
        cursor_.column -= op.count;
        return;
    case PaintOp::ATTRIBUTE:
        emit(attribute_sequence(attribute_ != PaintCosts::UNKNOWN && !op.again,
                                static_cast<uint8_t>(attribute_ & 0x7F), op.attribute));
        attribute_ = op.attribute;
        return;
    case PaintOp::GLYPH:
        for (int i = 0; i < op.count; ++i) {
            const int c = op.column + i;
            const ScreenModelCell cell = model.cell(op.line, c);
            emit(std::string(1, static_cast<char>(wire_glyph(cell.ch))));
            // Keeps the model's own byte, not the blank sent for it, so that an unchanged cell
            // compares equal next time. The colour is the one in force, which may differ from the
            // one the model asks for.
            cells_[op.line - 1][c - 1] = ScreenModelCell{cell.ch, static_cast<uint8_t>(attribute_)};
            flags_[op.line - 1][c - 1] &= ~PAINT_UNKNOWN;
            advance(op.line, c);
        }
        return;
    case PaintOp::REPEAT: {
        // Only the first cell is read, so a repeat must cover cells with one and the same glyph.
        const uint8_t ch = model.cell(op.line, op.column).ch;
        emit(repeat_sequence(wire_glyph(ch), op.count));
        for (int i = 0; i < op.count; ++i) {
            const int c = op.column + i;
            cells_[op.line - 1][c - 1] = ScreenModelCell{ch, static_cast<uint8_t>(attribute_)};
            flags_[op.line - 1][c - 1] &= ~PAINT_UNKNOWN;
        }
        // A run of 5 from column 10 fills 10 to 14 and leaves the cursor at 15.
        advance(op.line, op.column + op.count - 1);
        return;
    }
    case PaintOp::ERASE_LINE:
        emit(clear_to_end_of_line_sequence());
        // Erasing includes the cursor's own column and does not move the cursor.
        for (int c = cursor_.column; c <= LAST_COLUMN; ++c) {
            cells_[cursor_.line - 1][c - 1] =
                ScreenModelCell{' ', static_cast<uint8_t>(attribute_)};
            flags_[cursor_.line - 1][c - 1] &= ~PAINT_UNKNOWN;
        }
        return;
    }
}
