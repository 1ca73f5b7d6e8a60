// The question-mark help windows and the two pages of game instructions, as the caller
// sees them over the game screen, and the game screen as it comes back.
#include "scripted_caller.h"

#include "bonus.h"
#include "graph.h"
#include "trevallo.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The board as the bet entry shows it, with the prompt line and the cursor after it.
void draw_game_screen() {
    // The prompt goes last because it leaves the cursor where the caller would type; the
    // instructions test later compares that position.
    cls();
    draw_opening_screen();
    display_prompt_at("Enter Your Bet", 2, 22);
}

// One line of text inside a help window. Text starts at column 7, or at column 12 when a button
// takes columns 7 to 11. Rows without a button therefore carry their indent as spaces: after "
// Change Card - " the word "Swaps" starts at 12 + 15 = 27, and the next row's 20 spaces also lead
// to column 27.
struct Row {
    int line;
    char key; // 0: no button
    std::string text;
};

// What a help window should look like, next to the function that opens it, so one loop can check
// the windows alike.
struct Window {
    const char* name;
    std::function<void()> open;
    // Screen positions counted from 1; the frame lies on these lines and columns, so the inside
    // runs from left + 1 to right - 1.
    int left, top, right, bottom;
    uint8_t frame;
    std::vector<Row> rows;
};

// A row's text has to end by column 74. Nothing in expected_window() clips it, so longer text
// would overwrite the expected right edge at column 75.
const Window WINDOWS[] = {
    {"betting",
     display_betting_help,
     5,
     2,
     75,
     18,
     1,
     {{3, 'C', " Change Card - Swaps current card with down card. You're"},
      {4, 0, "                    only allowed to do this once per row."},
      {6, 'A', " All - Bet all your score down on the next card.  Be wary, if"},
      {7, 0, "            your next guess is wrong you lose all."},
      {9, 'H', " Half - Take half your score and place it on the next bet."},
      {11, 'R', " Redraw - Repaints screen, sometimes needed on noisy"},
      {12, 0, "               phone lines."},
      {14, 'G', " Game Instructions - General help on how to play this game."},
      {16, 'F', " Hall of Fame - High scorers."}}},
    {"higher or lower",
     display_high_low_help,
     5,
     3,
     75,
     18,
     4,
     {{4, 0, " (H) - Higher, you think the next card will be higher."},
      {6, 0, " (L) - Lower, you think the next card will be lower."},
      {8, 'R', " Redraw - Repaints screen, sometimes needed on noisy"},
      {9, 0, "               phone lines."},
      {11, 'G', " Game Instructions - General help on how to play this game."},
      {13, 'F', " Hall of Fame - High scorers."}}},
    {"bonus round",
     display_bonus_round_help,
     5,
     3,
     75,
     18,
     1,
     {{4, 'C', " Change Card - Swaps current card with down card. You're only"},
      {5, 0, "                    allowed to do this once in the Bonus Round."},
      {7, 'H', " Higher, you think the next card will be higher."},
      {9, 'L', " Lower, you think the next card will be lower."},
      {11, 'R', " Redraw - Repaints screen, sometimes needed on noisy"},
      {12, 0, "               phone lines."},
      {14, 'G', " Game Instructions - General help on how to play this game."},
      {16, 'F', " Hall of Fame - High scorers."}}},
};

// What the caller should see with the window open: the game screen outside the
// rectangle, the frame, blanks in black on black, and the rows in bright white.
Cells expected_window(const Cells& under, const Window& w) {
    // Starting from a copy of the screen underneath means that a window which spills outside its
    // rectangle shows up as a difference.
    Cells cells = under;
    auto at = [&](int line, int column) -> ScreenCell& {
        return cells[(line - 1) * 80 + column - 1];
    };
    for (int line = w.top; line <= w.bottom; ++line) {
        for (int column = w.left; column <= w.right; ++column) {
            uint8_t ch = ' ';
            uint8_t colour = 0;
            const bool edge =
                line == w.top || line == w.bottom || column == w.left || column == w.right;
            if (edge) {
                colour = w.frame;
                // The top line is tested first, since a corner is on a side as well. Its two
                // corners take the side character 219, while the bottom corners take 223 like the
                // rest of the bottom line.
                if (line == w.top)
                    ch = column == w.left || column == w.right ? 219 : 223;
                else if (line == w.bottom)
                    ch = 223;
                else
                    ch = 219;
            }
            at(line, column) = ScreenCell{ch, colour};
        }
    }
    // Rows are laid over the blanks, so this has to follow the loop that fills the rectangle.
    for (const Row& row : w.rows) {
        int column = 7;
        if (row.key != 0) {
            // The button is five cells: a left edge, blank, key, blank and a right edge. The
            // shared column counter moves on with each, which leaves the text to start at column
            // 12.
            at(row.line, column++) = {222, 8};
            at(row.line, column++) = {' ', 112};
            at(row.line, column++) = {static_cast<uint8_t>(row.key), 112};
            at(row.line, column++) = {' ', 112};
            at(row.line, column++) = {221, 15};
        }
        for (char c : row.text)
            at(row.line, column++) = {static_cast<uint8_t>(c), 15};
    }
    return cells;
}

// The parameter picks the terminal, false for ANSI and true for AVATAR, and goes straight to
// ScreenTest.
class Help : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Terminals, Help, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avatar" : "Ansi"; });

TEST_P(Help, EachWindowShowsItsKeysOverTheBoardAndTakesItselfAway) {
    for (const Window& w : WINDOWS) {
        SCOPED_TRACE(w.name);
        // H and L are offered as buttons in some of these windows and the others are not, yet all
        // five must do no more than close the window.
        for (const char* key : {"H", "L", "?", "\r", "Q"}) {
            SCOPED_TRACE(std::string("closed with ") + key);
            ScreenTest test(GetParam());
            draw_game_screen();
            // Taken before the window opens, this serves twice: as the background of the expected
            // window and as the screen that must be back afterwards.
            const Cells board = all_cells(*test.screen());
            auto before = test.screen();
            test.caller.type(key);
            // An ASSERT leaves the whole test, not just this pass of the loop; the checks below
            // need a finished run with a screen recorded at key 0.
            ASSERT_EQ(run_door(w.open), -1);

            auto open = test.screen_at_key(0);
            EXPECT_EQ(first_difference(all_cells(*open), expected_window(board, w)), "")
                << open->dump();

            auto after = test.screen();
            EXPECT_EQ(first_difference(all_cells(*after), board), "") << after->dump();
            // The key closed the window and went nowhere else.
            EXPECT_EQ(test.caller.asked.size(), 1u);
            // Zero means no key is waiting, so the closing key was consumed and not left for the
            // game.
            EXPECT_EQ(od_get_key(false), 0);
            // The colours the game goes on drawing with must be back too, not only the cells.
            EXPECT_EQ(Current_foreground, 15);
            EXPECT_EQ(Current_background, 0);
        }
    }
}

// ---------------------------------------------------------------- the instructions

struct Line {
    int line;
    uint8_t colour;
    std::string text;
};

std::vector<Line> page_one(long start, long bonus, int correct) {
    return {
        {2, 15, "                               Game Instructions"},
        {4, 12, "         Welcome to Trevallo.  Trevallo is based loosely on the game"},
        {5, 12, "      show of the same name.  The object is to make bets and guess whether"},
        {6, 12, "      or not the next card is Higher or Lower.  Each game you start out"},
        {7, 12, "      with " + std::to_string(start) + "."},
        {9, 15, "         On each row and in the Bonus Round, there is a card to the left of"},
        {10, 15, "      the row.  You're allowed to exchange that card with the current card"},
        {11, 15, "      if you wish.  You may only do this once per row.  For each row you"},
        {12, 15, "      progress up, you get a bonus of " + std::to_string(bonus) + "."},
        {14, 9, "         You have only one bet on the last row and you better make it count."},
        {15, 9, "      Your cumulative winnings are added to the amount you've been playing"},
        {16, 9, "      with and your minimum bet is 1/2 your total."},
        {18, 12, "         If you have any money left at the end of the game, you might"},
        {19, 12,
         "      qualify for the Bonus Round.  To qualify, you must guess " +
             std::to_string(correct) + " out of"},
        {20, 12, "      8 cards correctly."},
    };
}

// Only the fixed text; the logo, credits and press line are checked separately by the test.
const std::vector<Line> PAGE_TWO = {
    {2, 9, "         In the bonus round, each card is worth a percentage of your total."},
    {3, 9, "      So, your winnings could possibly skyrocket.  There is nothing to lose"},
    {4, 9, "      in the bonus round."},
    {6, 12, "         A high scores bulletin is kept each month.  You're only allowed to"},
    {7, 12, "      be in there once.  If you're knocked out, you have to start over again."},
    {8, 12, "      The moral is to try to stay on top.  Good Luck!"},
};

void expect_lines(const DecodedScreen& s, const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        // The expected text keeps its leading spaces, so this compares the line from column 1 and
        // also catches anything printed after the text.
        EXPECT_EQ(s.trimmed(l.line), l.text) << "line " << l.line;
        for (int column = 1; column <= static_cast<int>(l.text.size()); ++column)
            if (l.text[column - 1] != ' ') {
                // Colour is compared for visible characters only; index column - 1 in the text is
                // that column on the screen.
                EXPECT_EQ(s.cell(l.line, column).colour, l.colour)
                    << "line " << l.line << " column " << column;
            }
    }
}

void expect_press_line(const DecodedScreen& s, int line) {
    EXPECT_EQ(s.text(line, 1, 12), "      Press ");
    EXPECT_EQ(s.cell(line, 7).colour, 15);
    EXPECT_EQ(s.cell(line, 13), (ScreenCell{222, 8}));
    EXPECT_EQ(s.text(line, 14, 20), " Enter ");
    for (int column = 14; column <= 20; ++column)
        EXPECT_EQ(s.cell(line, column).colour, 112) << "column " << column;
    EXPECT_EQ(s.cell(line, 21), (ScreenCell{221, 15}));
    // Offset 21 is column 22, just after the button's right edge, so the "t" of "to" falls on
    // column 23, checked next.
    EXPECT_EQ(s.trimmed(line).substr(21), " to continue...");
    EXPECT_EQ(s.cell(line, 23).colour, 15);
}

TEST_P(Help, TheInstructionsShowTheSettingsAndGiveTheBoardBack) {
    // Besides ordinary values, these take in zero and the largest values the 32-bit bonus and the
    // 16-bit count can hold, which must be printed in full.
    const struct {
        int32_t start, bonus;
        int16_t correct;
    } settings[] = {{200, 500, 4}, {1, 2147483647, 8}, {15000, 0, 32767}};
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.start);
        ScreenTest test(GetParam());
        // The settings are globals that page one prints, so they must be set before the door runs.
        Default_starting_score = setting.start;
        Row_bonus = setting.bonus;
        Min_correct = setting.correct;
        draw_game_screen();
        auto before = test.screen();
        // One key for each page.
        test.caller.type("Hx");
        ASSERT_EQ(run_door([] { display_game_instructions(); }), -1);

        auto one = test.screen_at_key(0);
        expect_lines(*one, page_one(setting.start, setting.bonus, setting.correct));
        // Together with the text lines and the press line on 22, these account for all 25 lines of
        // the page.
        for (int line : {1, 3, 8, 13, 17, 21, 23, 24, 25})
            EXPECT_EQ(one->trimmed(line), "") << "page 1 line " << line;
        expect_press_line(*one, 22);

        auto two = test.screen_at_key(1);
        expect_lines(*two, PAGE_TWO);
        for (int line : {1, 5, 9, 15, 18, 20, 21, 22, 23, 24, 25})
            EXPECT_EQ(two->trimmed(line), "") << "page 2 line " << line;
        expect_press_line(*two, 19);
        // The maker's logo at column 13, line 10.
        EXPECT_EQ(two->cell(10, 13), (ScreenCell{218, 8}));
        EXPECT_EQ(two->cell(11, 15), (ScreenCell{'T', 4}));
        EXPECT_EQ(two->cell(12, 18), (ScreenCell{'W', 15}));
        EXPECT_EQ(two->text(12, 22, 29), "Software");
        EXPECT_EQ(two->cell(13, 16), (ScreenCell{192, 8}));
        // The credits: three lines from column 32 beside the logo, two below it, light
        // grey with bright white details, and the maker named.
        for (int line : {12, 13, 14}) {
            // The logo's text ends at column 29; this gap keeps the credits apart from it.
            EXPECT_EQ(two->text(line, 30, 31), "  ") << "line " << line;
            EXPECT_NE(two->cell(line, 32).ch, ' ') << "line " << line;
            EXPECT_EQ(two->cell(line, 32).colour, 7) << "line " << line;
        }
        for (int line : {16, 17})
            EXPECT_NE(two->trimmed(line), "") << "line " << line;
        bool maker = false;
        int grey = 0, white = 0;
        for (int line : {12, 13, 14, 16, 17}) {
            maker = maker || two->trimmed(line).find("TW Software") != std::string::npos;
            for (int column = 1; column <= 80; ++column) {
                const ScreenCell c = two->cell(line, column);
                if (c.ch == ' ' || (line <= 13 && column < 30))
                    continue;
                EXPECT_TRUE(c.colour == 7 || c.colour == 15) << line << "," << column;
                (c.colour == 7 ? grey : white)++;
            }
        }
        EXPECT_TRUE(maker);
        // Grey must outnumber white, so that white stays the accent, and the next check makes sure
        // there is some.
        EXPECT_GT(grey, white);
        EXPECT_GT(white, 0);

        auto after = test.screen();
        EXPECT_EQ(first_difference(all_cells(*after), all_cells(*before)), "") << after->dump();
        // The cursor has to return to the end of the prompt, or the caller's bet would appear in
        // the wrong place.
        EXPECT_EQ(after->cursor_line(), before->cursor_line());
        EXPECT_EQ(after->cursor_column(), before->cursor_column());
        EXPECT_EQ(test.caller.asked.size(), 2u);
        EXPECT_EQ(od_get_key(false), 0);
        EXPECT_EQ(Current_foreground, 15);
        EXPECT_EQ(Current_background, 0);
    }
}

// The sysop's chat on the second page: the hooks take their own snapshot and put the page
// back; leaving the instructions still brings the game back.
TEST_P(Help, ASysopChatDuringTheInstructionsDoesNotLoseTheGameScreen) {
    ScreenTest test(GetParam());
    draw_game_screen();
    auto before = test.screen();
    // Key numbers count from 0, so the chat breaks in while page two waits. Its save and restore
    // then fall between those of the instructions, and must not replace the game screen already
    // being held.
    test.caller.before_key = [](std::size_t k) {
        if (k == 1) {
            save_screen_function();
            od_printf("Sysop: hello there\n\r");
            restore_screen_function();
        }
    };
    test.caller.type("xy");
    ASSERT_EQ(run_door([] { display_game_instructions(); }), -1);
    expect_lines(*test.screen_at_key(1), PAGE_TWO);
    auto after = test.screen();
    EXPECT_EQ(first_difference(all_cells(*after), all_cells(*before)), "") << after->dump();
}

TEST(HelpTerminals, EveryScreenIsTheSameInAnsiAndAvatar) {
    std::vector<Cells> screens[2];
    for (int avatar = 0; avatar < 2; ++avatar) {
        ScreenTest test(avatar == 1);
        draw_game_screen();
        // Six keys for five calls, as the instructions take two.
        test.caller.type("xxxxxy");
        run_door([] {
            display_betting_help();
            display_high_low_help();
            display_bonus_round_help();
            display_game_instructions();
            // Opened a second time to show that the instructions leave nothing behind that changes
            // a later window.
            display_betting_help();
        });
        for (std::size_t k = 0; k < test.caller.asked.size(); ++k)
            screens[avatar].push_back(all_cells(*test.screen_at_key(k)));
        // Six screens at the keys and this final one make the seven expected below.
        screens[avatar].push_back(all_cells(*test.screen()));
    }
    // Both sizes are asserted before the loop, which uses one index for the two lists.
    ASSERT_EQ(screens[0].size(), 7u);
    ASSERT_EQ(screens[1].size(), 7u);
    for (std::size_t i = 0; i < screens[0].size(); ++i)
        EXPECT_EQ(first_difference(screens[0][i], screens[1][i]), "") << "screen " << i;
}

} // namespace
