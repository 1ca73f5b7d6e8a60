// The screen primitives every screen draws with: cursor and colours, clearing, the
// prompt line, key buttons, centred text, the maker's logo, and the one whole-screen
// snapshot behind Redraw and the sysop's chat and shell.
#include "graph.h"

#include "block_text.h"
#include "door.h"
#include "globals.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// The prompt line now on the screen: where its minutes stand and how many digits they
// take; none after the screen was cleared.
bool Prompt_shown = false;
int16_t Prompt_time_x = 0;
int16_t Prompt_time_y = 0;
std::size_t Prompt_time_digits = 0;

} // namespace

void xy(int16_t x, int16_t y) {
    od_set_cursor(y, x);
}

void set_f(int8_t foreground) {
    od_set_attrib(foreground + 16 * Current_background);
    Current_foreground = foreground;
}

void set_both(int8_t foreground, int8_t background) {
    od_set_attrib(foreground + 16 * background);
    Current_foreground = foreground;
    Current_background = background;
}

void cls() {
    Prompt_shown = false;
    set_both(15, 0);
    od_emulate(12);
}

void display_prompt_at(const char* prompt, int16_t x, int16_t y) {
    std::strncpy(Current_prompt, prompt, sizeof Current_prompt - 1);
    Current_prompt[sizeof Current_prompt - 1] = '\0';
    xy(x, y);
    set_both(15, 0);
    char minutes[8];
    std::snprintf(minutes, sizeof minutes, "%d", od_control.user_timelimit);
    Prompt_shown = true;
    Prompt_time_x = static_cast<int16_t>(x + 5);
    Prompt_time_y = y;
    Prompt_time_digits = std::strlen(minutes);
    od_printf("`bright blue`Time `bright white`%s : ", minutes);
    od_printf("`bright blue`Score `bright white`%ld ", static_cast<long>(Current_score));
    od_printf("`bright white`: %s > ", Current_prompt);
    od_clr_line();
}

void update_prompt_time() {
    char minutes[8];
    std::snprintf(minutes, sizeof minutes, "%d", od_control.user_timelimit);
    // A figure of another width would move what was typed after the prompt: it waits for
    // the next prompt.
    if (!Prompt_shown || std::strlen(minutes) != Prompt_time_digits)
        return;
    int line = 0, column = 0, colour = 0;
    od_get_cursor(&line, &column, &colour);
    od_set_cursor(Prompt_time_y, Prompt_time_x);
    od_set_attrib(15);
    od_disp_str(minutes);
    od_set_cursor(line, column);
    od_set_attrib(colour);
}

void print_button(const char* string) {
    int8_t foreground = Current_foreground;
    int8_t background = Current_background;
    od_printf("`bright black dark black`%c`dark black dark white` %s `bright white dark black`%c",
              222, string, 221);
    set_both(foreground, background);
}

void print_centered(const char* s, int16_t n) {
    // The line never grows past 79 characters: a text wider than its field gets no
    // leading blanks, and a text too long for the line is cut.
    constexpr std::size_t line_size = 80;
    char line[line_size];
    std::size_t length = std::strlen(s);
    std::size_t blanks = 0;
    if (n > 0 && length < static_cast<std::size_t>(n))
        blanks = (static_cast<std::size_t>(n) - length) / 2;
    if (blanks > line_size - 1)
        blanks = line_size - 1;
    std::memset(line, ' ', blanks);
    std::size_t room = line_size - 1 - blanks;
    if (length > room)
        length = room;
    std::memcpy(line + blanks, s, length);
    line[blanks + length] = '\0';
    od_printf("%s", line);
}

void draw_logo_at(int16_t x, int16_t y) {
    // Two interlocking single-line boxes with the maker's initials, and its name.
    xy(x, y);
    od_printf("`bright black black`\xDA\xC4\xC4\xC4\xBF");
    xy(x, static_cast<int16_t>(y + 1));
    od_printf("`bright black`\xB3 `red`T `bright black`\xC3\xC4\xC4\xBF");
    xy(x, static_cast<int16_t>(y + 2));
    od_printf("`bright black`\xC0\xC4\xC4\xC2\xD9`bright white`W `bright black`\xB3 "
              "`bright blue`Software");
    xy(x, static_cast<int16_t>(y + 3));
    od_printf("`bright blue`   `bright black`\xC0\xC4\xC4\xC4\xD9");
}

void refresh_screen() {
    od_save_screen(Screen_buffer);
    cls();
    od_restore_screen(Screen_buffer);
}

void save_screen_function() {
    od_save_screen(Screen_buffer);
    cls();
}

void restore_screen_function() {
    cls();
    od_restore_screen(Screen_buffer);
}

void print_art(const char* art) {
    print_banner_line("", art);
}
