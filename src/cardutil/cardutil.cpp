// The deck's start-up order, the game's one pseudo-random generator and the shuffle.
#include "cardutil.h"
#include "door.h"
#include "globals.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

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

namespace {

// The finalizer of splitmix64: every input bit reaches every output bit, so sources that
// differ in one low bit (nanoseconds apart, the next process id, the next node) give
// unrelated seeds.
uint64_t mix(uint64_t value) {
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBull;
    value ^= value >> 31;
    return value;
}

} // namespace

Seed_sources current_seed_sources(int node) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Seed_sources{static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec),
                        static_cast<int64_t>(getpid()), node};
}

uint32_t random_seed_from(const char* env_value, const Seed_sources& sources) {
    if (env_value != nullptr && *env_value >= '0' && *env_value <= '9') {
        errno = 0;
        char* end = nullptr;
        unsigned long long value = std::strtoull(env_value, &end, 10);
        if (errno == 0 && *end == '\0' && value <= UINT32_MAX)
            return static_cast<uint32_t>(value);
    }
    uint64_t value = mix(static_cast<uint64_t>(sources.seconds));
    value = mix(value ^ static_cast<uint64_t>(sources.nanoseconds));
    value = mix(value ^ static_cast<uint64_t>(sources.process));
    value = mix(value ^ static_cast<uint64_t>(static_cast<int64_t>(sources.node)));
    return static_cast<uint32_t>(value ^ (value >> 32));
}

uint32_t random_seed_from_environment_or_clock(int node) {
    return random_seed_from(std::getenv("TREVALLO_SEED"), current_seed_sources(node));
}
