// The hall of fame as the caller sees it: the banner, last month's winners when there are
// any, this month's ten best, each entry's name, dots and score in their columns, and the
// game screen as it comes back.
#include "scripted_caller.h"

#include "graph.h"
#include "trevallo.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fills the score tables, opens the hall of fame over a drawn game screen and compares what the
// caller saw with the expected layout, cell by cell. Tests fill the global tables only after
// constructing their ScreenTest. show_hall_of_fame() then draws the game screen, queues the
// closing key, runs the door and returns the screen as it stood when that key was asked for, since
// the hall of fame is gone once the run ends. The game screen has to be drawn first because
// closing must bring it back, which the later tests compare with a copy taken beforehand.
void draw_game_screen() {
    cls();
    draw_opening_screen();
    display_prompt_at("Higher or Lower", 2, 22);
}

void set_entry(File_st& entry, const std::string& name, int32_t score) {
    // Cleared first, so a short name is followed by zeros and nothing of an earlier entry remains.
    // A name as long as the field fills it and leaves no terminating zero.
    entry = File_st{};
    std::memcpy(entry.name, name.data(), std::min<std::size_t>(name.size(), sizeof entry.name));
    entry.high_score = score;
}

std::unique_ptr<DecodedScreen> show_hall_of_fame(ScreenTest& test) {
    draw_game_screen();
    // Queued before the run, because the hall of fame waits for a key before it closes.
    test.caller.type(" ");
    EXPECT_EQ(run_door([] { display_hall_of_fame(); }), -1);
    return test.screen_at_key(0);
}

// An entry line: the name from column 18 in bright red, a blank, dots in light grey up to
// column 58, a blank and the score from column 60 in bright blue.
void expect_entry(const DecodedScreen& s, int line, const std::string& shown, long score) {
    // Jo ends in column 19, so column 20 is blank and the dots run from 21 to 58. A name of 40
    // characters ends in column 57, which leaves no room for dots.
    const int name_end = 17 + static_cast<int>(shown.size());
    EXPECT_EQ(s.text(line, 1, 17), std::string(17, ' ')) << "line " << line;
    EXPECT_EQ(s.text(line, 18, name_end), shown) << "line " << line << "\n" << s.dump();
    // One column past the name: the blank after it is still written in the name's colour.
    for (int column = 18; column <= name_end + 1; ++column)
        EXPECT_EQ(s.cell(line, column).colour, 12) << "line " << line << " column " << column;
    EXPECT_EQ(s.cell(line, name_end + 1).ch, ' ');
    for (int column = name_end + 2; column <= 58; ++column)
        EXPECT_EQ(s.cell(line, column), (ScreenCell{'.', 7}))
            << "line " << line << " column " << column;
    EXPECT_EQ(s.cell(line, 59).ch, ' ') << "line " << line;
    const std::string digits = std::to_string(score);
    // Compares the whole rest of the line, so anything after the score fails as well. A minus sign
    // counts as part of the number and starts in column 60.
    EXPECT_EQ(s.trimmed(line).substr(59), digits) << "line " << line;
    for (int column = 60; column < 60 + static_cast<int>(digits.size()); ++column)
        EXPECT_EQ(s.cell(line, column).colour, 9) << "line " << line << " column " << column;
}

void expect_heading(const DecodedScreen& s, int line, const std::string& title, int column) {
    // The whole line is compared, so nothing may stand before or after the title. Top 10 Scores in
    // columns 34 to 46 is centred over the rule, which runs from 19 to 61.
    EXPECT_EQ(s.trimmed(line), std::string(static_cast<std::size_t>(column - 1), ' ') + title)
        << s.dump();
    EXPECT_EQ(s.cell(line, column).colour, 15);
    EXPECT_EQ(s.trimmed(line + 1), std::string(18, ' ') + std::string(43, '\xC4'));
    for (int c = 19; c <= 61; ++c)
        EXPECT_EQ(s.cell(line + 1, c), (ScreenCell{196, 7})) << "rule column " << c;
}

class HallOfFame : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Terminals, HallOfFame, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avatar" : "Ansi"; });

TEST_P(HallOfFame, EmptyTablesShowTheBannerAndTheHeadingAlone) {
    ScreenTest test(GetParam());
    auto s = show_hall_of_fame(test);
    // One colour for each banner line from the top: red, bright white, blue.
    const uint8_t colours[] = {4, 15, 1};
    for (int line = 1; line <= 3; ++line) {
        EXPECT_EQ(s->text(line, 1, 6), "      ");
        EXPECT_EQ(s->cell(line, 7).ch, 222) << "line " << line;
        EXPECT_NE(s->cell(line, 74).ch, ' ') << "line " << line;
        EXPECT_EQ(static_cast<int>(s->trimmed(line).size()), 74) << "line " << line;
        for (int column = 7; column <= 74; ++column) {
            const ScreenCell c = s->cell(line, column);
            // A blank's foreground cannot be seen, so only drawn cells are checked. They must be
            // full, lower half, right half or upper half blocks.
            if (c.ch != ' ') {
                EXPECT_TRUE(c.ch == 219 || c.ch == 220 || c.ch == 222 || c.ch == 223);
                EXPECT_EQ(c.colour, colours[line - 1]) << "line " << line << " column " << column;
            }
        }
    }
    // The H of HALL: a stroke down the left, a bar on the middle line.
    EXPECT_EQ(s->text(2, 7, 11), "\xDE\xDB\xDC\xDC\xDB");
    EXPECT_EQ(s->trimmed(4), "");
    expect_heading(*s, 5, "Top 10 Scores", 34);
    for (int line = 7; line <= 25; ++line)
        EXPECT_EQ(s->trimmed(line), "") << "line " << line;
}

TEST_P(HallOfFame, LastMonthsWinnersAndThisMonthsTopTen) {
    ScreenTest test(GetParam());
    set_entry(Last_month_high_scorer[0], "Winner One", 98765);
    set_entry(Last_month_high_scorer[1], "Runner Up", 5000);
    // A score of zero does not hide an entry.
    set_entry(Last_month_high_scorer[2], "Third", 0);
    for (int i = 0; i < 10; ++i)
        set_entry(High_scorer[i], "Player " + std::to_string(i + 1), 100000 - 1000 * i);
    auto s = show_hall_of_fame(test);

    expect_heading(*s, 5, "Last Month's Winners", 31);
    // With all slots filled the rows are fixed: heading and rule on 5 and 6, winners on 7 to 9, a
    // blank line, heading and rule on 11 and 12, and the ten best on 13 to 22.
    expect_entry(*s, 7, "Winner One", 98765);
    expect_entry(*s, 8, "Runner Up", 5000);
    expect_entry(*s, 9, "Third", 0);
    EXPECT_EQ(s->trimmed(10), "");
    expect_heading(*s, 11, "Top 10 Scores", 34);
    for (int i = 0; i < 10; ++i)
        expect_entry(*s, 13 + i, "Player " + std::to_string(i + 1), 100000 - 1000 * i);
    for (int line = 23; line <= 25; ++line)
        EXPECT_EQ(s->trimmed(line), "") << "line " << line;
}

TEST_P(HallOfFame, SlotsWithoutANameOfTwoOrMoreCharactersLeaveNoGap) {
    // The two sections treat short names differently. Among the ten best each slot is judged by
    // itself, while a short first name hides all of last month's winners, however good the other
    // two are.
    const struct {
        const char* last_month[3];
        std::vector<std::string> winners_shown; // empty: no section at all
    } cases[] = {
        {{"Ann", "", "Cy"}, {"Ann", "Cy"}},
        {{"Ann", "B", "Cy"}, {"Ann", "Cy"}},
        {{"A", "Bo", "Cy"}, {}}, // the section hangs on its first entry alone
        {{"", "Bo", "Cy"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.last_month[0]) + "," + c.last_month[1] + "," + c.last_month[2]);
        // Made anew for each case, so that no entries or screen contents carry over from the one
        // before.
        ScreenTest test(GetParam());
        // The slots score 3000, 2000 and 1000. The middle one is never shown here, so the expected
        // score is 3000 for Ann and 1000 for Cy.
        for (int i = 0; i < 3; ++i)
            set_entry(Last_month_high_scorer[i], c.last_month[i], 1000 * (3 - i));
        set_entry(High_scorer[0], "Dee", 700);
        // This slot and the next have scores but no usable name; Eve must move up to the line
        // right below Dee.
        set_entry(High_scorer[1], "X", 600);
        set_entry(High_scorer[2], "", 500);
        set_entry(High_scorer[3], "Eve", 400);
        auto s = show_hall_of_fame(test);
        int line = 5;
        if (!c.winners_shown.empty()) {
            expect_heading(*s, 5, "Last Month's Winners", 31);
            line = 7;
            for (const std::string& name : c.winners_shown)
                expect_entry(*s, line++, name, name == "Ann" ? 3000 : 1000);
            EXPECT_EQ(s->trimmed(line), "");
            ++line;
        }
        expect_heading(*s, line, "Top 10 Scores", 34);
        expect_entry(*s, line + 2, "Dee", 700);
        expect_entry(*s, line + 3, "Eve", 400);
        EXPECT_EQ(s->trimmed(line + 4), "");
    }
}

TEST_P(HallOfFame, NamesAreShownAsTheyAre) {
    // Each control byte becomes one question mark, so the name keeps its length and the dots still
    // start in the right column. The printable rest of an escape sequence stays as plain text.
    const struct {
        std::string stored; // up to 41 bytes, as the record holds them
        std::string shown;
    } cases[] = {
        {std::string(40, 'N'), std::string(40, 'N')}, // no dots, two blanks, the score
        {std::string(41, 'Z'), std::string(40, 'Z')}, // no terminating zero in the file
        {"Jo", "Jo"},
        {"`red`Mallory`bright green`", "`red`Mallory`bright green`"}, // no colour codes
        {"Esc\x1b[2JAway", "Esc?[2JAway"},                            // control bytes never get out
        {"Bell\x07\r\nFeed", "Bell???Feed"},
        {"Jos\x82 M\x94ller", "Jos\x82 M\x94ller"}, // code page 437 letters stay
        {"100% %s %n", "100% %s %n"},               // no formatting either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        ScreenTest test(GetParam());
        // Copies the raw bytes with no zero added. Shorter names end at the zeros already in the
        // record; the one of 41 bytes has no end of its own, and its first 40 characters are
        // shown.
        std::memcpy(High_scorer[0].name, c.stored.data(), c.stored.size());
        // The largest 32-bit score, ten digits in columns 60 to 69.
        High_scorer[0].high_score = 2147483647;
        // A plain entry below shows that an odd name does not disturb the next line, and that a
        // negative score keeps its sign.
        set_entry(High_scorer[1], "Next", -5);
        auto s = show_hall_of_fame(test);
        expect_entry(*s, 7, c.shown, 2147483647);
        expect_entry(*s, 8, "Next", -5);
    }
}

TEST_P(HallOfFame, ClosingGivesTheGameScreenBackExactly) {
    ScreenTest test(GetParam());
    set_entry(Last_month_high_scorer[0], "Winner One", 98765);
    // Ten names of full width make the hall of fame overwrite as much of the game screen as it
    // can.
    for (int i = 0; i < 10; ++i)
        set_entry(High_scorer[i], std::string(40, static_cast<char>('a' + i)), 1000 * i);
    draw_game_screen();
    // Has to be taken before the run, while the game screen is still untouched.
    auto before = test.screen();
    test.caller.type("F");
    ASSERT_EQ(run_door([] { display_hall_of_fame(); }), -1);
    auto after = test.screen();
    // An empty string means that the two screens agree in every cell.
    EXPECT_EQ(first_difference(all_cells(*after), all_cells(*before)), "") << after->dump();
    // The cells do not include the cursor, so its position is compared separately.
    EXPECT_EQ(after->cursor_line(), before->cursor_line());
    EXPECT_EQ(after->cursor_column(), before->cursor_column());
    // One key closes the hall of fame, and none may be left over that would answer the game's next
    // prompt.
    EXPECT_EQ(test.caller.asked.size(), 1u);
    EXPECT_EQ(od_get_key(false), 0);
}

// The sysop's chat (or shell) while the hall of fame is up: its hooks take their own
// snapshot and put the hall of fame back; closing it then still brings the game back.
TEST_P(HallOfFame, ASysopChatMeanwhileDoesNotLoseTheGameScreen) {
    ScreenTest test(GetParam());
    set_entry(High_scorer[0], "Some Caller", 1234);
    draw_game_screen();
    auto before = test.screen();
    // Acts at the first key request, when the hall of fame is up and the game screen is already
    // saved. If both used one store, this second save would overwrite the game screen, and closing
    // would bring back the hall of fame.
    test.caller.before_key = [](std::size_t k) {
        if (k == 0) {
            save_screen_function();
            // Writes over the hall of fame, so that the restore has something to undo.
            od_printf("Sysop: hello there\n\r");
            restore_screen_function();
        }
    };
    test.caller.type("x");
    ASSERT_EQ(run_door([] { display_hall_of_fame(); }), -1);
    auto during = test.screen_at_key(0);
    EXPECT_EQ(during->trimmed(5), std::string(33, ' ') + "Top 10 Scores");
    auto after = test.screen();
    EXPECT_EQ(first_difference(all_cells(*after), all_cells(*before)), "") << after->dump();
}

TEST(HallOfFameTerminals, TheSameInAnsiAndAvatar) {
    // First index: the terminal, 0 for ANSI and 1 for AVATAR. Second index: 0 for the hall of fame
    // while open, 1 for the game screen after closing.
    Cells screens[2][2];
    for (int avatar = 0; avatar < 2; ++avatar) {
        ScreenTest test(avatar == 1);
        set_entry(Last_month_high_scorer[0], "Winner One", 98765);
        // The slot between stays empty, so closing the gap is compared on both terminals too.
        set_entry(Last_month_high_scorer[2], std::string(40, 'W'), 1);
        for (int i = 0; i < 10; ++i)
            set_entry(High_scorer[i], "Caller`" + std::to_string(i) + "\x01", 1000 * i);
        auto s = show_hall_of_fame(test);
        screens[avatar][0] = all_cells(*s);
        // The hall of fame has closed by now, so this is the restored game screen.
        screens[avatar][1] = all_cells(*test.screen());
    }
    EXPECT_EQ(first_difference(screens[0][0], screens[1][0]), "");
    EXPECT_EQ(first_difference(screens[0][1], screens[1][1]), "");
}

} // namespace
