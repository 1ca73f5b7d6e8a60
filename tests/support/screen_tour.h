// A whole scripted game, screen by screen, with the bytes the kit sent for each screen and
// the least an encoder painting in screen order needs for it (encoder_plan.h): the title,
// the board, every help window opened and closed, the hall of fame, both pages of the
// instructions, Redraw, bets, a card turned on each row, the bonus round and the farewell.
// For the benchmark, which prints the figures, and the test that holds them to a bound.
//
// Header only: it drives the game's own functions, so it is built into targets that link
// the game (the tests' support library does not).
#pragma once

#include "cardutil.h"
#include "globals.h"
#include "graph.h"
#include "init.h"
#include "kit.h"
#include "paint_least.h"
#include "stacked_deck.h"
#include "terminal.h"
#include "trevallo.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

struct TourScreen {
    std::string name;
    uint64_t sent = 0;  // bytes on the line
    uint64_t bound = 0; // the least for the same changes
};

struct TourResult {
    std::vector<TourScreen> screens;
    uint64_t sent = 0;
    uint64_t bound = 0;
    int keys = 0;
};

namespace screen_tour {

// Moves only when the door waits or pauses.
struct Clock final : KitClock {
    int64_t now = 1'000'000;
    int64_t monotonic_ms() override { return now; }
    KitDateTime local_time() override { return KitDateTime{2026, 12, 22, 10, 30, 0, 0}; }
    int64_t unix_time() override { return 1'797'000'000 + now / 1000; }
    void sleep_ms(int64_t ms) override { now += ms; }
};

// The caller: reads each screen for a while before typing the next key, so that no key is
// taken during a pause. A screen ends when a key is typed, or when output resumes after a
// pause of a second or more (the bonus round's announcement, the closing messages).
struct Line final : KitTransport {
    static constexpr int64_t THINK_MS = 6000;
    static constexpr int64_t PAUSE_MS = 1000;
    struct Step {
        char key; // 0: a pause ends this screen
        const char* name;
    };
    Clock& clock;
    std::deque<Step> script;
    TourResult result;
    uint64_t screen_bytes = 0;
    uint64_t bound_mark = 0;
    int64_t last_write;
    bool wrote = false;

    explicit Line(Clock& c) : clock(c), last_write(c.now) {}
    const char* name() const override { return "screen tour"; }

    uint64_t bound_now() const { return kit_encoder() ? kit_encoder()->totals().bound : 0; }

    // Ends the screen; its bound is what the syncs up to upto_bound needed.
    void close_screen(const char* fallback, uint64_t upto_bound) {
        TourScreen s;
        s.name = !script.empty() ? script.front().name : fallback;
        if (!script.empty())
            script.pop_front();
        s.sent = screen_bytes;
        s.bound = upto_bound - bound_mark;
        result.sent += s.sent;
        result.bound += s.bound;
        result.screens.push_back(s);
        screen_bytes = 0;
        bound_mark = upto_bound;
        wrote = false;
    }
    bool write(const uint8_t*, std::size_t size) override {
        if (wrote && clock.now - last_write >= PAUSE_MS && !script.empty() &&
            script.front().key == 0) {
            // The sync that made this write is counted already: it belongs to the next
            // screen.
            close_screen("pause", last_bound);
        }
        screen_bytes += size;
        last_write = clock.now;
        last_bound = bound_now();
        wrote = true;
        return true;
    }
    uint64_t last_bound = 0; // the bound as it stood at the last write
    bool ready() {
        if (clock.now - last_write < THINK_MS)
            return false;
        // A pause the script expects did not come: the screen is named as it was meant
        // and marked, so that the table shows the script has gone astray.
        while (!script.empty() && script.front().key == 0) {
            script.front().name = "(expected pause missing)";
            script.pop_front();
        }
        if (script.empty()) {
            // Past the end of the script: Enter, then N, to end whatever still asks.
            if (extra_keys >= 20)
                return false;
            script.push_back({extra_keys++ % 2 ? 'N' : '\r', "(past the end of the script)"});
        }
        return true;
    }
    int extra_keys = 0;
    bool wait_input(int64_t timeout_ms) override {
        if (ready())
            return true;
        clock.now += timeout_ms;
        return ready();
    }
    bool read_keys(std::vector<KitKey>& keys) override {
        if (ready()) {
            const char key = script.front().key;
            close_screen("key", bound_now());
            keys.push_back(KitKey{static_cast<uint8_t>(key), KIT_KEY_NONE, false});
            ++result.keys;
            last_write = clock.now;
        }
        return true;
    }
    bool carrier() override { return true; }
};

// Game-wide state as start-up leaves it for the first game.
inline void reset_game() {
    Default_starting_score = 200;
    Row_bonus = 500;
    Min_correct = 4;
    static const int16_t percentages[BONUS_PERCENTAGES] = {0, 0, 10, 20, 20, 30, 50, 100};
    std::memcpy(Bonus_payoff_percentage, percentages, sizeof percentages);
    Adopted_by_name[0] = '\0';
    Display_adopted_message = 0;
    Current_score = 200;
    Current_bet = 0;
    Card_index = 0;
    Num_correct = 0;
    swapped[0] = swapped[1] = swapped[2] = 0;
    Game_completed = 0;
    Bonus_index = 0;
    Player_has_high_score = 0;
    Player = File_st{};
    std::strcpy(Player.name, "Tour Caller");
    for (File_st& entry : High_scorer)
        entry = File_st{};
    for (File_st& entry : Last_month_high_scorer)
        entry = File_st{};
    fill_deck();
    Current_foreground = 15;
    Current_background = 0;
    Current_prompt[0] = '\0';
}

// Rising cards for the game (every guess of higher is right) and for the bonus round.
inline void stack_rising_game_and_bonus() {
    std::vector<Card_st> game, bonus;
    for (int16_t face = 2; face <= 13; ++face)
        game.push_back(Card_st{face, static_cast<int16_t>(face % 4)});
    for (int16_t face = 2; face <= 9; ++face)
        bonus.push_back(Card_st{face, static_cast<int16_t>((face + 1) % 4)});
    stack_deck_for_game_and_bonus(game, bonus);
}

inline std::deque<Line::Step> script() {
    std::deque<Line::Step> s = {
        {' ', "title"},
        {'?', "board"},
        {'\r', "a key typed at the bet"},
        {' ', "betting help opened"},
        {'F', "betting help closed"},
        {'\r', "a key typed at the bet"},
        {' ', "hall of fame shown"},
        {'G', "hall of fame closed"},
        {'\r', "a key typed at the bet"},
        {' ', "instructions, page 1"},
        {' ', "instructions, page 2"},
        {'R', "instructions closed"},
        {'\r', "a key typed at the bet"},
        {'1', "Redraw"},
        {'\r', "a bet typed"},
        {'?', "bet taken: higher or lower"},
        {' ', "higher-or-lower help opened"},
        {'H', "higher-or-lower help closed"},
    };
    const char* turned[] = {"card 1 turned (bottom row)", "card 2 turned (bottom row)",
                            "card 3 turned (bottom row)", "card 4 turned (middle row)",
                            "card 5 turned (middle row)", "card 6 turned (middle row)",
                            "card 7 turned (top row)"};
    for (const char* name : turned) {
        // The last guess must stake at least half the money: all of it.
        s.push_back({name == turned[6] ? 'A' : '1', name});
        s.push_back({'\r', "a bet typed"});
        s.push_back({'H', "bet taken: higher or lower"});
    }
    s.push_back({0, "card 8 turned, Bonus Round Next"});
    s.push_back({0, "bonus round announcement"});
    s.push_back({'?', "bonus round board"});
    s.push_back({' ', "bonus help opened"});
    s.push_back({'H', "bonus help closed"});
    for (const char* name : {"bonus card 2 turned", "bonus card 3 turned", "bonus card 4 turned",
                             "bonus card 5 turned", "bonus card 6 turned"})
        s.push_back({'H', name});
    s.push_back({0, "bonus card 7 turned, closing message"});
    s.push_back({'N', "play again?"});
    s.push_back({0, "farewell"});
    return s;
}

} // namespace screen_tour

// Plays the tour on an ANSI or AVATAR caller; the kit's line and clock are its own for
// the while and are put back (no line, the real clock) at the end. Each screen's least is
// searched for (slowly) by least and counted in its bound; with none, the bounds are 0.
inline TourResult run_screen_tour(bool avatar, Encoder::LeastSearch least = paint_least_cost) {
    Encoder::set_least_search(least);
    screen_tour::Clock clock;
    screen_tour::Line line(clock);
    kit_set_clock(&clock);
    kit_set_transport(&line);
    od_control.user_ansi = !avatar;
    od_control.user_avatar = avatar;
    od_control.od_full_colour = true;
    od_control.od_full_put = true;
    const uint8_t box[6] = {219, 223, 219, 219, 223, 223};
    std::memcpy(od_control.od_box_chars, box, sizeof box);
    od_control.user_timelimit = 60;
    od_control.od_force_local = false;
    od_control.baud = 0;
    od_control.od_before_exit = nullptr;
    std::strcpy(od_control.user_name, "Tour Caller");
    std::strcpy(od_control.system_name, "The Lighthouse");
    kit_terminal_start();
    kit_flush(); // the first clear of a terminal not known yet: no screen of the game
    line.screen_bytes = 0;
    line.wrote = false;
    screen_tour::reset_game();
    screen_tour::stack_rising_game_and_bonus();
    line.script = screen_tour::script();
    line.bound_mark = line.bound_now();
    line.last_bound = line.bound_mark;
    display_starting_screen();
    od_get_key(true);
    play_trevallo();
    cls();
    send_return_message();
    kit_flush();
    line.close_screen("farewell", line.bound_now());
    TourResult result = line.result;
    kit_set_transport(nullptr);
    kit_set_clock(nullptr);
    Encoder::set_least_search(nullptr);
    return result;
}
