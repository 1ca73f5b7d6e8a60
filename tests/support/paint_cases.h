// Screens that are hard to paint, for the painter's benchmark, the test that their paint
// decodes right, and the terminal fuzz target's seeds: every cell a blank in one of the
// 128 colours (8 backgrounds, 16 foregrounds), windows opened and removed over a busy
// 128-colour screen, Redraw of such screens (every cell restored), one cell changed on
// every line, and random screens. Each case is a setup and a sequence of changes; the
// caller flushes after each change.
//
// Header only: it drives the kit's od_ functions, so it is built into targets that link
// the kit.
#pragma once

#include "kit.h"

#include <cstdint>
#include <random>
#include <vector>

namespace paint_cases {

inline void put(int line, int column, uint8_t colour, uint8_t ch) {
    od_set_cursor(line, column);
    od_set_attrib(colour);
    od_printf("%c", ch == '`' ? 'x' : ch);
}

// Every cell a blank, the colours running through all 128 from a shifting start.
inline void mosaic(int shift) {
    for (int l = 1; l <= 25; ++l)
        for (int c = 1; c <= (l == 25 ? 79 : 80); ++c)
            put(l, c, static_cast<uint8_t>((l * 80 + c + shift * 37) % 128), ' ');
}

// Text and blanks in runs of random colour (any of the 128), and box rules.
inline void busy(std::mt19937& random) {
    for (int l = 1; l <= 25; ++l) {
        int column = 1;
        const int last = l == 25 ? 79 : 80;
        while (column <= last) {
            const int run = std::min(1 + static_cast<int>(random() % 6), last - column + 1);
            const uint8_t colour = static_cast<uint8_t>(random() % 128);
            const int kind = static_cast<int>(random() % 4);
            for (int i = 0; i < run; ++i)
                put(l, column + i, colour,
                    kind == 0   ? ' '
                    : kind == 1 ? 0xC4
                                : static_cast<uint8_t>('A' + random() % 26));
            column += run;
        }
    }
}

// Every cell a random glyph (a blank now and then) in a random colour.
inline void random_screen(std::mt19937& random) {
    for (int l = 1; l <= 25; ++l)
        for (int c = 1; c <= (l == 25 ? 79 : 80); ++c)
            put(l, c, static_cast<uint8_t>(random() % 128),
                random() % 4 == 0 ? ' ' : static_cast<uint8_t>(33 + random() % 200));
}

// One cell of every line changed to a random glyph and colour.
inline void one_cell_per_line(std::mt19937& random) {
    for (int l = 1; l <= 25; ++l)
        put(l, 1 + static_cast<int>(random() % 79), static_cast<uint8_t>(random() % 128),
            static_cast<uint8_t>('a' + random() % 26));
}

// Every cell of the screen restored from a snapshot of it, as Redraw does.
inline void redraw() {
    std::vector<uint8_t> snapshot(OD_SCREEN_BUFFER_SIZE);
    od_save_screen(snapshot.data());
    const bool full = od_control.od_full_put;
    od_control.od_full_put = true;
    od_restore_screen(snapshot.data());
    od_control.od_full_put = full;
}

struct Case {
    const char* name;
    int changes;
    // Draws what the case starts from (flushed before the changes).
    void (*setup)(std::mt19937& random);
    // Change number i (from 0).
    void (*change)(std::mt19937& random, int i);
};

// A window opened on even changes and removed on odd ones, at a place of its own.
inline void window_change(int i) {
    static void* window = nullptr;
    if (i % 2 == 0) {
        const int left = 2 + (i * 7) % 30, top = 2 + (i * 3) % 8;
        window = od_window_create(left, top, left + 40, top + 12, nullptr, 0x1F, 0x1E, 0x17, 0);
    } else if (window != nullptr) {
        od_window_remove(window);
        window = nullptr;
    }
}

inline const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"mosaic of blanks in all 128 colours", 8, [](std::mt19937&) { od_emulate('\f'); },
         [](std::mt19937&, int i) { mosaic(i); }},
        {"Redraw of the mosaic", 4, [](std::mt19937&) { mosaic(0); },
         [](std::mt19937&, int) { redraw(); }},
        {"window opened, removed over the mosaic", 8, [](std::mt19937&) { mosaic(1); },
         [](std::mt19937&, int i) { window_change(i); }},
        {"window opened, removed over a busy screen", 8, [](std::mt19937& r) { busy(r); },
         [](std::mt19937&, int i) { window_change(i); }},
        {"Redraw of a busy screen", 4, [](std::mt19937& r) { busy(r); },
         [](std::mt19937&, int) { redraw(); }},
        {"Redraw with a window open", 4,
         [](std::mt19937& r) {
             busy(r);
             window_change(0);
         },
         [](std::mt19937&, int) { redraw(); }},
        {"one cell changed on every line", 16, [](std::mt19937& r) { busy(r); },
         [](std::mt19937& r, int) { one_cell_per_line(r); }},
        {"random screens", 8, [](std::mt19937&) { od_emulate('\f'); },
         [](std::mt19937& r, int) { random_screen(r); }},
        {"busy screens", 8, [](std::mt19937&) { od_emulate('\f'); },
         [](std::mt19937& r, int) { busy(r); }},
    };
    return all;
}

} // namespace paint_cases
