// A table for game tests: the kit on a scripted memory line with a test clock, every
// game-wide variable back at its start value, a deck that can be stacked for the next
// shuffle, and the caller's screen decoded by an independent terminal.
//
//   GameTable table;                      // ANSI; GameTable table(true) for AVATAR
//   table.stack_next_shuffle(cards("7S 8H 9C"));
//   table.type("A\rH" "Q\r");
//   table.run([] { play_trevallo(); });
//   EXPECT_EQ(table.screen().trimmed(22), ...);
#pragma once

#include "globals.h"
#include "stacked_deck.h"
#include "test_line.h"
#include "vterm_screen.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// "7S 10H AD KC": faces 2-10, J, Q, K, A; suits S H C D (spades, hearts, clubs,
// diamonds). Anything else fails the test.
std::vector<Card_st> cards(const std::string& list);
Card_st card(const std::string& one);

// Every game-wide variable at its start value, as start-up leaves them for the first
// game: the deck in its start-up order, Default_starting_score and Current_score 200,
// colours 15 on 0, records cleared, the generator seeded with `seed`.
void reset_game_globals(uint32_t seed = 12345);

// Stands between the kit and the memory line and notes the test clock at every write,
// so that a test can tell how long the door paused after showing something. When the
// script has run out and the door has waited a minute of test clock for more (longer
// than any pause of the game), the caller drops the line: a test whose script ends
// early fails with an exit instead of hanging.
struct TimedLine final : KitTransport {
    explicit TimedLine(MemoryTransport& line) : line(line) {}
    MemoryTransport& line;
    static constexpr int64_t GIVE_UP_MS = 60000;
    int64_t idle_ms = 0;
    struct Stamp {
        std::size_t offset; // bytes written before this write
        int64_t ms;         // test clock at the write
    };
    std::vector<Stamp> stamps;
    std::size_t written = 0;
    // Bytes written before each key the caller's script handed over: the kit takes a
    // key only while the door waits, so this is what the caller saw when typing it.
    std::vector<std::size_t> key_offsets;

    const char* name() const override { return "timed memory"; }
    bool write(const uint8_t* data, std::size_t size) override {
        stamps.push_back(Stamp{written, line.clock.now_ms});
        written += size;
        return line.write(data, size);
    }
    bool wait_input(int64_t timeout_ms) override {
        if (line.script.empty()) {
            idle_ms += timeout_ms;
            if (idle_ms >= GIVE_UP_MS)
                line.connected = false;
        }
        return line.wait_input(timeout_ms);
    }
    bool read_keys(std::vector<KitKey>& keys) override {
        if (!line.script.empty()) {
            idle_ms = 0;
            key_offsets.push_back(written);
        }
        return line.read_keys(keys);
    }
    bool carrier() override { return line.carrier(); }
    void hangup() override { line.hangup(); }
};

struct GameTable {
    explicit GameTable(bool avatar = false);
    ~GameTable();

    bool avatar;
    TestSession session;
    TimedLine timed{session.line};
    DecodedScreen decoded;

    // What the caller types; each byte one key ('\r' is Enter).
    void type(const std::string& keys) { session.line.type(keys); }
    // Runs a piece of the door; an exit of the door comes back as its errorlevel.
    std::optional<int> run(const std::function<void()>& body);
    // The screen as the caller sees it now (everything sent so far decoded).
    const DecodedScreen& screen();
    // Everything sent since the table was made (also what screen() has decoded).
    const std::string& sent();
    // The test clock, in milliseconds since the table was made.
    int64_t elapsed_ms() const { return session.clock.now_ms - start_ms; }

    // The prompt line (line 22) as the caller saw it each time the text `marker` was
    // shown there (screen_watch.h), in order: for watching a game as it goes.
    std::vector<std::string> lines_when(const std::string& marker, int line = 22);

    // The whole screen (every cell's character and colour, then the cursor) as it stood
    // when each scripted key was taken, in the order of the keys.
    std::vector<std::string> screens_at_keys();

    // How long the door went on without sending anything after it had shown `marker`
    // (the occurrence-th time, from 0): the length of the pause behind a message. -1
    // when the marker was not shown or nothing came after it.
    int64_t pause_after(const std::string& marker, int occurrence = 0);

    // Sends the kit's log to a file of this test's own and gives its text so far.
    void use_own_log();
    std::string log_text();

    // Arranges the deck so that the next shuffle leaves `wanted` at entries 0, 1, ...
    // The generator is left as it was, so the shuffle does exactly what it would have.
    void stack_next_shuffle(const std::vector<Card_st>& wanted);
    // The same for a game and the bonus round after it: picks a seed for which the
    // bonus round's shuffle takes its first cards from deck entries the game never
    // shows or changes (12 and up), then stacks both shuffles.
    void stack_game_and_bonus(const std::vector<Card_st>& game, const std::vector<Card_st>& bonus);

    // The label a face-up card shows at a board position ("7\x06", "10\x03"), read from
    // its top-left corner, or "" when the place shows a card back.
    std::string card_at(int position);
    bool back_at(int position);
    // The Score figure of the prompt line now on the screen; -1 when there is none.
    long long prompt_score();

    // The offset at which each write to the line ended.
    std::vector<std::size_t> write_ends() const;

  private:
    std::string log_path;
    int64_t start_ms;
    std::string all_sent;
    std::size_t decoded_upto = 0;
};
