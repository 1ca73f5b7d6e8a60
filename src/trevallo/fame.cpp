// The hall of fame: last month's three winners and this month's ten best, over the game
// screen until the caller presses a key; on a board in a league, the league's page after
// it, until the next key.
#include "trevallo.h"

#include "block_text.h"
#include "door.h"
#include "globals.h"
#include "graph.h"
#include "league.h"

#include <cstring>
#include <string>

const char* const Hall_of_fame_banner[3] = {
    "      ▐█  █ ▐█▀▀█ ▐█    ▐█        ▐█▀▀█ ▐█▀▀▀     ▐█▀▀▀ ▐█▀▀█ ▐█▀█▀▄ ▐█▀▀▀\n\r",
    "      ▐█▄▄█ ▐█▄▄█ ▐█    ▐█        ▐█  █ ▐█▄▄      ▐█▄▄  ▐█▄▄█ ▐█ █ █ ▐█▄▄▄\n\r",
    "      ▐█  █ ▐█  █ ▐█▄▄█ ▐█▄▄█     ▐█▄▄█ ▐█        ▐█    ▐█  █ ▐█ █ █ ▐█▄▄▄\n\r",
};

const char* const Hall_of_fame_rule = "───────────────────────────────────────────";

namespace {

constexpr std::size_t NAME_LENGTH = 40; // File_st::name holds at most 40 characters
constexpr int16_t ENTRY_COLUMN = 18;

// The game screen while the hall of fame covers it. It is kept apart from Screen_buffer,
// which the sysop's chat and shell hooks overwrite: a chat while the hall of fame is up
// would otherwise bring the hall of fame back, not the game, when it closes.
uint8_t Game_screen[SCREEN_BUFFER_SIZE];

bool League_page_refusal_logged = false;

// The name's length, never reading past the 40 characters a record holds, even when a
// file gave it no terminating zero.
std::size_t name_length(const File_st& entry) {
    return strnlen(entry.name, NAME_LENGTH);
}

// A slot counts as filled when its name has more than one character.
bool filled(const File_st& entry) {
    return name_length(entry) > 1;
}

void print_heading(const char* title, int16_t line) {
    set_f(15);
    xy(1, line);
    print_centered(title, 80);
    xy(1, static_cast<int16_t>(line + 1));
    set_f(7);
    char rule[64];
    cp437_from_utf8(Hall_of_fame_rule, rule, sizeof rule);
    print_centered(rule, 80);
}

// name, dots to column 58, and the score from column 60. The name is shown as it is:
// a backquote in it opens no colour code and control bytes never reach the terminal.
void print_entry(const File_st& entry, int16_t line) {
    const std::size_t length = name_length(entry);
    char name[NAME_LENGTH + 1];
    std::memcpy(name, entry.name, length);
    name[length] = '\0';

    xy(ENTRY_COLUMN, line);
    od_printf("`bright red`");
    od_disp_str(name);
    od_disp_str(" ");
    set_f(7);
    if (length < NAME_LENGTH)
        od_repeat('.', static_cast<uint8_t>(NAME_LENGTH - length));
    od_printf("`bright blue` %ld", static_cast<long>(entry.high_score));
}

} // namespace

void draw_fame_banner() {
    set_both(4, 0);
    set_f(4);
    print_banner_line("", Hall_of_fame_banner[0]);
    set_f(15);
    print_banner_line("", Hall_of_fame_banner[1]);
    set_f(1);
    print_banner_line("", Hall_of_fame_banner[2]);
}

void display_hall_of_fame() {
    od_save_screen(Game_screen);
    cls();

    draw_fame_banner();

    int16_t line = 5;
    if (filled(Last_month_high_scorer[0])) {
        print_heading("Last Month's Winners", line);
        line += 2;
        for (const File_st& winner : Last_month_high_scorer) {
            if (filled(winner)) {
                print_entry(winner, line);
                ++line;
            }
        }
        ++line;
    }

    print_heading("Top 10 Scores", line);
    line += 2;
    for (const File_st& scorer : High_scorer) {
        if (filled(scorer)) {
            print_entry(scorer, line);
            ++line;
        }
    }

    od_get_key(true);
    std::string why;
    if (league_ready(&why)) {
        display_league_page();
        od_get_key(true);
    } else if (League.any_keyword && !League_page_refusal_logged) {
        // Some League keywords and not all: the sysop learns which is missing, once a run.
        od_log_write(("League: no League page: " + why).c_str());
        League_page_refusal_logged = true;
    }
    od_restore_screen(Game_screen);
}
