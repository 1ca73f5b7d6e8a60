// Inside the kit: the caller's screen as the terminal services keep it, for the windows
// and snapshots (window.cpp) and anything else in the kit that needs to read it.
#pragma once

#include "encoder.h"
#include "screen.h"

#include <cstdint>

// The model of the caller's screen.
ScreenModel& kit_screen();
// The encoder chosen by kit_terminal_start; nullptr for a terminal without ANSI or AVATAR.
Encoder* kit_encoder();

// The building blocks of every output operation: each changes the model (and tells the
// encoder what the model alone cannot show: scrolls, forced cells and colours). The bytes
// go out at kit_terminal_sync (kit.h), when output is flushed.
void kit_text_byte(uint8_t ch);             // printable, CR, LF, BS, FF; others dropped
void kit_move_cursor(int line, int column); // clamped to the screen
void kit_set_colour(uint8_t colour);        // takes effect with the next output
void kit_clear_screen();                    // blanks in colour 7, cursor 1,1, colour 7

// Windows still open are forgotten when the terminal starts afresh.
void kit_windows_reset();
