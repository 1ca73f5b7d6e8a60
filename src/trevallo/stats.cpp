// Recording a finished game in the caller's record and this month's table, and the
// "Your Stats" panel of the board.
#include "door.h"
#include "globals.h"
#include "graph.h"
#include "records.h"
#include "trevallo.h"

#include <cstdint>
#include <cstdio>

namespace {

// A counter read from a damaged file may already stand at its limit; it stays there
// rather than turning negative.
int16_t count_one_more(int16_t count) {
    return count < INT16_MAX ? static_cast<int16_t>(count + 1) : count;
}

void exchange(File_st& a, File_st& b) {
    const File_st kept = a;
    a = b;
    b = kept;
}

} // namespace

void update_stats() {
    if (!Game_completed)
        return;
    if (Current_score > Player.high_score)
        Player.high_score = Current_score;
    Player.total_games = count_one_more(Player.total_games);
    Player.today_games = count_one_more(Player.today_games);
    Player.current_score = Current_score;
    update_high_score_stats();
}

void update_high_score_stats() {
    if (Player.current_score > High_scorer[HIGH_SCORERS - 1].high_score)
        Player_has_high_score = 1;
    if (!Player_has_high_score)
        return;
    if (player_is_in_high_score_matrix())
        update_players_high_score();
    else
        place_player_in_matrix();
    sort_high_scorers();
}

bool player_is_in_high_score_matrix() {
    for (const File_st& entry : High_scorer) {
        if (names_match(entry.name, Player.name))
            return true;
    }
    return false;
}

void update_players_high_score() {
    for (File_st& entry : High_scorer) {
        if (names_match(entry.name, Player.name)) {
            if (Player.current_score > entry.high_score)
                entry.high_score = Player.current_score;
            return;
        }
    }
}

void place_player_in_matrix() {
    High_scorer[HIGH_SCORERS - 1] = Player;
    High_scorer[HIGH_SCORERS - 1].high_score = Player.current_score;
}

// Every pair (i, j) in this order, whole records exchanged: equal scores are never
// exchanged with each other, and their final order is the one these passes give.
void sort_high_scorers() {
    for (int i = 0; i < HIGH_SCORERS; ++i) {
        for (int j = 0; j < HIGH_SCORERS; ++j) {
            if (High_scorer[i].high_score > High_scorer[j].high_score)
                exchange(High_scorer[i], High_scorer[j]);
        }
    }
}

void write_stats() {
    char line[48];
    set_both(15, 0);
    xy(42, 5);
    print_centered("Your Stats", 25);
    xy(42, 6);
    std::snprintf(line, sizeof line, "High Score : %ld", static_cast<long>(Player.high_score));
    print_centered(line, 25);
    od_clr_line();
    xy(42, 7);
    std::snprintf(line, sizeof line, "Current Score : %ld",
                  static_cast<long>(Player.current_score));
    print_centered(line, 25);
    od_clr_line();
}
