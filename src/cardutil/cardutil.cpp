// The deck's start-up order, the game's one pseudo-random generator and the shuffle.
#include "cardutil.h"
#include "door.h"
#include "globals.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

// A 32-bit linear congruential generator; the upper bits of the state are the best
// mixed, so a value is bits 16 to 30.
uint32_t Random_state = 1;
uint64_t Random_draws = 0;

} // namespace

void fill_deck() {
    for (int face = 2; face <= 14; ++face)
        for (int suit = 0; suit <= 3; ++suit)
            Deck[4 * (face - 2) + suit] =
                Card_st{static_cast<int16_t>(face), static_cast<int16_t>(suit)};
}

void seed_random(uint32_t seed) {
    Random_state = seed;
}

uint32_t random_state() {
    return Random_state;
}

uint64_t random_draw_count() {
    return Random_draws;
}

int16_t random_value() {
    Random_state = Random_state * 1103515245u + 12345u;
    ++Random_draws;
    return static_cast<int16_t>((Random_state >> 16) & 0x7FFFu);
}

int16_t scale_random(int16_t r, int16_t m) {
    if (r < 0 || m <= 0)
        return 0;
    return static_cast<int16_t>((int32_t{r} * m) / 32768);
}

int16_t random_below(int16_t m) {
    return scale_random(random_value(), m);
}

void shuffle_deck() {
    int exchanges = 3500 + random_below(50);
    for (int i = 0; i < exchanges; ++i) {
        int16_t a = random_below(DECK_SIZE);
        int16_t b = random_below(DECK_SIZE);
        Card_st held = Deck[a];
        Deck[a] = Deck[b];
        Deck[b] = held;
    }
}

uint32_t random_seed_from(const char* env_value, int64_t unix_seconds) {
    if (env_value != nullptr && *env_value >= '0' && *env_value <= '9') {
        errno = 0;
        char* end = nullptr;
        unsigned long long value = std::strtoull(env_value, &end, 10);
        if (errno == 0 && *end == '\0' && value <= UINT32_MAX)
            return static_cast<uint32_t>(value);
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(unix_seconds) & 0xFFFFu);
}

uint32_t random_seed_from_environment_or_clock() {
    return random_seed_from(std::getenv("TREVALLO_SEED"), static_cast<int64_t>(std::time(nullptr)));
}
