// The screen primitives every screen draws with, and the title screen.
#pragma once

#include <cstdint>

void xy(int16_t x, int16_t y);
void set_f(int8_t foreground);
void set_both(int8_t foreground, int8_t background);
void cls();
void display_prompt_at(const char* prompt, int16_t x, int16_t y);
// The kit's time hook: the minutes on the prompt line now on the screen brought up to
// date in place.
void update_prompt_time();
void print_button(const char* string);
void print_centered(const char* s, int16_t n);
void draw_logo_at(int16_t x, int16_t y);
void refresh_screen();
void save_screen_function();
void restore_screen_function();
void display_starting_screen();

// Prints a line of banner art, written in the source with the Unicode block and
// box-drawing characters so that it reads as it shows, in the IBM PC character set.
void print_art(const char* art);
