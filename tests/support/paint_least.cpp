// The least an encoder painting in screen order needs under the cost model of
// encoder_plan.h, found exactly and slowly: a dynamic programme over the lines that need
// work with every attribute, cursor column and erased background as state, nothing left
// out. The tests check it against a search of every sequence of operations on tiny
// screens, and hold the door's painter to it; the benchmark prints both.
#include "paint_least.h"

#include <algorithm>
#include <array>

namespace {

constexpr int INF = 1 << 28;
constexpr int NO_ERASE = 128; // the erase state before any erase on the line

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

Move pure_move(const PaintCosts& k, int lines, PaintCursor from, int line, int column) {
    return cheapest_move(k, lines, from, line, column, [](int, int, int) { return false; });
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

// One line's table of the programme.
struct Back {
    int prev = -1; // state in this line's table, or in the previous line's for an entry
    uint8_t kind = 0;
    int count = 0; // repeat length, skip or entry target column
};
enum BackKind : uint8_t { WRITE, RUN, ERASE, ATTRIBUTE_ERASE, SKIP, ENTRY, FLOW, START };

struct LineTable {
    int line = 0;
    // The attributes the cursor may have on this line: the colours of its cells and the
    // attributes the previous line (or the start) may leave.
    int na = 0;
    std::vector<int> attrs;
    std::array<int, 129> index{};
    int ne = 0;
    std::array<int, 129> erase_index{}; // background erased on (or NO_ERASE) to erase state
    std::vector<int> erase_value;
    std::vector<int> cost;
    std::vector<Back> back;
    // Per erase state: first needed column from c (columns + 1 when none), and whether c is
    // needed.
    std::vector<std::vector<int>> next_needed;
    // The attributes (by index) on each background; the exact colour of a cell alone.
    std::array<std::vector<int>, 16> on_background;
    std::vector<int> one;
    // Scratch for the programme: attribute changes between candidates (by index), the
    // candidates an erase may leave with their erase states, and per erase state the
    // length of a run that stops at its last needed cell.
    std::vector<int> change;
    std::vector<std::array<int, 2>> erasable;
    std::vector<int> erase_offset, erase_change, erase_least;
    std::vector<int> least_on, write_dearest;
    std::vector<int> run;
    std::vector<std::array<int, 3>> moves;
    std::vector<std::array<int, 2>> skip_cost;
    std::vector<int> shorter;
};

struct Solver {
    const PaintProblem& p;
    const PaintCosts& k;
    bool clear;
    int C, L;
    int start_cost = 0;
    PaintCursor start_cursor;
    int start_attribute = 0;
    // The tables of the lines worked so far: the first `used` of a pool kept from call to
    // call, so that their buffers are not allocated again for every paint.
    std::vector<LineTable>& pool;
    std::size_t used = 0;
    int best = INF;
    int best_state = -1;     // in the last table, or -1 for the start
    std::vector<int> worked; // the lines with work
    std::vector<std::array<bool, 128>> later;
    Move final_move;
    struct LineExit {
        PaintCursor at;
        int value, v, id, slot;
    };
    std::vector<LineExit> line_exits; // scratch for run_line

    Solver(const PaintProblem& problem, const PaintCosts& costs, bool with_clear,
           std::vector<LineTable>& tables)
        : p(problem), k(costs), clear(with_clear), C(problem.columns), L(problem.lines),
          pool(tables) {}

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
    bool shows(int attribute, ScreenModelCell cell) const { return paint_shows(attribute, cell); }
    int attribute_cost(int from, int to, bool forced) const {
        if (forced && from == to)
            return k.attribute_again[to];
        return k.attribute[from][to];
    }
    // The attribute with background g that costs least to change to from `from`.
    int cheapest_on(int from, int g) const {
        if (from != PaintCosts::UNKNOWN && paint_background(from) == g)
            return from;
        int best_to = g << 4;
        for (int to = 0; to < 128; ++to)
            if (paint_background(to) == g && k.attribute[from][to] < k.attribute[from][best_to])
                best_to = to;
        return best_to;
    }
    int state(const LineTable& t, int c, int a, int e) const { return (c * t.na + a) * t.ne + e; }

    static void add_attr(LineTable& t, int value) {
        if (t.index[static_cast<std::size_t>(value)] < 0) {
            t.index[static_cast<std::size_t>(value)] = static_cast<int>(t.attrs.size());
            t.attrs.push_back(value);
        }
    }

    int solve() {
        start_cursor = p.cursor;
        start_attribute = p.attribute;
        if (clear) {
            const bool black = p.attribute == 7;
            start_cost = k.clear + (black ? 0 : k.attribute[p.attribute][7]);
            const int before = black ? p.attribute : 7;
            start_attribute = k.clear_keeps_attribute ? before : k.attribute_after_clear_from_7;
            start_cursor = PaintCursor{PaintCursor::AT, 1, 1};
        }
        worked.clear();
        for (int l = 1; l <= L; ++l) {
            bool any = false;
            if (p.lines_with_work != nullptr && !clear) {
                any = p.lines_with_work[l - 1];
            } else {
                for (int c = 1; c <= C && !any; ++c)
                    any = needed_now(l, c);
            }
            if (!any)
                continue;
            worked.push_back(l);
        }
        // The colours of the lines after each, by background: a blank may be written in
        // one of them, to carry it on.
        later.assign(worked.size(), {});
        for (std::size_t i = worked.size(); i-- > 1;) {
            later[i - 1] = later[i];
            for (int c = 1; c <= C; ++c) {
                const int colour = model(worked[i], c).colour;
                if (colour < 128)
                    later[i - 1][static_cast<std::size_t>(colour)] = true;
            }
        }
        for (std::size_t i = 0; i < worked.size(); ++i)
            run_line(worked[i], later[i]);
        finish();
        return best;
    }

    // Exit states of the last table (or the start) as (cursor, attribute index, cost, id),
    // the cheapest for each cursor column and attribute; slot is the column (0: start).
    template <class F> void each_exit(F f) const {
        if (used == 0) {
            f(start_cursor, start_attribute, start_cost, -1, 0);
            return;
        }
        const LineTable& t = pool[used - 1];
        for (int c = 1; c <= C + 1; ++c)
            for (int a = 0; a < t.na; ++a) {
                int best_v = INF;
                int best_s = -1;
                for (int e = 0; e < t.ne; ++e) {
                    const int s = state(t, c, a, e);
                    const int v = t.cost[static_cast<std::size_t>(s)];
                    if (v >= best_v)
                        continue;
                    if (c <= C &&
                        t.next_needed[static_cast<std::size_t>(e)][static_cast<std::size_t>(c)] <=
                            C)
                        continue;
                    best_v = v;
                    best_s = s;
                }
                if (best_s < 0)
                    continue;
                PaintCursor at = c <= C ? PaintCursor{PaintCursor::AT, t.line, c}
                                        : PaintCursor{PaintCursor::AFTER_LAST_COLUMN, t.line, C};
                f(at, t.attrs[static_cast<std::size_t>(a)], best_v, best_s, c);
            }
    }

    void run_line(int l, const std::array<bool, 128>& colours_later) {
        if (pool.size() <= used)
            pool.emplace_back();
        LineTable& t = pool[used];
        // The exits of the previous line, gone through twice below.
        line_exits.clear();
        each_exit([&](PaintCursor at, int value, int v, int id, int slot) {
            line_exits.push_back(LineExit{at, value, v, id, slot});
        });
        t.attrs.clear();
        t.erase_value.clear();
        t.line = l;
        t.index.fill(-1);
        for (int c = 1; c <= C; ++c)
            add_attr(t, model(l, c).colour);
        for (const LineExit& x : line_exits)
            add_attr(t, x.value);
        t.erase_index.fill(-1);
        t.erase_index[NO_ERASE] = 0;
        t.erase_value.push_back(NO_ERASE);
        t.ne = 1;
        for (int c = 1; c <= C; ++c) {
            ScreenModelCell m = model(l, c);
            const int g = paint_background(m.colour);
            if (paint_blank(m.ch) && t.erase_index[static_cast<std::size_t>(g)] < 0) {
                t.erase_index[static_cast<std::size_t>(g)] = t.ne++;
                t.erase_value.push_back(g);
            }
        }
        // A blank needs only its background: the colours of later lines with the
        // background of a blank of this line are candidates, and from each attribute, the
        // cheapest one with that background (and from those, on).
        for (int colour = 0; colour < 128; ++colour)
            if (colours_later[static_cast<std::size_t>(colour)] &&
                t.erase_index[static_cast<std::size_t>(paint_background(colour))] >= 0)
                add_attr(t, colour);
        for (std::size_t i = 0; i < t.attrs.size(); ++i)
            for (int e = 1; e < t.ne; ++e)
                add_attr(t, cheapest_on(t.attrs[i], t.erase_value[static_cast<std::size_t>(e)]));
        t.na = static_cast<int>(t.attrs.size());
        for (auto& list : t.on_background)
            list.clear();
        for (int a = 0; a < t.na; ++a)
            if (t.attrs[static_cast<std::size_t>(a)] != PaintCosts::UNKNOWN)
                t.on_background[static_cast<std::size_t>(
                                    paint_background(t.attrs[static_cast<std::size_t>(a)]))]
                    .push_back(a);
        if (t.next_needed.size() < static_cast<std::size_t>(t.ne))
            t.next_needed.resize(static_cast<std::size_t>(t.ne));
        for (int e = 0; e < t.ne; ++e)
            t.next_needed[static_cast<std::size_t>(e)].assign(static_cast<std::size_t>(C + 2),
                                                              C + 1);
        for (int e = 0; e < t.ne; ++e) {
            auto& nn = t.next_needed[static_cast<std::size_t>(e)];
            const int g = t.erase_value[static_cast<std::size_t>(e)];
            for (int c = C; c >= 1; --c) {
                bool need;
                if (g == NO_ERASE) {
                    need = needed_now(l, c);
                } else {
                    ScreenModelCell m = model(l, c);
                    need =
                        !corner(l, c) && ((flags(l, c) & PAINT_FORCED) ||
                                          !(paint_blank(m.ch) && paint_background(m.colour) == g));
                }
                nn[static_cast<std::size_t>(c)] = need ? c : nn[static_cast<std::size_t>(c + 1)];
            }
        }
        const std::size_t size = static_cast<std::size_t>((C + 2) * t.na * t.ne);
        t.cost.assign(size, INF);
        // Only states that are reached are read back, so stale entries may stay.
        if (t.back.size() < size)
            t.back.resize(size);
        auto relax = [&t](int s, int v, Back b) {
            if (v < t.cost[static_cast<std::size_t>(s)]) {
                t.cost[static_cast<std::size_t>(s)] = v;
                t.back[static_cast<std::size_t>(s)] = b;
            }
        };

        // Entries: from every exit of the previous line (or the start).
        const int first = t.next_needed[0][1];
        // Move costs depend on the exit's column only: worked out once per column.
        std::vector<std::array<int, 3>>& moves = t.moves;
        moves.assign(static_cast<std::size_t>(C + 2), {-1, -1, -1});
        for (const LineExit& x : line_exits) {
            const PaintCursor at = x.at;
            const int v = x.v;
            const int id = x.id;
            const int slot = x.slot;
            const int a = t.index[static_cast<std::size_t>(x.value)];
            auto enter = [&](int which, int column) {
                int& cost = moves[static_cast<std::size_t>(slot)][static_cast<std::size_t>(which)];
                if (cost < 0)
                    cost = pure_move_cost(k, at, l, column);
                relax(state(t, column, a, 0), v + cost,
                      Back{id, static_cast<uint8_t>(used == 0 ? START : ENTRY), column});
            };
            enter(0, first);
            if (first != 1)
                enter(1, 1);
            if (at.kind == PaintCursor::AT && at.column < first && at.column != 1)
                enter(2, at.column);
            if (at.kind == PaintCursor::AFTER_LAST_COLUMN && at.line + 1 == l)
                relax(state(t, 0, a, 0), v,
                      Back{id, static_cast<uint8_t>(used == 0 ? START : FLOW), 0});
        }

        // Runs for ^Y: how far the same glyph goes on from each column in one colour;
        // a forced colour stops a run.
        std::vector<int>& run = t.run;
        run.assign(static_cast<std::size_t>(C + 2), 0);
        if (k.repeat) {
            for (int c = C; c >= 1; --c) {
                if (corner(l, c)) {
                    run[static_cast<std::size_t>(c)] = 0;
                    continue;
                }
                ScreenModelCell m = model(l, c);
                int r = 1;
                if (c < C && !corner(l, c + 1) && !(flags(l, c + 1) & PAINT_ATTRIBUTE_FORCED)) {
                    // Blanks on one background are one run, whatever their foreground.
                    ScreenModelCell n = model(l, c + 1);
                    bool same = paint_looks_same(n, m);
                    if (same)
                        r = 1 + run[static_cast<std::size_t>(c + 1)];
                }
                // At most 254: no count byte may be 0xFF, which a telnet layer could take
                // for a command.
                run[static_cast<std::size_t>(c)] = std::min(r, 254);
            }
        }

        // What stays the same over the columns: the attribute changes between the
        // candidates, the candidates an erase may go on in (with the erase state each
        // leaves), and the targets of a blank on each background.
        const int na = t.na;
        const int ne = t.ne;
        t.change.resize(static_cast<std::size_t>(na * na));
        // No change leads to the unknown attribute: it is only ever where a line starts.
        for (int a = 0; a < na; ++a)
            for (int b = 0; b < na; ++b) {
                const int to = t.attrs[static_cast<std::size_t>(b)];
                t.change[static_cast<std::size_t>(a * na + b)] =
                    to == PaintCosts::UNKNOWN
                        ? INF
                        : k.attribute[t.attrs[static_cast<std::size_t>(a)]][to];
            }
        t.erasable.clear();
        for (int b = 0; b < na; ++b) {
            const int bv = t.attrs[static_cast<std::size_t>(b)];
            if (bv == PaintCosts::UNKNOWN)
                continue;
            const int eg = t.erase_index[static_cast<std::size_t>(paint_background(bv))];
            if (eg >= 0)
                t.erasable.push_back(std::array<int, 2>{b, eg});
        }
        // From each candidate to each erasable one, what the erase costs on top of the
        // erase itself (nothing in the same attribute), and the least of those.
        const int nt = static_cast<int>(t.erasable.size());
        t.erase_offset.resize(static_cast<std::size_t>(nt));
        for (int j = 0; j < nt; ++j)
            t.erase_offset[static_cast<std::size_t>(j)] =
                t.erasable[static_cast<std::size_t>(j)][0] * ne +
                t.erasable[static_cast<std::size_t>(j)][1];
        t.erase_change.resize(static_cast<std::size_t>(na * nt));
        t.erase_least.assign(static_cast<std::size_t>(na), INF);
        for (int a = 0; a < na; ++a)
            for (int j = 0; j < nt; ++j) {
                const int b = t.erasable[static_cast<std::size_t>(j)][0];
                const int w = b == a ? 0 : t.change[static_cast<std::size_t>(a * na + b)];
                t.erase_change[static_cast<std::size_t>(a * nt + j)] = w;
                t.erase_least[static_cast<std::size_t>(a)] =
                    std::min(t.erase_least[static_cast<std::size_t>(a)], w);
            }
        t.shorter.resize(static_cast<std::size_t>(ne));
        t.write_dearest.resize(static_cast<std::size_t>(ne));
        // From each candidate, the least change to one on each background.
        t.least_on.assign(static_cast<std::size_t>(na * 16), INF);
        for (int a = 0; a < na; ++a)
            for (int g = 0; g < 16; ++g)
                for (int b : t.on_background[static_cast<std::size_t>(g)])
                    t.least_on[static_cast<std::size_t>(a * 16 + g)] =
                        std::min(t.least_on[static_cast<std::size_t>(a * 16 + g)],
                                 t.change[static_cast<std::size_t>(a * na + b)]);
        int* const cost = t.cost.data();
        Back* const back = t.back.data();
        const int* const change = t.change.data();

        // The cost of a skip from this column to each later one, and the column it was
        // worked out for.
        std::vector<std::array<int, 2>>& skip_cost = t.skip_cost;
        skip_cost.assign(static_cast<std::size_t>(C + 2), {-1, -1});
        for (int c = 0; c <= C; ++c) {
            const int column = c == 0 ? 1 : c; // the flow layer writes column 1
            ScreenModelCell m = model(l, column);
            const bool writable = !corner(l, column);
            const bool forced_attribute = flags(l, column) & PAINT_ATTRIBUTE_FORCED;
            const int row = c * na * ne; // the states of column c
            // Erases, wherever the cursor is (cells right before may stay right, and the
            // cursor need not move on), on any background that blanks of this line have: in
            // the current attribute, or after changing it to one with that background.
            if (c > 0) {
                // What the erase leaves does not depend on the erase state before it: the
                // cheapest state for each attribute will do. A source whose cheapest erase
                // costs as much as the dearest erasable state cannot better any (and costs
                // only fall, so the dearest as last seen will do).
                const int* const offset = t.erase_offset.data();
                int dearest = -1;
                for (int j = 0; j < nt; ++j)
                    dearest = std::max(dearest, cost[row + offset[j]]);
                for (int a = 0; a < na; ++a) {
                    int v = INF;
                    int s = -1;
                    const int sa = row + a * ne;
                    for (int e = 0; e < ne; ++e) {
                        if (cost[sa + e] < v) {
                            v = cost[sa + e];
                            s = sa + e;
                        }
                    }
                    if (v >= INF)
                        continue;
                    const int erased = v + k.erase_line;
                    if (erased + t.erase_least[static_cast<std::size_t>(a)] >= dearest)
                        continue;
                    const int* const extra = t.erase_change.data() + a * nt;
                    int now_dearest = -1;
                    for (int j = 0; j < nt; ++j) {
                        const int target = row + offset[j];
                        const int w = erased + extra[j];
                        if (w < cost[target]) {
                            cost[target] = w;
                            back[target] = Back{
                                s,
                                static_cast<uint8_t>(t.erasable[static_cast<std::size_t>(j)][0] == a
                                                         ? ERASE
                                                         : ATTRIBUTE_ERASE),
                                0};
                        }
                        now_dearest = std::max(now_dearest, cost[target]);
                    }
                    dearest = now_dearest;
                }
            }
            // A cell is written in its own colour, which is a candidate; a blank whose
            // colour is not forced in any with its background.
            const bool any_foreground = paint_blank(m.ch) && !forced_attribute;
            t.one.assign(1, t.index[m.colour]);
            const std::vector<int>& targets =
                any_foreground
                    ? t.on_background[static_cast<std::size_t>(paint_background(m.colour))]
                    : t.one;
            const int longest = run[static_cast<std::size_t>(column)];
            const bool runs = writable && k.repeat && longest >= k.repeat_min;
            if (runs) {
                // Or only as far as the last cell that needs it, for each erase state.
                for (int e = 0; e < ne; ++e) {
                    const auto& nn = t.next_needed[static_cast<std::size_t>(e)];
                    int last = 0;
                    for (int x = column; x < column + longest;) {
                        const int n = nn[static_cast<std::size_t>(x)];
                        if (n >= column + longest)
                            break;
                        last = n;
                        x = n + 1;
                    }
                    t.shorter[static_cast<std::size_t>(e)] = last - column + 1;
                }
            }
            const int write_row = (column + 1) * na * ne;
            const int run_row = (column + longest) * na * ne;
            // A blank written with no run goes only to the states after it: a state whose
            // cheapest such write costs as much as the dearest of them cannot better any
            // (per erase state, as it stands).
            const bool bounded = writable && any_foreground && !runs;
            const int g = paint_background(m.colour);
            if (bounded)
                for (int e = 0; e < ne; ++e) {
                    int dearest = -1;
                    for (int b : targets)
                        dearest = std::max(dearest, cost[write_row + b * ne + e]);
                    t.write_dearest[static_cast<std::size_t>(e)] = dearest;
                }
            for (int a = 0; a < na; ++a) {
                const int* const from = change + a * na;
                const int least = t.least_on[static_cast<std::size_t>(a * 16 + g)];
                for (int e = 0; e < ne; ++e) {
                    const int s = row + a * ne + e;
                    const int v = cost[s];
                    if (v >= INF)
                        continue;
                    if (bounded) {
                        int& dearest = t.write_dearest[static_cast<std::size_t>(e)];
                        if (v + least + 1 < dearest) {
                            int now_dearest = -1;
                            for (int b : targets) {
                                const int target = write_row + b * ne + e;
                                relax(target, v + from[b] + 1, Back{s, WRITE, 1});
                                now_dearest = std::max(now_dearest, cost[target]);
                            }
                            dearest = now_dearest;
                        }
                    } else if (writable) {
                        for (int b : targets) {
                            const int w =
                                v + (forced_attribute && b == a
                                         ? k.attribute_again[t.attrs[static_cast<std::size_t>(b)]]
                                         : from[b]);
                            relax(write_row + b * ne + e, w + 1, Back{s, WRITE, 1});
                            if (runs) {
                                relax(run_row + b * ne + e, w + k.repeat_cost,
                                      Back{s, RUN, longest});
                                const int shorter = t.shorter[static_cast<std::size_t>(e)];
                                if (shorter >= k.repeat_min && shorter < longest)
                                    relax(state(t, column + shorter, b, e), w + k.repeat_cost,
                                          Back{s, RUN, shorter});
                            }
                        }
                    }
                    const auto& nn = t.next_needed[static_cast<std::size_t>(e)];
                    if (c > 0 && nn[static_cast<std::size_t>(c)] != c) {
                        const int next = nn[static_cast<std::size_t>(c)];
                        if (next <= C) {
                            auto& [from_column, mv] = skip_cost[static_cast<std::size_t>(next)];
                            if (from_column != c) {
                                from_column = c;
                                mv = pure_move_cost(k, PaintCursor{PaintCursor::AT, l, c}, l, next);
                            }
                            relax(state(t, next, a, e), v + mv, Back{s, SKIP, next});
                        }
                    }
                }
            }
        }
        ++used;
    }

    // Cells from..to of line shown right in attribute when reprinted (after the paint,
    // every cell but the last of the last line shows the model).
    bool reprintable(int attribute, int line, int from, int to) const {
        if (to >= C || from > to)
            return false;
        for (int c = from; c <= to; ++c)
            if (!shows(attribute, model(line, c)))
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
            int to = shows(attribute, cell) ? attribute
                     : paint_blank(cell.ch) ? cheapest_on(attribute, paint_background(cell.colour))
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
        struct Exit {
            PaintCursor at;
            int a, v, id;
        };
        std::vector<Exit> exits;
        each_exit([&](PaintCursor at, int value, int v, int id, int) {
            exits.push_back(Exit{at, value, v, id});
        });
        // Cheapest first: once an exit alone costs as much as the best, none after it wins.
        std::stable_sort(exits.begin(), exits.end(),
                         [](const Exit& x, const Exit& y) { return x.v < y.v; });
        for (const Exit& x : exits) {
            if (x.v >= best)
                break;
            Move m = last_move(x.at, x.a);
            if (x.v + m.cost < best) {
                best = x.v + m.cost;
                best_state = x.id;
                final_move = m;
            }
        }
    }

    void append(std::vector<PaintOp>& ops, const Move& m) const {
        for (int i = 0; i < m.n; ++i)
            ops.push_back(m.op[static_cast<std::size_t>(i)]);
    }

    void attribute_op(std::vector<PaintOp>& ops, int from, int to, bool forced) const {
        if (from == to && !forced)
            return;
        PaintOp o{};
        o.kind = PaintOp::ATTRIBUTE;
        o.attribute = static_cast<uint8_t>(to);
        o.again = from == to;
        ops.push_back(o);
    }

    void ops(std::vector<PaintOp>& out) const {
        if (clear) {
            if (p.attribute != 7)
                attribute_op(out, p.attribute, 7, false);
            PaintOp o{};
            o.kind = PaintOp::CLEAR;
            out.push_back(o);
        }
        // Walk back through the tables, then emit forwards.
        std::vector<std::vector<PaintOp>> per_line(used);
        int s = best_state;
        for (std::size_t ti = used; ti-- > 0;) {
            const LineTable& t = pool[ti];
            std::vector<PaintOp> rev; // this line's pieces, last first
            std::vector<std::vector<PaintOp>> pieces;
            for (;;) {
                const Back& b = t.back[static_cast<std::size_t>(s)];
                const int c = s / (t.na * t.ne);
                const int a = (s / t.ne) % t.na;
                const int av = t.attrs[static_cast<std::size_t>(a)];
                std::vector<PaintOp> piece;
                if (b.kind == ENTRY || b.kind == START || b.kind == FLOW) {
                    if (b.kind != FLOW || c != 0) {
                        if (!(b.kind == START && b.prev < 0 && c == 0)) {
                            PaintCursor from = start_cursor;
                            if (b.kind == ENTRY || (b.kind == FLOW)) {
                                const LineTable& pt = pool[ti - 1];
                                const int pc = b.prev / (pt.na * pt.ne);
                                from = pc <= C ? PaintCursor{PaintCursor::AT, pt.line, pc}
                                               : PaintCursor{PaintCursor::AFTER_LAST_COLUMN,
                                                             pt.line, C};
                            }
                            if (c != 0)
                                append(piece, pure_move(k, L, from, t.line, c));
                        }
                    }
                    pieces.push_back(piece);
                    s = b.prev;
                    break;
                }
                const Back& prev_b = b;
                const int ps = prev_b.prev;
                const int pa = (ps / t.ne) % t.na;
                const int pav = t.attrs[static_cast<std::size_t>(pa)];
                const int pc = ps / (t.na * t.ne);
                const int column = pc == 0 ? 1 : pc;
                const bool fa = flags(t.line, column) & PAINT_ATTRIBUTE_FORCED;
                PaintOp o{};
                switch (prev_b.kind) {
                case WRITE:
                    attribute_op(piece, pav, av, fa);
                    o.kind = PaintOp::GLYPH;
                    o.line = t.line;
                    o.column = column;
                    o.count = 1;
                    piece.push_back(o);
                    break;
                case RUN:
                    attribute_op(piece, pav, av, fa);
                    o.kind = PaintOp::REPEAT;
                    o.line = t.line;
                    o.column = column;
                    o.count = prev_b.count;
                    piece.push_back(o);
                    break;
                case ERASE:
                    o.kind = PaintOp::ERASE_LINE;
                    piece.push_back(o);
                    break;
                case ATTRIBUTE_ERASE:
                    attribute_op(piece, pav, av, false);
                    o.kind = PaintOp::ERASE_LINE;
                    piece.push_back(o);
                    break;
                case SKIP:
                    append(piece,
                           pure_move(k, L, PaintCursor{PaintCursor::AT, t.line, pc}, t.line, c));
                    break;
                }
                (void)c;
                pieces.push_back(piece);
                s = ps;
            }
            for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
                rev.insert(rev.end(), it->begin(), it->end());
            per_line[ti] = std::move(rev);
        }
        for (const auto& line_ops : per_line)
            out.insert(out.end(), line_ops.begin(), line_ops.end());
        append(out, final_move);
    }
};

} // namespace

int paint_least(const PaintProblem& problem, const PaintCosts& costs, std::vector<PaintOp>* ops) {
    // One pool of line tables for each way, kept for the next paint.
    static std::vector<LineTable> pools[2];
    Solver plain(problem, costs, false, pools[0]);
    const int plain_cost = plain.solve();
    // A clear pays off only when it costs less than the plain paint even before the cells
    // that are not blank are written again.
    int lower = costs.clear;
    for (int i = 0; lower < plain_cost && i + 1 < problem.lines * problem.columns; ++i)
        if (!paint_blank(problem.model[i].ch))
            ++lower;
    if (lower < plain_cost) {
        Solver cleared(problem, costs, true, pools[1]);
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
