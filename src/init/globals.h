// Every game-wide variable, grouped by topic, with the module that owns it.
// Each is defined once, in globals.cpp, with its start value.
#pragma once

#include <cstdint>

// One playing card. Cards compare by face alone; the ace (14) is high.
struct Card_st {
    int16_t face; // 2 to 10 pips, 11 jack, 12 queen, 13 king, 14 ace
    int16_t suit; // 0 spades, 1 hearts, 2 clubs, 3 diamonds
};

// A player's record, as the player file and both high-score tables hold it: 61 bytes
// on disk, little-endian, written and read field by field (see records.h).
struct File_st {
    char name[41];
    int32_t high_score;
    int32_t current_score;
    int16_t today_games;
    int16_t total_games;
    struct {
        uint8_t ti_min;
        uint8_t ti_hour;
        uint8_t ti_hund;
        uint8_t ti_sec;
    } last_time_in_door;
    struct {
        int16_t da_year;
        int8_t da_day;
        int8_t da_mon;
    } last_date;
};

constexpr int DECK_SIZE = 52;
constexpr int HIGH_SCORERS = 10;
constexpr int LAST_MONTH_HIGH_SCORERS = 3;
constexpr int BONUS_PERCENTAGES = 8;
constexpr int SCREEN_BUFFER_SIZE = 4006;

// ---- Settings: configuration file and start-up (init)
extern int32_t Default_starting_score; // money every game starts with; 0 or less means 200
extern int32_t Row_bonus;              // paid on reaching the middle and the top row
extern int16_t Min_correct;            // correct guesses needed for the bonus round
extern int16_t Bonus_payoff_percentage[BONUS_PERCENTAGES]; // entry i pays for bonus card i
extern char Adopted_by_name[41];        // the adopter shown in the farewell banner
extern uint8_t Display_adopted_message; // the farewell shows the adoption banner
extern char Personality[20];            // the kit personality chosen at start-up

// ---- Game state (trevallo, bonus)
extern int32_t Current_score;         // the money of the current game
extern int32_t Current_bet;           // the stake of the pending guess
extern int16_t Card_index;            // board position of the current card
extern int16_t Num_correct;           // correct guesses in the current game
extern uint8_t swapped[3];            // per row (bottom, middle, top): the down card has been taken
extern uint8_t Game_completed;        // a game has ended and is not yet recorded
extern int16_t Bonus_index;           // deck index of the next bonus-round card to guess
extern uint8_t Player_has_high_score; // the caller entered this month's table this run

// ---- Records and cards (init, trevallo, cardutil)
extern File_st Player;                                          // the caller's record
extern File_st High_scorer[HIGH_SCORERS];                       // this month's table, best first
extern File_st Last_month_high_scorer[LAST_MONTH_HIGH_SCORERS]; // last month's winners
extern Card_st Deck[DECK_SIZE];                                 // index = place on the table

// ---- Screen state (graph)
extern int8_t Current_foreground;                 // foreground last set through set_f / set_both
extern int8_t Current_background;                 // background last set through set_f / set_both
extern char Current_prompt[81];                   // the prompt line's text last shown
extern uint8_t Screen_buffer[SCREEN_BUFFER_SIZE]; // the one whole-screen snapshot
