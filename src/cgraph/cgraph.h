// Drawing one card, face up or face down.
#pragma once

#include "globals.h"

#include <cstdint>

void draw_card(Card_st card, int16_t x, int16_t y);
void draw_card_back(int16_t x, int16_t y);
void get_card_str(Card_st card, char* st);
int16_t get_suit_color(int16_t suit);
