// The deck's start-up order, the generator and the shuffle.
#include "cardutil.h"
#include "game_fixture.h"
#include "globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

// Checks what a deal is built from, from the bottom up: the deck's fixed order, the generator and
// its scaling, the shuffle that draws from it, and the choice of the seed. The deck and the
// generator are global state, so a test that depends on them first puts them into a known state
// with reset_game_globals(), fill_deck() or seed_random(). Setting the same seed again replays the
// same draws, which lets a test predict what a shuffle will do or compare two runs.
TEST(Deck, StartUpOrderIsFaceBySuit) {
    reset_game_globals();
    EXPECT_EQ(Deck[0].face, 2);
    EXPECT_EQ(Deck[0].suit, 0);
    EXPECT_EQ(Deck[3].face, 2);
    EXPECT_EQ(Deck[3].suit, 3);
    EXPECT_EQ(Deck[51].face, 14);
    EXPECT_EQ(Deck[51].suit, 3);
    for (int i = 0; i < DECK_SIZE; ++i) {
        // Four suits to each face: position 13 is face 2 + 3 = 5 of suit 1, and position 51 is
        // face 2 + 12 = 14 of suit 3.
        EXPECT_EQ(Deck[i].face, 2 + i / 4) << i;
        EXPECT_EQ(Deck[i].suit, i % 4) << i;
    }
}

TEST(Generator, ScalingStaysInRange) {
    struct Case {
        int16_t r, m, expected;
    };
    // The results follow r * m / 32768 rounded down: 630 * 52 = 32760 gives 0, 631 * 52 = 32812
    // gives 1, and the largest r stays just below m.
    const Case cases[] = {
        {0, 52, 0}, {32767, 52, 51}, {32767, 50, 49}, {16384, 52, 26}, {630, 52, 0}, {631, 52, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scale_random(c.r, c.m), c.expected) << c.r << " " << c.m;
}

TEST(Generator, ValuesCoverTheRangeAndRepeatForASeed) {
    seed_random(7);
    int16_t low = 32767, high = 0;
    std::vector<int16_t> first;
    // About six draws for each of the 32768 possible values, enough for both ends of the range to
    // turn up with this seed.
    for (int i = 0; i < 200000; ++i) {
        int16_t v = random_value();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
        low = std::min(low, v);
        high = std::max(high, v);
        if (i < 100)
            first.push_back(v);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 32767);
    seed_random(7);
    for (int16_t v : first)
        EXPECT_EQ(random_value(), v);
}

TEST(Generator, DrawsBelow52AreRoughlyUniform) {
    seed_random(99);
    std::map<int, int> counts;
    // 52000 draws over 52 values give 1000 each on average; the tolerance of 200 is more than six
    // standard deviations.
    for (int i = 0; i < 52000; ++i)
        ++counts[random_below(52)];
    // The map holds only values that were drawn, so 52 keys running from 0 to 51 mean that none is
    // missing.
    ASSERT_EQ(counts.size(), 52u);
    EXPECT_EQ(counts.begin()->first, 0);
    EXPECT_EQ(counts.rbegin()->first, 51);
    for (auto [value, count] : counts)
        EXPECT_NEAR(count, 1000, 200) << value;
}

TEST(Shuffle, ExchangesBetween3500And3549DecidedByTheFirstDraw) {
    reset_game_globals();
    std::map<int, int> seen;
    // The deck is not put back between seeds: the number of exchanges comes from the draws, not
    // from the cards.
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        seed_random(seed);
        int expected = 3500 + random_below(50);
        // The prediction used up the first draw, so the seed is set again for the shuffle to start
        // with that same draw.
        seed_random(seed);
        uint64_t before = random_draw_count();
        shuffle_deck();
        uint64_t drawn = random_draw_count() - before;
        // One draw picks the number of exchanges and each exchange takes two more, so the total is
        // odd: 7001 draws are 3500 exchanges.
        ASSERT_EQ(drawn % 2, 1u);
        int exchanges = static_cast<int>((drawn - 1) / 2);
        EXPECT_EQ(exchanges, expected) << seed;
        ASSERT_GE(exchanges, 3500);
        ASSERT_LE(exchanges, 3549);
        ++seen[exchanges];
    }
    // 400 seeds for 50 possible counts, so both the smallest and the largest should have come up.
    EXPECT_EQ(seen.begin()->first, 3500);
    EXPECT_EQ(seen.rbegin()->first, 3549);
}

TEST(Shuffle, PermutesWhatTheDeckHoldsAndReplaysForASeed) {
    reset_game_globals(4242);
    shuffle_deck();
    Card_st first[DECK_SIZE];
    std::copy(Deck, Deck + DECK_SIZE, first);
    // Every card still there once: a permutation.
    std::vector<int> ids;
    // Numbers each card by its start-up position, so the sorted list reads 0 to 51 only if no card
    // is lost or doubled.
    for (const Card_st& c : Deck)
        ids.push_back(4 * (c.face - 2) + c.suit);
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < DECK_SIZE; ++i)
        EXPECT_EQ(ids[i], i);
    // Not the start-up order any more, and the same seed gives the same deck.
    int in_place = 0;
    for (int i = 0; i < DECK_SIZE; ++i)
        in_place += Deck[i].face == 2 + i / 4 && Deck[i].suit == i % 4;
    // A random order leaves about one card in its old place on average, so ten is a generous
    // limit.
    EXPECT_LT(in_place, 10);
    // The order has to be restored along with the seed, because a shuffle rearranges whatever the
    // deck holds.
    reset_game_globals(4242);
    shuffle_deck();
    for (int i = 0; i < DECK_SIZE; ++i) {
        EXPECT_EQ(Deck[i].face, first[i].face);
        EXPECT_EQ(Deck[i].suit, first[i].suit);
    }
}

TEST(Shuffle, ADownCardTakenStaysTwiceInTheDeck) {
    reset_game_globals();
    shuffle_deck();
    Card_st taken = Deck[9];
    Card_st lost = Deck[2];
    Deck[2] = Deck[9]; // what changing the card at position 2 does
    shuffle_deck();
    int copies = 0, lost_copies = 0;
    for (const Card_st& c : Deck) {
        copies += c.face == taken.face && c.suit == taken.suit;
        lost_copies += c.face == lost.face && c.suit == lost.suit;
    }
    // Exchanges only move cards about, so the doubled card stays doubled and the overwritten one
    // does not come back.
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(lost_copies, 0);
}

TEST(Seed, EnvironmentValueWinsOverTheClock) {
    // Fixed sources (seconds, nanoseconds, process, node) make the fallback seed a constant that
    // the cases can compare with.
    const Seed_sources clock{0x12345678, 123456789, 4242, 3};
    const uint32_t from_clock = random_seed_from(nullptr, clock);
    struct Case {
        const char* env;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", from_clock},            // empty: the clock
        {"777", 777},                // a reported seed
        {"0", 0},                    // the smallest
        {"4294967295", 4294967295u}, // the largest
        {"4294967296", from_clock},  // too large: the clock
        {"12x", from_clock},         // not a number: the clock
        {"-3", from_clock},          // no sign allowed
        {" 5", from_clock},          // no blanks either
    };
    for (const Case& c : cases)
        EXPECT_EQ(random_seed_from(c.env, clock), c.expected) << c.env;
}

// Callers whose doors start in the same second must not be dealt the same cards: not on
// two nodes, not in two processes, not a few nanoseconds apart.
TEST(Seed, DoorsStartedTogetherDealDifferentCards) {
    const Seed_sources base{1'798'000'000, 500'000'000, 31000, 1};
    // 8 nodes, 8 processes and 3 nanosecond values give 192 runs, all within the same second.
    std::vector<Seed_sources> runs;
    for (int node = 1; node <= 8; ++node)
        for (int64_t pid = 31000; pid < 31008; ++pid)
            for (int64_t ns : {int64_t{0}, int64_t{1}, int64_t{999'999'999}})
                runs.push_back(Seed_sources{base.seconds, ns, pid, node});
    std::set<uint32_t> seeds;
    std::set<std::vector<int>> first_boards;
    for (const Seed_sources& run : runs) {
        const uint32_t seed = random_seed_from(nullptr, run);
        seeds.insert(seed);
        // Refilled for each run, so that two boards can differ only through their seeds and not
        // through what the last shuffle left.
        fill_deck();
        seed_random(seed);
        shuffle_deck();
        // The first twelve cards, each as one number; the suit is below 4, so no two different
        // cards share a number.
        std::vector<int> board;
        for (int i = 0; i < 12; ++i)
            board.push_back(Deck[i].face * 4 + Deck[i].suit);
        first_boards.insert(board);
    }
    // A set drops duplicates, so full size means that no two runs agree.
    EXPECT_EQ(seeds.size(), runs.size());
    EXPECT_EQ(first_boards.size(), runs.size());
    // The same sources are the same seed: one seed per run, chosen once.
    EXPECT_EQ(random_seed_from(nullptr, base), random_seed_from(nullptr, base));
    // The real sources: this process, the clock's nanoseconds.
    const Seed_sources now = current_seed_sources(12);
    EXPECT_EQ(now.process, static_cast<int64_t>(getpid()));
    EXPECT_EQ(now.node, 12);
    EXPECT_GE(now.nanoseconds, 0);
    EXPECT_LT(now.nanoseconds, 1'000'000'000);
}

} // namespace
