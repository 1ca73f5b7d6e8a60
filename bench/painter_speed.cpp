// The painter's CPU time and memory: the worst flushes found (the cases of paint_cases.h), with
// the median and worst time of a flush per case; a whole scripted game's CPU per key;
// each against a plain greedy differ kept here as the yardstick (each cell that must be
// written: the cheapest single move to it, its attribute, its glyph), planning the same
// flushes; the cost table's start-up fill; and the peak resident memory of it all.
#include "encoder.h"
#include "encoder_plan.h"
#include "kit.h"

#include "paint_cases.h"
#include "screen_tour.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// CPU time of this thread, so that other load on the machine does not count.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
};

double ms_since(double start) {
    return Clock::now() - start;
}

// A copy of one flush's problem, to plan again with either painter.
struct Flush {
    std::vector<ScreenModelCell> model, terminal;
    std::vector<uint8_t> flags;
    bool work[ScreenModel::LINES] = {};
    bool has_work = false;
    PaintProblem problem;
    const PaintCosts* costs = nullptr;
};
std::vector<Flush>* recording = nullptr;

// The costs of each kind, kept here: an encoder's own go with it.
const PaintCosts* costs_of(const PaintCosts& k) {
    static const std::unique_ptr<Encoder> ansi = make_ansi_encoder(),
                                          avatar = make_avatar_encoder();
    return k.repeat ? &avatar->costs() : &ansi->costs();
}

int record(const PaintProblem& p, const PaintCosts& k) {
    if (recording == nullptr)
        return 0;
    Flush f;
    const std::size_t n = static_cast<std::size_t>(p.lines * p.columns);
    f.model.assign(p.model, p.model + n);
    f.terminal.assign(p.terminal, p.terminal + n);
    f.flags.assign(p.flags, p.flags + n);
    f.problem = p;
    f.has_work = p.lines_with_work != nullptr;
    if (f.has_work)
        std::copy(p.lines_with_work, p.lines_with_work + p.lines, f.work);
    f.costs = costs_of(k);
    recording->push_back(std::move(f));
    return 0;
}

void point(Flush& f) {
    f.problem.model = f.model.data();
    f.problem.terminal = f.terminal.data();
    f.problem.flags = f.flags.data();
    f.problem.lines_with_work = f.has_work ? f.work : nullptr;
}

// The yardstick: every cell that must be written, in screen order, reached by the
// cheapest single move (absolute, right, left, CR, CR LF, or none when the cursor is
// there), then its attribute when the terminal's does not show it, then its glyph.
int greedy_paint(const PaintProblem& p, const PaintCosts& k, std::vector<PaintOp>* out) {
    std::vector<PaintOp> scratch;
    std::vector<PaintOp>& ops = out != nullptr ? *out : scratch;
    const int L = p.lines, C = p.columns;
    PaintCursor at = p.cursor;
    int attribute = p.attribute;
    int cost = 0;
    auto op = [&ops](PaintOp::Kind kind, int count = 0, int line = 0, int column = 0) {
        PaintOp o{};
        o.kind = kind;
        o.count = count;
        o.line = line;
        o.column = column;
        ops.push_back(o);
    };
    auto move_to = [&](int line, int column) {
        if (at.kind == PaintCursor::AT && at.line == line && at.column == column)
            return;
        if (at.kind == PaintCursor::AFTER_LAST_COLUMN && at.line + 1 == line && column == 1)
            return;
        int best = k.absolute[line][column];
        int how = 0;
        if (at.kind == PaintCursor::AT) {
            if (at.line == line && column > at.column && k.right[column - at.column] < best) {
                best = k.right[column - at.column];
                how = 1;
            }
            if (at.line == line && column < at.column && k.left[at.column - column] < best) {
                best = k.left[at.column - column];
                how = 2;
            }
            if (at.line == line && column == 1 && 1 < best) {
                best = 1;
                how = 3;
            }
            if (at.line + 1 == line && column == 1 && 2 < best) {
                best = 2;
                how = 4;
            }
        }
        cost += best;
        switch (how) {
        case 0:
            op(PaintOp::ABSOLUTE, 0, line, column);
            break;
        case 1:
            op(PaintOp::RIGHT, column - at.column);
            break;
        case 2:
            op(PaintOp::LEFT, at.column - column);
            break;
        case 3:
            op(PaintOp::CR);
            break;
        default:
            op(PaintOp::CR);
            op(PaintOp::LF, 1);
            break;
        }
        at = PaintCursor{PaintCursor::AT, line, column};
    };
    auto write = [&](int line, int column, bool forced_attribute) {
        const ScreenModelCell m = p.model[(line - 1) * C + column - 1];
        move_to(line, column);
        if (forced_attribute || !paint_shows(attribute, m)) {
            cost += forced_attribute && attribute == m.colour ? k.attribute_again[m.colour]
                                                              : k.attribute[attribute][m.colour];
            PaintOp o{};
            o.kind = PaintOp::ATTRIBUTE;
            o.attribute = m.colour;
            o.again = attribute == m.colour;
            ops.push_back(o);
            attribute = m.colour;
        }
        op(PaintOp::GLYPH, 1, line, column);
        cost += 1;
        at = column == C ? PaintCursor{PaintCursor::AFTER_LAST_COLUMN, line, C}
                         : PaintCursor{PaintCursor::AT, line, column + 1};
    };
    for (int l = 1; l <= L; ++l) {
        if (p.lines_with_work != nullptr && !p.lines_with_work[l - 1])
            continue;
        for (int c = 1; c <= C; ++c) {
            if (l == L && c == C)
                continue;
            const int i = (l - 1) * C + c - 1;
            const uint8_t f = p.flags[i];
            if ((f & (PAINT_UNKNOWN | PAINT_FORCED)) ||
                !paint_looks_same(p.terminal[i], p.model[i]))
                write(l, c, f & PAINT_ATTRIBUTE_FORCED);
        }
    }
    if (p.final_after_last_column && p.final_line < L) {
        if (!(at.kind == PaintCursor::AFTER_LAST_COLUMN && at.line == p.final_line))
            write(p.final_line, C, false);
    } else {
        move_to(p.final_line, p.final_after_last_column ? C : p.final_column);
    }
    return cost;
}

struct Times {
    std::vector<double> ms;
    double median() {
        if (ms.empty())
            return 0;
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double total() const {
        double t = 0;
        for (double x : ms)
            t += x;
        return t;
    }
};

// Plans every recorded flush with both painters, a few rounds interleaved; returns the
// least time of each over the rounds (and their bytes).
struct Versus {
    double painter_ms = 0, greedy_ms = 0;
    uint64_t painter_bytes = 0, greedy_bytes = 0;
};
Versus plan_both(std::vector<Flush>& flushes) {
    Versus v;
    v.painter_ms = v.greedy_ms = 1e18;
    std::vector<PaintOp> ops;
    ops.reserve(4096);
    for (int round = 0; round < 5; ++round) {
        uint64_t pb = 0, gb = 0;
        auto start = Clock::now();
        for (Flush& f : flushes) {
            point(f);
            ops.clear();
            pb += static_cast<uint64_t>(plan_paint(f.problem, *f.costs, &ops));
        }
        v.painter_ms = std::min(v.painter_ms, ms_since(start));
        start = Clock::now();
        for (Flush& f : flushes) {
            point(f);
            ops.clear();
            gb += static_cast<uint64_t>(greedy_paint(f.problem, *f.costs, &ops));
        }
        v.greedy_ms = std::min(v.greedy_ms, ms_since(start));
        v.painter_bytes = pb;
        v.greedy_bytes = gb;
    }
    return v;
}

// A line that only counts what it is given.
struct CountingLine final : KitTransport {
    std::size_t bytes = 0;
    const char* name() const override { return "counter"; }
    bool write(const uint8_t*, std::size_t size) override {
        bytes += size;
        return true;
    }
    bool wait_input(int64_t) override { return false; }
    bool read_keys(std::vector<KitKey>&) override { return true; }
    bool carrier() override { return true; }
};

long status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::atol(line.c_str() + n + 1);
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // "game": the whole game only (for a profile of it).
    const bool game_only = argc > 1 && std::strcmp(argv[1], "game") == 0;
    // "game ansi" or "game avatar": that emulation only.
    const char* only = game_only && argc > 2 ? argv[2] : nullptr;
    // The cost tables, filled once per kind of encoder at the first flush.
    {
        auto start = Clock::now();
        make_ansi_encoder()->costs();
        const double ansi_ms = ms_since(start);
        start = Clock::now();
        make_avatar_encoder()->costs();
        std::printf("cost tables filled at start-up: ANSI %.3f ms, AVATAR %.3f ms\n", ansi_ms,
                    ms_since(start));
    }
    std::printf("memory at start: VmHWM %ld kB\n\n", status_kb("VmHWM:"));

    CountingLine line;
    // Each case is played twice from the same seed: first as the door plays it, timing
    // each flush, with nothing else held, so that the peak memory after these rounds is
    // the door's; then with every flush recorded, for the greedy differ to plan the same.
    struct CaseResult {
        Times times;
        std::size_t bytes = 0;
        Versus versus;
    };
    const std::vector<paint_cases::Case>& cases = paint_cases::cases();
    std::vector<CaseResult> results(game_only ? 0 : 2 * cases.size());
    auto play_case = [&](bool avatar, const paint_cases::Case& pc, CaseResult* result,
                         std::vector<Flush>* flushes) {
        kit_set_transport(&line);
        od_control.user_ansi = !avatar;
        od_control.user_avatar = avatar;
        od_control.od_full_colour = false;
        od_control.od_full_put = false;
        kit_terminal_start();
        std::mt19937 random(1987);
        pc.setup(random);
        kit_flush();
        line.bytes = 0;
        for (int i = 0; i < pc.changes; ++i) {
            pc.change(random, i);
            recording = flushes;
            Encoder::set_least_search(flushes != nullptr ? record : nullptr);
            const auto start = Clock::now();
            kit_flush();
            if (flushes == nullptr)
                result->times.ms.push_back(ms_since(start));
            Encoder::set_least_search(nullptr);
            recording = nullptr;
        }
        if (flushes == nullptr)
            result->bytes = line.bytes / static_cast<std::size_t>(pc.changes);
        kit_set_transport(nullptr);
    };
    for (std::size_t r = 0; r < results.size(); ++r)
        play_case(r >= cases.size(), cases[r % cases.size()], &results[r], nullptr);
    const long flushes_peak_kb = status_kb("VmHWM:");
    for (std::size_t r = 0; r < results.size(); ++r) {
        std::vector<Flush> flushes;
        play_case(r >= cases.size(), cases[r % cases.size()], &results[r], &flushes);
        results[r].versus = plan_both(flushes);
    }
    std::printf("%-44s %-6s %9s %9s %8s %8s %9s\n", "worst flushes (80x25)", "", "median ms",
                "worst ms", "bytes", "greedy", "vs greedy");
    double worst_of_all = 0;
    for (std::size_t r = 0; r < results.size(); ++r) {
        const paint_cases::Case& pc = cases[r % cases.size()];
        CaseResult& result = results[r];
        const Versus& v = result.versus;
        worst_of_all = std::max(worst_of_all, result.times.worst());
        std::printf("%-44s %-6s %9.3f %9.3f %8zu %8llu %8.2fx\n", pc.name,
                    r >= cases.size() ? "AVATAR" : "ANSI", result.times.median(),
                    result.times.worst(), result.bytes,
                    static_cast<unsigned long long>(v.greedy_bytes) /
                        static_cast<unsigned long long>(pc.changes),
                    v.greedy_ms > 0 ? v.painter_ms / v.greedy_ms : 0.0);
    }
    std::printf("worst flush of all: %.3f ms (bytes are per flush; 'vs greedy' is the "
                "planning time against the greedy differ's on the same flushes)\n",
                worst_of_all);
    if (!game_only)
        std::printf("peak resident memory (VmHWM) through the worst flushes, as the door "
                    "plays them: %ld kB\n",
                    flushes_peak_kb);
    std::printf("\n");

    // A whole scripted game in each emulation, with the painter and with the greedy
    // differ in its place, 15 rounds interleaved: the CPU per key of each, the best round.
    for (bool avatar : {false, true}) {
        if (only != nullptr && std::strcmp(only, avatar ? "avatar" : "ansi") != 0)
            continue;
        std::vector<Flush> flushes;
        recording = &flushes;
        run_screen_tour(avatar, record);
        recording = nullptr;
        double painter_ms = 1e18, greedy_ms = 1e18;
        int keys = 0;
        uint64_t painter_sent = 0, greedy_sent = 0;
        for (int round = 0; round < 15; ++round) {
            auto start = Clock::now();
            const TourResult tour = run_screen_tour(avatar, nullptr);
            painter_ms = std::min(painter_ms, ms_since(start));
            keys = tour.keys;
            painter_sent = tour.sent;
            Encoder::set_planner(greedy_paint);
            start = Clock::now();
            const TourResult greedy = run_screen_tour(avatar, nullptr);
            greedy_ms = std::min(greedy_ms, ms_since(start));
            greedy_sent = greedy.sent;
            Encoder::set_planner(nullptr);
        }
        const Versus v = plan_both(flushes);
        std::printf("whole game, %-6s: %d keys, %zu flushes; CPU per key %.4f ms (%llu bytes), "
                    "with the greedy differ %.4f ms (%llu bytes): ratio %.2f; planning alone "
                    "%.3f ms against %.3f ms for the game\n",
                    avatar ? "AVATAR" : "ANSI", keys, flushes.size(), painter_ms / keys,
                    static_cast<unsigned long long>(painter_sent), greedy_ms / keys,
                    static_cast<unsigned long long>(greedy_sent), painter_ms / greedy_ms,
                    v.painter_ms, v.greedy_ms);
    }
    std::printf("\npeak resident memory (VmHWM) through all of it, with the game's recorded "
                "flushes: %ld kB; now (VmRSS) %ld kB\n",
                status_kb("VmHWM:"), status_kb("VmRSS:"));
    return 0;
}
