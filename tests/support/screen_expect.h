// Checks of a decoded cell's colour as the caller sees it: a blank shows only its
// background, so for a blank only the background is compared.
//
//   EXPECT_TRUE(shows_colour(screen.cell(22, 2), 9)) << "column 2";
#pragma once

#include "vterm_screen.h"

#include <gtest/gtest.h>

#include <cstdio>

inline testing::AssertionResult shows_colour(ScreenCell cell, uint8_t colour) {
    if (cell == (ScreenCell{cell.ch, colour}))
        return testing::AssertionSuccess();
    char text[96];
    std::snprintf(text, sizeof text, "cell %02X in colour %02X, wanted %02X%s", cell.ch,
                  cell.colour, colour,
                  screen_cell_blank(cell.ch) ? " (a blank: background only)" : "");
    return testing::AssertionFailure() << text;
}
