// The hall of fame's league page: the league's ten best of this month, each with the
// board it was played on, and last month's three winners, in the hall of fame's look.
#include "trevallo.h"

#include "block_text.h"
#include "door.h"
#include "graph.h"
#include "league.h"
#include "offline.h"

#include <string>
#include <vector>

namespace {

constexpr int16_t NAME_COLUMN = 6;
constexpr std::size_t BOARD_WIDTH = 20; // columns 48 to 67; the score from column 69

constexpr const char* RULE = "───────────────────────────────────────────";

void print_heading(const char* title, int16_t line) {
    set_f(15);
    xy(1, line);
    print_centered(title, 80);
    xy(1, static_cast<int16_t>(line + 1));
    set_f(7);
    char rule[64];
    cp437_from_utf8(RULE, rule, sizeof rule);
    print_centered(rule, 80);
}

// The name from column 6 in bright red, dots to column 46, the board from column 48 in
// bright white and the score from column 69 in bright blue. What the file gave is shown
// as it is: od_disp_str opens no colour code and shows control bytes as '?'.
void print_entry(const League_table_st& table, const League_entry_st& entry, int16_t line) {
    const std::string name = league_printable(entry.name, LEAGUE_MAX_NAME);
    std::string board = league_printable(league_board_name(table, entry.board), BOARD_WIDTH);
    board.resize(BOARD_WIDTH, ' ');
    xy(NAME_COLUMN, line);
    od_printf("`bright red`");
    od_disp_str(name.c_str());
    od_disp_str(" ");
    set_f(7);
    if (name.size() < LEAGUE_MAX_NAME)
        od_repeat('.', static_cast<uint8_t>(LEAGUE_MAX_NAME - name.size()));
    od_disp_str(" ");
    set_f(15);
    od_disp_str(board.c_str());
    od_printf("`bright blue` %ld", static_cast<long>(entry.score));
}

} // namespace

void display_league_page() {
    League_table_st table;
    load_league_table(&table);
    const od_local_date today = od_today();
    const int this_month = league_month(today.year, today.month);
    const std::vector<League_entry_st> winners = league_top(table, this_month - 1, 3);
    const std::vector<League_entry_st> best = league_top(table, this_month, 10);

    cls();
    draw_fame_banner();
    int16_t line = 5;
    if (!winners.empty()) {
        print_heading("League: Last Month's Winners", line);
        line += 2;
        for (const League_entry_st& entry : winners)
            print_entry(table, entry, line++);
        ++line;
    }
    print_heading("League: Top 10 Scores", line);
    line += 2;
    for (const League_entry_st& entry : best)
        print_entry(table, entry, line++);
}
