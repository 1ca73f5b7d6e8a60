// How many bytes each encoder sends for typical screen work: a clear and full repaint of a
// busy screen, a window opened and removed over it, and a 78-column rule; then every screen
// of a whole scripted game against the least bytes an in-order encoder needs for it (an
// exact search kept apart from the painter), the CPU time per key, and how often the idle
// door wakes. The painter's own CPU and memory are in painter_speed.
#include "kit.h"

#include "cardutil.h"
#include "globals.h"
#include "graph.h"
#include "trevallo.h"

#include "screen_tour.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A line that only counts what it is given.
// Keys can be queued for screens that wait for one.
struct CountingLine final : KitTransport {
    std::size_t bytes = 0;
    int keys_to_give = 0;
    const char* name() const override { return "counter"; }
    bool write(const uint8_t*, std::size_t size) override {
        bytes += size;
        return true;
    }
    bool wait_input(int64_t) override { return keys_to_give > 0; }
    bool read_keys(std::vector<KitKey>& keys) override {
        if (keys_to_give > 0) {
            --keys_to_give;
            keys.push_back(KitKey{'x', KIT_KEY_NONE, false});
        }
        return true;
    }
    bool carrier() override { return true; }
};

CountingLine line;

std::size_t sent() {
    kit_flush();
    std::size_t n = line.bytes;
    line.bytes = 0;
    return n;
}

// A busy screen: text in runs of varying colour, some blank stretches, box rules.
void draw_busy_screen() {
    std::mt19937 random(80 * 25);
    for (int l = 1; l <= 25; ++l) {
        od_set_cursor(l, 1);
        int column = 1;
        const int last = l == 25 ? 79 : 80;
        while (column <= last) {
            int run = 1 + static_cast<int>(random() % 8);
            run = std::min(run, last - column + 1);
            od_set_attrib(static_cast<int>(random() % 128));
            int kind = static_cast<int>(random() % 6);
            for (int i = 0; i < run; ++i) {
                char ch = kind == 0   ? ' '
                          : kind == 1 ? static_cast<char>(0xC4)
                                      : static_cast<char>('A' + random() % 58);
                if (ch == '`')
                    ch = 'x';
                od_printf("%c", ch);
            }
            column += run;
        }
    }
}

struct Figures {
    std::size_t draw, repaint_full, repaint_sparse, window_open, window_close, rule;
};

Figures measure(bool avatar) {
    od_control.user_ansi = !avatar;
    od_control.user_avatar = avatar;
    od_control.od_full_colour = false;
    const uint8_t box[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
    std::memcpy(od_control.od_box_chars, box, sizeof box);
    kit_terminal_start();
    Figures f{};
    od_emulate('\f');
    draw_busy_screen();
    f.draw = sent();

    std::vector<uint8_t> snapshot(OD_SCREEN_BUFFER_SIZE);
    od_save_screen(snapshot.data());
    od_control.od_full_put = true;
    od_emulate('\f');
    od_restore_screen(snapshot.data());
    f.repaint_full = sent();
    od_control.od_full_put = false;
    od_emulate('\f');
    od_restore_screen(snapshot.data());
    f.repaint_sparse = sent();

    void* window = od_window_create(20, 6, 60, 18, nullptr, 0x1F, 0x1E, 0x17, 0);
    f.window_open = sent();
    od_window_remove(window);
    f.window_close = sent();

    od_set_cursor(3, 2);
    sent();
    od_set_attrib(0x0B);
    od_repeat(static_cast<char>(0xC4), 78);
    f.rule = sent();
    return f;
}

// How often an idle door wakes: a long pause on a line with nothing to read, counting the
// waits it makes.
struct IdleLine final : KitTransport {
    struct Clock final : KitClock {
        int64_t now = 0;
        int64_t monotonic_ms() override { return now; }
        KitDateTime local_time() override { return KitDateTime{2026, 12, 22, 10, 30, 0, 0}; }
        int64_t unix_time() override { return 1'797'000'000 + now / 1000; }
        void sleep_ms(int64_t ms) override { now += ms; }
    } clock;
    int waits = 0;
    const char* name() const override { return "idle"; }
    bool write(const uint8_t*, std::size_t) override { return true; }
    bool wait_input(int64_t timeout_ms) override {
        ++waits;
        clock.now += timeout_ms;
        return false;
    }
    bool read_keys(std::vector<KitKey>&) override { return true; }
    bool carrier() override { return true; }
};

double idle_wakeups_per_second() {
    IdleLine idle;
    kit_set_clock(&idle.clock);
    kit_set_transport(&idle);
    constexpr int64_t SPAN_MS = 60'000;
    kit_pause(SPAN_MS);
    kit_set_transport(nullptr);
    kit_set_clock(nullptr);
    return idle.waits * 1000.0 / SPAN_MS;
}

} // namespace

int main() {
    kit_set_transport(&line);
    Figures ansi = measure(false);
    Figures avatar = measure(true);
    std::printf("%-46s %8s %8s\n", "bytes sent", "ANSI", "AVATAR");
    auto row = [](const char* what, std::size_t a, std::size_t b) {
        std::printf("%-46s %8zu %8zu\n", what, a, b);
    };
    row("busy 80x25 screen drawn cell by cell", ansi.draw, avatar.draw);
    row("clear + repaint (od_full_put on)", ansi.repaint_full, avatar.repaint_full);
    row("clear + repaint (od_full_put off)", ansi.repaint_sparse, avatar.repaint_sparse);
    row("window 41x13 opened over it", ansi.window_open, avatar.window_open);
    row("window removed", ansi.window_close, avatar.window_close);
    row("78-column rule with od_repeat", ansi.rule, avatar.rule);

    kit_set_transport(nullptr);

    // A whole scripted game, screen by screen, against the least an encoder painting in
    // screen order needs, found by the exact search of tests/support/paint_least.cpp.
    TourResult tour_ansi = run_screen_tour(false);
    TourResult tour_avatar = run_screen_tour(true);
    // Timed again without the search, for the CPU per key.
    const auto started = std::chrono::steady_clock::now();
    run_screen_tour(false, nullptr);
    run_screen_tour(true, nullptr);
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    std::printf("\n%-40s %21s %21s\n", "a whole game, screen by screen", "ANSI sent/least",
                "AVATAR sent/least");
    auto ratio = [](uint64_t sent, uint64_t bound) {
        return bound == 0 ? (sent == 0 ? 1.0 : 99.0) : static_cast<double>(sent) / bound;
    };
    const std::size_t n = std::min(tour_ansi.screens.size(), tour_avatar.screens.size());
    for (std::size_t i = 0; i < n; ++i) {
        const TourScreen& a = tour_ansi.screens[i];
        const TourScreen& v = tour_avatar.screens[i];
        std::printf("%-40s %6llu %6llu %6.3f  %6llu %6llu %6.3f%s\n", a.name.c_str(),
                    static_cast<unsigned long long>(a.sent),
                    static_cast<unsigned long long>(a.bound), ratio(a.sent, a.bound),
                    static_cast<unsigned long long>(v.sent),
                    static_cast<unsigned long long>(v.bound), ratio(v.sent, v.bound),
                    v.name == a.name ? "" : "  (screens differ)");
    }
    std::printf("%-40s %6llu %6llu %6.3f  %6llu %6llu %6.3f\n", "whole game",
                static_cast<unsigned long long>(tour_ansi.sent),
                static_cast<unsigned long long>(tour_ansi.bound),
                ratio(tour_ansi.sent, tour_ansi.bound),
                static_cast<unsigned long long>(tour_avatar.sent),
                static_cast<unsigned long long>(tour_avatar.bound),
                ratio(tour_avatar.sent, tour_avatar.bound));
    const int keys = tour_ansi.keys + tour_avatar.keys;
    std::printf("\nCPU per key (whole game, both emulations, %d keys): %.3f ms\n", keys,
                keys > 0 ? elapsed_ms / keys : 0.0);
    std::printf("idle door wakes %.1f times a second\n", idle_wakeups_per_second());
    return 0;
}
