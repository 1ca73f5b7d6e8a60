// Line input: echo, Backspace, the character range, the length, and how the line ends,
// with the keys a scripted caller types and the echo as the caller's terminal shows it.
#include "test_line.h"
#include "vterm_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct InputCase {
    const char* name;
    // A std::string rather than a C string, because one case has a NUL among its keys.
    std::string keys;
    int max_length;
    // Both ends belong to the range: '0' to '9' lets through all ten digits.
    unsigned char min_char, max_char;
    std::string expected;
};

class InputStr : public ::testing::TestWithParam<std::tuple<InputCase, bool>> {};

TEST_P(InputStr, TakesTheRightCharacters) {
    const auto& [c, avatar] = GetParam();
    TestSession session(avatar);
    DecodedScreen screen(avatar);
    od_emulate('\f');
    od_set_cursor(10, 5);
    // The keys are queued before the call, since od_input_str returns only once it has read the
    // Enter that ends them.
    session.line.type(c.keys);
    char buffer[64];
    // With no zero byte in the buffer beforehand, the comparison can succeed only if od_input_str
    // writes the terminator itself, for an empty result too.
    std::memset(buffer, 'Q', sizeof buffer);
    od_input_str(buffer, c.max_length, c.min_char, c.max_char);
    EXPECT_EQ(std::string(buffer), c.expected);
    kit_flush();
    screen.feed(session.line.take());
    // The echo shows what was taken, and nothing of what was refused or erased.
    std::string shown = screen.text(10, 5, 4 + static_cast<int>(c.expected.size()));
    std::string echoed = c.expected;
    for (char& ch : echoed)
        if (ch == '\xff')
            ch = ' '; // 0xFF is shown as the blank it is, never sent
    EXPECT_EQ(shown, echoed);
    // The rest of the line up to column 40 must be blank. For "abc" that is columns 8 to 40, which
    // is 36 - 3 = 33 blanks.
    EXPECT_EQ(screen.text(10, 5 + static_cast<int>(c.expected.size()), 40),
              std::string(36 - c.expected.size(), ' '));
    // Then a new line.
    EXPECT_EQ(screen.cursor_line(), 11);
    EXPECT_EQ(screen.cursor_column(), 1);
}

// The length limit refuses characters but does not end the input. In LengthThenBackspace abc fills
// the three places, d is refused, Backspace removes c, x takes its place and y is refused, giving
// "abx". The string with a NUL is built with an explicit length, because otherwise it would end at
// that NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, InputStr,
    ::testing::Combine(
        ::testing::Values(InputCase{"Plain", "abc\r", 10, 32, 127, "abc"},
                          InputCase{"LineFeedEnds", "abc\n", 10, 32, 127, "abc"},
                          InputCase{"Backspace", "ab\bc\r", 10, 32, 127, "ac"},
                          InputCase{"Delete",
                                    "ab\x7f\x7f"
                                    "cd\r",
                                    10, 32, 127, "cd"},
                          InputCase{"BackspaceOnEmpty", "\b\b\x7fz\r", 10, 32, 127, "z"},
                          InputCase{"Range", "1a2b3\r", 10, '0', '9', "123"},
                          InputCase{"Length", "abcdefgh\r", 3, 32, 127, "abc"},
                          InputCase{"LengthThenBackspace", "abcd\bxy\r", 3, 32, 127, "abx"},
                          InputCase{"ZeroLength", "abc\r", 0, 32, 127, ""},
                          InputCase{"ErasersNeverInputEvenInRange", "a\b\x7f\r", 10, 1, 255, ""},
                          InputCase{"ControlsRefusedEvenInRange",
                                    std::string("a\x00\x1b\x07\x16\x19\x0c"
                                                "b\r",
                                                10),
                                    10, 0, 255, "ab"},
                          InputCase{"HighBytes", "\xff\xff\xff\xc4\r", 10, 32, 255,
                                    "\xff\xff\xff\xc4"}),
        ::testing::Bool()),
    [](const auto& info) {
        // The suffix keeps the two runs of a case apart: googletest wants unique names made of
        // letters, digits and underscores.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Avatar" : "Ansi");
    });

TEST(InputStrLines, LineFeedRightAfterCarriageReturnIsTheSameEnter) {
    TestSession session;
    // The first call ends at the CR. The second skips the LF that belongs to it, reads cd and ends
    // at the next LF, so the kit has to remember between calls that the last Enter was a CR.
    session.line.type("ab\r\ncd\n\nef\r");
    char first[16], second[16], third[16], fourth[16];
    od_input_str(first, 10, 32, 127);
    od_input_str(second, 10, 32, 127);
    od_input_str(third, 10, 32, 127); // a LF after a LF is an empty line
    od_input_str(fourth, 10, 32, 127);
    EXPECT_STREQ(first, "ab");
    EXPECT_STREQ(second, "cd");
    EXPECT_STREQ(third, "");
    EXPECT_STREQ(fourth, "ef");
}

TEST(InputStrLines, VeryLongInputStopsAtTheLength) {
    for (bool avatar : {false, true}) {
        TestSession session(avatar);
        DecodedScreen screen(avatar);
        od_emulate('\f');
        session.line.type(std::string(5000, 'x') + "\r");
        // The length does not count the terminator, so 20 characters need 21 bytes.
        char buffer[21];
        od_input_str(buffer, 20, 32, 127);
        EXPECT_EQ(std::string(buffer), std::string(20, 'x'));
        kit_flush();
        screen.feed(session.line.take());
        EXPECT_EQ(screen.trimmed(1), std::string(20, 'x'));
        EXPECT_EQ(screen.trimmed(2), "");
    }
}

TEST(InputStrLines, BackspaceErasesAcrossTheRightEdge) {
    for (bool avatar : {false, true}) {
        TestSession session(avatar);
        DecodedScreen screen(avatar);
        od_emulate('\f');
        od_set_cursor(5, 77);
        session.line.type("abcdef\b\b\b\bZ\r");
        char buffer[16];
        od_input_str(buffer, 10, 32, 127);
        EXPECT_STREQ(buffer, "abZ");
        kit_flush();
        screen.feed(session.line.take());
        EXPECT_EQ(screen.text(5, 77, 80), "abZ ");
        EXPECT_EQ(screen.trimmed(6), "");
        EXPECT_EQ(screen.cursor_line(), 6);
        EXPECT_EQ(screen.cursor_column(), 1);
    }
}

TEST(InputStrLines, EchoUsesTheCurrentColour) {
    TestSession session;
    DecodedScreen screen(false);
    od_emulate('\f');
    // The colour is set before the input starts, and the echo must take it over instead of falling
    // back to 7.
    od_set_attrib(0x1E);
    session.line.type("hi\r");
    char buffer[8];
    od_input_str(buffer, 7, 32, 127);
    kit_flush();
    screen.feed(session.line.take());
    EXPECT_EQ(screen.cell(1, 1), (ScreenCell{'h', 0x1E}));
}

TEST(InputStrLines, NullBufferIsIgnored) {
    TestSession session;
    session.line.type("abc\r");
    od_input_str(nullptr, 10, 32, 127);
    // The script still holds three letters and the CR, so the null check comes before any reading
    // and the keys are left for the next call.
    EXPECT_EQ(session.line.script.size(), 4u); // nothing was read
}

} // namespace
