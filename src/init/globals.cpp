/*
 * Gives the door's shared state its start values, some of which configuration keywords then
 * replace.
 */
#include "globals.h"

// Still 0 or below after configuration, it becomes 200 in after_od_init.
int32_t Default_starting_score = 0;
int32_t Row_bonus = 500;
int16_t Min_correct = 4;
// BONUS1 lands on entry 2, the first 10; bonus_entry never yields 0 or 1.
int16_t Bonus_payoff_percentage[BONUS_PERCENTAGES] = {0, 0, 10, 20, 20, 30, 50, 100};
char Adopted_by_name[41] = "";
uint8_t Display_adopted_message = 0;
char Personality[20] = "RemoteAccess";

int32_t Current_score = 0;
int32_t Current_bet = 0;
int16_t Card_index = 0;
int16_t Num_correct = 0;
uint8_t swapped[3] = {0, 0, 0};
uint8_t Game_completed = 0;
int16_t Bonus_index = 0;
uint8_t Player_has_high_score = 0;

File_st Player{};
File_st High_scorer[HIGH_SCORERS]{};
File_st Last_month_high_scorer[LAST_MONTH_HIGH_SCORERS]{};
Card_st Deck[DECK_SIZE]{};

// Matches the set_both(15, 0) in initialize_globals.
int8_t Current_foreground = 15;
int8_t Current_background = 0;
char Current_prompt[81] = "";
uint8_t Screen_buffer[SCREEN_BUFFER_SIZE]{};
