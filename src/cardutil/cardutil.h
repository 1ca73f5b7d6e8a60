// The deck: its start-up order, the one random generator, and the shuffle.
#pragma once

#include <cstdint>

void fill_deck();
void seed_random(uint32_t seed);
int16_t random_below(int16_t m); // R(m): one fresh draw, 0 to m - 1
void shuffle_deck();

// The generator yields values 0 to 32767. Every random draw of the game goes through
// it, so a seed and the caller's keys replay a game exactly.
int16_t random_value();
// R(m) of one value r from the generator: (r * m) div 32768.
int16_t scale_random(int16_t r, int16_t m);
// The generator's state, to put it back later with seed_random (tests look ahead).
uint32_t random_state();
// Values drawn since the program started.
uint64_t random_draw_count();

// What a run's seed is made of when none is given: the wall clock to the nanosecond, the
// process and the node, so that doors started in the same second, on the same system or
// on different nodes, deal different cards.
struct Seed_sources {
    int64_t seconds;     // wall clock, seconds since 1970
    int64_t nanoseconds; // and nanoseconds within that second
    int64_t process;     // the process id
    int node;            // the node number
};
// The sources now, for the given node.
Seed_sources current_seed_sources(int node);

// The seed for this run: TREVALLO_SEED from the environment when it holds a decimal
// number (to replay a reported game), else a mix of the sources.
uint32_t random_seed_from_environment_or_clock(int node);
// The same choice from given inputs: env_value may be null.
uint32_t random_seed_from(const char* env_value, const Seed_sources& sources);
