// The screen primitives, as the caller sees them, on ANSI and on AVATAR terminals.
#include "door.h"
#include "game_fixture.h"
#include "screen_expect.h"
#include "globals.h"
#include "graph.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test draws through the door's own output functions, then reads characters, colours and the
// cursor back from a decoded screen, so it checks the result and not the bytes sent. The parameter
// picks the terminal, true for AVATAR, and each run gets a fresh table. Several tests also check
// Current_foreground and Current_background, the remembered colours, which can differ from the
// colour actually in force on the line.
struct Primitives : ::testing::TestWithParam<bool> {
    GameTable table{GetParam()};
    const DecodedScreen& screen() { return table.screen(); }
};

std::string repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

TEST_P(Primitives, CenteredTextStartsWhereTheFieldLeavesRoom) {
    struct Case {
        std::string text;
        int width;
        int first_column; // where the text begins, the field starting at column 1
        std::string shown;
    };
    // Half the spare width, rounded down, goes before the text: 13 characters in 80 leave 67, so
    // 33 blanks and a start at column 34. The empty text still writes its 40 blanks.
    const Case cases[] = {
        {"Last Month's Winners", 80, 31, "Last Month's Winners"},
        {"Top 10 Scores", 80, 34, "Top 10 Scores"},
        {"Your Stats", 25, 8, "Your Stats"},
        {repeat('e', 25), 25, 1, repeat('e', 25)},  // exactly as wide: no blanks
        {repeat('w', 30), 25, 1, repeat('w', 30)},  // wider than its field: no blanks
        {repeat('L', 120), 80, 1, repeat('L', 79)}, // cut to the 79 of its line
        {"", 80, 41, ""},
    };
    int line = 1;
    for (const Case& c : cases) {
        // Fill the line first: what print_centered does not write stays.
        xy(1, static_cast<int16_t>(line));
        od_printf("%s", repeat('#', 79).c_str());
        xy(1, static_cast<int16_t>(line));
        print_centered(c.text.c_str(), static_cast<int16_t>(c.width));
        std::string expected = repeat(' ', c.first_column - 1) + c.shown;
        // The rest must still be the filler. The count must not go negative, as repeat would turn
        // it into a huge size; the longest case reaches exactly 79.
        expected += repeat('#', 79 - static_cast<int>(expected.size()));
        EXPECT_EQ(screen().text(line, 1, 79), expected) << c.text << " in " << c.width;
        ++line;
    }
}

TEST_P(Primitives, CenteredTextNeverWritesPastItsLine) {
    // However long the text, at most 79 characters go out: column 80 and the next line
    // stay as they were.
    xy(1, 6);
    od_printf("%s", repeat('#', 79).c_str());
    xy(1, 5);
    print_centered(repeat('x', 200).c_str(), 80);
    EXPECT_EQ(screen().text(5, 1, 80), repeat('x', 79) + " ");
    EXPECT_EQ(screen().text(6, 1, 79), repeat('#', 79));
    EXPECT_EQ(screen().cursor_line(), 5);
}

TEST_P(Primitives, SetForegroundKeepsTheRememberedBackground) {
    set_both(1, 0);
    od_printf("`bright white`A");
    set_f(4);
    od_printf("B");
    set_both(0, 7);
    // The colour code inside the text puts C on black, but the remembered background stays 7. The
    // next set_f picks that up, so D shows 4 + 16 * 7 = 116.
    od_printf("`bright white`C");
    set_f(4);
    od_printf("D");
    EXPECT_EQ(screen().cell(1, 1), (ScreenCell{'A', 15}));
    EXPECT_EQ(screen().cell(1, 2), (ScreenCell{'B', 4})); // red on black
    EXPECT_EQ(screen().cell(1, 3), (ScreenCell{'C', 15}));
    EXPECT_EQ(screen().cell(1, 4), (ScreenCell{'D', 4 + 16 * 7}));
    EXPECT_EQ(Current_foreground, 4);
    EXPECT_EQ(Current_background, 7);
}

TEST_P(Primitives, ButtonColoursAndTheCaptionAfterIt) {
    set_both(7, 0);
    xy(3, 4);
    // Puts a colour in force that differs from the remembered 7, so the x after the button shows
    // which of the two is used.
    od_printf("`bright white`");
    print_button("Enter");
    od_printf("x");
    const DecodedScreen& s = screen();
    EXPECT_EQ(s.cell(4, 3), (ScreenCell{222, 8}));
    EXPECT_EQ(s.text(4, 4, 10), " Enter ");
    for (int column = 4; column <= 10; ++column)
        EXPECT_EQ(s.cell(4, column).colour, 0x70) << column;
    EXPECT_EQ(s.cell(4, 11), (ScreenCell{221, 15}));
    // The caption takes the remembered colours, light grey on black here.
    EXPECT_EQ(s.cell(4, 12), (ScreenCell{'x', 7}));
    EXPECT_EQ(Current_foreground, 7);
    EXPECT_EQ(Current_background, 0);
}

TEST_P(Primitives, PromptLineLayoutAndColours) {
    od_control.user_timelimit = 42;
    Current_score = 1234;
    xy(1, 22);
    od_printf("%s", repeat('#', 79).c_str());
    display_prompt_at("Enter Bet", 2, 22);
    const DecodedScreen& s = screen();
    // Column 1 is not the prompt's: it keeps what was there.
    EXPECT_EQ(s.trimmed(22), "#Time 42 : Score 1234 : Enter Bet >");
    // The prompt is 35 characters long with its last blank, so from column 2 it ends at 36 and
    // leaves 44 columns to clear.
    const std::string text = s.text(22, 2, 36);
    ASSERT_EQ(text, "Time 42 : Score 1234 : Enter Bet > ");
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
        // "Time " and "Score " with their blank, as the format colours them.
        bool word = (i < 5) || (i >= 10 && i < 16);
        EXPECT_TRUE(shows_colour(s.cell(22, 2 + i), word ? 9 : 15)) << "column " << 2 + i;
    }
    // The rest of the line is cleared and the cursor waits after "> ".
    EXPECT_EQ(s.text(22, 37, 80), repeat(' ', 44));
    EXPECT_EQ(s.cursor_line(), 22);
    EXPECT_EQ(s.cursor_column(), 37);
    EXPECT_STREQ(Current_prompt, "Enter Bet");
}

TEST_P(Primitives, PromptIsCutTo80Characters) {
    std::string long_prompt = repeat('p', 200);
    display_prompt_at(long_prompt.c_str(), 2, 22);
    // The count leaves out the terminating null, so the buffer needs room for 81 bytes.
    EXPECT_EQ(std::strlen(Current_prompt), 80u);
}

TEST_P(Primitives, LogoCells) {
    draw_logo_at(46, 9);
    od_printf("z");
    const DecodedScreen& s = screen();
    struct Span {
        int line, column;
        std::string text;
        uint8_t colour;
    };
    const Span spans[] = {
        {9, 46, "\xDA\xC4\xC4\xC4\xBF", 8},
        {10, 46, "\xB3 ", 8},
        {10, 48, "T ", 4},
        {10, 50, "\xC3\xC4\xC4\xBF", 8},
        {11, 46, "\xC0\xC4\xC4\xC2\xD9", 8},
        {11, 51, "W ", 15},
        {11, 53, "\xB3 ", 8},
        {11, 55, "Software", 9},
        {12, 46, "   ", 9},
        {12, 49, "\xC0\xC4\xC4\xC4\xD9", 8},
        {12, 54, "z", 8}, // the colour is left at dark grey
    };
    for (const Span& span : spans) {
        // The last column is inclusive: "Software" starts at 55 and ends at 62.
        int last = span.column + static_cast<int>(span.text.size()) - 1;
        EXPECT_EQ(s.text(span.line, span.column, last), span.text) << span.line;
        for (int column = span.column; column <= last; ++column)
            EXPECT_TRUE(shows_colour(s.cell(span.line, column), span.colour))
                << span.line << "," << column;
    }
    EXPECT_EQ(s.cell(9, 45).ch, ' ');
    // The remembered foreground is 15 although z came out in 8, so text printed next does not
    // necessarily show the remembered colour.
    EXPECT_EQ(Current_foreground, 15);
}

TEST_P(Primitives, ClearScreenLeavesLightGreyOnBlack) {
    set_both(2, 3);
    od_printf("junk");
    cls();
    od_printf("a");
    const DecodedScreen& s = screen();
    // Text printed straight after the clear shows in 7, while the remembered foreground checked
    // below is 15.
    EXPECT_EQ(s.cell(1, 1), (ScreenCell{'a', 7}));
    EXPECT_EQ(s.text(1, 2, 80), repeat(' ', 79));
    EXPECT_EQ(Current_foreground, 15);
    EXPECT_EQ(Current_background, 0);
}

TEST_P(Primitives, RedrawPutsBackCellsCursorAndTheSnapshotsColour) {
    set_both(14, 1);
    xy(10, 5);
    od_printf("yellow on blue");
    set_both(12, 0);
    xy(3, 20);
    od_printf("red");
    set_both(14, 1); // the colour the snapshot will hold
    // The cursor is parked away from both texts, so the Z printed after the redraw proves that
    // position and colour came back: 14 + 16 = 30 is yellow on blue.
    xy(30, 12);
    refresh_screen();
    od_printf("Z");
    const DecodedScreen& s = screen();
    EXPECT_EQ(s.text(5, 10, 23), "yellow on blue");
    EXPECT_EQ(s.cell(5, 10).colour, 14 + 16);
    EXPECT_EQ(s.cell(20, 3), (ScreenCell{'r', 12}));
    EXPECT_EQ(s.cell(12, 30), (ScreenCell{'Z', 14 + 16}));
    // The redraw leaves the remembered pair at 15 on 0, not at the snapshot's 14 on 1 that Z was
    // shown in.
    EXPECT_EQ(Current_foreground, 15);
    EXPECT_EQ(Current_background, 0);
}

TEST_P(Primitives, ChatHooksClearAndPutTheScreenBack) {
    set_both(10, 0);
    xy(5, 5);
    od_printf("before the chat");
    save_screen_function();
    // Checked between the two hooks, because once the screen is restored the clearing can no
    // longer be seen.
    EXPECT_EQ(screen().trimmed(5), "");
    od_printf("sysop: hello");
    restore_screen_function();
    const DecodedScreen& s = screen();
    EXPECT_EQ(s.trimmed(5), "    before the chat");
    EXPECT_EQ(s.trimmed(1), "");
    EXPECT_EQ(s.cell(5, 5).colour, 10);
}

TEST_P(Primitives, ArtLinesShowInThePcCharacterSet) {
    print_art("█▄▀▐▌┐┘└┌─│ A");
    // Each symbol, several bytes long in UTF-8, must take one cell: 11 symbols, a blank and A make
    // 13 columns. The blank also ends the \xB3 escape, which would otherwise take the A as a hex
    // digit.
    EXPECT_EQ(screen().text(1, 1, 13), "\xDB\xDC\xDF\xDE\xDD\xBF\xD9\xC0\xDA\xC4\xB3 A");
}

// Without this the TEST_P bodies would not run; with it each runs twice, and the lambda puts the
// terminal's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Terminals, Primitives, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avatar" : "Ansi"; });

} // namespace
