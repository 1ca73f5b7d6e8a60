// The deck: its start-up order, the one random generator, and the shuffle.
#pragma once

#include <cstdint>

void fill_deck();
void seed_random(uint32_t seed);
int16_t random_below(int16_t m); // R(m): one fresh draw, 0 to m - 1
void shuffle_deck();
