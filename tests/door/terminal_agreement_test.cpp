// The kit's screen model against independent terminals. First the model alone against
// libvterm on the same text bytes; then whole kit sessions of random operations, and the
// screens hardest to paint, whose output must leave libvterm (VT right edge), the tests'
// ANSI.SYS-style decoder (DOS right edge) and the AVATAR decoder showing exactly what the
// model holds.
#include "cp437_table.h"
#include "paint_cases.h"
#include "terminal.h"
#include "test_line.h"
#include "vterm_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// IBM colours keep blue in bit 0 and red in bit 2, while ANSI numbers them the other way round, so
// the table swaps those two bits: 1 becomes 4, 6 becomes 3, and 0, 2, 5 and 7 stay as they are.
constexpr uint8_t IBM_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The same colour for libvterm, spelled out in full by the test itself.
std::string test_sgr(uint8_t colour) {
    // The leading 0 resets all attributes, so a bold left by the previous colour cannot leak into
    // this one. Colour 0x1E gives bold, then 6 mapped to 3 and 1 mapped to 4: ESC[0;1;33;44m.
    std::string s = "\x1b[0";
    if (colour & 8)
        s += ";1";
    s += ";3" + std::to_string(IBM_TO_ANSI[colour & 7]);
    // The mask drops bit 7, so a colour of 128 or more would lose it without notice; the caller
    // draws its colours below 128.
    s += ";4" + std::to_string(IBM_TO_ANSI[(colour >> 4) & 7]) + "m";
    return s;
}

// Every difference between the model and a decoded screen, for a failure message.
std::string differences(const ScreenModel& model, const DecodedScreen& screen, bool skip_corner) {
    // An empty result means agreement, and the tests compare against "" so that a failure prints
    // the list itself. Lines and columns count from 1 on both sides.
    std::string out;
    int shown = 0;
    for (int l = 1; l <= 25; ++l)
        for (int c = 1; c <= 80; ++c) {
            // Filling the last cell scrolls a terminal that wraps as soon as column 80 is written,
            // so the comparisons of kit output leave this one cell out. The tests of the model
            // alone compare it too.
            if (skip_corner && l == 25 && c == 80)
                continue;
            ScreenModelCell m = model.cell(l, c);
            ScreenCell d = screen.cell(l, c);
            // A blank is compared by its background: its foreground cannot be seen.
            if (!(ScreenCell{m.ch, m.colour} == d)) {
                // The counter rises for every difference but only the first eight are spelled out,
                // which keeps the message short when a whole screen is off. With 11 differences
                // there are eight lines and "3 more".
                if (shown++ < 8) {
                    char line[96];
                    std::snprintf(line, sizeof line,
                                  "  %d,%d: model %02X/%02X, terminal %02X/%02X\n", l, c, m.ch,
                                  m.colour, d.ch, d.colour);
                    out += line;
                }
            }
        }
    if (shown > 8)
        out += "  ... " + std::to_string(shown - 8) + " more\n";
    return out;
}

// Bytes a caller's text may hold, weighted towards what stresses the edges.
uint8_t random_text_byte(std::mt19937& random) {
    // The bounds below are cumulative percentages: 55 letters, 7 spaces, 10 line controls, 8 low
    // bytes, 1 form feed, and the remaining 19 from 127 to 255. Zero never comes out, which
    // run_random_session relies on when it passes the text as a C string. Nor does a backtick, so
    // that function puts its own in.
    static const uint8_t controls[] = {'\r', '\n', '\b'};
    int kind = static_cast<int>(random() % 100);
    if (kind < 55)
        return static_cast<uint8_t>('a' + random() % 26);
    if (kind < 62)
        return ' ';
    if (kind < 72)
        return controls[random() % 3];
    if (kind < 80)
        return static_cast<uint8_t>(1 + random() % 31); // low glyphs (and some controls)
    if (kind < 81)
        return '\f';
    return static_cast<uint8_t>(127 + random() % 129);
}

// -------------------------------------------------------------- the model alone

struct ModelCase {
    // It becomes part of the test's name, so it must be unique in the list and hold only
    // characters that GoogleTest accepts there.
    const char* name;
    std::string bytes;
};

// A negative n would turn into a huge size in the cast.
std::string repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

class ModelAgainstLibvterm : public ::testing::TestWithParam<ModelCase> {};

// The same raw bytes go to both sides with no kit session between them, so a difference here lies
// in the model's own reading of text, not in how the kit paints. The cursor is checked as well
// because a wrong wrap or scroll may leave every cell equal.
TEST_P(ModelAgainstLibvterm, SameCellsAndCursor) {
    ScreenModel model;
    DecodedScreen screen(DecodedScreen::Terminal::LIBVTERM);
    model.feed_text(GetParam().bytes);
    screen.feed(GetParam().bytes);
    EXPECT_EQ(differences(model, screen, false), "") << screen.dump();
    EXPECT_EQ(model.cursor_line(), screen.cursor_line());
    EXPECT_EQ(model.cursor_column(), screen.cursor_column());
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ModelAgainstLibvterm,
    ::testing::Values(ModelCase{"PlainLine", "Hello\r\nWorld"},
                      ModelCase{"EightyThenCR", repeat('x', 80) + "\rA"},
                      ModelCase{"EightyThenLF", repeat('x', 80) + "\nA"},
                      ModelCase{"EightyThenBS", repeat('x', 80) + "\bA"},
                      ModelCase{"EightyThenText", repeat('x', 80) + "AB"},
                      ModelCase{"BackspaceAtColumnOne", "\b\bA"},
                      ModelCase{"FullScreen", repeat('y', 2000)},
                      ModelCase{"FullScreenAndOne", repeat('y', 2000) + "Z"},
                      ModelCase{"LineFeedsScroll", "top" + repeat('\n', 30) + "bottom"},
                      ModelCase{"FormFeedClears", "abc\fd"},
                      ModelCase{"EightyOnLastLineThenLF",
                                repeat('\n', 24) + repeat('q', 80) + "\nR"},
                      ModelCase{"CardSuitsAreGlyphs", "\x03\x04\x05\x06\x01\x7f\xff"}),
    [](const auto& info) { return std::string(info.param.name); });

// The seed is fixed, so a failing round number names the same input on every run. Cells and cursor
// are compared once a round, after all its pieces, so an error in an early piece shows only if
// later text has not covered it.
TEST(ModelAgainstLibvterm, RandomTextAndColours) {
    std::mt19937 random(437);
    for (int round = 0; round < 200; ++round) {
        ScreenModel model;
        DecodedScreen screen(DecodedScreen::Terminal::LIBVTERM);
        std::string fed;
        int pieces = 1 + static_cast<int>(random() % 20);
        for (int p = 0; p < pieces; ++p) {
            if (random() % 4 == 0) {
                // The model is given the colour directly and libvterm gets it as an escape
                // sequence. Staying below 128 keeps to what test_sgr can spell.
                uint8_t colour = static_cast<uint8_t>(random() % 128);
                model.set_colour(colour);
                screen.feed(test_sgr(colour));
            }
            std::string text;
            int length = static_cast<int>(random() % 300);
            for (int i = 0; i < length; ++i) {
                uint8_t b = random_text_byte(random);
                // The text reaches libvterm untouched, so the bytes this function picks out have
                // to be removed before either side is fed.
                if (!screen_byte_dropped(b))
                    text += static_cast<char>(b);
            }
            fed += text;
            model.feed_text(text);
            // A form feed resets the colour on both sides.
            screen.feed(text);
        }
        ASSERT_EQ(differences(model, screen, false), "") << "round " << round;
        ASSERT_EQ(model.cursor_line(), screen.cursor_line()) << "round " << round;
        ASSERT_EQ(model.cursor_column(), screen.cursor_column()) << "round " << round;
    }
}

TEST(ModelAgainstLibvterm, EveryGlyphReadsBackAsItsByte) {
    // Each byte the kit prints as a glyph, sent by the kit and read back from libvterm
    // through the tests' table: a wrong or missing table entry, or a byte the kit
    // mangles, shows up as a different byte.
    TestSession session(false);
    DecodedScreen screen(false);
    od_emulate('\f');
    // Forty glyphs to a line put at most 255 of them on seven lines, well away from the right edge
    // and the bottom, so neither wrapping nor scrolling can disturb the reading.
    int line = 1, column = 1;
    for (int b = 1; b < 256; ++b) {
        uint8_t ch = static_cast<uint8_t>(b);
        // A backtick opens a colour code in od_printf and would not arrive as a glyph.
        if (screen_byte_dropped(ch) || screen_byte_control(ch) || ch == '`')
            continue;
        od_set_cursor(line, column);
        od_printf("%c", static_cast<char>(ch));
        // The output has to be flushed before it is taken from the line, or the cell would be read
        // before its glyph arrived.
        kit_flush();
        screen.feed(session.line.take());
        // 0xFF, a blank in code page 437, goes out as the blank 0x20: never as 0xFF, which
        // a BBS's telnet layer could take for a command.
        ASSERT_EQ(screen.cell(line, column).ch, ch == 0xFF ? ' ' : ch) << "byte " << b;
        if (++column > 40) {
            column = 1;
            ++line;
        }
    }
    // Reading a glyph back is only conclusive if no two bytes share a character, so the table
    // itself is checked for duplicates, including the bytes skipped above.
    std::set<char32_t> seen;
    for (int b = 1; b < 256; ++b)
        EXPECT_TRUE(seen.insert(TEST_CP437_TO_UNICODE[b]).second) << "byte " << b;
}

// -------------------------------------------------------------- whole sessions

// Random kit operations in one session, checked after every one against the decoders.
void run_random_session(bool avatar, unsigned seed, int operations) {
    // The ASSERTs below leave only this function, not the test that called it, which is why the
    // callers wrap it in ASSERT_NO_FATAL_FAILURE. The terminals live as long as the session and
    // are fed only what each operation sent, so an error in one step stays visible in later ones
    // until it is painted over.
    TestSession session(avatar);
    std::mt19937 random(seed);
    std::vector<DecodedScreen*> terminals;
    DecodedScreen libvterm(DecodedScreen::Terminal::LIBVTERM);
    DecodedScreen dos(DecodedScreen::Terminal::ANSI_SYS);
    DecodedScreen dos_new_line(DecodedScreen::Terminal::ANSI_SYS_LF_NEW_LINE);
    DecodedScreen avt(DecodedScreen::Terminal::AVATAR);
    if (avatar) {
        terminals = {&avt};
    } else {
        terminals = {&libvterm, &dos, &dos_new_line};
    }
    // The names run parallel to the terminals list; an AVATAR session has one terminal and uses
    // only the first.
    const char* names[] = {avatar ? "avatar" : "libvterm", "ansi.sys", "ansi.sys, LF as new line"};
    static const uint8_t box[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
    std::memcpy(od_control.od_box_chars, box, 6);
    // Used as a stack: windows are removed newest first, the reverse of the order in which they
    // were opened over each other.
    std::vector<void*> windows;
    std::vector<uint8_t> snapshot(OD_SCREEN_BUFFER_SIZE);
    bool saved = false;
    std::string log;
    // Half the draws come from the short list, where 25 stands twice, so the last line turns up in
    // nearly one draw out of five instead of one in 25.
    auto edge_line = [&random] {
        static const int lines[] = {1, 2, 24, 25, 25, 13};
        return random() % 2 ? lines[random() % 6] : 1 + static_cast<int>(random() % 25);
    };
    auto edge_column = [&random] {
        static const int columns[] = {1, 2, 79, 80, 80, 40};
        return random() % 2 ? columns[random() % 6] : 1 + static_cast<int>(random() % 80);
    };
    od_emulate('\f');
    for (int op = 0; op < operations; ++op) {
        int kind = static_cast<int>(random() % 100);
        char step[80];
        if (kind < 30) {
            std::string text;
            int length = 1 + static_cast<int>(random() % 120);
            for (int i = 0; i < length; ++i) {
                uint8_t b = random_text_byte(random);
                if (b == 0x0C && random() % 2)
                    b = '`'; // now and then a colour code, closed or not
                text += static_cast<char>(b);
            }
            od_printf("%s", text.c_str());
            std::snprintf(step, sizeof step, "printf(%zu bytes)", text.size());
        } else if (kind < 50) {
            int line = edge_line();
            int column = edge_column();
            if (random() % 10 == 0)
                line += 30; // clamped
            od_set_cursor(line, column);
            std::snprintf(step, sizeof step, "set_cursor(%d,%d)", line, column);
        } else if (kind < 62) {
            int colour = static_cast<int>(random() % 256);
            od_control.od_full_colour = random() % 2;
            od_set_attrib(colour);
            std::snprintf(step, sizeof step, "set_attrib(%d)", colour);
        } else if (kind < 68) {
            od_clr_line();
            std::snprintf(step, sizeof step, "clr_line");
        } else if (kind < 76) {
            char ch = static_cast<char>(random() % 2 ? 0xC4 : random() % 256);
            uint8_t count = static_cast<uint8_t>(1 + random() % 255);
            od_repeat(ch, count);
            // The mask undoes sign extension: where char is signed, 0xC4 would otherwise be logged
            // as -60 and not 196.
            std::snprintf(step, sizeof step, "repeat(%d,%d)", ch & 0xFF, count);
        } else if (kind < 78) {
            od_emulate('\f');
            std::snprintf(step, sizeof step, "emulate(FF)");
        } else if (kind < 86) {
            // The sides are drawn independently, so left may lie beyond right or top below bottom.
            // A null result is therefore an expected outcome: it is logged as refused and never
            // reaches the stack, but the screen is still compared afterwards.
            int left = edge_column(), right = edge_column();
            int top = edge_line(), bottom = edge_line();
            void* w = od_window_create(left, top, right, bottom, nullptr, 0x1F, 0x1E, 0x17, 0);
            if (w != nullptr)
                windows.push_back(w);
            std::snprintf(step, sizeof step, "window(%d,%d,%d,%d)%s", left, top, right, bottom,
                          w ? "" : " refused");
        } else if (kind < 92) {
            // An operation that cannot run is skipped but still counts, so the op number in a
            // failure can be higher than the number of steps logged.
            if (windows.empty())
                continue;
            // The setting is drawn afresh before each removal and restore, since the terminals
            // must match the model whichever way it is set.
            od_control.od_full_put = random() % 2;
            bool removed = od_window_remove(windows.back());
            windows.pop_back();
            ASSERT_TRUE(removed);
            std::snprintf(step, sizeof step, "window_remove");
        } else if (kind < 96) {
            ASSERT_TRUE(od_save_screen(snapshot.data()));
            saved = true;
            std::snprintf(step, sizeof step, "save_screen");
        } else {
            if (!saved)
                continue;
            od_control.od_full_put = random() % 2;
            // The list of open windows is left alone, so a later removal may act on a screen that
            // a restore has since replaced.
            ASSERT_TRUE(od_restore_screen(snapshot.data()));
            std::snprintf(step, sizeof step, "restore_screen");
        }
        // Logged before the comparison, so the step that caused a failure is the last one in the
        // message.
        log += std::string(step) + "\n";
        kit_flush();
        // Taking the bytes empties the line, so they are taken once and the same copy is fed to
        // each terminal.
        std::string bytes = session.line.take();
        const ScreenModel& model = kit_screen();
        for (std::size_t t = 0; t < terminals.size(); ++t) {
            terminals[t]->feed(bytes);
            std::string diff = differences(model, *terminals[t], true);
            ASSERT_EQ(diff, "") << names[t] << " seed " << seed << " after op " << op << ":\n"
                                << log.substr(log.size() > 600 ? log.size() - 600 : 0);
            // With a wrap pending the terminals rightly disagree: a VT holds the cursor at column
            // 80 while a DOS screen has already moved on. The position is compared only when it
            // means the same to all of them.
            if (!model.pending_wrap()) {
                ASSERT_EQ(terminals[t]->cursor_line(), model.cursor_line())
                    << names[t] << " seed " << seed << " op " << op << "\n"
                    << log.substr(log.size() > 600 ? log.size() - 600 : 0);
                ASSERT_EQ(terminals[t]->cursor_column(), model.cursor_column())
                    << names[t] << " seed " << seed << " op " << op << "\n"
                    << log.substr(log.size() > 600 ? log.size() - 600 : 0);
            }
        }
    }
}

TEST(TerminalAgreement, RandomAnsiSessionsMatchBothKindsOfTerminal) {
    for (unsigned seed = 1; seed <= 40; ++seed)
        ASSERT_NO_FATAL_FAILURE(run_random_session(false, seed, 150));
}

TEST(TerminalAgreement, RandomAvatarSessionsMatchTheDecoder) {
    for (unsigned seed = 1; seed <= 40; ++seed)
        ASSERT_NO_FATAL_FAILURE(run_random_session(true, seed, 150));
}

// The hardest paints found (blanks in all 128 colours, windows over busy screens, Redraw of
// them, one cell on every line, random screens), after every flush.
TEST(TerminalAgreement, HardestPaintsShowTheModel) {
    for (bool avatar : {false, true}) {
        for (const paint_cases::Case& pc : paint_cases::cases()) {
            TestSession session(avatar);
            DecodedScreen libvterm(DecodedScreen::Terminal::LIBVTERM);
            DecodedScreen dos(DecodedScreen::Terminal::ANSI_SYS);
            DecodedScreen avt(DecodedScreen::Terminal::AVATAR);
            std::vector<DecodedScreen*> terminals =
                avatar ? std::vector<DecodedScreen*>{&avt}
                       : std::vector<DecodedScreen*>{&libvterm, &dos};
            // Setup and changes draw from one generator, seeded anew for each case, so a case does
            // not depend on those that ran before it.
            std::mt19937 random(1987);
            pc.setup(random);
            // Round 0 checks the setup alone and each later round one change, so a case with 3
            // changes is compared four times, with change numbers 0, 1 and 2.
            for (int i = 0; i <= pc.changes; ++i) {
                if (i > 0)
                    pc.change(random, i - 1);
                kit_flush();
                const std::string bytes = session.line.take();
                EXPECT_EQ(bytes.find('\xFF'), std::string::npos) << pc.name;
                for (DecodedScreen* terminal : terminals) {
                    terminal->feed(bytes);
                    ASSERT_EQ(differences(kit_screen(), *terminal, true), "")
                        << (avatar ? "AVATAR " : "ANSI ") << pc.name << ", change " << i;
                }
            }
        }
    }
}

} // namespace
