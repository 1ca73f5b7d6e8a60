// The board of the main game: where each card place lies, and the opening screen with
// its banner, stats, logo and buttons.
#include "cgraph.h"
#include "door.h"
#include "graph.h"
#include "trevallo.h"
#include "utils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct Place {
    int16_t x;
    int16_t y;
};

// Positions 0 to 8 in the order of play (bottom row first), then the down cards of the
// bottom, middle and top rows.
constexpr Place Card_places[12] = {
    {12, 13}, {20, 13}, {28, 13}, {36, 13}, // bottom row
    {12, 7},  {20, 7},  {28, 7},            // middle row
    {12, 1},  {20, 1},                      // top row
    {2, 13},  {2, 7},   {2, 1},             // down cards
};

} // namespace

void get_card_xy(int16_t* x, int16_t* y, int16_t position) {
    if (position < 0 || position > 11)
        abort_program("get_card_xy() : encountered bad position");
    *x = Card_places[position].x;
    *y = Card_places[position].y;
}

void draw_card_back_at_positions(const char* pos) {
    char buffer[80];
    std::strncpy(buffer, pos, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    char* rest = nullptr;
    for (char* piece = strtok_r(buffer, " ", &rest); piece != nullptr;
         piece = strtok_r(nullptr, " ", &rest)) {
        // A piece that is not a position number is a fault of the caller's list, and
        // get_card_xy reports it like any other bad position.
        errno = 0;
        char* end = nullptr;
        long number = std::strtol(piece, &end, 10);
        int16_t position = -1;
        if (errno == 0 && *end == '\0' && end != piece && number >= 0 && number <= 11)
            position = static_cast<int16_t>(number);
        int16_t x = 0;
        int16_t y = 0;
        get_card_xy(&x, &y, position);
        draw_card_back(x, y);
    }
}

void draw_card_grid() {
    draw_card_back_at_positions("11 7 8 10 4 5 6 9 0 1 2 3");
}

void draw_top_monogram() {
    // The title in half-block letters, one line per colour; the top line holds only the
    // lower halves of the letters' top strokes.
    set_both(4, 0);
    xy(28, 1);
    print_art("▄▄▄▄▄ ▄▄▄▄  ▄▄▄▄▄ ▄   ▄  ▄▄▄  ▄     ▄      ▄▄▄");
    set_f(15);
    xy(28, 2);
    print_art("  █   █▄▄▄█ █▄▄▄  █   █ █▄▄▄█ █     █     █   █");
    set_f(1);
    xy(28, 3);
    print_art("  █   █  █▄ █▄▄▄▄  █▄█  █   █ █▄▄▄▄ █▄▄▄▄ █▄▄▄█");
}

void draw_betting_choices() {
    static const char* const keys[6] = {"C", "A", "H", "?", "Q", "R"};
    static const char* const captions[6] = {" Change Card ", " All ",  " Half ",
                                            " Help ",        " Quit ", " Redraw"};
    set_both(15, 0);
    xy(2, 20);
    for (int i = 0; i < 6; ++i) {
        print_button(keys[i]);
        od_printf("%s", captions[i]);
    }
}

void draw_side_help() {
    set_both(15, 0);
    xy(47, 14);
    print_button("G");
    od_printf(" Game Help");
    xy(47, 16);
    print_button("F");
    od_printf(" Hall of Fame");
}

void draw_opening_screen() {
    draw_card_grid();
    set_both(1, 0);
    xy(2, 19);
    od_repeat(static_cast<char>(223), 78);
    draw_betting_choices();
    draw_top_monogram();
    write_stats();
    draw_logo_at(46, 9);
    draw_side_help();
}
