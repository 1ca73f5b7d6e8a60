// The question-mark help windows of the bet entry and of the higher-or-lower question,
// and the two pages of game instructions behind the G key.
#include "help_window.h"

#include "door.h"
#include "globals.h"
#include "graph.h"
#include "trevallo.h"

#include <cstdio>

namespace {

// Shows the game's key help and its instruction pages, and gives the player back the screen they
// covered. Two tables hold the help texts; show passes one with its length to display_help_window,
// which draws the rows in a kit window, waits for a key and removes the window. The instructions
// take the whole screen instead, so they save it in Game_screen first and restore it after the
// second page. Keys read here are discarded, so none reaches the game as a command.
constexpr Help_row BETTING_HELP[] = {
    {3, "C", " Change Card - Swaps current card with down card. You're"},
    {4, nullptr, "                    only allowed to do this once per row."},
    {6, "A", " All - Bet all your score down on the next card.  Be wary, if"},
    {7, nullptr, "            your next guess is wrong you lose all."},
    {9, "H", " Half - Take half your score and place it on the next bet."},
    {11, "R", " Redraw - Repaints screen, sometimes needed on noisy"},
    {12, nullptr, "               phone lines."},
    {14, "G", " Game Instructions - General help on how to play this game."},
    {16, "F", " Hall of Fame - High scorers."},
};

// The H and L rows carry their key inside the text and have no button, so a null key here does not
// always mean a continuation line.
constexpr Help_row HIGH_LOW_HELP[] = {
    {4, nullptr, " (H) - Higher, you think the next card will be higher."},
    {6, nullptr, " (L) - Lower, you think the next card will be lower."},
    {8, "R", " Redraw - Repaints screen, sometimes needed on noisy"},
    {9, nullptr, "               phone lines."},
    {11, "G", " Game Instructions - General help on how to play this game."},
    {13, "F", " Hall of Fame - High scorers."},
};

// The game screen while the instructions cover it, kept apart from Screen_buffer for the
// same reason as the hall of fame's: the sysop's chat and shell hooks overwrite that one.
uint8_t Game_screen[SCREEN_BUFFER_SIZE];

template <std::size_t N> void show(const Help_row (&rows)[N], int16_t top, uint8_t colour) {
    display_help_window(5, top, 75, 18, colour, rows, N);
}

// "Press [Enter] to continue..." at the cursor, in bright white.
void print_press_line() {
    od_printf("`bright white`      Press ");
    print_button("Enter");
    od_printf(" to continue...");
}

} // namespace

// Row lines are screen lines, not offsets into the window: moving top without changing the table
// leaves the texts where they were.
void display_help_window(int16_t left, int16_t top, int16_t right, int16_t bottom,
                         uint8_t frame_colour, const Help_row* rows, std::size_t count) {
    // Created before any text is written, because the window keeps what lies beneath it for the
    // removal at the end.
    void* window =
        od_window_create(left, top, right, bottom, nullptr, frame_colour, frame_colour, 0, 0);
    set_both(15, 0);
    for (std::size_t i = 0; i < count; ++i) {
        xy(7, rows[i].line);
        // The button moves the cursor, and the text follows directly after it. A row without one
        // starts its text at column 7, which is why continuation lines begin with a run of spaces.
        if (rows[i].key != nullptr)
            print_button(rows[i].key);
        od_printf("%s", rows[i].text);
    }
    od_get_key(true);
    // Without a window (the kit could not make one) the texts stay until the screen is
    // drawn anew.
    if (window != nullptr)
        od_window_remove(window);
}

void display_betting_help() {
    show(BETTING_HELP, 2, 1);
}

void display_high_low_help() {
    show(HIGH_LOW_HELP, 3, 4);
}

void display_game_instructions() {
    // Must come before cls, and the buffer must stay untouched through both pages, since the
    // restore happens only at the end.
    od_save_screen(Game_screen);
    cls();

    xy(1, 2);
    od_printf("`bright white black`                               Game Instructions\n\r\n\r");
    od_printf(
        "`bright red`         Welcome to Trevallo.  Trevallo is based loosely on the game\n\r");
    od_printf("      show of the same name.  The object is to make bets and guess whether\n\r");
    od_printf("      or not the next card is Higher or Lower.  Each game you start out\n\r");
    // The cast makes the argument match %ld whatever integer type the setting has.
    od_printf("      with %ld.\n\r\n\r", static_cast<long>(Default_starting_score));
    od_printf("`bright white`         On each row and in the Bonus Round, there is a card to "
              "the left of\n\r");
    od_printf("      the row.  You're allowed to exchange that card with the current card\n\r");
    od_printf("      if you wish.  You may only do this once per row.  For each row you\n\r");
    od_printf("      progress up, you get a bonus of %ld.\n\r\n\r", static_cast<long>(Row_bonus));
    od_printf("`bright blue`         You have only one bet on the last row and you better make "
              "it count.\n\r");
    od_printf("      Your cumulative winnings are added to the amount you've been playing\n\r");
    od_printf("      with and your minimum bet is 1/2 your total.\n\r\n\r");
    od_printf("`bright red`         If you have any money left at the end of the game, you "
              "might\n\r");
    // Only Min_correct follows the setting; the 8 on the next line is fixed text.
    od_printf("      qualify for the Bonus Round.  To qualify, you must guess %d out of\n\r",
              Min_correct);
    od_printf("      8 cards correctly.\n\r\n\r");
    print_press_line();
    od_get_key(true);

    cls();
    od_printf("`bright blue`\n\r         In the bonus round, each card is worth a percentage of "
              "your total.\n\r");
    od_printf("      So, your winnings could possibly skyrocket.  There is nothing to lose\n\r");
    od_printf("      in the bonus round.\n\r\n\r");
    od_printf("`bright red`         A high scores bulletin is kept each month.  You're only "
              "allowed to\n\r");
    od_printf("      be in there once.  If you're knocked out, you have to start over again.\n\r");
    od_printf("      The moral is to try to stay on top.  Good Luck!\n\r\n\r");
    draw_logo_at(13, 10);

    // The maker's credits: three lines beside the logo, two below it.
    xy(32, 12);
    od_printf("`white`Trevallo, a card game door by `bright white`TW Software`white`.");
    xy(32, 13);
    od_printf("`white`Made for `bright white`ANSI`white` and `bright white`AVATAR`white` "
              "terminals");
    xy(32, 14);
    od_printf("`white`on bulletin board systems everywhere.");
    xy(1, 16);
    od_printf("`white`         Ask your sysop to pass your ideas and comments on to "
              "`bright white`TW Software`white`.");
    xy(1, 17);
    od_printf("`white`         Have fun, and may the `bright white`Bonus Round`white` treat "
              "you well!");

    xy(1, 19);
    print_press_line();
    od_get_key(true);

    od_restore_screen(Game_screen);
}
