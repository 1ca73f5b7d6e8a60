// What the encoders send, byte for byte where the byte count is the point: the fewest SGR
// parameters, the cheapest cursor move, absolute moves after column 80, ^Y runs, the
// attribute that AVATAR's ^L leaves behind, and blanks, which cost only their background.
#include "terminal.h"
#include "test_line.h"
#include "vterm_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

struct Line {
    explicit Line(bool avatar) : session(avatar) {
        od_control.od_full_colour = false;
        od_emulate('\f');
        take();
    }
    std::string take() {
        kit_flush();
        return session.line.take();
    }
    TestSession session;
};

struct SgrCase {
    uint8_t from;
    uint8_t to;
    const char* bytes; // what goes out before the 'x'
};

class AnsiAttributes : public ::testing::TestWithParam<SgrCase> {};

TEST_P(AnsiAttributes, SendTheFewestParameters) {
    const SgrCase& c = GetParam();
    Line line(false);
    od_set_attrib(c.from);
    od_printf("w");
    line.take();
    od_set_attrib(c.to);
    od_printf("x");
    EXPECT_EQ(line.take(), std::string(c.bytes) + "x");
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnsiAttributes,
    ::testing::Values(SgrCase{15, 14, "\x1b[33m"},     // only the foreground changes
                      SgrCase{15, 7, "\x1b[m"},        // bright off only by a reset
                      SgrCase{15, 4, "\x1b[0;31m"},    // reset, then the colour
                      SgrCase{15, 0x1F, "\x1b[44m"},   // only the background
                      SgrCase{7, 8, "\x1b[1;30m"},     // bright black
                      SgrCase{7, 112, "\x1b[30;47m"},  // black on light grey
                      SgrCase{0x1F, 0x0F, "\x1b[40m"}, // background back to black
                      SgrCase{0x4E, 0x07, "\x1b[m"},   // back to the default
                      SgrCase{0x4E, 0x06, "\x1b[0;33m"}, SgrCase{12, 12, ""}));

// What SGR parameters do to an IBM colour, read as ANSI.SYS reads them.
uint8_t apply_sgr(uint8_t colour, const std::vector<int>& parameters) {
    constexpr uint8_t ANSI_TO_IBM[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (parameters.empty())
        return 7;
    for (int p : parameters) {
        if (p == 0)
            colour = 7;
        else if (p == 1)
            colour |= 8;
        else if (p >= 30 && p <= 37)
            colour = static_cast<uint8_t>((colour & 0xF8) | ANSI_TO_IBM[p - 30]);
        else if (p >= 40 && p <= 47)
            colour = static_cast<uint8_t>((colour & 0x8F) | (ANSI_TO_IBM[p - 40] << 4));
    }
    return colour;
}

std::string sgr_bytes(const std::vector<int>& parameters) {
    std::string out = "\x1b[";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i != 0)
            out += ';';
        out += std::to_string(parameters[i]);
    }
    return out + "m";
}

// The length of the shortest SGR of the subset (reset, bold, one foreground, one
// background) that takes the terminal from one colour to each other, found by trying
// them all.
std::array<std::size_t, 128> shortest_sgrs(uint8_t from) {
    std::array<std::size_t, 128> best;
    best.fill(std::string::npos);
    for (int reset = 0; reset < 2; ++reset)
        for (int bold = 0; bold < 2; ++bold)
            for (int fg = -1; fg < 8; ++fg)
                for (int bg = -1; bg < 8; ++bg) {
                    std::vector<int> p;
                    if (reset)
                        p.push_back(0);
                    if (bold)
                        p.push_back(1);
                    if (fg >= 0)
                        p.push_back(30 + fg);
                    if (bg >= 0)
                        p.push_back(40 + bg);
                    if (p == std::vector<int>{0})
                        continue; // ESC[m says the same
                    std::size_t& b = best[apply_sgr(from, p)];
                    b = std::min(b, sgr_bytes(p).size());
                }
    best[from] = 0;
    return best;
}

TEST(AnsiAttributes, EveryChangeIsRightAndAsShortAsAnySgrCanBe) {
    Line line(false);
    int turn = 0;
    for (int from = 0; from < 128; ++from) {
        const std::array<std::size_t, 128> shortest = shortest_sgrs(static_cast<uint8_t>(from));
        for (int to = 0; to < 128; ++to) {
            // Characters that differ from what the cells show, so that both go out.
            ++turn;
            od_set_cursor(1, 1);
            od_set_attrib(from);
            od_printf(turn % 2 ? "w" : "v");
            line.take();
            od_set_attrib(to);
            od_printf("x");
            od_printf("\b%c", turn % 2 ? 'y' : 'x');
            std::string bytes = line.take();
            ASSERT_FALSE(bytes.empty());
            ASSERT_EQ(bytes.back(), turn % 2 ? 'y' : 'x');
            bytes.pop_back();
            ASSERT_EQ(bytes.size(), shortest[to])
                << from << " to " << to << ": " << ::testing::PrintToString(bytes);
            if (bytes.empty())
                continue;
            // Read back as the terminal reads it.
            ASSERT_EQ(bytes.substr(0, 2), "\x1b[");
            std::vector<int> parameters;
            std::string field;
            const std::string listed = bytes.substr(2, bytes.size() - 3);
            for (char c : listed.empty() ? std::string() : listed + ";") {
                if (c == ';') {
                    parameters.push_back(std::stoi(field));
                    field.clear();
                } else {
                    field += c;
                }
            }
            ASSERT_EQ(apply_sgr(static_cast<uint8_t>(from), parameters), to)
                << from << " to " << to << ": " << ::testing::PrintToString(bytes);
        }
    }
}

TEST(AnsiAttributes, FullColourSendsEvenAnUnchangedColourBeforeTheNextCharacter) {
    Line line(false);
    od_set_attrib(12);
    od_printf("w");
    line.take();
    od_control.od_full_colour = true;
    od_set_attrib(12);
    EXPECT_EQ(line.take(), ""); // nothing until something is written
    od_printf("v");
    EXPECT_EQ(line.take(), "\x1b[0;1;31mv");
    od_set_attrib(14);
    od_printf("u");
    EXPECT_EQ(line.take(), "\x1b[33mu");
    // Over a cell that already shows the same, nothing goes out at all.
    od_set_attrib(14);
    od_printf("\bu");
    EXPECT_EQ(line.take(), "");
    od_control.od_full_colour = false;
    od_set_attrib(14);
    od_printf("t");
    EXPECT_EQ(line.take(), "t");
}

struct MoveCase {
    const char* name;
    int line, column;   // where the cursor goes after "abcdef" was written at 5,10
    const char* ansi;   // the move ANSI sends
    const char* avatar; // and AVATAR
};

class CheapestMove : public ::testing::TestWithParam<std::tuple<MoveCase, bool>> {};

TEST_P(CheapestMove, IsChosen) {
    const auto& [c, avatar] = GetParam();
    Line line(avatar);
    od_set_cursor(5, 10);
    od_printf("abcdef"); // the cursor is at 5,16
    line.take();
    od_set_cursor(c.line, c.column);
    std::string bytes = line.take();
    EXPECT_EQ(bytes, avatar ? c.avatar : c.ansi);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheapestMove,
    ::testing::Combine(
        ::testing::Values(MoveCase{"Stay", 5, 16, "", ""}, MoveCase{"LineStart", 5, 1, "\r", "\r"},
                          MoveCase{"NextLineStart", 6, 1, "\r\n", "\r\n"},
                          MoveCase{"OneBack", 5, 15, "\b", "\b"},
                          MoveCase{"ThreeBack", 5, 13, "\b\b\b", "\b\b\b"},
                          MoveCase{"LineStartThenOverBlanks", 5, 3, "\r  ", "\r  "},
                          MoveCase{"BackOverText", 5, 12, "\b\b\b\b", "\x16\x08\x05\x0c"},
                          MoveCase{"Down", 7, 16, "\x1b[2B", "\x16\x08\x07\x10"},
                          MoveCase{"DownToLineStart", 7, 1, "\r\n\n", "\r\n\n"},
                          MoveCase{"NextLineNearStart", 6, 2, "\r\n ", "\r\n "},
                          MoveCase{"TwoLinesDownNearStart", 7, 3, "\r\n\n  ", "\x16\x08\x07\x03"},
                          MoveCase{"NextLineFurtherIn", 6, 10, "\r\n\x1b[9C", "\x16\x08\x06\x0a"},
                          MoveCase{"Up", 4, 16, "\x1b[A", "\x16\x03"},
                          MoveCase{"RightOverBlanks", 5, 18, "  ", "  "},
                          MoveCase{"FarRight", 5, 70, "\x1b[54C", "\x16\x08\x05\x46"},
                          MoveCase{"Home", 1, 1, "\x1b[H", "\x16\x08\x01\x01"},
                          MoveCase{"TopLine", 1, 70, "\x1b[;70H", "\x16\x08\x01\x46"},
                          MoveCase{"Far", 20, 40, "\x1b[20;40H", "\x16\x08\x14\x28"}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Avatar" : "Ansi");
    });

// The cheapest way from one place to another with the moves the encoders allow
// themselves, found by searching them all: CR; LF only in column 1 (a terminal that takes
// LF as a new line would lose the column elsewhere); BS; the relative moves; the absolute
// move; and reprinting a cell that the terminal shows in the attribute it has, except in
// column 80. Searches only below limit, which it returns when nothing there is cheaper.
std::size_t cheapest_by_search(const ScreenModel& model, uint8_t attribute, bool avatar,
                               int from_line, int from_column, int to_line, int to_column,
                               std::size_t limit) {
    auto digits = [](int n) { return static_cast<std::size_t>(std::to_string(n).size()); };
    auto absolute = [&](int l, int c) -> std::size_t {
        if (avatar)
            return 4;
        if (l == 1 && c == 1)
            return 3;
        if (c == 1)
            return 3 + digits(l);
        if (l == 1)
            return 4 + digits(c);
        return 4 + digits(l) + digits(c);
    };
    auto relative = [&](int n) -> std::size_t {
        return avatar ? 2 * static_cast<std::size_t>(n) : n == 1 ? 3 : 3 + digits(n);
    };
    std::vector<std::size_t> cost(25 * 80);
    auto at = [](int l, int c) { return (l - 1) * 80 + (c - 1); };
    for (int l = 1; l <= 25; ++l)
        for (int c = 1; c <= 80; ++c)
            cost[at(l, c)] = absolute(l, c);
    cost[at(from_line, from_column)] = 0;
    // Costs are small whole numbers: a queue of buckets, one per cost.
    std::vector<std::vector<int>> buckets(limit);
    for (int i = 0; i < 25 * 80; ++i)
        if (cost[i] < limit)
            buckets[cost[i]].push_back(i);
    std::vector<bool> done(25 * 80, false);
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        for (std::size_t j = 0; j < buckets[k].size(); ++j) {
            const int here = buckets[k][j];
            if (done[here] || cost[here] != k)
                continue;
            if (here == at(to_line, to_column))
                return k;
            done[here] = true;
            const int l = here / 80 + 1;
            const int c = here % 80 + 1;
            auto relax = [&](int nl, int nc, std::size_t step) {
                std::size_t& there = cost[at(nl, nc)];
                if (k + step < there && k + step < buckets.size()) {
                    there = k + step;
                    buckets[there].push_back(at(nl, nc));
                }
            };
            relax(l, 1, 1);
            if (c == 1 && l < 25)
                relax(l + 1, 1, 1);
            if (c > 1)
                relax(l, c - 1, 1);
            if (c < 80 && model.cell(l, c).colour == attribute)
                relax(l, c + 1, 1);
            // Longer relative moves never cost less: stop once they reach the limit.
            for (int n = 1; n < 80 && k + relative(n) < limit; ++n) {
                if (c + n <= 80)
                    relax(l, c + n, relative(n));
                if (c - n >= 1)
                    relax(l, c - n, relative(n));
            }
            for (int n = 1; n < 25 && k + relative(n) < limit; ++n) {
                if (l + n <= 25)
                    relax(l + n, c, relative(n));
                if (l - n >= 1)
                    relax(l - n, c, relative(n));
            }
        }
    }
    return limit;
}

TEST(CheapestMove, NoneOfTheAllowedMovesIsCheaper) {
    for (bool avatar : {false, true}) {
        Line line(avatar);
        DecodedScreen screen(avatar ? DecodedScreen::Terminal::AVATAR
                                    : DecodedScreen::Terminal::ANSI_SYS_LF_NEW_LINE);
        // Text in two colours, with stretches of blanks, so that reprinting is sometimes
        // possible and sometimes not.
        for (int l = 1; l <= 25; ++l) {
            od_set_cursor(l, 1 + (l * 7) % 30);
            od_set_attrib(l % 3 == 0 ? 0x1E : 7);
            od_printf("%.*s", 10 + (l * 13) % 40,
                      "Higher or lower, and the next card turns up. Bet!");
        }
        od_control.od_full_colour = true;
        screen.feed(line.take());
        std::mt19937 random(1995);
        for (int sample = 0; sample < 500; ++sample) {
            const int from_line = 1 + static_cast<int>(random() % 25);
            const int from_column = 1 + static_cast<int>(random() % 80);
            // Targets mostly near, where the choice of move matters most.
            const int to_line =
                random() % 3 ? std::clamp(from_line + static_cast<int>(random() % 5) - 2, 1, 25)
                             : 1 + static_cast<int>(random() % 25);
            const int to_column = random() % 4 ? 1 + static_cast<int>(random() % 80)
                                               : 1 + static_cast<int>(random() % 6);
            const uint8_t attribute = random() % 2 ? 0x1E : 7;
            od_set_cursor(from_line, from_column);
            od_set_attrib(attribute);
            screen.feed(line.take());
            od_set_cursor(to_line, to_column);
            const std::string move = line.take();
            screen.feed(move);
            ASSERT_EQ(screen.cursor_line(), to_line) << ::testing::PrintToString(move);
            ASSERT_EQ(screen.cursor_column(), to_column) << ::testing::PrintToString(move);
            const std::size_t cheapest =
                cheapest_by_search(kit_screen(), attribute, avatar, from_line, from_column, to_line,
                                   to_column, move.size());
            EXPECT_EQ(move.size(), cheapest)
                << (avatar ? "AVATAR " : "ANSI ") << from_line << "," << from_column << " to "
                << to_line << "," << to_column << " in " << int(attribute) << ": "
                << ::testing::PrintToString(move);
        }
    }
}

// After column 80 terminals disagree on where the cursor is, until text flows on: the
// next move is absolute, or text first.
TEST(RightEdge, AfterColumn80OnlyTextOrAnAbsoluteMoveFollows) {
    for (bool avatar : {false, true}) {
        Line line(avatar);
        od_set_cursor(5, 71);
        od_printf("0123456789"); // ends in column 80
        line.take();
        od_set_cursor(5, 1);
        EXPECT_EQ(line.take(), avatar ? "\x16\x08\x05\x01" : "\x1b[5H");
        od_set_cursor(6, 71);
        od_printf("0123456789");
        line.take();
        od_printf("\r\n"); // a blank flows on to line 7, and back
        EXPECT_EQ(line.take(), " \b");
        od_set_cursor(8, 80);
        od_printf("Z");
        line.take();
        od_printf("\n");
        EXPECT_EQ(line.take(), avatar ? "\x16\x08\x09\x50" : " \x1b[78C");
    }
}

TEST(LineEnd, OnTheLastLineScrollsWithOneCrLf) {
    for (bool avatar : {false, true}) {
        for (const char* end : {"\n\r", "\r\n"}) {
            Line line(avatar);
            od_set_cursor(25, 40);
            od_printf("ab");
            line.take();
            od_printf("%s", end);
            // The line that scrolls in is erased: terminals differ on its colour.
            EXPECT_EQ(line.take(), std::string("\r\n") + (avatar ? "\x16\x07" : "\x1b[K"))
                << avatar << ::testing::PrintToString(end);
            od_printf("c");
            kit_flush();
            EXPECT_EQ(kit_screen().cell(24, 40).ch, 'a');
            EXPECT_EQ(kit_screen().cell(25, 1).ch, 'c');
            EXPECT_EQ(line.take(), "c");
        }
    }
}

TEST(RightEdge, TextFlowsOnWithoutAMove) {
    Line line(false);
    od_set_cursor(5, 79);
    od_printf("abcd");
    EXPECT_EQ(line.take(), "\x1b[5;79Habcd");
}

TEST(RightEdge, LastCellIsWrittenOnlyOnceTheScreenHasScrolled) {
    const DecodedScreen::Terminal kinds[] = {DecodedScreen::Terminal::LIBVTERM,
                                             DecodedScreen::Terminal::ANSI_SYS,
                                             DecodedScreen::Terminal::AVATAR};
    for (DecodedScreen::Terminal kind : kinds) {
        const bool avatar = kind == DecodedScreen::Terminal::AVATAR;
        Line line(avatar);
        DecodedScreen screen(kind);
        od_set_cursor(25, 79);
        od_printf("ab");
        std::string first = line.take();
        EXPECT_EQ(first.find('b'), std::string::npos) << "column 80 of line 25 went out";
        screen.feed(first);
        EXPECT_EQ(screen.cell(25, 79).ch, 'a');
        od_printf("c"); // the screen scrolls: b is now in column 80 of line 24
        screen.feed(line.take());
        EXPECT_EQ(screen.text(24, 79, 80), "ab") << static_cast<int>(kind);
        EXPECT_EQ(screen.text(25, 1, 2), "c ") << static_cast<int>(kind);
    }
}

TEST(AvatarEncoder, RepeatGoesOutAsCtrlY) {
    Line line(true);
    od_set_cursor(3, 2);
    line.take();
    od_repeat(static_cast<char>(0xC4), 78);
    // The attribute first: ^L left the terminal at 3.
    EXPECT_EQ(line.take(), "\x16\x01\x07\x19\xC4\x4E");
    od_set_cursor(4, 1);
    line.take();
    od_repeat('-', 3); // shorter as it is
    EXPECT_EQ(line.take(), "---");
}

// A screen full enough that clearing it is cheaper than erasing line by line.
void fill_lines(int lines) {
    od_set_attrib(0x1E);
    for (int l = 1; l <= lines; ++l) {
        od_set_cursor(l, 1);
        od_printf("%s", std::string(79, 'x').c_str());
    }
}

TEST(AvatarEncoder, ClearLeavesAttributeThreeAndHomes) {
    Line line(true);
    fill_lines(10);
    line.take();
    od_emulate('\f');
    od_printf("y");
    // Light grey before the clear (so the blanks come out black on any terminal), the
    // explicit home, and light grey again for the text, since ^L left the attribute at 3.
    EXPECT_EQ(line.take(), std::string("\x16\x01\x07\x0c\x16\x08\x01\x01\x16\x01\x07y"));
}

TEST(AnsiEncoder, ClearIsFollowedByHome) {
    Line line(false);
    fill_lines(10);
    line.take();
    od_emulate('\f');
    EXPECT_EQ(line.take(), "\x1b[m\x1b[2J\x1b[H");
}

TEST(Cursor, OutOfRangeIsClamped) {
    for (bool avatar : {false, true}) {
        TestSession session(avatar);
        DecodedScreen screen(avatar);
        od_emulate('\f');
        od_set_cursor(99, -5);
        od_printf("a");
        od_set_cursor(0, 200);
        od_printf("b");
        kit_flush();
        screen.feed(session.line.take());
        EXPECT_EQ(screen.cell(25, 1).ch, 'a');
        EXPECT_EQ(screen.cell(1, 80).ch, 'b');
    }
}

TEST(NoGraphics, OnlyPlainTextGoesOut) {
    TestSession session(false);
    od_control.user_ansi = false;
    od_control.user_avatar = false;
    kit_terminal_start();
    od_emulate('\f');
    od_set_cursor(5, 5);
    od_set_attrib(12);
    od_clr_line();
    od_printf("`red`Hi\r\n");
    EXPECT_EQ(od_window_create(1, 1, 10, 10, nullptr, 1, 1, 1, 0), nullptr);
    kit_flush();
    EXPECT_EQ(session.line.take(), "Hi\r\n");
}

} // namespace

namespace {

TEST(RightEdge, HeldLastCellAppearsOnceTheScreenScrolls) {
    const DecodedScreen::Terminal kinds[] = {DecodedScreen::Terminal::LIBVTERM,
                                             DecodedScreen::Terminal::ANSI_SYS,
                                             DecodedScreen::Terminal::AVATAR};
    for (DecodedScreen::Terminal kind : kinds) {
        bool avatar = kind == DecodedScreen::Terminal::AVATAR;
        TestSession session(avatar);
        DecodedScreen screen(kind);
        od_emulate('\f');
        od_set_cursor(1, 1);
        od_printf("top");
        od_set_cursor(25, 80);
        od_printf("Q");       // held back: writing it could scroll
        od_set_cursor(25, 5); // and left alone
        od_printf("\n");      // now the screen scrolls anyway
        od_printf("after");
        kit_flush();
        screen.feed(session.line.take());
        EXPECT_EQ(screen.cell(24, 80).ch, 'Q') << static_cast<int>(kind);
        EXPECT_EQ(screen.trimmed(1), "") << static_cast<int>(kind); // "top" scrolled away
        EXPECT_EQ(screen.text(25, 5, 9), "after") << static_cast<int>(kind);
    }
}

} // namespace

// Blanks show only their background: what they cost, for both encoders. Each case writes
// `before` at 3,1 in colour `first`, then `after` at 3,1 in colour `second`, with the
// cursor back where the first write left it; the caller's screen must show the second.
struct BlankCase {
    const char* name;
    uint8_t first;
    std::string before;
    uint8_t second;
    std::string after;
    int most_bytes; // the second flush sends at most this many bytes
};

class Blanks : public ::testing::TestWithParam<std::tuple<BlankCase, bool>> {};

TEST_P(Blanks, CostOnlyWhatTheCallerSees) {
    const auto& [c, avatar] = GetParam();
    Line line(avatar);
    DecodedScreen screen(avatar);
    od_set_cursor(3, 1);
    od_set_attrib(c.first);
    od_disp_str(c.before.c_str());
    screen.feed(line.take());
    od_set_cursor(3, 1);
    od_set_attrib(c.second);
    od_disp_str(c.after.c_str());
    od_set_cursor(3, static_cast<int>(c.before.size()) + 1);
    od_set_attrib(c.first);
    const std::string bytes = line.take();
    screen.feed(bytes);
    EXPECT_LE(static_cast<int>(bytes.size()), c.most_bytes) << ::testing::PrintToString(bytes);
    for (std::size_t i = 0; i < c.after.size(); ++i)
        EXPECT_EQ(screen.cell(3, 1 + static_cast<int>(i)),
                  (ScreenCell{static_cast<uint8_t>(c.after[i]), c.second}))
            << "column " << i + 1 << " " << screen.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Blanks,
    ::testing::Combine(
        ::testing::Values(
            // The same background in another foreground: nothing to send.
            BlankCase{"OtherForeground", 0x1E, std::string(10, ' '), 0x1F, std::string(10, ' '), 0},
            // 0xFF is a blank too.
            BlankCase{"FFOverSpace", 0x07, std::string(6, ' '), 0x0C, std::string(6, '\xFF'), 0},
            // Text with blanks between: only the letters are written, in their colour
            // (one attribute, the letters and moves; not the six blanks again).
            BlankCase{"LettersBetweenBlanks", 0x17, "        ", 0x1F, "  a  b  ", 14},
            // A new background: written (or erased), but never more than cell by cell.
            BlankCase{"NewBackground", 0x07, std::string(8, ' '), 0x40, std::string(8, ' '), 20}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Avatar" : "Ansi");
    });

TEST(Blanks, ABlankAfterTextNeedsNoAttributeForItsForeground) {
    for (bool avatar : {false, true}) {
        Line line(avatar);
        DecodedScreen screen(avatar);
        od_set_cursor(5, 1);
        od_set_attrib(0x1E);
        od_printf("ab");
        od_set_attrib(0x1F);
        od_printf("   ");
        od_clr_line();
        const std::string bytes = line.take();
        screen.feed(bytes);
        // After the letters no attribute goes out: the blanks and the erase are on blue.
        const std::size_t b = bytes.find('b');
        ASSERT_NE(b, std::string::npos);
        const std::string rest = bytes.substr(b + 1);
        EXPECT_EQ(rest.find(avatar ? '\x01' : 'm'), std::string::npos)
            << (avatar ? "AVATAR " : "ANSI ") << ::testing::PrintToString(bytes);
        EXPECT_EQ(screen.cell(5, 2), (ScreenCell{'b', 0x1E}));
        for (int column = 3; column <= 80; ++column)
            EXPECT_EQ(screen.cell(5, column), (ScreenCell{' ', 0x1F})) << column;
    }
}

TEST(Blanks, AColourSetExplicitlyGoesOutBeforeTheBlankWrittenInIt) {
    for (bool avatar : {false, true}) {
        Line line(avatar);
        DecodedScreen screen(avatar);
        od_set_cursor(5, 3);
        od_set_attrib(0x07);
        od_printf("zzz");
        od_set_cursor(5, 1);
        od_set_attrib(0x1E);
        od_printf("a");
        screen.feed(line.take());
        od_control.od_full_colour = true;
        od_set_attrib(0x1E);
        od_printf(" ");
        const std::string bytes = line.take();
        od_control.od_full_colour = false;
        screen.feed(bytes);
        // The colour in full, though current, then the blank.
        EXPECT_EQ(bytes, avatar ? std::string("\x16\x01\x1e ") : std::string("\x1b[1;33;44m "))
            << ::testing::PrintToString(bytes);
        EXPECT_EQ(screen.cell(5, 2), (ScreenCell{' ', 0x1E}));
        EXPECT_EQ(screen.text(5, 3, 5), "zzz");
    }
}
