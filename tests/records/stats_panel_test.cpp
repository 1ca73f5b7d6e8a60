// The "Your Stats" panel as the caller sees it, in both terminal kinds.
#include "records_fixture.h"
#include "trevallo.h"
#include "vterm_screen.h"

#include <cstring>

namespace {

struct PanelCase {
    bool avatar;
    int32_t high_score;
    int32_t current_score;
    int high_column;    // where "High Score : ..." begins
    int current_column; // where "Current Score : ..." begins
};

class StatsPanel : public ::testing::TestWithParam<PanelCase> {};

TEST_P(StatsPanel, ShowsTheCallersOwnRecordCentredInItsField) {
    const PanelCase& c = GetParam();
    TestSession session(c.avatar);
    Player = File_st{};
    Player.high_score = c.high_score;
    Player.current_score = c.current_score;
    Current_score = 123456; // the game's money is not what the panel shows

    DecodedScreen screen(c.avatar);
    // Something already on the lines, to see what is cleared and what is left.
    od_set_attrib(0x1E);
    for (int line = 5; line <= 7; ++line) {
        od_set_cursor(line, 1);
        od_printf("%s", std::string(79, '#').c_str());
    }
    write_stats();
    kit_flush();
    screen.feed(session.line.take());

    // "Your Stats": 10 characters in 25 columns from column 42, 7 blanks before it.
    EXPECT_EQ(screen.text(5, 49, 58), "Your Stats");
    EXPECT_EQ(screen.text(5, 42, 48), std::string(7, ' '));
    EXPECT_EQ(screen.cell(5, 49).colour, 15);
    EXPECT_EQ(screen.text(5, 59, 79), std::string(21, '#')); // the field's rest is left

    const std::string high = "High Score : " + std::to_string(c.high_score);
    const std::string current = "Current Score : " + std::to_string(c.current_score);
    EXPECT_EQ(screen.trimmed(6),
              std::string(41, '#') + std::string(c.high_column - 42, ' ') + high);
    EXPECT_EQ(screen.trimmed(7),
              std::string(41, '#') + std::string(c.current_column - 42, ' ') + current);
    EXPECT_EQ(screen.cell(6, c.high_column).colour, 15);
    EXPECT_EQ(screen.cell(7, c.current_column).colour, 15);
    // Cleared to the end of the line, on black.
    EXPECT_EQ(screen.cell(6, 79).ch, ' ');
    EXPECT_EQ(screen.cell(6, 79).colour & 0x70, 0);
    EXPECT_EQ(screen.cell(7, 80).ch, ' ');
}

INSTANTIATE_TEST_SUITE_P(Records, StatsPanel,
                         ::testing::Values(
                             // 17 characters: 4 blanks; "Current Score : 0" 17: 4 blanks
                             PanelCase{false, 1234, 0, 46, 46}, PanelCase{true, 1234, 0, 46, 46},
                             // 22 characters: 1 blank; 27 characters: wider than the field
                             PanelCase{false, 123456789, -2147483647 - 1, 43, 42},
                             PanelCase{true, -5, 987654321, 47, 42}));

} // namespace
