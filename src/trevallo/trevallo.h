// The main game, the board, game recording and the stats panel, help windows,
// instructions and the hall of fame.
#pragma once

#include <cstdint>

// Board (board.cpp)
void get_card_xy(int16_t* x, int16_t* y, int16_t position);
void draw_card_back_at_positions(const char* pos);
void draw_card_grid();
void draw_opening_screen();
void draw_top_monogram();
void draw_side_help();
void draw_betting_choices();

// Main game (game.cpp)
void play_trevallo();
void pay_dividends(int16_t direction, int16_t card_index);
bool valid_number(const char* string);
void swap_card(int16_t index);
void flip_card(int16_t card_index);
void display_bet_warn();
bool query_more_games();

// Recording and the stats panel (stats.cpp)
void update_stats();
void update_high_score_stats();
bool player_is_in_high_score_matrix();
void update_players_high_score();
void place_player_in_matrix();
void sort_high_scorers();
void write_stats();

// Help windows and instructions (help.cpp)
void display_betting_help();
void display_high_low_help();
void display_game_instructions();

// Hall of fame (fame.cpp, league_page.cpp)
void display_hall_of_fame();
void draw_fame_banner();
void display_league_page();
// Its banner, three lines in UTF-8 each ending in "\n\r", and the rule under each heading:
// the bulletins show the same.
extern const char* const Hall_of_fame_banner[3];
extern const char* const Hall_of_fame_rule;
