// The main game: bets, higher or lower, settlement and row bonuses, the once-per-row
// change of card, the end of a game and the question whether to play again.
#include "bonus.h"
#include "cardutil.h"
#include "cgraph.h"
#include "door.h"
#include "globals.h"
#include "graph.h"
#include "money.h"
#include "trevallo.h"
#include "utils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int16_t PROMPT_X = 2;
constexpr int16_t PROMPT_Y = 22;
constexpr int16_t LAST_CARD = 8;         // the position of every game's last card
constexpr int16_t TOP_ROW_CARD = 7;      // the single guess of the top row is made from here
constexpr int16_t MIDDLE_ROW_FIRST = 4;  // reaching this position pays the row bonus
constexpr uint32_t RULE_PAUSE_MS = 2000; // how long a rule's message stays

void show_prompt(const char* text) {
    display_prompt_at(text, PROMPT_X, PROMPT_Y);
}

// The row of the current card, by its position: 0 bottom, 1 middle, 2 top.
int row_of(int16_t index) {
    if (index <= 3)
        return 0;
    if (index <= 6)
        return 1;
    return 2;
}

void start_game() {
    cls();
    draw_opening_screen();
    shuffle_deck();
    flip_card(Card_index);
}

enum class BetEntry { accepted, again, quit };

// One pass of the bet entry: the "Enter Bet" prompt and what the line asks for.
BetEntry enter_bet() {
    char input_string[51];
    show_prompt("Enter Bet");
    od_input_str(input_string, 50, '0', 'z');
    int key = std::toupper(static_cast<unsigned char>(input_string[0]));
    switch (key) {
    case 'Q':
        return BetEntry::quit;
    case '?':
        display_betting_help();
        return BetEntry::again;
    case 'A':
        Current_bet = Current_score;
        break;
    case 'C':
        swap_card(Card_index);
        return BetEntry::again;
    case 'F':
        display_hall_of_fame();
        return BetEntry::again;
    case 'G':
        display_game_instructions();
        return BetEntry::again;
    case 'H':
        Current_bet = Current_score / 2;
        break;
    case 'R':
        refresh_screen();
        return BetEntry::again;
    default: {
        if (!valid_number(input_string))
            return BetEntry::again;
        // Ten digits can exceed the largest money: read into 64 bits, and anything
        // above the money is refused like any other bet above it.
        long long amount = std::strtoll(input_string, nullptr, 10);
        if (amount > Current_score || amount == 0)
            return BetEntry::again;
        Current_bet = static_cast<int32_t>(amount);
        if (Card_index == TOP_ROW_CARD && Current_bet < Current_score / 2) {
            display_bet_warn();
            return BetEntry::again;
        }
        break;
    }
    }
    Current_score -= Current_bet;
    return BetEntry::accepted;
}

// The higher-or-lower question; 0 higher, 1 lower. Sets quit for 'Q', which still
// plays the card as a guess of lower.
int16_t pick_direction(bool& quit) {
    for (;;) {
        show_prompt("(H)igher or (L)ower");
        int key = std::toupper(static_cast<unsigned char>(od_get_key(true)));
        switch (key) {
        case 'H':
            return 0;
        case 'L':
            return 1;
        case 'Q':
            quit = true;
            return 1;
        case '?':
            display_high_low_help();
            break;
        case 'F':
            display_hall_of_fame();
            break;
        case 'G':
            display_game_instructions();
            break;
        case 'R':
            refresh_screen();
            break;
        default:
            break;
        }
    }
}

} // namespace

bool valid_number(const char* string) {
    std::size_t length = std::strlen(string);
    if (length < 1 || length > 10)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (string[i] < '0' || string[i] > '9')
            return false;
    return true;
}

void pay_dividends(int16_t direction, int16_t card_index) {
    // The guess is settled against the card before: only positions 1 to 8 have one.
    if (card_index < 1 || card_index > LAST_CARD)
        abort_program("pay_dividends(): received bad index");
    int16_t before = Deck[card_index - 1].face;
    int16_t after = Deck[card_index].face;
    bool correct = (before < after && direction == 0) || (before > after && direction == 1);
    if (correct) {
        ++Num_correct;
        Current_score = add_money(Current_score, 2 * int64_t{Current_bet});
    }
    if (card_index == MIDDLE_ROW_FIRST)
        Current_score = add_money(Current_score, Row_bonus);
    if (card_index == TOP_ROW_CARD) {
        Current_score = add_money(Current_score, int64_t{Player.current_score} + Row_bonus);
        Player.current_score = 0;
        write_stats();
    }
}

void swap_card(int16_t index) {
    if (index < 0 || index > 7)
        abort_program("swap_card(): received bad index");
    int row = row_of(index);
    if (swapped[row]) {
        show_prompt("Can only change once per row");
        delay(RULE_PAUSE_MS);
        return;
    }
    swapped[row] = 1;
    int16_t down = static_cast<int16_t>(9 + row);
    Deck[index] = Deck[down];
    flip_card(down);
    flip_card(index);
}

void flip_card(int16_t card_index) {
    int16_t x = 0;
    int16_t y = 0;
    get_card_xy(&x, &y, card_index);
    draw_card(Deck[card_index], x, y);
}

void display_bet_warn() {
    show_prompt("Must bet at least 1/2 your total on last card");
    delay(RULE_PAUSE_MS);
}

bool query_more_games() {
    show_prompt("Play Again (Y/N) ?");
    for (;;) {
        char key = od_get_key(true);
        if (key == 'Y' || key == 'y')
            return false;
        if (key == 'N' || key == 'n')
            return true;
    }
}

void play_trevallo() {
    bool finished = false;
    start_game();
    while (!finished) {
        BetEntry entry = enter_bet();
        if (entry == BetEntry::quit)
            return; // the game in progress is abandoned, not recorded
        if (entry == BetEntry::again)
            continue;

        bool quit = false;
        int16_t direction = pick_direction(quit);
        ++Card_index;
        flip_card(Card_index);
        pay_dividends(direction, Card_index);

        if (Card_index < LAST_CARD && Current_score > 0) {
            if (quit)
                finished = true;
            continue;
        }

        Game_completed = 1;
        if (Card_index >= LAST_CARD && Current_score > 0 && Num_correct >= Min_correct) {
            show_prompt("Bonus Round Next");
            delay(od_control.od_force_local ? 1000 : 2500);
            play_bonus_round();
        }
        update_stats();
        Game_completed = 0;

        finished = query_more_games();
        if (!finished) {
            Current_score = Default_starting_score;
            swapped[0] = swapped[1] = swapped[2] = 0;
            Card_index = 0;
            Num_correct = 0;
            start_game();
        }
    }
}
