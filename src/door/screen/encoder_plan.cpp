// The paint under the cost model of encoder_plan.h: a dynamic programme over the lines
// that need work, in screen order, with a bounded state. At each cursor column of a line
// only the few cheapest (attribute, erased background) states are kept, and a state
// another one reaches more cheaply with one attribute change is dropped; a blank is tried
// only in the attributes that can pay off (the current one, the cheapest with its
// background, the colour of the next text, its own). So a flush costs a bounded number of
// steps per cell whatever the screen holds, and the tables have a fixed size.
#include "encoder_plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

constexpr int INF = 1 << 28;
struct Move {
    int cost = INF;
    int n = 0;
    std::array<PaintOp, 8> op{};
    void add(PaintOp::Kind kind, int count = 0, int line = 0, int column = 0) {
        PaintOp o{};
        o.kind = kind;
        o.count = count;
        o.line = line;
        o.column = column;
        op[static_cast<std::size_t>(n++)] = o;
    }
};

Move then(const Move& a, const Move& b) {
    Move m;
    m.cost = a.cost + b.cost;
    for (int i = 0; i < a.n; ++i)
        m.op[static_cast<std::size_t>(m.n++)] = a.op[static_cast<std::size_t>(i)];
    for (int i = 0; i < b.n; ++i)
        m.op[static_cast<std::size_t>(m.n++)] = b.op[static_cast<std::size_t>(i)];
    return m;
}

// The cheapest move from one place to another. valid(line, from, to) says whether cells
// from..to of line may be reprinted to move over them; for a move between writes it is
// always false, since there reprinting is a write of the plan.
template <class Valid>
Move cheapest_move(const PaintCosts& k, int lines, PaintCursor from, int line, int column,
                   Valid valid) {
    Move best;
    best.cost = k.absolute[line][column];
    best.add(PaintOp::ABSOLUTE, 0, line, column);
    auto consider = [&best](const Move& m) {
        if (m.cost < best.cost)
            best = m;
    };
    if (column > 1 && valid(line, 1, column - 1)) {
        Move m;
        m.cost = k.absolute[line][1] + column - 1;
        m.add(PaintOp::ABSOLUTE, 0, line, 1);
        m.add(PaintOp::GLYPH, column - 1, line, 1);
        consider(m);
    }
    if (from.kind == PaintCursor::AFTER_LAST_COLUMN) {
        // Text written now flows on to column 1 of the next line on every terminal: over
        // cells there, then on from where that leaves the cursor.
        if (from.line < lines) {
            for (int over = 1; valid(from.line + 1, 1, over); ++over) {
                Move flow;
                flow.cost = over;
                flow.add(PaintOp::GLYPH, over, from.line + 1, 1);
                consider(
                    then(flow, cheapest_move(k, lines,
                                             PaintCursor{PaintCursor::AT, from.line + 1, over + 1},
                                             line, column, valid)));
            }
        }
        return best;
    }
    if (from.kind != PaintCursor::AT)
        return best;
    if (from.line == line && from.column == column)
        return Move{0, 0, {}};

    // The ways along line `on` from column fc to the target column.
    auto along = [&](int on, int fc, Move* out) {
        int n = 0;
        if (column == fc) {
            out[n++] = Move{0, 0, {}};
        } else if (column < fc) {
            const int d = fc - column;
            Move m;
            if (k.left[d] < d) {
                m.cost = k.left[d];
                m.add(PaintOp::LEFT, d);
            } else {
                m.cost = d;
                m.add(PaintOp::BS, d);
            }
            out[n++] = m;
        } else {
            const int d = column - fc;
            Move m;
            m.cost = k.right[d];
            m.add(PaintOp::RIGHT, d);
            out[n++] = m;
            // Over the cells just before the target, as many as can be reprinted, and
            // a relative move for the rest.
            int over = 0;
            while (over < d && valid(on, column - 1 - over, column - 1 - over))
                ++over;
            if (over == d && valid(on, fc, column - 1)) {
                Move r;
                r.cost = d;
                r.add(PaintOp::GLYPH, d, on, fc);
                out[n++] = r;
            } else if (over > 0) {
                Move r;
                r.cost = k.right[d - over] + over;
                r.add(PaintOp::RIGHT, d - over);
                r.add(PaintOp::GLYPH, over, on, column - over);
                out[n++] = r;
            }
        }
        if (column == 1) {
            Move m;
            m.cost = 1;
            m.add(PaintOp::CR);
            out[n++] = m;
        } else if (fc != 1) {
            if (valid(on, 1, column - 1)) {
                Move m;
                m.cost = column;
                m.add(PaintOp::CR);
                m.add(PaintOp::GLYPH, column - 1, on, 1);
                out[n++] = m;
            }
            Move m;
            m.cost = 1 + k.right[column - 1];
            m.add(PaintOp::CR);
            m.add(PaintOp::RIGHT, column - 1);
            out[n++] = m;
        }
        return n;
    };
    auto is_cr = [](const Move& m) { return m.n == 1 && m.op[0].kind == PaintOp::CR; };

    Move vertical{0, 0, {}};
    if (line > from.line) {
        vertical.cost = k.down[line - from.line];
        vertical.add(PaintOp::DOWN, line - from.line);
    } else if (line < from.line) {
        vertical.cost = k.up[from.line - line];
        vertical.add(PaintOp::UP, from.line - line);
    }
    Move ways[4];
    int n = along(line, from.column, ways);
    for (int i = 0; i < n; ++i)
        consider(is_cr(ways[i]) ? then(ways[i], vertical) : then(vertical, ways[i]));
    if (line != from.line) {
        n = along(from.line, from.column, ways);
        for (int i = 0; i < n; ++i)
            consider(then(ways[i], vertical));
    }
    if (line > from.line) {
        Move down{0, 0, {}};
        if (from.column != 1) {
            down.cost = 1;
            down.add(PaintOp::CR);
        }
        down.cost += line - from.line;
        down.add(PaintOp::LF, line - from.line);
        n = along(line, 1, ways);
        for (int i = 0; i < n; ++i)
            if (!is_cr(ways[i]))
                consider(then(down, ways[i]));
    }
    return best;
}

// The cheapest move when no cell may be reprinted on the way: the ways cheapest_move
// knows without reprinting, in its order, and only the chosen one built.
Move pure_move(const PaintCosts& k, int, PaintCursor from, int line, int column) {
    Move m;
    m.cost = k.absolute[line][column];
    if (from.kind != PaintCursor::AT) {
        m.add(PaintOp::ABSOLUTE, 0, line, column);
        return m;
    }
    if (from.line == line && from.column == column)
        return Move{0, 0, {}};
    // The way chosen: 0 absolute; 1 vertical, then along the line from fc; 2 CR first,
    // then vertical; 3 vertical, CR, right; 4 CR LF, then right.
    int way = 0, horizontal = 0; // for 1: the left (< 0, or BS when bs) or right steps
    bool bs = false;
    auto consider = [&](int cost, int w, int h = 0, bool b = false) {
        if (cost < m.cost) {
            m.cost = cost;
            way = w;
            horizontal = h;
            bs = b;
        }
    };
    const int fc = from.column;
    int vertical = 0;
    if (line > from.line)
        vertical = k.down[line - from.line];
    else if (line < from.line)
        vertical = k.up[from.line - line];
    if (column == fc) {
        consider(vertical, 1);
    } else if (column < fc) {
        const int d = fc - column;
        if (k.left[d] < d)
            consider(vertical + k.left[d], 1, -d);
        else
            consider(vertical + d, 1, -d, true);
    } else {
        consider(vertical + k.right[column - fc], 1, column - fc);
    }
    if (column == 1)
        consider(vertical + 1, 2);
    else if (fc != 1)
        consider(vertical + 1 + k.right[column - 1], 3);
    if (line > from.line) {
        const int down = (fc != 1 ? 1 : 0) + (line - from.line);
        consider(down + (column == 1 ? 0 : k.right[column - 1]), 4);
    }
    const int cost = m.cost;
    m = Move{};
    m.cost = cost;
    auto add_vertical = [&] {
        if (line > from.line)
            m.add(PaintOp::DOWN, line - from.line);
        else if (line < from.line)
            m.add(PaintOp::UP, from.line - line);
    };
    switch (way) {
    case 0:
        m.add(PaintOp::ABSOLUTE, 0, line, column);
        break;
    case 1:
        add_vertical();
        if (horizontal < 0)
            m.add(bs ? PaintOp::BS : PaintOp::LEFT, -horizontal);
        else if (horizontal > 0)
            m.add(PaintOp::RIGHT, horizontal);
        break;
    case 2:
        m.add(PaintOp::CR);
        add_vertical();
        break;
    case 3:
        add_vertical();
        m.add(PaintOp::CR);
        m.add(PaintOp::RIGHT, column - 1);
        break;
    default:
        if (fc != 1)
            m.add(PaintOp::CR);
        m.add(PaintOp::LF, line - from.line);
        if (column != 1)
            m.add(PaintOp::RIGHT, column - 1);
        break;
    }
    return m;
}

// The cost of pure_move, without building it: the planner asks for it many times.
int pure_move_cost(const PaintCosts& k, PaintCursor from, int line, int column) {
    const int absolute = k.absolute[line][column];
    if (from.kind != PaintCursor::AT)
        return absolute;
    if (from.line == line && from.column == column)
        return 0;
    // Along the target line from column fc (the best of the ways cheapest_move knows).
    auto along = [&](int fc, bool with_cr) {
        int best;
        if (column == fc)
            best = 0;
        else if (column < fc)
            best = std::min<int>(k.left[fc - column], fc - column);
        else
            best = k.right[column - fc];
        if (with_cr) {
            if (column == 1)
                best = std::min(best, 1);
            else if (fc != 1)
                best = std::min<int>(best, 1 + k.right[column - 1]);
        }
        return best;
    };
    int vertical = 0;
    if (line > from.line)
        vertical = k.down[line - from.line];
    else if (line < from.line)
        vertical = k.up[from.line - line];
    int best = std::min(absolute, vertical + along(from.column, true));
    if (line > from.line) {
        const int down = (from.column != 1 ? 1 : 0) + (line - from.line);
        best = std::min(best, down + along(1, false));
    }
    return best;
}

// The states kept at each cursor column of a line, besides as many that an erase there
// leaves. More would find a little less on rare screens and cost in proportion.
constexpr int KEEP = 4;
constexpr int SLOTS = 2 * KEEP;
constexpr int POSITIONS = ScreenModel::COLUMNS + 2;
constexpr int NO_ERASE = 16; // the erase state before any erase on the line
// From how far before the end of a line that needs nothing more the cells are reprinted,
// to flow on to the next line rather than move there.
constexpr int FLOW_OVER = 3;

enum NodeKind : uint8_t {
    WRITE,
    TEXT,
    RUN,
    ERASE,
    ATTRIBUTE_ERASE,
    SKIP,
    GAP,
    GAP_RUN,
    ENTRY,
    FLOW,
    START
};

struct Node {
    int cost;
    int16_t prev; // in this line's table; for an entry, in the previous line's (-1: the start)
    uint8_t attribute;
    uint8_t erase;
    uint8_t kind;
    uint8_t count;    // run length
    uint8_t position; // cursor column; 0: flowing in from the line above; columns + 1: after
                      // the last column
    bool dead;        // another state of its column does at least as well
};

// A key that two cells share when they look the same (paint_looks_same): the glyph and
// colour, with a blank made a space of foreground 0 on its background. Never 0.
inline uint32_t look_key(ScreenModelCell m) {
    const uint32_t cell = m.ch | static_cast<uint32_t>(m.colour) << 8;
    const uint32_t blank = ' ' | (static_cast<uint32_t>(m.colour) & 0xF0) << 8;
    // Without a branch or a table: the planner works this out for every cell of a line at
    // once.
    const uint32_t ch = m.ch;
    const uint32_t is_blank = 0u - static_cast<uint32_t>((ch == ' ') | (ch == 0x00) | (ch == 0xFF));
    return (cell & ~is_blank) | (blank & is_blank);
}
constexpr uint32_t blank_key_on(int background) {
    return ' ' | static_cast<uint32_t>(background) << 12;
}
constexpr uint32_t BLANK_ON_BLACK = blank_key_on(0); // what a clear leaves

// Whether the four cells from m are all blanks on black written as spaces (as a clear leaves
// them), read as one word: a screen has many such stretches to look past.
inline bool four_cleared(const ScreenModelCell* m) {
    static_assert(sizeof(ScreenModelCell) == 2, "cells are two bytes");
    uint64_t x;
    std::memcpy(&x, m, sizeof x);
    // Each cell's glyph a space and its background 0, whichever byte order.
    constexpr uint64_t mask =
        std::endian::native == std::endian::little ? 0xF0FFF0FFF0FFF0FFu : 0xFFF0FFF0FFF0FFF0u;
    constexpr uint64_t space =
        std::endian::native == std::endian::little ? 0x0020002000200020u : 0x2000200020002000u;
    return (x & mask) == space;
}

// Columns of a line, a bit each (bit c for column c).
struct ColumnBits {
    std::array<uint64_t, 2> w{};
    void set(int c) { w[static_cast<std::size_t>(c >> 6)] |= uint64_t{1} << (c & 63); }
    // Columns from..to where f holds, gathered in registers (no branch on f).
    template <class F> static ColumnBits where(int from, int to, F f) {
        ColumnBits b;
        uint64_t bits = 0;
        int c = from;
        for (; c <= to && c < 64; ++c)
            bits |= static_cast<uint64_t>(f(c)) << c;
        b.w[0] = bits;
        bits = 0;
        for (; c <= to; ++c)
            bits |= static_cast<uint64_t>(f(c)) << (c - 64);
        b.w[1] = bits;
        return b;
    }
    bool has(int c) const { return (w[static_cast<std::size_t>(c >> 6)] >> (c & 63)) & 1; }
    // The first set bit from c on; there must be one.
    int next(int c) const {
        if (c < 64) {
            const uint64_t b = w[0] >> c;
            if (b != 0)
                return c + __builtin_ctzll(b);
            return 64 + __builtin_ctzll(w[1]);
        }
        return c + __builtin_ctzll(w[1] >> (c - 64));
    }
    // The last set bit up to c; there must be one.
    int last(int c) const {
        if (c >= 64) {
            const uint64_t b = w[1] << (127 - c);
            if (b != 0)
                return c - __builtin_clzll(b);
            return 63 - __builtin_clzll(w[0]);
        }
        return c - __builtin_clzll(w[0] << (63 - c));
    }
};

// One line's states, in slots of a fixed size: position * SLOTS, the erased ones after KEEP.
static_assert(POSITIONS <= 128 && POSITIONS * SLOTS < 32767,
              "positions and node numbers fit their fields");
struct LineTable {
    int line = 0;
    std::array<Node, POSITIONS * SLOTS> nodes;
    std::array<uint8_t, POSITIONS> kept;
    std::array<uint8_t, POSITIONS> erased;
    std::array<uint64_t, 2> occupied; // positions with a state, a bit each
    // The first position from `from` on with a state, or POSITIONS.
    int next_occupied(int from) const {
        for (int w = from >> 6; w < 2; ++w) {
            const uint64_t bits = occupied[static_cast<std::size_t>(w)] &
                                  (w == from >> 6 ? ~uint64_t{0} << (from & 63) : ~uint64_t{0});
            if (bits != 0)
                return w * 64 + __builtin_ctzll(bits);
        }
        return POSITIONS;
    }
    // Per erase state, the columns whose cell must still be written, with two end marks:
    // column 0 and columns + 1. So next(c) is the first from c on (columns + 1 when none),
    // and last(c) the last up to c (0 when none).
    std::array<ColumnBits, NO_ERASE + 1> needed;
    // The states with nothing left to write on the line: the ways on to the next.
    std::array<int16_t, POSITIONS * SLOTS> exits;
    int exit_count = 0;
};

// Where another paint of the same screen stood at the end of a screen line: its cost so far,
// its cursor and attribute, and whether every cell after that line it had to write must be
// written by this paint too.
struct Waypoint {
    int cost = 0;
    PaintCursor at;
    int attribute = PaintCosts::UNKNOWN;
    bool covered = false;
};

struct Solver {
    const PaintProblem& p;
    const PaintCosts& k;
    bool clear;
    int C, L;
    int start_cost = 0;
    PaintCursor start_cursor;
    int start_attribute = 0;
    LineTable* tables;
    int used = 0;
    int best = INF;
    int best_state = -1; // in the last table, or -1 for the start
    Move final_move;
    int worked[ScreenModel::LINES] = {};
    // The colour of the first text each worked line must write (-1: none), worked out
    // when a line before it first asks (see next_text_after).
    static constexpr int NOT_YET = -2;
    int first_texts[ScreenModel::LINES] = {};
    int nworked = 0;
    int limit = INF; // a paint that costs this much or more is of no use
    // Optional, per screen line from 1: where a paint that costs limit in all stood (see
    // plan_paint).
    const Waypoint* rival = nullptr;

    Solver(const PaintProblem& problem, const PaintCosts& costs, bool with_clear,
           LineTable* line_tables)
        : p(problem), k(costs), clear(with_clear), C(problem.columns), L(problem.lines),
          tables(line_tables) {}

    ScreenModelCell model(int line, int column) const {
        return p.model[(line - 1) * C + column - 1];
    }
    uint8_t flags(int line, int column) const { return p.flags[(line - 1) * C + column - 1]; }
    bool corner(int line, int column) const { return line == L && column == C; }
    bool needed_now(int line, int column) const {
        if (corner(line, column))
            return false;
        const uint8_t f = flags(line, column);
        if (f & PAINT_FORCED)
            return true;
        if (clear)
            return !paint_looks_same(ScreenModelCell{' ', 7}, model(line, column));
        if (f & PAINT_UNKNOWN)
            return true;
        return !paint_looks_same(p.terminal[(line - 1) * C + column - 1], model(line, column));
    }
    // The colour of the first text of line that must be written, or -1.
    int first_text(int line) const {
        for (int c = 1; c <= C; ++c) {
            const ScreenModelCell m = model(line, c);
            if (!paint_blank(m.ch) && needed_now(line, c))
                return m.colour;
        }
        return -1;
    }

    // The colour of the next text after worked line index, or -1.
    int next_text_after(int index) {
        for (int i = index + 1; i < nworked; ++i) {
            if (first_texts[i] == NOT_YET)
                first_texts[i] = first_text(worked[i]);
            if (first_texts[i] >= 0)
                return first_texts[i];
        }
        return -1;
    }

    // The fewest bytes any paint spends on line: each cell of text that must be written
    // costs a byte, or a stretch of one glyph in one colour a ^Y run where that is cheaper;
    // the blanks that must be made right cost a byte each, or together at least an erase or
    // a ^Y run; each change of colour from one cell of text to the next, the cheapest
    // change to the new colour. A run covers one glyph only and an erase blanks only, so the parts
    // add up. The colours of the line's first and last text in first and last (or -1).
    int bytes_at_least(int line, int& first, int& last) const {
        const int many = k.repeat ? std::min(k.repeat_cost, k.erase_line) : k.erase_line;
        int text = 0;
        int blanks = 0;
        int stretch = 0;   // cells of the current stretch of text that must be written
        int before = 0;    // the last cell before that must be made right
        int crossings = 0; // the least to get over cells that need nothing
        for (int c = 1; c <= C; ++c) {
            const ScreenModelCell m = model(line, c);
            if (!(k.repeat && c > 1 && paint_looks_same(model(line, c - 1), m))) {
                text += k.repeat ? std::min(stretch, k.repeat_cost) : stretch;
                stretch = 0;
            }
            if (!needed_now(line, c))
                continue;
            const int from = before;
            before = c;
            if (paint_blank(m.ch)) {
                ++blanks;
                continue;
            }
            // Text after cells that need nothing, with a cell to make right before them: the
            // cursor has to get over them, by reprinting them or by a move (a ^Y run that
            // may go on into the cells either side is left to their stretches).
            if (from > 0 && c - from > 1 &&
                !(k.repeat && (paint_looks_same(model(line, from), model(line, from + 1)) ||
                               paint_looks_same(model(line, c - 1), m))))
                crossings += std::min(c - from - 1, k.cheapest_step_right);
            ++stretch;
            if (last >= 0 && last != m.colour)
                text += k.change_into[m.colour];
            if (first < 0)
                first = m.colour;
            last = m.colour;
        }
        text += k.repeat ? std::min(stretch, k.repeat_cost) : stretch;
        return text + std::min(blanks, many) + crossings;
    }

    int first_needed(int line) const {
        for (int c = 1; c <= C; ++c)
            if (needed_now(line, c))
                return c;
        return C + 1;
    }

    // The lines to work, and the least the paint costs: the start, and after[i], the least
    // that the worked lines from i on can cost.
    int after[ScreenModel::LINES + 1] = {};
    bool prepared = false;
    int least_cost(bool bound = true) {
        prepared = true;
        start_cursor = p.cursor;
        start_attribute = p.attribute;
        if (clear) {
            const bool black = p.attribute == 7;
            start_cost = k.clear + (black ? 0 : k.attribute[p.attribute][7]);
            const int before = black ? p.attribute : 7;
            start_attribute = k.clear_keeps_attribute ? before : k.attribute_after_clear_from_7;
            start_cursor = PaintCursor{PaintCursor::AT, 1, 1};
        }
        nworked = 0;
        for (int l = 1; l <= L; ++l) {
            bool any = false;
            if (p.lines_with_work != nullptr && !clear) {
                any = p.lines_with_work[l - 1];
            } else if (clear) {
                // After a clear, what is not a blank on black, or is forced.
                const ScreenModelCell* row = p.model + (l - 1) * C;
                const uint8_t* row_flags = p.flags + (l - 1) * C;
                const int end = l == L ? C - 1 : C;
                for (int c = 0; c < end && !any; ++c) {
                    // Four cells at a time past blanks on black with nothing forced.
                    while (c + 4 <= end && four_cleared(row + c)) {
                        uint32_t f;
                        std::memcpy(&f, row_flags + c, sizeof f);
                        if (f & 0x01010101u * PAINT_FORCED)
                            break;
                        c += 4;
                    }
                    if (c >= end)
                        break;
                    any = (row_flags[c] & PAINT_FORCED) || !paint_blank(row[c].ch) ||
                          paint_background(row[c].colour) != 0;
                }
            } else {
                for (int c = 1; c <= C && !any; ++c)
                    any = needed_now(l, c);
            }
            if (any)
                worked[nworked++] = l;
        }
        std::fill(first_texts, first_texts + nworked, NOT_YET);
        // The least that the lines after each one can cost, so that a paint that cannot
        // come in under a limit is given up before it is worked out.
        std::fill(after, after + nworked + 1, 0);
        if (bound) {
            // Text goes out in screen order, each cell in its own colour: every change of
            // colour from one cell of text to the next costs at least the cheapest change to
            // the new colour, whatever the attributes in between.
            int next = -1; // the colour of the first text after the lines from i + 1
            for (int i = nworked; i-- > 0;) {
                int first = -1, last = -1;
                after[i] = after[i + 1] + bytes_at_least(worked[i], first, last);
                // Getting to a line's first cell that must be written costs a byte at least
                // (a move, or reprinting cells that need nothing on the way), unless it is
                // the first cell of the line and the text flows on to it from the line
                // above.
                if (i > 0 && !(worked[i - 1] + 1 == worked[i] && first_needed(worked[i]) == 1))
                    after[i] += 1;
                if (last >= 0 && next >= 0 && last != next)
                    after[i] += k.change_into[next];
                if (first >= 0)
                    next = first;
            }
        }
        return start_cost + after[0];
    }

    int solve() {
        // Against a rival, where it stood bounds the paint better than the least bytes of
        // the lines to come, and costs nothing to work out.
        const int least =
            prepared ? start_cost + after[0] : least_cost(limit < INF && rival == nullptr);
        if (least >= limit)
            return INF;
        for (int i = 0; i < nworked; ++i) {
            run_line(i);
            if (limit >= INF)
                continue;
            // Costs only grow: once every way out of a line costs as much as the limit, less
            // what the later lines cost at the least, no paint from here comes in under it.
            int least = INF;
            each_exit([&least](PaintCursor, int, int v, int) { least = std::min(least, v); });
            if (least + after[i + 1] >= limit)
                return INF;
            if (rival != nullptr && rival[worked[i]].covered && beaten(rival[worked[i]]))
                return INF;
        }
        finish();
        return best;
    }

    // The rival covers the rest of the screen (every cell it writes after this line, this
    // paint writes too): then whatever paints the rest from one of this line's exits also
    // paints it for the rival, which could reach that exit's cursor and attribute from
    // where it stood with one move and one change. So no paint from an exit that costs no
    // less than the rival's cost so far plus that move and change comes in under it.
    bool beaten(const Waypoint& w) const {
        bool all = true;
        each_exit([&](PaintCursor at, int a, int v, int) {
            if (!all)
                return;
            int reach;
            if (at.kind == PaintCursor::AFTER_LAST_COLUMN)
                reach = at.line < L ? pure_move_cost(k, w.at, at.line + 1, 1) : k.longest_move;
            else
                reach = pure_move_cost(k, w.at, at.line, at.column);
            reach += a == PaintCosts::UNKNOWN ? k.dearest_change : k.attribute[w.attribute][a];
            all = v >= w.cost + reach;
        });
        return all;
    }

    static Node node(int cost, int prev, int attribute, int erase, NodeKind kind, int position,
                     int count = 0) {
        return Node{cost,
                    static_cast<int16_t>(prev),
                    static_cast<uint8_t>(attribute),
                    static_cast<uint8_t>(erase),
                    kind,
                    static_cast<uint8_t>(count),
                    static_cast<uint8_t>(position),
                    false};
    }

    // Keeps n among the states of its column: in place of the same state if cheaper, else
    // in a free slot, else in place of the dearest if cheaper than that.
    static void insert(LineTable& t, bool after_erase, const Node& n) {
        const int position = n.position;
        uint8_t& count = after_erase ? t.erased[static_cast<std::size_t>(position)]
                                     : t.kept[static_cast<std::size_t>(position)];
        Node* slot =
            &t.nodes[static_cast<std::size_t>(position * SLOTS + (after_erase ? KEEP : 0))];
        int worst = 0;
        for (int i = 0; i < count; ++i) {
            if (slot[i].attribute == n.attribute && slot[i].erase == n.erase) {
                if (n.cost < slot[i].cost)
                    slot[i] = n;
                return;
            }
            if (slot[i].cost > slot[worst].cost)
                worst = i;
        }
        if (count < KEEP) {
            slot[count++] = n;
            t.occupied[static_cast<std::size_t>(position >> 6)] |= uint64_t{1} << (position & 63);
        } else if (n.cost < slot[worst].cost)
            slot[worst] = n;
    }

    PaintCursor exit_cursor(const LineTable& t, const Node& n) const {
        return n.position <= C ? PaintCursor{PaintCursor::AT, t.line, n.position}
                               : PaintCursor{PaintCursor::AFTER_LAST_COLUMN, t.line, C};
    }

    // Exits of the last table (or the start) as (cursor, attribute, cost, id).
    template <class F> void each_exit(F f) const {
        if (used == 0) {
            f(start_cursor, start_attribute, start_cost, -1);
            return;
        }
        const LineTable& t = tables[used - 1];
        for (int i = 0; i < t.exit_count; ++i) {
            const int s = t.exits[static_cast<std::size_t>(i)];
            const Node& n = t.nodes[static_cast<std::size_t>(s)];
            f(exit_cursor(t, n), n.attribute, n.cost, s);
        }
    }

    // A state at a cell that needs nothing, before more to write on the line: it reprints
    // the cells on the way in its attribute, as far as it shows them and no further from
    // the last cell written than the dearest move, and moves on from one of them to the
    // next cell that needs writing. All in one step, the cheapest of these, where no
    // other state, erase or ^Y run comes in on the way. False where that does not hold.
    bool over_gap(LineTable& t, const Node& n, int s, int position, const ScreenModelCell* row,
                  const uint8_t* row_flags, const int* run, const bool* erase_at,
                  int last_written) const {
        const int next = t.needed[n.erase].next(position);
        if (next == position || next > C)
            return false;
        int best = INF, reprinted = 0;
        bool with_run = false;
        const PaintCursor at{PaintCursor::AT, t.line, 0};
        auto move_from = [&](int c) {
            return pure_move_cost(k, PaintCursor{at.kind, at.line, c}, t.line, next);
        };
        for (int c = position;; ++c) {
            if (row_flags[c] & PAINT_ATTRIBUTE_FORCED)
                return false;
            if (c > position && (t.kept[static_cast<std::size_t>(c)] != 0 || erase_at[c]))
                return false;
            const int v = c - position + move_from(c);
            if (v < best) {
                best = v;
                reprinted = c - position;
                with_run = false;
            }
            if (!paint_shows(n.attribute, row[c]) || c - last_written > k.longest_move)
                break;
            // Or a ^Y run over cells that need nothing, then on.
            if (k.repeat && run[c] >= k.repeat_min) {
                const int landing = c + run[c];
                if (landing > next || (landing < next && erase_at[landing]))
                    return false;
                const int r =
                    c - position + k.repeat_cost + (landing == next ? 0 : move_from(landing));
                if (r < best) {
                    best = r;
                    reprinted = c - position;
                    with_run = true;
                }
            }
            if (c + 1 == next) {
                if (next - position < best) {
                    best = next - position;
                    reprinted = next - position;
                    with_run = false;
                }
                break;
            }
        }
        insert(t, false,
               node(n.cost + best, s, n.attribute, n.erase, with_run ? GAP_RUN : GAP, next,
                    reprinted));
        return true;
    }

    // How far the cells from column on look the same, as run_line counts a ^Y run.
    int run_length(int line, int column) const {
        const int last = line == L ? C : C + 1;
        int n = 1;
        while (column + n <= C && column + n != last &&
               !(flags(line, column + n) & PAINT_ATTRIBUTE_FORCED) &&
               paint_looks_same(model(line, column + n), model(line, column + n - 1)))
            ++n;
        return std::min(n, 254);
    }

    void run_line(int index) {
        const int l = worked[index];
        LineTable& t = tables[used];
        t.line = l;
        // This line's cells and flags, by column from 1.
        const ScreenModelCell* const row = p.model + (l - 1) * C - 1;
        const uint8_t* const row_flags = p.flags + (l - 1) * C - 1;
        const int last = l == L ? C : C + 1; // the last line's last cell is never written
        const ScreenModelCell* const shown = p.terminal + (l - 1) * C - 1;
        t.exit_count = 0;
        std::fill(t.kept.begin(), t.kept.begin() + C + 2, 0);
        std::fill(t.erased.begin(), t.erased.begin() + C + 2, 0);
        t.occupied = {};

        // What must be written, before and after an erase on each background that a blank
        // of this line has.
        uint32_t on_line = 0; // the backgrounds of blanks that must be written
        ColumnBits& plain = t.needed[NO_ERASE];
        plain = ColumnBits{};
        plain.set(0);
        plain.set(C + 1);
        ColumnBits text{}; // the cells of text that must be written
        // Runs for ^Y: how far the same glyph goes on from each column in one colour; a
        // forced colour stops a run. At most 254: no count byte may be 0xFF, which a
        // telnet layer could take for a command. Cells that look the same have the same
        // key (see look_key); 0 is none.
        int run[POSITIONS + 1];
        uint16_t keys[POSITIONS + 1];
        // First, cell by cell with nothing carried from one to the next (so that the
        // compiler can do several at once, and no branch depends on what a cell holds):
        // its key, whether it must be written, whether it is text or a blank to write, and
        // the key a run from the cell before goes on with (none where its colour is forced).
        // By 8 columns, from column 0.
        constexpr int GROUPS = (POSITIONS + 7) / 8;
        uint8_t need_at[GROUPS * 8], text_at[GROUPS * 8], blank_at[GROUPS * 8];
        uint16_t link[POSITIONS + 1];
        auto cells = [&](auto cleared) {
            for (int c = 1; c <= C; ++c) {
                const uint32_t ch = row[c].ch;
                const uint32_t own = look_key(row[c]);
                const uint32_t f = row_flags[c];
                const bool blank = (ch == ' ') | (ch == 0x00) | (ch == 0xFF);
                bool need;
                if constexpr (decltype(cleared)::value)
                    need = ((f & PAINT_FORCED) != 0) | (own != BLANK_ON_BLACK);
                else
                    need =
                        ((f & (PAINT_FORCED | PAINT_UNKNOWN)) != 0) | (own != look_key(shown[c]));
                keys[c] = static_cast<uint16_t>(own);
                link[c] = static_cast<uint16_t>((f & PAINT_ATTRIBUTE_FORCED) != 0 ? 0 : own);
                need_at[c] = need;
                text_at[c] = need & !blank;
                blank_at[c] = need & blank;
            }
        };
        if (clear)
            cells(std::true_type{});
        else
            cells(std::false_type{});
        need_at[0] = text_at[0] = blank_at[0] = 0;
        for (int c = C + 1; c < GROUPS * 8; ++c)
            need_at[c] = text_at[c] = blank_at[c] = 0;
        // The last line's last cell needs nothing and starts no run.
        if (last == C) {
            keys[C] = link[C] = 0;
            need_at[C] = text_at[C] = blank_at[C] = 0;
        }
        keys[C + 1] = link[C + 1] = 0;
        // The column bits, 8 at a time: bytes of 0 or 1 in, a bit each out.
        auto eight = [](const uint8_t* b) {
            uint64_t x = 0;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&x, b, sizeof x);
            } else {
                for (int i = 8; i-- > 0;)
                    x = x << 8 | b[i];
            }
            return (x * 0x0102040810204080u) >> 56;
        };
        for (int j = 0; j * 8 <= C; ++j) {
            const std::size_t w = static_cast<std::size_t>(j >> 3);
            const int shift = (j & 7) * 8;
            plain.w[w] |= eight(need_at + j * 8) << shift;
            text.w[w] |= eight(text_at + j * 8) << shift;
        }
        // The backgrounds of blanks to write, and the runs, from the right.
        if (k.repeat) {
            run[C + 1] = 0;
            run[C] = 0; // for the last line's last cell; else worked out below
            int after = 0;
            for (int c = last == C ? C - 1 : C; c >= 1; --c) {
                after = static_cast<int>(keys[c] == link[c + 1]) * std::min(after, 253) + 1;
                run[c] = after;
                on_line |= static_cast<uint32_t>(blank_at[c]) << (keys[c] >> 12);
            }
        } else {
            for (int c = 1; c <= C; ++c)
                on_line |= static_cast<uint32_t>(blank_at[c]) << (keys[c] >> 12);
        }
        // The colour of the first text from column c on that must be written, else that
        // of the next line's.
        auto next_text = [&](int c) {
            if (c > C)
                return next_text_after(index);
            if (c < 64) {
                const uint64_t b = text.w[0] >> c;
                if (b != 0)
                    return static_cast<int>(row[c + __builtin_ctzll(b)].colour);
                c = 64;
            }
            const uint64_t b = text.w[1] >> (c - 64);
            return b != 0 ? static_cast<int>(row[c + __builtin_ctzll(b)].colour)
                          : next_text_after(index);
        };
        // Where an erase may pay: at the start of a stretch of blanks on one background (an
        // erase earlier would only blank cells that must be written again), when what it
        // saves from there on is more than what it spoils; and not where an erase at the
        // next such start saves as much, in an attribute of that background that the paint
        // has there anyway (nothing in between is in another background). A stretch saves
        // the blanks that no longer need writing at the end of the line, and before more
        // to write, only what writing them costs beyond a move over them.
        bool erase_at[POSITIONS + 1] = {};
        uint32_t erased_on = 0; // the backgrounds of erases that may pay
        for (int g = 0; g < 16; ++g) {
            if (!(on_line & (1u << g)))
                continue;
            int gain = 0;      // of an erase at the next stretch's start
            int spoiled = 0;   // cells written for the erase only, before that start
            int local = 0;     // what the starts up to the next where an erase is tried save
            bool away = false; // a cell in another background before that start
            int length = 0;    // of the stretch that ends to the right
            int blanks = 0;    // its blanks that need writing without an erase
            bool tail = true;  // nothing after the stretch needs writing after the erase
            const uint32_t blank_key = blank_key_on(g);
            for (int c = C; c >= 1; --c) {
                const bool blank_here = keys[c] == blank_key;
                const bool need = c != last && ((row_flags[c] & PAINT_FORCED) || !blank_here);
                const bool before = plain.has(c);
                if (need) {
                    spoiled += before ? 0 : 1;
                    away = away || paint_background(row[c].colour) != g;
                    tail = false;
                    length = blanks = 0;
                    continue;
                }
                ++length;
                blanks += before ? 1 : 0;
                if (!blank_here || c == last || (c > 1 && keys[c - 1] == blank_key))
                    continue;
                const int over = c + length;
                const int saves =
                    tail
                        ? blanks
                        : std::max(0, blanks - std::min<int>(k.right[length], k.absolute[l][over]));
                const int here = saves - spoiled;
                gain += here;
                local += here;
                erase_at[c] = gain > 0 && (local > 0 || away);
                if (erase_at[c]) {
                    local = 0;
                    away = false;
                    erased_on |= 1u << g;
                }
                spoiled = 0;
                length = blanks = 0;
            }
        }
        // What must be written after an erase on each background where one may pay.
        for (int e = 0; e < NO_ERASE; ++e) {
            if (!(erased_on & (1u << e)))
                continue;
            const uint32_t blank_key = blank_key_on(e);
            ColumnBits& nn = t.needed[static_cast<std::size_t>(e)];
            nn = ColumnBits::where(1, C, [&](int c) {
                return (c != last) &
                       (((row_flags[c] & PAINT_FORCED) != 0) | (keys[c] != blank_key));
            });
            nn.set(0);
            nn.set(C + 1);
        }

        // Entries: from every exit of the previous line (or the start).
        const int first = plain.next(1);
        each_exit([&](PaintCursor at, int attribute, int v, int id) {
            const NodeKind kind = used == 0 ? START : ENTRY;
            auto enter = [&](int column) {
                insert(t, false,
                       node(v + pure_move_cost(k, at, l, column), id, attribute, NO_ERASE, kind,
                            column));
            };
            enter(first);
            if (first != 1)
                enter(1);
            if (at.kind == PaintCursor::AT && at.column < first && at.column != 1)
                enter(at.column);
            if (at.kind == PaintCursor::AFTER_LAST_COLUMN && at.line + 1 == l)
                insert(t, false, node(v, id, attribute, NO_ERASE, used == 0 ? START : FLOW, 0));
        });

        for (int position = t.next_occupied(0); position <= C;
             position = t.next_occupied(position + 1)) {
            const int base = position * SLOTS;
            const int kept = t.kept[static_cast<std::size_t>(position)];
            if (kept == 0)
                continue;
            Node* nodes = &t.nodes[static_cast<std::size_t>(base)];
            // A state that another one of the same erase state reaches with one change of
            // attribute, at no more cost, is not worth going on from.
            for (int i = 0; i < kept && kept > 1; ++i) {
                Node& n = nodes[i];
                for (int j = 0; j < kept && !n.dead; ++j) {
                    const Node& o = nodes[j];
                    if (j == i || o.dead || o.erase != n.erase)
                        continue;
                    const int step = n.attribute == PaintCosts::UNKNOWN
                                         ? 0
                                         : k.attribute[o.attribute][n.attribute];
                    if (o.cost + step < n.cost || (o.cost + step == n.cost && j < i))
                        n.dead = true;
                }
            }
            const int column = position == 0 ? 1 : position;
            const ScreenModelCell m = row[column];
            // Cells that must be written, that every state here shows in its attribute
            // (text in that colour, blanks on its background that no erase has made right),
            // with one attribute for all: each state can only write them, a byte a cell, and
            // so on over the stretch of such cells that no other state reaches, in one step.
            // A ^Y run may start only where a run of cells starts, or for a state that did
            // not write the cell before (see inside_run).
            if (position > 0 && column != last) {
                const int erased_here = t.erased[static_cast<std::size_t>(position)];
                int a = -1;
                uint32_t erases = 0;
                bool written = true; // every state wrote the cell before
                for (int slot = 0; slot < kept + erased_here && a != -2; ++slot) {
                    const Node& n = nodes[slot < kept ? slot : KEEP + slot - kept];
                    if (n.dead)
                        continue;
                    a = a == -1 || a == n.attribute ? n.attribute : -2;
                    erases |= 1u << n.erase;
                    written = written && (n.kind == WRITE || n.kind == TEXT);
                }
                auto only_write = [&](int c) {
                    const ScreenModelCell cell = row[c];
                    if (!plain.has(c) || (row_flags[c] & PAINT_ATTRIBUTE_FORCED))
                        return false;
                    if (k.repeat && run[c] >= k.repeat_min &&
                        !(c > 1 && run[c - 1] == run[c] + 1 && (c > column || written)))
                        return false;
                    if (!paint_blank(cell.ch))
                        return cell.colour == a;
                    const int g = paint_background(cell.colour);
                    return paint_background(a) == g && !(erases & (1u << g)) && !erase_at[c];
                };
                if (a >= 0 && a != PaintCosts::UNKNOWN && only_write(column)) {
                    int to = column + 1;
                    while (to < last && t.kept[static_cast<std::size_t>(to)] == 0 && only_write(to))
                        ++to;
                    for (int slot = 0; slot < kept + erased_here; ++slot) {
                        const int i = slot < kept ? slot : KEEP + slot - kept;
                        const Node& n = nodes[i];
                        if (!n.dead)
                            insert(t, false,
                                   node(n.cost + to - column, base + i, a, n.erase, TEXT, to,
                                        to - column));
                    }
                    continue;
                }
            }
            // Erases where a stretch of blanks on one background starts (an erase earlier
            // would only blank cells that must be written again), on that background: in
            // the current attribute, or after a change to one with it.
            if (position > 0 && erase_at[column]) {
                const int g = paint_background(m.colour);
                for (int i = 0; i < kept; ++i) {
                    const Node& n = nodes[i];
                    if (n.dead)
                        continue;
                    const int a = n.attribute;
                    const int erased = n.cost + k.erase_line;
                    if (a != PaintCosts::UNKNOWN && paint_background(a) == g) {
                        insert(t, true, node(erased, base + i, a, g, ERASE, position));
                        continue;
                    }
                    auto erase_in = [&](int b) {
                        insert(t, true,
                               node(erased + k.attribute[a][b], base + i, b, g, ATTRIBUTE_ERASE,
                                    position));
                    };
                    erase_in(k.cheapest_on[a][g]);
                    const int text = next_text(column);
                    if (text >= 0 && paint_background(text) == g && text != k.cheapest_on[a][g])
                        erase_in(text);
                }
            }
            const bool writable = column != last;
            const bool forced_attribute = row_flags[column] & PAINT_ATTRIBUTE_FORCED;
            const bool any_foreground = paint_blank(m.ch) && !forced_attribute;
            const int g = paint_background(m.colour);
            const int longest = k.repeat ? run[column] : 0;
            const bool runs = writable && k.repeat && longest >= k.repeat_min;
            // Inside a run, a state that wrote the cell before by itself gains nothing by a
            // run from here: the same run from that cell cost no more.
            const bool inside_run = runs && column > 1 && run[column - 1] == longest + 1;
            const int erased_here = t.erased[static_cast<std::size_t>(position)];
            for (int slot = 0; slot < kept + erased_here; ++slot) {
                const int i = slot < kept ? slot : KEEP + slot - kept;
                const Node& n = nodes[i];
                if (n.dead)
                    continue;
                const int s = base + i;
                const int a = n.attribute;
                const int e = n.erase;
                const ColumnBits& nn = t.needed[static_cast<std::size_t>(e)];
                // Nothing more to do on the line: this is an exit, and reprinting on is
                // worth trying only over the last few cells, to flow on to the next line.
                // The next cell to write from here (0 for a state flowing in).
                const int ahead = position > 0 ? nn.next(position) : 0;
                if (position > 0 && ahead > C) {
                    t.exits[static_cast<std::size_t>(t.exit_count++)] = static_cast<int16_t>(s);
                    if (C - position >= FLOW_OVER)
                        continue;
                }
                if (position > 0 &&
                    over_gap(t, n, s, position, row, row_flags, run, erase_at, nn.last(position)))
                    continue;
                if (writable) {
                    // A cell is written in its own colour; a blank whose colour is not
                    // forced in any with its background that may pay off.
                    int targets[4];
                    int nt = 0;
                    auto target = [&](int b) {
                        for (int x = 0; x < nt; ++x)
                            if (targets[x] == b)
                                return;
                        targets[nt++] = b;
                    };
                    // A change of attribute over a blank the current one shows costs what it
                    // would at the next cell, so none is tried there. Else a blank goes out in
                    // the cheapest attribute with its background, or in the colour of the
                    // next text if that has it; its own foreground shows nowhere.
                    if (any_foreground && a != PaintCosts::UNKNOWN && paint_background(a) == g) {
                        target(a);
                    } else {
                        if (any_foreground) {
                            target(k.cheapest_on[a][g]);
                            const int text = next_text(column + 1);
                            if (text >= 0 && paint_background(text) == g)
                                target(text);
                        }
                        if (!any_foreground)
                            target(m.colour);
                    }
                    // Or a run only as far as the last cell that needs it.
                    int shorter = 0;
                    if (runs) {
                        const int to = nn.last(column + longest - 1);
                        shorter = to >= column ? to - column + 1 : 0;
                    }
                    // A cell that needs nothing is reprinted only in an attribute that
                    // shows it already, as a way over it.
                    // Nor further from the last cell that needed writing than the dearest
                    // move: a move from there is never dearer.
                    const bool reprint = !nn.has(column);
                    const bool too_far = reprint && column - nn.last(column) > k.longest_move;
                    for (int x = 0; x < nt; ++x) {
                        const int b = targets[x];
                        if (reprint && (b != a || too_far))
                            continue;
                        const int w = n.cost + (forced_attribute && b == a ? k.attribute_again[b]
                                                                           : k.attribute[a][b]);
                        insert(t, false, node(w + 1, s, b, e, WRITE, column + 1));
                        if (runs && !(inside_run && (n.kind == WRITE || n.kind == TEXT))) {
                            insert(
                                t, false,
                                node(w + k.repeat_cost, s, b, e, RUN, column + longest, longest));
                            if (shorter >= k.repeat_min && shorter < longest)
                                insert(t, false,
                                       node(w + k.repeat_cost, s, b, e, RUN, column + shorter,
                                            shorter));
                        }
                    }
                }
                // Over cells that need nothing, to the next that does.
                if (position > 0 && ahead != position) {
                    const int next = ahead;
                    if (next <= C)
                        insert(t, false,
                               node(n.cost +
                                        pure_move_cost(k, PaintCursor{PaintCursor::AT, l, position},
                                                       l, next),
                                    s, a, e, SKIP, next));
                }
            }
        }
        // After the last column nothing more is written on the line.
        for (int i = 0; i < t.kept[static_cast<std::size_t>(C + 1)]; ++i)
            t.exits[static_cast<std::size_t>(t.exit_count++)] =
                static_cast<int16_t>((C + 1) * SLOTS + i);
        ++used;
    }

    // Cells from..to of line shown right in attribute when reprinted (after the paint,
    // every cell but the last of the last line shows the model).
    bool reprintable(int attribute, int line, int from, int to) const {
        if (to >= C || from > to)
            return false;
        for (int c = from; c <= to; ++c)
            if (!paint_shows(attribute, model(line, c)))
                return false;
        return true;
    }

    Move last_move(PaintCursor at, int attribute) const {
        if (p.final_after_last_column && p.final_line < L) {
            if (at.kind == PaintCursor::AFTER_LAST_COLUMN && at.line == p.final_line)
                return Move{0, 0, {}};
            Move m = cheapest_move(k, L, at, p.final_line, C, [&](int line, int from, int to) {
                return reprintable(attribute, line, from, to);
            });
            ScreenModelCell cell = model(p.final_line, C);
            // A blank in the cheapest attribute with its background.
            int to = paint_shows(attribute, cell) ? attribute
                     : paint_blank(cell.ch)
                         ? k.cheapest_on[attribute][paint_background(cell.colour)]
                         : cell.colour;
            if (to != attribute) {
                m.cost += k.attribute[attribute][to];
                PaintOp o{};
                o.kind = PaintOp::ATTRIBUTE;
                o.attribute = static_cast<uint8_t>(to);
                m.op[static_cast<std::size_t>(m.n++)] = o;
            }
            m.cost += 1;
            m.add(PaintOp::GLYPH, 1, p.final_line, C);
            return m;
        }
        const int column = p.final_after_last_column ? C : p.final_column;
        return cheapest_move(k, L, at, p.final_line, column, [&](int line, int from, int to) {
            return reprintable(attribute, line, from, to);
        });
    }

    void finish() {
        // Plain fields, so that the table is not filled in before use: a line has few exits.
        struct Exit {
            PaintCursor::Kind kind;
            int line, column, a, v, id;
        };
        Exit exits[POSITIONS * SLOTS];
        int n = 0;
        each_exit([&](PaintCursor at, int a, int v, int id) {
            exits[n++] = Exit{at.kind, at.line, at.column, a, v, id};
        });
        // Cheapest first: once an exit alone costs as much as the best, none after it wins.
        std::sort(exits, exits + n, [](const Exit& x, const Exit& y) {
            return x.v != y.v ? x.v < y.v : x.id < y.id;
        });
        for (int i = 0; i < n; ++i) {
            const Exit& x = exits[i];
            if (x.v >= best)
                break;
            Move m = last_move(PaintCursor{x.kind, x.line, x.column}, x.a);
            if (x.v + m.cost < best) {
                best = x.v + m.cost;
                best_state = x.id;
                final_move = m;
            }
        }
    }

    // The cost of the best paint by the end of each screen line (from 1), walking back
    // from its last state.
    void waypoints(Waypoint* after_line) const {
        int at_line[ScreenModel::LINES + 1];
        std::fill(at_line, at_line + L + 1, -1);
        int s = best_state;
        Waypoint w;
        w.cost = start_cost;
        w.at = start_cursor;
        w.attribute = start_attribute;
        for (int ti = used; ti-- > 0 && s >= 0;) {
            const LineTable& t = tables[ti];
            at_line[t.line] = s;
            for (;;) {
                const Node& n = t.nodes[static_cast<std::size_t>(s)];
                s = n.prev;
                if (n.kind == ENTRY || n.kind == START || n.kind == FLOW)
                    break;
            }
        }
        for (int l = 1, ti = 0; l <= L; ++l) {
            if (at_line[l] >= 0) {
                while (tables[ti].line != l)
                    ++ti;
                const Node& n = tables[ti].nodes[static_cast<std::size_t>(at_line[l])];
                w.cost = n.cost;
                w.at = exit_cursor(tables[ti], n);
                w.attribute = n.attribute;
            }
            after_line[l] = w;
        }
    }

    static void push_reversed(std::vector<PaintOp>& rev, const Move& m) {
        for (int i = m.n; i-- > 0;)
            rev.push_back(m.op[static_cast<std::size_t>(i)]);
    }

    static void attribute_op(std::vector<PaintOp>& rev, int from, int to, bool forced) {
        if (from == to && !forced)
            return;
        PaintOp o{};
        o.kind = PaintOp::ATTRIBUTE;
        o.attribute = static_cast<uint8_t>(to);
        o.again = from == to;
        rev.push_back(o);
    }

    // The operations, found by walking back from the best state, last first, after those
    // already in out.
    void ops(std::vector<PaintOp>& out) const {
        // Last first onto the end of out, then that part turned round: no second vector.
        const std::size_t start = out.size();
        std::vector<PaintOp>& rev = out;
        push_reversed(rev, final_move);
        int s = best_state;
        for (int ti = used; ti-- > 0;) {
            const LineTable& t = tables[ti];
            for (;;) {
                const Node& n = t.nodes[static_cast<std::size_t>(s)];
                if (n.kind == ENTRY || n.kind == START || n.kind == FLOW) {
                    if (n.position != 0) {
                        PaintCursor from = start_cursor;
                        if (n.kind == ENTRY)
                            from =
                                exit_cursor(tables[ti - 1],
                                            tables[ti - 1].nodes[static_cast<std::size_t>(n.prev)]);
                        push_reversed(rev, pure_move(k, L, from, t.line, n.position));
                    }
                    s = n.prev;
                    break;
                }
                const Node& from = t.nodes[static_cast<std::size_t>(n.prev)];
                const int column = from.position == 0 ? 1 : from.position;
                const bool forced = flags(t.line, column) & PAINT_ATTRIBUTE_FORCED;
                PaintOp o{};
                o.line = t.line;
                o.column = column;
                switch (n.kind) {
                case WRITE:
                case TEXT:
                case RUN:
                    o.kind = n.kind == RUN ? PaintOp::REPEAT : PaintOp::GLYPH;
                    o.count = n.kind == WRITE ? 1 : n.count;
                    rev.push_back(o);
                    attribute_op(rev, from.attribute, n.attribute, forced);
                    break;
                case ERASE:
                case ATTRIBUTE_ERASE:
                    o.kind = PaintOp::ERASE_LINE;
                    rev.push_back(o);
                    if (n.kind == ATTRIBUTE_ERASE)
                        attribute_op(rev, from.attribute, n.attribute, false);
                    break;
                case GAP:
                case GAP_RUN: {
                    // Reprinted cells, a run over more, and a move to the next cell to write.
                    const int run_at = from.position + n.count;
                    const int run = n.kind == GAP_RUN ? run_length(t.line, run_at) : 0;
                    push_reversed(rev, pure_move(k, L,
                                                 PaintCursor{PaintCursor::AT, t.line, run_at + run},
                                                 t.line, n.position));
                    if (run > 0) {
                        PaintOp r = o;
                        r.kind = PaintOp::REPEAT;
                        r.column = run_at;
                        r.count = run;
                        rev.push_back(r);
                    }
                    if (n.count > 0) {
                        o.kind = PaintOp::GLYPH;
                        o.count = n.count;
                        rev.push_back(o);
                    }
                    break;
                }
                default: // SKIP
                    push_reversed(
                        rev, pure_move(k, L, PaintCursor{PaintCursor::AT, t.line, from.position},
                                       t.line, n.position));
                    break;
                }
                s = n.prev;
            }
        }
        if (clear) {
            PaintOp o{};
            o.kind = PaintOp::CLEAR;
            rev.push_back(o);
            if (p.attribute != 7) {
                PaintOp a{};
                a.kind = PaintOp::ATTRIBUTE;
                a.attribute = 7;
                rev.push_back(a);
            }
        }
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
    }
};

} // namespace

void paint_costs_complete(PaintCosts& costs) {
    costs.longest_move = 0;
    for (const auto& line : costs.absolute)
        for (int c : line)
            costs.longest_move = std::max(costs.longest_move, c);
    // A cursor gets to the right only by a move to the right, an absolute move, reprinting
    // or a ^Y run.
    costs.cheapest_step_right = 255;
    for (int n = 1; n <= ScreenModel::COLUMNS; ++n)
        costs.cheapest_step_right = std::min<int>(costs.cheapest_step_right, costs.right[n]);
    for (int l = 1; l <= ScreenModel::LINES; ++l)
        for (int c = 1; c <= ScreenModel::COLUMNS; ++c)
            costs.cheapest_step_right =
                std::min<int>(costs.cheapest_step_right, costs.absolute[l][c]);
    if (costs.repeat)
        costs.cheapest_step_right = std::min(costs.cheapest_step_right, costs.repeat_cost);
    costs.dearest_change = 0;
    for (const auto& from : costs.attribute)
        for (int c : from)
            costs.dearest_change = std::max(costs.dearest_change, c);
    for (int c : costs.attribute_again)
        costs.dearest_change = std::max(costs.dearest_change, c);
    for (int to = 0; to < 128; ++to) {
        int least = 255;
        for (int from = 0; from < PaintCosts::UNKNOWN; ++from)
            if (from != to)
                least = std::min<int>(least, costs.attribute[from][to]);
        costs.change_into[to] = static_cast<uint8_t>(least);
    }
    for (int from = 0; from <= PaintCosts::UNKNOWN; ++from)
        for (int g = 0; g < 16; ++g) {
            int best_to = g << 4;
            if (from != PaintCosts::UNKNOWN && paint_background(from) == g) {
                best_to = from;
            } else if (best_to < 128) {
                for (int to = best_to; to < 128 && paint_background(to) == g; ++to)
                    if (costs.attribute[from][to] < costs.attribute[from][best_to])
                        best_to = to;
            } else {
                best_to = 0; // no such colour: never asked for
            }
            costs.cheapest_on[from][g] = static_cast<uint8_t>(best_to);
        }
}

int plan_paint(const PaintProblem& problem, const PaintCosts& costs, std::vector<PaintOp>* ops) {
    // One set of line tables for each way, of a fixed size, kept for the next paint.
    // Not filled in at allocation (each line sets what it reads before reading it), so
    // that only the parts the paints use take memory.
    static std::unique_ptr<LineTable[]> tables[2];
    for (auto& set : tables)
        if (!set)
            set.reset(new LineTable[ScreenModel::LINES]);
    Solver plain(problem, costs, false, tables[0].get());
    // After the model was cleared, the paint after a clear is likely the cheaper: worked
    // out first, it bounds the plain one, which gives up as soon as it cannot come in
    // under it.
    // The paint after a clear goes first too when a clear and the text after it cost less
    // than a byte for each line the plain paint must work on (a screen the terminal may
    // show anything on, to be cleared).
    bool clear_first = problem.model_cleared;
    if (!clear_first && problem.lines_with_work != nullptr) {
        int lines = 0;
        for (int l = 0; l < problem.lines; ++l)
            lines += problem.lines_with_work[l] ? 1 : 0;
        int lower = costs.clear;
        for (int i = 0; lower < lines && i + 1 < problem.lines * problem.columns; ++i)
            if (!paint_blank(problem.model[i].ch))
                ++lower;
        clear_first = lower < lines;
    }
    if (clear_first) {
        Solver cleared(problem, costs, true, tables[1].get());
        const int cleared_cost = cleared.solve();
        plain.limit = cleared_cost;
        // Where the paint after a clear stood at the end of each line, and from which line
        // on every cell it must write the plain paint must write too: from there on the
        // plain paint gives up as soon as it cannot catch up (Solver::beaten).
        Waypoint rival[ScreenModel::LINES + 1];
        if (cleared_cost < INF) {
            cleared.waypoints(rival);
            // The last line with a cell the paint after a clear writes and the plain one
            // need not (the last cell of the screen is never written).
            int uncovered = 0;
            for (int i = problem.lines * problem.columns - 2; i >= 0; --i) {
                // Four blanks on black at a time: the plain paint covers those.
                while (i >= 3 && four_cleared(problem.model + i - 3))
                    i -= 4;
                if (i < 0)
                    break;
                const ScreenModelCell m = problem.model[i];
                if (!(problem.flags[i] & (PAINT_FORCED | PAINT_UNKNOWN)) &&
                    paint_looks_same(problem.terminal[i], m) &&
                    !paint_looks_same(ScreenModelCell{' ', 7}, m)) {
                    uncovered = i / problem.columns + 1;
                    break;
                }
            }
            for (int l = 1; l <= problem.lines; ++l)
                rival[l].covered = l >= uncovered;
            plain.rival = rival;
        }
        const int plain_cost = plain.solve();
        if (plain_cost < cleared_cost) {
            if (ops)
                plain.ops(*ops);
            return plain_cost;
        }
        if (ops)
            cleared.ops(*ops);
        return cleared_cost;
    }
    const int plain_cost = plain.solve();
    // A clear pays off only when it costs less than the plain paint even before the cells
    // that are not blank are written again, and when enough of the screen is what it
    // leaves (blanks on black) for the bytes it saves to matter.
    int lower = costs.clear;
    int cleared_blanks = 0;
    for (int i = 0; lower < plain_cost && i + 1 < problem.lines * problem.columns; ++i) {
        if (!paint_blank(problem.model[i].ch))
            ++lower;
        else if (paint_background(problem.model[i].colour) == 0)
            ++cleared_blanks;
    }
    if (lower < plain_cost && cleared_blanks * 4 >= plain_cost) {
        Solver cleared(problem, costs, true, tables[1].get());
        cleared.limit = plain_cost;
        const int cleared_cost = cleared.solve();
        if (cleared_cost < plain_cost) {
            if (ops)
                cleared.ops(*ops);
            return cleared_cost;
        }
    }
    if (ops)
        plain.ops(*ops);
    return plain_cost;
}
