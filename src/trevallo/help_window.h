// The question-mark help windows: a kit window listing the keys that work at that point
// of the game, closed by any key.
#pragma once

#include <cstddef>
#include <cstdint>

// One row of a help window: a key button (or none) and its text, on a screen line.
struct Help_row {
    int16_t line;
    const char* key; // nullptr for a continuation line
    const char* text;
};

// Opens a window over the rectangle in frame_colour on black, writes the rows from column
// 7 in bright white, waits for any key (which is used for nothing else) and takes the
// window away, putting back what it covered.
void display_help_window(int16_t left, int16_t top, int16_t right, int16_t bottom,
                         uint8_t frame_colour, const Help_row* rows, std::size_t count);
