// Stacking the deck for a test or the benchmark: the cards the next shuffles will deal,
// found by running the game's own shuffle on a marked deck. Header only, since it drives
// the game's deck and generator (the tests' support library does not link the game).
#pragma once

#include "cardutil.h"
#include "globals.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The permutation the next shuffle applies: after[i] = before[result[i]]. Leaves the
// generator and the deck as they were.
inline std::vector<int> next_shuffle_permutation() {
    Card_st saved[DECK_SIZE];
    std::memcpy(saved, Deck, sizeof Deck);
    const uint32_t state = random_state();
    for (int i = 0; i < DECK_SIZE; ++i)
        Deck[i] = Card_st{static_cast<int16_t>(i), 0};
    shuffle_deck();
    std::vector<int> permutation(DECK_SIZE);
    for (int i = 0; i < DECK_SIZE; ++i)
        permutation[static_cast<std::size_t>(i)] = Deck[i].face;
    seed_random(state);
    std::memcpy(Deck, saved, sizeof Deck);
    return permutation;
}

// Seeds the generator and stacks the deck so that the first shuffle deals game (at most
// 12 cards) and the second, the bonus round's, deals bonus, with the bonus cards taken
// from places the game never shows or changes (12 and up). False when no seed below
// 100000 keeps them apart.
inline bool stack_deck_for_game_and_bonus(const std::vector<Card_st>& game,
                                          const std::vector<Card_st>& bonus) {
    for (uint32_t seed = 1; seed < 100000; ++seed) {
        seed_random(seed);
        const std::vector<int> first = next_shuffle_permutation();
        // Step the generator past the first shuffle to see the second.
        Card_st saved[DECK_SIZE];
        std::memcpy(saved, Deck, sizeof Deck);
        shuffle_deck();
        std::memcpy(Deck, saved, sizeof Deck);
        const std::vector<int> second = next_shuffle_permutation();
        bool apart = true;
        for (std::size_t i = 0; i < bonus.size(); ++i)
            apart = apart && second[i] >= 12;
        if (!apart)
            continue;
        seed_random(seed);
        Card_st before[DECK_SIZE];
        std::memcpy(before, Deck, sizeof Deck);
        for (std::size_t i = 0; i < game.size(); ++i)
            before[first[i]] = game[i];
        for (std::size_t i = 0; i < bonus.size(); ++i)
            before[first[static_cast<std::size_t>(second[i])]] = bonus[i];
        std::memcpy(Deck, before, sizeof Deck);
        return true;
    }
    return false;
}
