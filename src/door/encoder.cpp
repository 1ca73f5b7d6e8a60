// The part of both encoders that decides what to send: what the terminal is known to show,
// and the one function that picks the cheapest cursor move.
#include "encoder.h"

#include "kit.h"

#include <vector>

namespace {
constexpr int LAST_LINE = ScreenModel::LINES;
constexpr int LAST_COLUMN = ScreenModel::COLUMNS;
} // namespace

void Encoder::emit_glyph(uint8_t ch) {
    kit_out_byte(ch);
}

void Encoder::emit(const std::string& bytes) {
    flush_run();
    kit_out(bytes.data(), bytes.size());
}

void Encoder::forget() {
    flush_run();
    cursor_ = Cursor::UNKNOWN;
    attribute_known_ = false;
    screen_known_ = false;
    held_ = false;
    corner_stale_ = false;
}

void Encoder::drop_held() {
    if (held_) {
        held_ = false;
        corner_stale_ = true;
    }
}

void Encoder::ensure_attribute(uint8_t colour) {
    if (attribute_known_ && attribute_ == colour)
        return;
    emit(attribute_sequence(attribute_known_, attribute_, colour));
    attribute_known_ = true;
    attribute_ = colour;
}

void Encoder::set_attribute(uint8_t colour, bool force) {
    // Sent again in full when unchanged: the terminal may have lost it (line noise).
    if (force && attribute_known_ && attribute_ == colour)
        attribute_known_ = false;
    ensure_attribute(colour);
}

// The cells of one line, reprinted to move the cursor right over them. Only where the
// terminal is known to show exactly those cells in the attribute it has now, and never
// column 80, after which the cursor would be in doubt.
std::string Encoder::reprint(const ScreenModel& model, int line, int from, int to) const {
    if (!screen_known_ || !attribute_known_ || to >= LAST_COLUMN)
        return {};
    std::string out;
    for (int c = from; c <= to; ++c) {
        ScreenModelCell cell = model.cell(line, c);
        if (cell.colour != attribute_)
            return {};
        out += static_cast<char>(cell.ch);
    }
    return out;
}

std::string Encoder::cheapest_move(const ScreenModel& model, int line, int column) const {
    std::string best = absolute_move(line, column);
    auto consider = [&best](const std::string& candidate, bool valid = true) {
        if (valid && candidate.size() < best.size())
            best = candidate;
    };
    // From anywhere: to the start of the line, then over the cells before the target.
    if (column > 1) {
        std::string over = reprint(model, line, 1, column - 1);
        consider(absolute_move(line, 1) + over, !over.empty());
    }
    if (cursor_ == Cursor::AFTER_LAST_COLUMN) {
        // Text written now flows on to column 1 of the next line on every terminal.
        if (line == line_ + 1 && line_ < LAST_LINE && column > 1) {
            std::string flow = reprint(model, line, 1, column - 1);
            consider(flow, !flow.empty());
        }
        return best;
    }
    if (cursor_ != Cursor::KNOWN)
        return best;

    // The ways along one line from column `from` to the target column, reprinting the
    // cells of line `on` where that is possible.
    auto along = [&](int on, int from) {
        std::vector<std::string> ways;
        if (column == from) {
            ways.emplace_back();
        } else if (column < from) {
            std::string back(static_cast<std::size_t>(from - column), '\b');
            std::string left = move_left(from - column);
            ways.push_back(left.size() < back.size() ? left : back);
        } else {
            ways.push_back(move_right(column - from));
            std::string over = reprint(model, on, from, column - 1);
            if (!over.empty())
                ways.push_back(over);
        }
        if (column == 1) {
            ways.emplace_back("\r");
        } else if (from != 1) {
            std::string over = reprint(model, on, 1, column - 1);
            // Appended rather than joined with operator+, which GCC 12 at -O3 warns
            // about (-Wrestrict) inside the library.
            if (!over.empty())
                ways.push_back(std::string(1, '\r').append(over));
            ways.push_back(std::string(1, '\r').append(move_right(column - 1)));
        }
        return ways;
    };

    // Up and down by the relative moves (line 25 is never passed, so a LF never scrolls
    // here), either before the way along the target line or after the way along this
    // one. LF goes down only from column 1: a terminal that takes LF as a new line would
    // otherwise lose the column.
    std::string vertical;
    if (line > line_)
        vertical = move_down(line - line_);
    else if (line < line_)
        vertical = move_up(line_ - line);
    for (const std::string& h : along(line, column_)) {
        // CR reads more naturally first ("\r\n").
        if (h == "\r")
            consider(h + vertical);
        else
            consider(vertical + h);
    }
    if (line != line_) {
        for (const std::string& h : along(line_, column_))
            consider(h + vertical);
    }
    if (line > line_) {
        // CR (unless already in column 1) and LFs, then along the target line: after the
        // CR every terminal is in column 1, whether or not it takes LF as a new line.
        std::string down = column_ == 1 ? "" : "\r";
        down.append(static_cast<std::size_t>(line - line_), '\n');
        for (const std::string& h : along(line, 1))
            consider(down + h, h != "\r");
    }
    return best;
}

void Encoder::move_to(const ScreenModel& model, int line, int column) {
    if (cursor_ == Cursor::KNOWN && line_ == line && column_ == column) {
        // The model's cursor left a pending wrap (or never had one) and stays here.
        drop_held();
        return;
    }
    drop_held();
    std::string move = cheapest_move(model, line, column);
    emit(move);
    cursor_ = Cursor::KNOWN;
    line_ = line;
    column_ = column;
}

void Encoder::put_cell(int line, int column, ScreenModelCell cell) {
    ensure_attribute(cell.colour);
    if (line == LAST_LINE && column == LAST_COLUMN) {
        // Writing here would scroll an ANSI.SYS-style terminal: wait for what follows.
        held_ = true;
        held_cell_ = cell;
        corner_stale_ = false;
        return;
    }
    emit_glyph(cell.ch);
    if (column == LAST_COLUMN) {
        cursor_ = Cursor::AFTER_LAST_COLUMN;
        line_ = line;
    } else {
        cursor_ = Cursor::KNOWN;
        line_ = line;
        column_ = column + 1;
    }
}

void Encoder::place(const ScreenModel& model, int line, int column) {
    bool flows = cursor_ == Cursor::AFTER_LAST_COLUMN && line == line_ + 1 && column == 1;
    if (!flows)
        move_to(model, line, column);
}

void Encoder::paint_cell(const ScreenModel& model, int line, int column) {
    place(model, line, column);
    put_cell(line, column, model.cell(line, column));
}

void Encoder::write_char(const ScreenModel& model, uint8_t ch) {
    ScreenModel::Target target = model.next_target();
    ScreenModelCell cell{ch, model.colour()};
    if (target.scrolls) {
        if (held_ && cursor_ == Cursor::KNOWN && line_ == LAST_LINE && column_ == LAST_COLUMN &&
            held_cell_.colour == cell.colour) {
            // The held character and this one: both kinds of terminal scroll alike.
            held_ = false;
            ensure_attribute(held_cell_.colour);
            emit_glyph(held_cell_.ch);
            emit_glyph(ch);
            cursor_ = Cursor::KNOWN;
            line_ = LAST_LINE;
            column_ = 2;
            return;
        }
        // Otherwise scroll with a line feed (the new line takes this character's colour,
        // as in the model) and write at column 1.
        ScreenModel scrolled = model;
        scroll_line_feed(model);
        scrolled.line_feed();
        place(scrolled, LAST_LINE, 1);
        put_cell(LAST_LINE, 1, cell);
        return;
    }
    place(model, target.line, target.column);
    put_cell(target.line, target.column, cell);
}

void Encoder::scroll_line_feed(const ScreenModel& model) {
    // Whatever is in line 25, column 80 moves up to column 80 of line 24.
    ScreenModelCell corner = model.cell(LAST_LINE, LAST_COLUMN);
    drop_held();
    // From column 1, so that every terminal stands there after the LF, whether or not it
    // takes LF as a new line.
    if (!(cursor_ == Cursor::KNOWN && line_ == LAST_LINE && column_ == 1))
        move_to(model, LAST_LINE, 1);
    ensure_attribute(model.colour());
    emit("\n");
    if (corner_stale_) {
        // The terminal never got that cell; now it can, safely, one line up.
        corner_stale_ = false;
        emit(absolute_move(LAST_LINE - 1, LAST_COLUMN));
        ensure_attribute(corner.colour);
        emit_glyph(corner.ch);
        cursor_ = Cursor::AFTER_LAST_COLUMN;
        line_ = LAST_LINE - 1;
    }
}

void Encoder::move_cursor(const ScreenModel& model) {
    int line = model.cursor_line();
    if (model.pending_wrap()) {
        // The terminal must be where the next character wraps: after column 80 of this
        // line, which only writing that cell again achieves.
        if (cursor_ == Cursor::AFTER_LAST_COLUMN && line_ == line)
            return;
        if (held_ && line == LAST_LINE && cursor_ == Cursor::KNOWN && line_ == LAST_LINE &&
            column_ == LAST_COLUMN)
            return;
        paint_cell(model, line, LAST_COLUMN);
        return;
    }
    move_to(model, line, model.cursor_column());
}

void Encoder::clear_screen() {
    ensure_attribute(7);
    emit(clear_sequence());
    attribute_ = attribute_after_clear(7);
    emit(absolute_move(1, 1));
    cursor_ = Cursor::KNOWN;
    line_ = 1;
    column_ = 1;
    screen_known_ = true;
    held_ = false;
    corner_stale_ = false;
}

void Encoder::clear_to_end_of_line(const ScreenModel& model) {
    move_to(model, model.cursor_line(), model.cursor_column());
    if (line_ == LAST_LINE)
        corner_stale_ = false; // the erase reaches the corner too
    ensure_attribute(model.colour());
    emit(clear_to_end_of_line_sequence());
}
