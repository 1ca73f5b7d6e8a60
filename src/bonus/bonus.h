// The bonus round and its help window.
#pragma once

#include <cstdint>

// Declares plain functions that share no type of their own: card indexes and directions pass as
// 16-bit integers, amounts of winnings as 32-bit ones.
void play_bonus_round();
void draw_intro_to_bonus_round_screen();
void draw_bonus_round_screen();
void draw_bonus_logo();
void draw_bonus_round_choices();
void flip_bonus_card(int16_t index);
void display_next_card_amount();
int32_t determine_bonus_winnings(int16_t index, int16_t direction);
void change_bonus_card(int16_t changed);
void display_congrats_message(int32_t amount);
void display_bonus_round_help();
