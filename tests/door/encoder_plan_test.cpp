// The exact search the painter is held against is the least an in-order painter can do:
// on tiny screens a search of every sequence of the allowed operations finds nothing
// cheaper. The painter's own operations, and the search's, replayed, give the model for
// exactly the cost each names, and the painter is never below the least nor, in all, far
// above it.
#include "encoder.h"
#include "encoder_plan.h"
#include "paint_least.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int UNKNOWN = PaintCosts::UNKNOWN;
const uint8_t PALETTE[] = {7, 0x1E, 0x0F, 0x17};
// Blanks of all three kinds, and colours with the same background, so that blanks that
// look the same with different bytes come up.
const uint8_t GLYPHS[] = {' ', 'a', 'b', 0x00, 0xFF};

struct Tiny {
    int lines, columns;
    std::vector<ScreenModelCell> model, terminal;
    std::vector<uint8_t> flags;
    PaintProblem problem;
};

Tiny random_problem(std::mt19937& random, int lines, int columns) {
    Tiny t;
    t.lines = lines;
    t.columns = columns;
    const int n = lines * columns;
    auto pick = [&random](int m) { return static_cast<int>(random() % static_cast<unsigned>(m)); };
    for (int i = 0; i < n; ++i) {
        ScreenModelCell m{GLYPHS[pick(5)], PALETTE[pick(4)]};
        t.model.push_back(m);
        // The terminal mostly agrees, so that skipping and reprinting matter.
        ScreenModelCell s = pick(2) ? m : ScreenModelCell{GLYPHS[pick(5)], PALETTE[pick(4)]};
        t.terminal.push_back(s);
        uint8_t f = 0;
        if (pick(6) == 0)
            f |= PAINT_UNKNOWN;
        if (pick(6) == 0)
            f |= PAINT_FORCED;
        if (pick(5) == 0)
            f |= PAINT_ATTRIBUTE_FORCED;
        t.flags.push_back(f);
    }
    PaintProblem& p = t.problem;
    p.lines = lines;
    p.columns = columns;
    switch (pick(5)) {
    case 0:
        p.cursor = PaintCursor{};
        break;
    case 1:
        if (lines > 1) {
            p.cursor = PaintCursor{PaintCursor::AFTER_LAST_COLUMN, 1 + pick(lines - 1), columns};
            break;
        }
        [[fallthrough]];
    default:
        p.cursor = PaintCursor{PaintCursor::AT, 1 + pick(lines), 1 + pick(columns)};
    }
    p.attribute = pick(4) == 0 ? UNKNOWN : PALETTE[pick(4)];
    p.final_line = 1 + pick(lines);
    p.final_column = 1 + pick(columns);
    p.final_after_last_column = pick(5) == 0 && p.final_line < lines;
    if (p.final_after_last_column)
        p.final_column = columns;
    return t;
}

void point(Tiny& t) {
    t.problem.model = t.model.data();
    t.problem.terminal = t.terminal.data();
    t.problem.flags = t.flags.data();
}

// The painter's state, for the search: cells from the frontier on (before it every cell
// is right and stays so), the cursor, the attribute, whether the last operation was an
// attribute, and whether nothing has been written yet (only then may the screen be
// cleared).
struct State {
    int frontier = 0;
    std::vector<int> cells; // per cell: -1 unknown, else what it looks like (cell_value)
    int kind = 0, line = 1, column = 1;
    int attribute = UNKNOWN;
    bool after_attribute = false;
    bool fresh = true;
    bool placing = false;    // all is painted: only moves, over cells already right
    bool owes_write = false; // an attribute was set for a write or an erase still to come
    std::string key() const {
        std::string k;
        k += static_cast<char>(frontier);
        for (std::size_t i = static_cast<std::size_t>(frontier); i < cells.size(); ++i) {
            k += static_cast<char>(cells[i] & 0xFF);
            k += static_cast<char>((cells[i] >> 8) & 0xFF);
            k += static_cast<char>(cells[i] < 0 ? 1 : 0);
        }
        k += static_cast<char>(kind);
        k += static_cast<char>(line);
        k += static_cast<char>(column);
        k += static_cast<char>(attribute);
        k += static_cast<char>(after_attribute);
        k += static_cast<char>(fresh);
        k += static_cast<char>(placing);
        k += static_cast<char>(owes_write);
        return k;
    }
};

bool blank(uint8_t ch) {
    return ch == ' ' || ch == 0x00 || ch == 0xFF;
}

// What a cell looks like: a glyph in its colour, or a blank on its background.
int cell_value(ScreenModelCell c) {
    return blank(c.ch) ? 0x10000 + (c.colour >> 4) : c.ch * 256 + c.colour;
}

int least_by_search(const Tiny& t, const PaintCosts& k) {
    const int L = t.lines, C = t.columns, n = L * C;
    auto corner = [&](int i) { return i == n - 1; };
    auto pending = [&](const State& s, int i) {
        if (corner(i))
            return false;
        if (t.flags[static_cast<std::size_t>(i)] & PAINT_FORCED)
            return true;
        return s.cells[static_cast<std::size_t>(i)] !=
               cell_value(t.model[static_cast<std::size_t>(i)]);
    };
    // The attributes the painter may set: the palette, one more, and for blanks the
    // cheapest way from each of them to each background of the palette, and so on.
    std::vector<int> attributes{7, 0x1E, 0x0F, 0x17, 3};
    for (std::size_t i = 0; i < attributes.size(); ++i)
        for (int g : {0, 1}) {
            int to = attributes[i];
            if ((to >> 4) != g) {
                to = g << 4;
                for (int y = 0; y < 128; ++y)
                    if ((y >> 4) == g &&
                        k.attribute[attributes[i]][y] < k.attribute[attributes[i]][to])
                        to = y;
            }
            if (std::find(attributes.begin(), attributes.end(), to) == attributes.end())
                attributes.push_back(to);
        }
    State start;
    for (int i = 0; i < n; ++i)
        start.cells.push_back((t.flags[static_cast<std::size_t>(i)] & PAINT_UNKNOWN)
                                  ? -1
                                  : cell_value(t.terminal[static_cast<std::size_t>(i)]));
    start.kind = t.problem.cursor.kind;
    start.line = t.problem.cursor.line;
    start.column = t.problem.cursor.column;
    start.attribute = t.problem.attribute;

    // Lines with something to paint: the painter writes on no other.
    std::vector<bool> worked(static_cast<std::size_t>(L + 1), false);
    for (int i = 0; i < n; ++i)
        if (pending(start, i))
            worked[static_cast<std::size_t>(i / C + 1)] = true;
    auto done = [&](const State& s) {
        for (int i = s.frontier; i < n; ++i)
            if (pending(s, i))
                return false;
        return true;
    };
    auto goal = [&](const State& s) {
        if (!s.placing)
            return false;
        if (t.problem.final_after_last_column)
            return s.kind == PaintCursor::AFTER_LAST_COLUMN && s.line == t.problem.final_line;
        return s.kind == PaintCursor::AT && s.line == t.problem.final_line &&
               s.column == t.problem.final_column;
    };

    using Entry = std::pair<int, std::string>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    std::unordered_map<std::string, std::pair<int, State>> best;
    auto push = [&](const State& s, int cost) {
        const std::string key = s.key();
        auto found = best.find(key);
        if (found != best.end() && found->second.first <= cost)
            return;
        best[key] = {cost, s};
        queue.push({cost, key});
    };
    push(start, 0);
    while (!queue.empty()) {
        auto [cost, key] = queue.top();
        queue.pop();
        // Copied out by name: Clang 14 can't capture a structured binding in a lambda.
        const int known = best[key].first;
        const State s = best[key].second;
        if (known < cost)
            continue;
        if (goal(s))
            return cost;
        if (!s.placing && !s.owes_write && done(s)) {
            State m = s;
            m.placing = true;
            push(m, cost);
        }
        auto moved = [&](int line, int column) {
            State m = s;
            m.kind = PaintCursor::AT;
            m.line = line;
            m.column = column;
            m.after_attribute = false;
            return m;
        };
        // Moves.
        for (int l = 1; l <= L; ++l)
            for (int c = 1; c <= C; ++c)
                push(moved(l, c), cost + k.absolute[l][c]);
        if (s.kind == PaintCursor::AT) {
            for (int d = 1; d < C; ++d) {
                if (s.column + d <= C)
                    push(moved(s.line, s.column + d), cost + k.right[d]);
                if (s.column - d >= 1) {
                    push(moved(s.line, s.column - d), cost + k.left[d]);
                    push(moved(s.line, s.column - d), cost + d); // BS
                }
            }
            for (int d = 1; d < L; ++d) {
                if (s.line + d <= L)
                    push(moved(s.line + d, s.column), cost + k.down[d]);
                if (s.line - d >= 1)
                    push(moved(s.line - d, s.column), cost + k.up[d]);
            }
            push(moved(s.line, 1), cost + 1); // CR
            if (s.column == 1 && s.line < L)
                push(moved(s.line + 1, 1), cost + 1); // LF
        }
        // Attributes, before the cursor is placed, each for a write or an erase still to
        // come (cells written on the way count too): the cursor is placed in the attribute
        // the painting left, except for the cell written again for a pending wrap, once the
        // cursor is there.
        const bool wrap_cell = t.problem.final_after_last_column && s.kind == PaintCursor::AT &&
                               s.line == t.problem.final_line && s.column == C;
        for (int a : attributes) {
            // One attribute between writes, sent as one sequence.
            if ((s.placing && !wrap_cell) || s.after_attribute || s.owes_write)
                break;
            State m = s;
            m.attribute = a;
            m.after_attribute = true;
            m.owes_write = !s.placing;
            push(m, cost + (s.attribute == a ? k.attribute_again[a] : k.attribute[s.attribute][a]));
        }
        // The clear, before anything is written, from light grey on black.
        if (s.fresh && s.attribute == 7 && !s.placing) {
            State m = s;
            for (int& v : m.cells)
                v = cell_value(ScreenModelCell{' ', 7});
            m.kind = PaintCursor::AT;
            m.line = 1;
            m.column = 1;
            m.attribute = k.clear_keeps_attribute ? 7 : k.attribute_after_clear_from_7;
            m.after_attribute = false;
            m.owes_write = false;
            m.fresh = false;
            push(m, cost + k.clear);
        }
        // Erase to the end of the line, in screen order too: at or after the frontier,
        // passing nothing still to do, and leaving every cell before it right.
        if (s.kind == PaintCursor::AT && s.attribute != UNKNOWN && !s.placing &&
            (s.line - 1) * C + s.column - 1 >= s.frontier) {
            State m = s;
            bool ok = true;
            const int here = (s.line - 1) * C + s.column - 1;
            for (int y = s.frontier; y < here; ++y)
                if (pending(s, y))
                    ok = false;
            m.frontier = here;
            for (int c = s.column; c <= C; ++c) {
                const int i = (s.line - 1) * C + c - 1;
                m.cells[static_cast<std::size_t>(i)] =
                    cell_value(ScreenModelCell{' ', static_cast<uint8_t>(s.attribute)});
                if (i < s.frontier && !corner(i) &&
                    m.cells[static_cast<std::size_t>(i)] !=
                        cell_value(t.model[static_cast<std::size_t>(i)]))
                    ok = false;
            }
            m.after_attribute = false;
            m.owes_write = false;
            m.fresh = false;
            if (ok)
                push(m, cost + k.erase_line);
        }
        // Writes: the model's glyph in its own colour, a blank in any attribute with its
        // background unless its colour is forced, where the cursor writes. ^Y runs go
        // over cells that look the same.
        int at_line = 0, at_column = 0;
        if (s.kind == PaintCursor::AT) {
            at_line = s.line;
            at_column = s.column;
        } else if (s.kind == PaintCursor::AFTER_LAST_COLUMN && s.line < L) {
            at_line = s.line + 1;
            at_column = 1;
        }
        if (at_line == 0 || (!s.placing && !worked[static_cast<std::size_t>(at_line)]))
            continue;
        const int i = (at_line - 1) * C + at_column - 1;
        const int longest = k.repeat ? C - at_column + 1 : 1;
        for (int count = 1; count <= longest; ++count) {
            const int last = i + count - 1;
            if (corner(last))
                break;
            const ScreenModelCell m0 = t.model[static_cast<std::size_t>(i)];
            const ScreenModelCell ml = t.model[static_cast<std::size_t>(last)];
            // Placing the cursor, a cell is only written over: its forced colour has gone out.
            const bool exact =
                !blank(m0.ch) ||
                (!s.placing && (t.flags[static_cast<std::size_t>(i)] & PAINT_ATTRIBUTE_FORCED));
            if (cell_value(ml) != cell_value(m0) ||
                (exact ? s.attribute != m0.colour
                       : s.attribute == UNKNOWN ||
                             cell_value(ScreenModelCell{' ', static_cast<uint8_t>(s.attribute)}) !=
                                 cell_value(m0)))
                break;
            if (count > 1 && (t.flags[static_cast<std::size_t>(last)] & PAINT_ATTRIBUTE_FORCED))
                break;
            // Placing the cursor, cells already right are written over one by one.
            if (s.placing && count > 1)
                break;
            State m = s;
            bool ok = true;
            if ((t.flags[static_cast<std::size_t>(i)] & PAINT_ATTRIBUTE_FORCED) &&
                !s.after_attribute && !s.placing)
                ok = false;
            if (s.placing) {
                // Everything is right by now: any cell may be written over again.
                State m2 = s;
                if (at_column == C) {
                    m2.kind = PaintCursor::AFTER_LAST_COLUMN;
                    m2.line = at_line;
                    m2.column = C;
                } else {
                    m2.kind = PaintCursor::AT;
                    m2.line = at_line;
                    m2.column = at_column + 1;
                }
                m2.after_attribute = false;
                push(m2, cost + 1);
                break;
            }
            for (int x = i; x <= last && ok; ++x) {
                if (x < s.frontier) {
                    // Behind the frontier: only a reprint of a cell already right.
                    continue;
                }
                // Nothing still to do may be skipped on the way.
                for (int y = m.frontier; y < x; ++y)
                    if (pending(m, y))
                        ok = false;
                m.cells[static_cast<std::size_t>(x)] =
                    cell_value(ScreenModelCell{m0.ch, static_cast<uint8_t>(s.attribute)});
                m.frontier = x + 1;
            }
            if (!ok)
                continue;
            if (at_column + count - 1 == C) {
                m.kind = PaintCursor::AFTER_LAST_COLUMN;
                m.line = at_line;
                m.column = C;
            } else {
                m.kind = PaintCursor::AT;
                m.line = at_line;
                m.column = at_column + count;
            }
            m.after_attribute = false;
            // A reprint behind the frontier is no write an attribute was set for.
            m.owes_write = s.owes_write && last < s.frontier;
            m.fresh = false;
            push(m, cost + (count == 1 ? 1 : k.repeat_cost));
        }
    }
    return -1;
}

// Replays the planner's operations on the tiny terminal: the result must be the model, for
// the cost the planner named.
std::string replay(const Tiny& t, const PaintCosts& k, const std::vector<PaintOp>& ops, int* cost) {
    const int C = t.columns;
    std::vector<ScreenModelCell> cells = t.terminal;
    std::vector<bool> unknown(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        unknown[i] = t.flags[i] & PAINT_UNKNOWN;
    std::vector<bool> written(cells.size(), false);
    PaintCursor at = t.problem.cursor;
    int attribute = t.problem.attribute;
    *cost = 0;
    auto write = [&](int line, int column, uint8_t ch) {
        const std::size_t i = static_cast<std::size_t>((line - 1) * C + column - 1);
        cells[i] = ScreenModelCell{ch, static_cast<uint8_t>(attribute)};
        unknown[i] = false;
        written[i] = true;
        at = column == C ? PaintCursor{PaintCursor::AFTER_LAST_COLUMN, line, C}
                         : PaintCursor{PaintCursor::AT, line, column + 1};
    };
    auto where = [&](int& line, int& column) {
        line = at.kind == PaintCursor::AT ? at.line : at.line + 1;
        column = at.kind == PaintCursor::AT ? at.column : 1;
    };
    for (const PaintOp& op : ops) {
        switch (op.kind) {
        case PaintOp::CLEAR:
            for (std::size_t i = 0; i < cells.size(); ++i) {
                cells[i] = ScreenModelCell{' ', static_cast<uint8_t>(attribute)};
                unknown[i] = false;
            }
            if (!k.clear_keeps_attribute)
                attribute = k.attribute_after_clear_from_7;
            at = PaintCursor{PaintCursor::AT, 1, 1};
            *cost += k.clear;
            break;
        case PaintOp::ABSOLUTE:
            at = PaintCursor{PaintCursor::AT, op.line, op.column};
            *cost += k.absolute[op.line][op.column];
            break;
        case PaintOp::UP:
            at.line -= op.count;
            *cost += k.up[op.count];
            break;
        case PaintOp::DOWN:
            at.line += op.count;
            *cost += k.down[op.count];
            break;
        case PaintOp::LEFT:
            at.column -= op.count;
            *cost += k.left[op.count];
            break;
        case PaintOp::RIGHT:
            at.column += op.count;
            *cost += k.right[op.count];
            break;
        case PaintOp::CR:
            if (at.kind != PaintCursor::AT)
                return "CR after the last column";
            at.column = 1;
            *cost += 1;
            break;
        case PaintOp::LF:
            if (at.kind != PaintCursor::AT || at.column != 1)
                return "LF away from column 1";
            at.line += op.count;
            *cost += op.count;
            break;
        case PaintOp::BS:
            at.column -= op.count;
            *cost += op.count;
            break;
        case PaintOp::ATTRIBUTE:
            *cost +=
                op.again ? k.attribute_again[op.attribute] : k.attribute[attribute][op.attribute];
            attribute = op.attribute;
            break;
        case PaintOp::GLYPH:
        case PaintOp::REPEAT:
            for (int i = 0; i < op.count; ++i) {
                int line, column;
                where(line, column);
                if (line != op.line || column != op.column + i)
                    return "a glyph away from the cursor";
                write(line, column,
                      t.model[static_cast<std::size_t>((line - 1) * C + column - 1)].ch);
            }
            *cost += op.kind == PaintOp::GLYPH ? op.count : k.repeat_cost;
            break;
        case PaintOp::ERASE_LINE:
            if (at.kind != PaintCursor::AT)
                return "erase after the last column";
            for (int c = at.column; c <= C; ++c) {
                const std::size_t i = static_cast<std::size_t>((at.line - 1) * C + c - 1);
                cells[i] = ScreenModelCell{' ', static_cast<uint8_t>(attribute)};
                unknown[i] = false;
            }
            *cost += k.erase_line;
            break;
        }
        if (at.kind == PaintCursor::AT &&
            (at.line < 1 || at.line > t.lines || at.column < 1 || at.column > C))
            return "cursor off the screen";
    }
    for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
        if (unknown[i] || cell_value(cells[i]) != cell_value(t.model[i]))
            return "cell " + std::to_string(i) + " wrong";
        if ((t.flags[i] & PAINT_FORCED) && !written[i])
            return "forced cell " + std::to_string(i) + " not written";
    }
    if (t.problem.final_after_last_column) {
        if (at.kind != PaintCursor::AFTER_LAST_COLUMN || at.line != t.problem.final_line)
            return "cursor not after the last column";
    } else if (at.kind != PaintCursor::AT || at.line != t.problem.final_line ||
               at.column != t.problem.final_column) {
        return "cursor not in place";
    }
    return "";
}

TEST(PaintPlan, NoInOrderPainterDoesBetterOnTinyScreens) {
    for (bool avatar : {false, true}) {
        std::unique_ptr<Encoder> encoder = avatar ? make_avatar_encoder() : make_ansi_encoder();
        const PaintCosts& k = encoder->costs();
        std::mt19937 random(avatar ? 1995 : 2026);
        // Screens this small are the painter's worst case (every byte a choice saves is a
        // large share); in all it stays close to the least.
        int planned_total = 0, least_total = 0;
        const int shapes[][3] = {{2, 3, 50}, {1, 4, 30}, {3, 2, 30}}; // lines, columns, samples
        for (const auto& shape : shapes) {
            for (int sample = 0; sample < shape[2]; ++sample) {
                Tiny t = random_problem(random, shape[0], shape[1]);
                point(t);
                const std::string what = std::string(avatar ? "AVATAR " : "ANSI ") +
                                         std::to_string(shape[0]) + "x" + std::to_string(shape[1]) +
                                         " sample " + std::to_string(sample);
                std::vector<PaintOp> exact_ops;
                const int least = paint_least(t.problem, k, &exact_ops);
                ASSERT_EQ(least, least_by_search(t, k)) << what;
                std::vector<PaintOp> ops;
                const int planned = plan_paint(t.problem, k, &ops);
                EXPECT_GE(planned, least) << what;
                planned_total += planned;
                least_total += least;
                for (const auto* replayed : {&exact_ops, &ops}) {
                    int cost = 0;
                    const std::string wrong = replay(t, k, *replayed, &cost);
                    ASSERT_EQ(wrong, "") << what;
                    ASSERT_EQ(cost, replayed == &ops ? planned : least) << what;
                }
            }
        }
        EXPECT_LE(planned_total * 100, least_total * 103) << (avatar ? "AVATAR" : "ANSI");
    }
}

} // namespace
