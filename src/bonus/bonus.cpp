// The bonus round: a row of eight fresh cards after a qualifying game, guessed higher or
// lower without betting; each right guess adds a growing share of the score at once, and
// the first wrong guess ends the round.
#include "bonus.h"

#include "block_text.h"
#include "cardutil.h"
#include "cgraph.h"
#include "door.h"
#include "globals.h"
#include "graph.h"
#include "help_window.h"
#include "money.h"
#include "trevallo.h"
#include "utils.h"

#include <cstdio>

namespace {

constexpr int16_t BONUS_CARDS = 8; // Deck entries 0 (the down card) to 7
constexpr int16_t CARD_LINE = 10;
constexpr int16_t WORTH_LINE = 16;
constexpr int16_t DIRECTION_HIGHER = 0;
constexpr int16_t DIRECTION_LOWER = 1;
constexpr int32_t MINIMUM_WIN = 100;

// What a right guess on the card at index is worth: the score times the card's
// percentage, over 100, truncated toward zero. The product is taken in 64 bits so that
// neither a large score nor a large (or negative) configured percentage can overflow;
// the result is held to the range of the money.
int32_t bonus_amount(int16_t index) {
    const int64_t product = int64_t{Current_score} * Bonus_payoff_percentage[index];
    return add_money(0, product / 100);
}

bool index_out_of_range(int16_t index) {
    return static_cast<uint16_t>(index) > 7;
}

// BONUS ROUND in five lines of blocks; each line is 71 columns from column 1.
constexpr const char* LOGO[5] = {
    "     ████▄ ▄███▄ █   █ █   █ ▄████        ████▄ ▄███▄ █   █ █   █ ████▄",
    "     █   █ █   █ ██  █ █   █ █            █   █ █   █ █   █ ██  █ █   █",
    "     ████  █   █ █ █ █ █   █ ▀███▄        ████▀ █   █ █   █ █ █ █ █   █",
    "     █   █ █   █ █  ██ █   █     █        █  █  █   █ █   █ █  ██ █   █",
    "     ████▀ ▀███▀ █   █ ▀███▀ ████▀        █   █ ▀███▀ ▀███▀ █   █ ████▀",
};

// The announcement: CONGRATULATIONS, (77 columns), YOU MADE IT TO THE (70), BONUS ROUND
// (67), with blank lines between the three words' bands.
constexpr const char* INTRO_CONGRATULATIONS[3] = {
    "▄▄▄▄ ▄▄▄ ▄▄ ▄ ▄▄▄▄ ▄▄▄   ▄▄▄  ▄▄▄▄▄ ▄ ▄ ▄     ▄▄▄  ▄▄▄▄▄ ▄▄▄ ▄▄▄ ▄▄ ▄ ▄▄▄▄\n\r",
    "█    █ █ █ ██ █ ▄▄ █▄▄█ █▄▄▄█   █   █ █ █    █▄▄▄█   █    █  █ █ █ ██ █▄▄▄  ▄\n\r",
    // The last line and the blank lines after it are one text (in parentheses, so that no
    // compiler takes them for a missing comma).
    ("█▄▄▄ █▄█ █  █ █▄▄█ █ █▄ █   █   █   █▄█ █▄▄▄ █   █   █   ▄█▄ █▄█ █  █ ▄▄▄█ ▄█\n\r"
     "\n\r\n\r"),
};
constexpr const char* INTRO_YOU_MADE_IT[3] = {
    "       ╗ ╔ ╔═╗ ╦ ╦   ╔═╦═╗ ╔═╗ ╦═╗ ╔══   ╦ ═╦═   ═╦═ ╔═╗   ═╦═ ╦ ╦ ╔══\n\r",
    "       ╚╦╝ ║ ║ ║ ║   ║ ║ ║ ╠═╣ ║ ║ ╠═    ║  ║     ║  ║ ║    ║  ╠═╣ ╠═ \n\r",
    ("        ╩  ╚═╝ ╚═╝   ╩ ╩ ╩ ╩ ╩ ╩═╝ ╚══   ╩  ╩     ╩  ╚═╝    ╩  ╩ ╩ ╚══\n\r"
     "\n\r"),
};
constexpr const char* INTRO_BONUS_ROUND[3] = {
    "            ▄▄▄   ▄▄▄  ▄▄  ▄ ▄  ▄ ▄▄▄▄   ▄▄▄   ▄▄▄  ▄  ▄ ▄▄  ▄ ▄▄▄ \n\r",
    "            █▄▄█ █   █ █ █ █ █  █ █▄▄▄   █▄▄█ █   █ █  █ █ █ █ █  █\n\r",
    "            █▄▄█ █▄▄▄█ █  ██ █▄▄█ ▄▄▄█   █ █▄ █▄▄▄█ █▄▄█ █  ██ █▄▄█\n\r",
};

// The colours of the three lines of each large word: dark red, bright white, dark blue.
constexpr const char* BAND_COLOURS[3] = {"`dark red`", "`bright white`", "`dark blue`"};

struct Choice {
    const char* key;
    const char* caption;
};

constexpr Choice CHOICES[] = {
    {"C", " Change Card "}, {"H", " Higher "}, {"L", " Lower "},
    {"?", " Help "},        {"Q", " Quit "},   {"R", " Redraw"},
};

constexpr Help_row BONUS_ROUND_HELP[] = {
    {4, "C", " Change Card - Swaps current card with down card. You're only"},
    {5, nullptr, "                    allowed to do this once in the Bonus Round."},
    {7, "H", " Higher, you think the next card will be higher."},
    {9, "L", " Lower, you think the next card will be lower."},
    {11, "R", " Redraw - Repaints screen, sometimes needed on noisy"},
    {12, nullptr, "               phone lines."},
    {14, "G", " Game Instructions - General help on how to play this game."},
    {16, "F", " Hall of Fame - High scorers."},
};

} // namespace

void play_bonus_round() {
    uint8_t bonus_card_changed = 0;
    int16_t direction = DIRECTION_HIGHER;
    uint8_t direction_picked = 0;
    uint8_t done = 0;
    int32_t bonus_winnings = 0;
    int32_t total_bonus_winnings = 0;

    cls();
    draw_intro_to_bonus_round_screen();
    delay(od_control.baud >= 2500u ? 3500 : 4000);

    cls();
    draw_bonus_round_screen();
    shuffle_deck();
    Bonus_index = 2;
    flip_bonus_card(1);
    display_next_card_amount();

    while (!done) {
        display_prompt_at("Select", 2, 22);
        direction_picked = 0;
        switch (od_get_key(true)) {
        case '?':
            display_bonus_round_help();
            break;
        case 'C':
        case 'c':
            change_bonus_card(bonus_card_changed);
            bonus_card_changed = 1;
            break;
        case 'F':
        case 'f':
            display_hall_of_fame();
            break;
        case 'G':
        case 'g':
            display_game_instructions();
            break;
        case 'H':
        case 'h':
            direction = DIRECTION_HIGHER;
            direction_picked = 1;
            break;
        case 'L':
        case 'l':
            direction = DIRECTION_LOWER;
            direction_picked = 1;
            break;
        case 'Q':
        case 'q':
            // The last card: the next one is judged as a guess of lower, then the round
            // ends whatever it shows.
            direction = DIRECTION_LOWER;
            direction_picked = 1;
            done = 1;
            break;
        case 'R':
        case 'r':
            refresh_screen();
            break;
        default:
            break;
        }

        if (direction_picked) {
            flip_bonus_card(Bonus_index);
            bonus_winnings = determine_bonus_winnings(Bonus_index, direction);
            Current_score = add_money(Current_score, bonus_winnings);
            total_bonus_winnings = add_money(total_bonus_winnings, bonus_winnings);
            ++Bonus_index;
            if (Bonus_index < BONUS_CARDS)
                display_next_card_amount();
            if (bonus_winnings == 0 || Bonus_index >= BONUS_CARDS) {
                display_congrats_message(total_bonus_winnings);
                done = 1;
            }
        }
    }
}

void draw_intro_to_bonus_round_screen() {
    xy(1, 2);
    print_banner_line("`bright white black``dark red`", INTRO_CONGRATULATIONS[0]);
    print_banner_line(BAND_COLOURS[1], INTRO_CONGRATULATIONS[1]);
    print_banner_line(BAND_COLOURS[2], INTRO_CONGRATULATIONS[2]);
    for (const char* line : INTRO_YOU_MADE_IT)
        print_banner_line("`bright white`", line);
    for (int i = 0; i < 3; ++i)
        print_banner_line(BAND_COLOURS[i], INTRO_BONUS_ROUND[i]);
}

void draw_bonus_round_screen() {
    draw_bonus_logo();
    draw_card_back(7, CARD_LINE);
    for (int16_t x = 17; x <= 65; x += 8)
        draw_card_back(x, CARD_LINE);
    set_both(1, 0);
    xy(2, 19);
    od_repeat(static_cast<char>(223), 78);
    draw_bonus_round_choices();
}

void draw_bonus_logo() {
    set_both(4, 0);
    xy(1, 2);
    // The first of the five leading blanks is part of the colour codes: it goes out in
    // bright white, the rest of the line in red.
    print_banner_line("`bright white black` `red`", LOGO[0] + 1);
    xy(1, 3);
    print_banner_line("", LOGO[1]);
    set_f(15);
    xy(1, 4);
    print_banner_line("", LOGO[2]);
    set_f(1);
    xy(1, 5);
    print_banner_line("", LOGO[3]);
    xy(1, 6);
    print_banner_line("", LOGO[4]);
}

void draw_bonus_round_choices() {
    set_both(15, 0);
    xy(2, 20);
    for (const Choice& choice : CHOICES) {
        print_button(choice.key);
        od_printf("%s", choice.caption);
    }
}

void flip_bonus_card(int16_t index) {
    if (index_out_of_range(index))
        abort_program("flip_bonus_card() : received bad index");
    const int16_t x = index == 0 ? 7 : static_cast<int16_t>(8 * index + 9);
    draw_card(Deck[index], x, CARD_LINE);
}

void display_next_card_amount() {
    if (index_out_of_range(Bonus_index))
        abort_program("display_next_card_amount() : Bonus_index out of range");
    char text[80];
    std::snprintf(text, sizeof text, "Next Card Worth %d%c of Total or %ld Points",
                  Bonus_payoff_percentage[Bonus_index], '%',
                  static_cast<long>(bonus_amount(Bonus_index)));
    xy(1, WORTH_LINE);
    set_both(15, 0);
    print_centered(text, 80);
    od_clr_line();
}

int32_t determine_bonus_winnings(int16_t index, int16_t direction) {
    // The card in play is entry index - 1, so index 0 (and anything negative) would read
    // before the deck.
    if (index < 1 || index_out_of_range(index))
        abort_program("determine_bonus_winnings() : index out of range");
    const int16_t in_play = Deck[index - 1].face;
    const int16_t turned = Deck[index].face;
    const bool right = (direction == DIRECTION_HIGHER && in_play < turned) ||
                       (direction == DIRECTION_LOWER && in_play > turned);
    if (!right)
        return 0;
    const int32_t amount = bonus_amount(index);
    return amount > 0 ? amount : MINIMUM_WIN;
}

void change_bonus_card(int16_t changed) {
    if (changed != 0) {
        display_prompt_at("Card has already been used", 2, 22);
        delay(2000);
        return;
    }
    // The down card is copied, not exchanged: the card in play is gone, and the same card
    // shows at the left and in play.
    const int16_t in_play = static_cast<int16_t>(Bonus_index - 1);
    if (index_out_of_range(in_play))
        abort_program("flip_bonus_card() : received bad index");
    Deck[in_play] = Deck[0];
    flip_bonus_card(in_play);
    flip_bonus_card(0);
}

void display_congrats_message(int32_t amount) {
    char text[80];
    set_both(15, 0);
    if (amount > 0)
        std::snprintf(text, sizeof text, "Congratulations, You've Earned An Extra %ld Points",
                      static_cast<long>(amount));
    else
        std::snprintf(text, sizeof text, "%s", "Better Luck Next Time");
    xy(1, WORTH_LINE);
    print_centered(text, 78);
    od_clr_line();
    delay(2500);
}

void display_bonus_round_help() {
    display_help_window(5, 3, 75, 18, 1, BONUS_ROUND_HELP,
                        sizeof BONUS_ROUND_HELP / sizeof BONUS_ROUND_HELP[0]);
}
