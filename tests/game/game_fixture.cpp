#include "game_fixture.h"

#include "screen_watch.h"

#include "cardutil.h"
#include "trevallo.h"

#include <gtest/gtest.h>

#include "config.h"
#include "log.h"
#include "time_limits.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

Card_st card(const std::string& one) {
    static const std::string faces[] = {"2", "3",  "4", "5", "6", "7", "8",
                                        "9", "10", "J", "Q", "K", "A"};
    static const std::string suits = "SHCD";
    if (one.size() >= 2) {
        std::string face = one.substr(0, one.size() - 1);
        std::size_t suit = suits.find(one.back());
        for (int f = 0; f < 13; ++f)
            if (faces[f] == face && suit != std::string::npos)
                return Card_st{static_cast<int16_t>(f + 2), static_cast<int16_t>(suit)};
    }
    ADD_FAILURE() << "not a card: " << one;
    return Card_st{2, 0};
}

std::vector<Card_st> cards(const std::string& list) {
    std::vector<Card_st> out;
    std::istringstream words(list);
    std::string word;
    while (words >> word)
        out.push_back(card(word));
    return out;
}

void reset_game_globals(uint32_t seed) {
    Default_starting_score = 200;
    Row_bonus = 500;
    Min_correct = 4;
    static const int16_t percentages[BONUS_PERCENTAGES] = {0, 0, 10, 20, 20, 30, 50, 100};
    std::memcpy(Bonus_payoff_percentage, percentages, sizeof percentages);
    Adopted_by_name[0] = '\0';
    Display_adopted_message = 0;
    std::strcpy(Personality, "RemoteAccess");

    Current_score = 200;
    Current_bet = 0;
    Card_index = 0;
    Num_correct = 0;
    swapped[0] = swapped[1] = swapped[2] = 0;
    Game_completed = 0;
    Bonus_index = 0;
    Player_has_high_score = 0;

    Player = File_st{};
    for (File_st& entry : High_scorer)
        entry = File_st{};
    for (File_st& entry : Last_month_high_scorer)
        entry = File_st{};
    fill_deck();
    seed_random(seed);

    Current_foreground = 15;
    Current_background = 0;
    Current_prompt[0] = '\0';
    std::memset(Screen_buffer, 0, sizeof Screen_buffer);
}

GameTable::GameTable(bool avatar_terminal)
    : avatar(avatar_terminal), session(avatar_terminal), decoded(avatar_terminal),
      start_ms(session.clock.now_ms) {
    kit_flush();
    session.line.take(); // what the kit sent on starting is not part of any test
    kit_set_transport(&timed);
    reset_game_globals();
    // No hook or limit left behind by another test may act in this one.
    od_control.od_before_exit = nullptr;
    od_control.od_cbefore_chat = nullptr;
    od_control.od_cafter_chat = nullptr;
    od_control.od_cbefore_shell = nullptr;
    od_control.od_cafter_shell = nullptr;
    od_control.od_time_msg_func = nullptr;
    kit_limits_stop();
    od_control.user_timelimit = 60;
    od_control.od_force_local = false;
    std::strcpy(od_control.user_name, "Test Caller");
    std::strcpy(Player.name, "Test Caller");
}

GameTable::~GameTable() {
    if (!log_path.empty()) {
        kit_log_close();
        kit_settings.log_file_name.clear();
        std::remove(log_path.c_str());
    }
    kit_flush();
    kit_set_transport(&session.line);
}

void GameTable::use_own_log() {
    log_path = ::testing::TempDir() + "game_test_" + std::to_string(::getpid()) + ".log";
    std::remove(log_path.c_str());
    kit_log_close();
    kit_settings.log_file_name = log_path;
    kit_settings.disable_logging = false;
    kit_log_release();
}

std::string GameTable::log_text() {
    std::ifstream in(log_path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::size_t> GameTable::write_ends() const {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < timed.stamps.size(); ++i)
        ends.push_back(i + 1 < timed.stamps.size() ? timed.stamps[i + 1].offset : timed.written);
    return ends;
}

int64_t GameTable::pause_after(const std::string& marker, int occurrence) {
    const std::vector<ShownText> shown = when_shown(avatar, sent(), write_ends(), marker);
    if (occurrence < 0 || static_cast<std::size_t>(occurrence) >= shown.size())
        return -1;
    // The write that showed the marker, then the next one.
    const std::size_t i = shown[static_cast<std::size_t>(occurrence)].write;
    return i + 1 < timed.stamps.size() ? timed.stamps[i + 1].ms - timed.stamps[i].ms : -1;
}

std::optional<int> GameTable::run(const std::function<void()>& body) {
    std::optional<int> exit;
    try {
        body();
    } catch (const KitExit& e) {
        exit = e.errorlevel;
    }
    kit_flush();
    return exit;
}

const std::string& GameTable::sent() {
    all_sent += session.line.take();
    return all_sent;
}

const DecodedScreen& GameTable::screen() {
    kit_flush();
    sent();
    if (decoded_upto < all_sent.size()) {
        decoded.feed(all_sent.substr(decoded_upto));
        decoded_upto = all_sent.size();
    }
    return decoded;
}

std::vector<std::string> GameTable::lines_when(const std::string& marker, int line) {
    kit_flush();
    std::vector<std::string> seen;
    for (const ShownText& shown : when_shown(avatar, sent(), write_ends(), marker, line))
        seen.push_back(shown.text);
    return seen;
}

std::vector<std::string> GameTable::screens_at_keys() {
    const std::string& bytes = sent();
    DecodedScreen replay(avatar);
    std::vector<std::string> out;
    std::size_t fed = 0;
    for (std::size_t offset : timed.key_offsets) {
        replay.feed(bytes.substr(fed, offset - fed));
        fed = offset;
        std::string cells;
        for (int line = 1; line <= DecodedScreen::LINES; ++line)
            for (int column = 1; column <= DecodedScreen::COLUMNS; ++column) {
                // As the caller sees it: a blank only by its background.
                ScreenCell c = replay.cell(line, column);
                const bool blank = screen_cell_blank(c.ch);
                cells += static_cast<char>(blank ? ' ' : c.ch);
                cells += static_cast<char>(blank ? c.colour & 0xF0 : c.colour);
            }
        cells +=
            std::to_string(replay.cursor_line()) + "," + std::to_string(replay.cursor_column());
        out.push_back(cells);
    }
    return out;
}

void GameTable::stack_next_shuffle(const std::vector<Card_st>& wanted) {
    ASSERT_LE(wanted.size(), static_cast<std::size_t>(DECK_SIZE));
    std::vector<int> permutation = next_shuffle_permutation();
    Card_st before[DECK_SIZE];
    std::memcpy(before, Deck, sizeof Deck);
    for (std::size_t i = 0; i < wanted.size(); ++i)
        before[permutation[i]] = wanted[i];
    std::memcpy(Deck, before, sizeof Deck);
}

void GameTable::stack_game_and_bonus(const std::vector<Card_st>& game,
                                     const std::vector<Card_st>& bonus) {
    ASSERT_LE(game.size(), 12u);
    ASSERT_LE(bonus.size(), 40u);
    if (!stack_deck_for_game_and_bonus(game, bonus))
        FAIL() << "no seed keeps the bonus cards apart";
}

namespace {
struct Place {
    int x;
    int y;
};
Place place_of(int position) {
    static const Place places[12] = {{12, 13}, {20, 13}, {28, 13}, {36, 13}, {12, 7}, {20, 7},
                                     {28, 7},  {12, 1},  {20, 1},  {2, 13},  {2, 7},  {2, 1}};
    return places[position];
}
} // namespace

std::string GameTable::card_at(int position) {
    Place p = place_of(position);
    const DecodedScreen& s = screen();
    if (s.cell(p.y, p.x).ch == 176)
        return "";
    std::string corner = s.text(p.y, p.x, p.x + 2);
    while (!corner.empty() && corner.back() == ' ')
        corner.pop_back();
    return corner;
}

bool GameTable::back_at(int position) {
    Place p = place_of(position);
    const DecodedScreen& s = screen();
    for (int line = p.y; line < p.y + 5; ++line)
        for (int column = p.x; column < p.x + 6; ++column)
            if (s.cell(line, column) != ScreenCell{176, 1 + 16 * 7})
                return false;
    return true;
}

long long GameTable::prompt_score() {
    std::string line = screen().trimmed(22);
    std::size_t at = line.find("Score ");
    if (at == std::string::npos)
        return -1;
    return std::stoll(line.substr(at + 6));
}
