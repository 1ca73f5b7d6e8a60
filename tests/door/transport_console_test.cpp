// The local console on a real pseudo-terminal: raw mode and its restoration, the CP437
// glyphs as the terminal shows them (decoded by libvterm), escape sequences untouched,
// keys with the ESC timeout on the test clock, the status line below the screen.
#include "keys.h"
#include "line_fixture.h"
#include "test_line.h"
#include "transports.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <fcntl.h>
#include <memory>
#include <string>

namespace {

// Opens the console transport on the slave end of a pseudo-terminal, with the test playing the
// sysop's terminal at the master end: it types with pty.send() and reads with drain().
struct Console {
    explicit Console(int rows = 25, int columns = 80) : pty(rows, columns) {
        // Read before the transport opens, because opening switches the terminal to raw mode; the
        // tests compare against this copy after suspend() and restore().
        original = pty.settings();
        std::string error;
        line.reset(kit_open_console_fds(pty.slave, pty.slave, &error));
        EXPECT_NE(line, nullptr) << error;
        kit_set_clock(&clock);
    }
    ~Console() {
        // The transport goes first, while the terminal and the clock it uses still exist. The
        // kit's clock pointer is then cleared, since it would otherwise point at a destroyed
        // TestClock.
        line.reset();
        kit_set_clock(nullptr);
    }
    bool write(const std::string& bytes) {
        // The length is passed along, so a NUL in the text is written like any other byte.
        return line->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::vector<KitKey> keys() {
        std::vector<KitKey> got;
        // The result is not checked, because a lone ESC makes input arrive without a key being
        // ready yet.
        line->wait_input(1000);
        EXPECT_TRUE(line->read_keys(got));
        return got;
    }

    Pty pty;
    termios original{};
    TestClock clock;
    // Declared last, hence destroyed first: the transport never outlives the terminal it writes
    // to.
    std::unique_ptr<KitTransport> line;
};

// A terminal of the given size that is not the kit's, fed what the console wrote.
struct Terminal {
    explicit Terminal(int rows, int columns = 80) : vt(vterm_new(rows, columns)) {
        // The console writes UTF-8; without this the glyphs of several bytes would be decoded as
        // separate characters.
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Terminal() { vterm_free(vt); }
    void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
    char32_t at(int line, int column) {
        VTermScreenCell cell{};
        // Lines and columns count from 1 in the tests and from 0 in libvterm.
        vterm_screen_get_cell(screen, VTermPos{line - 1, column - 1}, &cell);
        // libvterm gives 0 for a cell nothing was written to. Turning it into a blank lets whole
        // rows be compared with text.
        return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    }
    std::u32string row(int line, int from, int to) {
        std::u32string out;
        for (int c = from; c <= to; ++c)
            out += at(line, c);
        return out;
    }
    VTermPos cursor() {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        return pos;
    }
    VTerm* vt;
    // Belongs to vt and goes with it, so the destructor frees only vt.
    VTermScreen* screen;
};

TEST(ConsoleTransport, RawWhileOpenAndTheTerminalBackAfter) {
    Console console;
    ASSERT_NE(console.line, nullptr);
    const termios raw = console.pty.settings();
    // No echo by the terminal, no waiting for a whole line, and no special editing characters:
    // each key reaches the door as it is typed.
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | IEXTEN));
    // Without ICRNL, Enter arrives as CR and not as LF; without IXON, Ctrl-S and Ctrl-Q are keys
    // instead of stopping the output.
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    // The flag belongs to the open file, not to the descriptor, so a shell that inherits the
    // terminal would get it too. That is why suspend() has to take it off again.
    EXPECT_TRUE(fcntl(console.pty.slave, F_GETFL) & O_NONBLOCK);

    console.line->suspend();
    EXPECT_TRUE(same_termios(console.pty.settings(), console.original));
    EXPECT_FALSE(fcntl(console.pty.slave, F_GETFL) & O_NONBLOCK) << "a shell needs blocking I/O";
    console.line->resume();
    EXPECT_FALSE(console.pty.settings().c_lflag & ECHO);
    // Drops what suspend() and resume() wrote, so the farewell below is the work of restore()
    // alone.
    discard(console.pty.master);

    console.line->restore();
    EXPECT_TRUE(same_termios(console.pty.settings(), console.original));
    EXPECT_FALSE(fcntl(console.pty.slave, F_GETFL) & O_NONBLOCK);
    const std::string farewell = drain(console.pty.master);
    EXPECT_NE(farewell.find("\x1b[0m"), std::string::npos) << "colours reset";
    EXPECT_NE(farewell.find("\x1b[?25h"), std::string::npos) << "cursor shown";
    EXPECT_NE(farewell.find("\x1b[25;1H\r\n"), std::string::npos) << "prompt below the screen";
    // The destructor still has to release the transport after this, so closing down twice must not
    // print or change anything more.
    console.line->restore();
    EXPECT_EQ(drain(console.pty.master), "") << "a second restore does nothing";
}

TEST(ConsoleTransport, CodePage437ShownAsUtf8AndSequencesUntouched) {
    // Tab and form feed are glyphs here, while CR, LF, Backspace and the bell keep their effect.
    // "\x1b" and "7" are separate literals because "\x1b7" would be read as a single hex escape.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"\x03\x04\x05\x06", "♥♦♣♠"},
        {"\xdb\xb0\xc4\xcd", "█░─═"},
        {"\x7f", "⌂"},
        {std::string("\x00\x09\x0c\x1a", 4), " ○♀→"},
        {"\x1b[1;31m\x03\x1b[0m", "\x1b[1;31m♥\x1b[0m"},
        {"\x1b[2J\x1b[12;40H", "\x1b[2J\x1b[12;40H"},
        {"A\r\n\bB\a", "A\r\n\bB\a"}, // controls stay controls
        {"\x1b"
         "7\x1b(B",
         "\x1b"
         "7\x1b(B"},
        {"\x1b\x03", "\x1b♥"}, // a byte that cannot be in a sequence is a glyph again
        {"\x1b[1;\xdb", "\x1b[1;█"},
    };
    for (const auto& c : cases) {
        // A fresh console for every case, so that a sequence left open by one cannot colour the
        // reading of the next.
        Console console;
        ASSERT_NE(console.line, nullptr);
        // What opening the console wrote is dropped, leaving only the translation of c.in to
        // compare.
        discard(console.pty.master);
        EXPECT_TRUE(console.write(c.in));
        EXPECT_EQ(drain(console.pty.master), c.out) << ::testing::PrintToString(c.in);
    }
}

TEST(ConsoleTransport, SequenceCutAcrossWritesStaysASequence) {
    Console console;
    ASSERT_NE(console.line, nullptr);
    discard(console.pty.master);
    EXPECT_TRUE(console.write("\x1b"));
    EXPECT_TRUE(console.write("[3"));
    // The m ends the sequence, so the 0x03 right behind it is a heart again. The translator has to
    // carry its place in the sequence from one write to the next.
    EXPECT_TRUE(console.write("1m\x03"));
    EXPECT_EQ(drain(console.pty.master), "\x1b[31m♥");
}

TEST(ConsoleTransport, TheTerminalShowsTheGlyphsInTheirCells) {
    Console console;
    ASSERT_NE(console.line, nullptr);
    discard(console.pty.master);
    Terminal terminal(25);
    console.write("\x1b[2J\x1b[3;10H\x03\x04\x05\x06\xdb\x7f\r\n\xc9\xcd\xbb");
    terminal.feed(drain(console.pty.master));
    EXPECT_EQ(terminal.row(3, 10, 15), U"♥♦♣♠█⌂");
    EXPECT_EQ(terminal.row(4, 1, 3), U"╔═╗");
}

TEST(ConsoleTransport, KeysDecodedAndLoneEscapeAfterItsTimeout) {
    Console console;
    ASSERT_NE(console.line, nullptr);
    // Four keys in one go: ESC [ A is the up arrow, then a plain q, ESC O P is F1, and ESC
    // followed by x is Alt-x.
    console.pty.send("\x1b[Aq\x1bOP\x1bx");
    std::vector<KitKey> keys = console.keys();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].extended, KIT_KEY_UP);
    EXPECT_TRUE(keys[0].local);
    EXPECT_EQ(keys[1].ch, 'q');
    EXPECT_EQ(keys[2].extended, KIT_KEY_F1);
    EXPECT_EQ(keys[3].extended, KIT_KEY_ALT + 'x');

    console.pty.send("\x1b");
    EXPECT_TRUE(console.keys().empty()) << "held back: a sequence may follow";
    // The test clock jumps over the timeout, so the test need not sleep.
    console.clock.advance(KIT_ESC_TIMEOUT_MS);
    // No new byte arrives, yet the wait must report input, or a caller would sleep on while the
    // ESC is ready to be read.
    EXPECT_TRUE(console.line->wait_input(1000)) << "the timeout is over: no need to wait";
    keys.clear();
    EXPECT_TRUE(console.line->read_keys(keys));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].ch, 0x1B);
    EXPECT_EQ(keys[0].extended, KIT_KEY_NONE);
}

TEST(ConsoleTransport, StatusLineOnlyBelowTheScreenAndCursorKept) {
    {
        // In a block of its own, so that this console is gone before the next one opens: its
        // destructor clears the kit's clock, which would take it away from a console already using
        // it.
        Console console(25);
        ASSERT_NE(console.line, nullptr);
        discard(console.pty.master);
        console.line->status_line("Sysop status");
        EXPECT_EQ(drain(console.pty.master), "") << "no room: lines 1 to 25 are the door's";
    }
    Console console(30);
    ASSERT_NE(console.line, nullptr);
    Terminal terminal(30);
    console.write("\x1b[2J\x1b[1;31m\x1b[10;20HAB");
    // The text is CP437 like the door's output, so 0x03 is shown as a heart. It is written between
    // B and C to prove that the cursor comes back.
    console.line->status_line("Name \x03 60 mins");
    console.write("C");
    terminal.feed(drain(console.pty.master));
    EXPECT_EQ(terminal.row(26, 1, 14), U"Name ♥ 60 mins");
    EXPECT_EQ(terminal.row(10, 20, 22), U"ABC") << "the caller's cursor is where it was";
    for (int line = 1; line <= 25; ++line) {
        if (line != 10) {
            EXPECT_EQ(terminal.row(line, 1, 80), std::u32string(80, U' ')) << "line " << line;
        }
    }
    // The screen scrolls within its 25 lines and leaves the status line alone.
    console.write("\x1b[25;1H\n\n");
    terminal.feed(drain(console.pty.master));
    EXPECT_EQ(terminal.row(26, 1, 4), U"Name");
    EXPECT_EQ(terminal.row(8, 20, 22), U"ABC");

    console.line->restore();
    const std::string farewell = drain(console.pty.master);
    terminal.feed(farewell);
    // Without this reset, whatever runs next in the terminal would go on scrolling within 25
    // lines.
    EXPECT_NE(farewell.find("\x1b[r"), std::string::npos) << "scroll region reset";
    EXPECT_EQ(terminal.cursor().row, 25) << "below the screen";
    EXPECT_EQ(terminal.row(26, 1, 4), U"    ") << "status line cleared";
}

TEST(ConsoleTransport, StatusLineSurvivesTheDoorClearingTheScreen) {
    Console console(30);
    ASSERT_NE(console.line, nullptr);
    Terminal terminal(30);
    console.line->status_line("Status");
    console.write("\x1b[5;5HX\x1b[2J");
    terminal.feed(drain(console.pty.master));
    EXPECT_EQ(terminal.row(26, 1, 6), U"Status");
    EXPECT_EQ(terminal.row(5, 5, 5), U" ");
    EXPECT_EQ(terminal.cursor().row, 4) << "cursor where the door left it";
    EXPECT_EQ(terminal.cursor().col, 5);

    // A new text while a sequence is cut between two writes waits for its end.
    console.write("\x1b[1;");
    // Drawn right away, its bytes would land in the middle of the door's half-sent sequence and
    // break both.
    console.line->status_line("Later");
    console.write("1HY");
    const std::string bytes = drain(console.pty.master);
    // rfind from position 0 tests the beginning: the two halves of the sequence must come out
    // joined, ahead of the new status text.
    EXPECT_EQ(bytes.rfind("\x1b[1;1H", 0), 0u) << ::testing::PrintToString(bytes);
    terminal.feed(bytes);
    // The blank after "Later" shows that the last letter of the longer "Status" was wiped.
    EXPECT_EQ(terminal.row(26, 1, 6), U"Later ");
    EXPECT_EQ(terminal.row(1, 1, 1), U"Y");
}

TEST(ConsoleTransport, ShellStartsBelowTheDoorsTextAndTheStatusLineComesBack) {
    Console console(30);
    ASSERT_NE(console.line, nullptr);
    Terminal terminal(30);
    console.line->status_line("Status");
    console.write("\x1b[2J\x1b[1;1HType EXIT to return to the door.\r\n");
    console.line->suspend();
    terminal.feed(drain(console.pty.master));
    EXPECT_EQ(terminal.cursor().row, 1) << "the shell's prompt goes under the door's text";
    EXPECT_EQ(terminal.cursor().col, 0);
    EXPECT_TRUE(console.pty.settings().c_lflag & ECHO);

    // The shell scrolls the whole terminal, status line and all.
    terminal.feed("\x1b[30;1H\n\n\n\n\n");
    // The shell's scrolling has carried the old status line away, so resume() must draw it again
    // as well as return to raw mode.
    console.line->resume();
    terminal.feed(drain(console.pty.master));
    EXPECT_EQ(terminal.row(26, 1, 6), U"Status");
    EXPECT_FALSE(console.pty.settings().c_lflag & ECHO);
}

TEST(ConsoleTransport, TextPastColumn80GoesOnInColumn1OfAWiderTerminal) {
    // The door's screen is the top-left 80x25 of the sysop's terminal: what the door
    // writes after column 80 belongs on the next line, as on an 80-column screen, and
    // scrolls only lines 1 to 25.
    for (int rows : {25, 30}) {
        Console console(rows, 100);
        ASSERT_NE(console.line, nullptr);
        Terminal terminal(rows, 100);
        console.line->status_line("Status");
        // In the first part the empty line number means 1. x and y go to columns 78 and 79, the
        // cursor steps back two, and XYZ fills 78 to 80, so W goes on at 2,1. ESC [8C moves from
        // 70 to 78, so uvw fills that line and x wraps. The bold code between ab and cd must not
        // lose the wrap that is due.
        console.write("\x1b[2J\x1b[H\x1b[;78Hxy\x1b[2DXYZW\x1b[3;70H\x1b[8Cuvwx"
                      "\x1b[5;79Hab\x1b[1mcd\x1b[0m\x1b[9;80HX\r\n");
        terminal.feed(drain(console.pty.master));
        EXPECT_EQ(terminal.row(1, 78, 82), U"XYZ  ") << rows << " rows";
        EXPECT_EQ(terminal.row(2, 1, 2), U"W ") << rows << " rows";
        EXPECT_EQ(terminal.row(3, 78, 82), U"uvw  ") << rows << " rows";
        EXPECT_EQ(terminal.row(4, 1, 2), U"x ") << rows << " rows";
        EXPECT_EQ(terminal.row(5, 79, 82), U"ab  ") << rows << " rows";
        EXPECT_EQ(terminal.row(6, 1, 3), U"cd ") << rows << " rows";
        EXPECT_EQ(terminal.row(9, 80, 81), U"X ") << rows << " rows";
        EXPECT_EQ(terminal.row(10, 1, 2), U"  ") << rows << " rows";
        EXPECT_EQ(terminal.cursor().row, 9) << rows << " rows";
        EXPECT_EQ(terminal.cursor().col, 0) << rows << " rows";

        console.write("\x1b[25;79HPQR");
        terminal.feed(drain(console.pty.master));
        EXPECT_EQ(terminal.row(24, 79, 82), U"PQ  ") << rows << " rows";
        EXPECT_EQ(terminal.row(25, 1, 2), U"R ") << rows << " rows";
        EXPECT_EQ(terminal.row(4, 79, 80), U"ab") << rows << " rows";
        if (rows > 25) {
            EXPECT_EQ(terminal.row(26, 1, 6), U"Status");
        }
    }
}

TEST(ConsoleTransport, ClosedTerminalIsCarrierLoss) {
    Console console;
    ASSERT_NE(console.line, nullptr);
    console.pty.close_master();
    // A hang-up has to end the wait like input does, or the door would sit out the full wait
    // before noticing that nobody is there.
    EXPECT_TRUE(console.line->wait_input(1000));
    std::vector<KitKey> keys;
    // A failed read means the line is gone; a read that merely finds no keys returns true, as with
    // the held-back ESC above.
    EXPECT_FALSE(console.line->read_keys(keys));
    EXPECT_FALSE(console.line->carrier());
    EXPECT_FALSE(console.write("x"));
}

TEST(ConsoleTransport, RefusesWhatIsNoTerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string error;
    // A pipe can be read and written but has no terminal settings to switch and restore, so
    // opening gives null and a reason in error. The descriptors remain the caller's, and the test
    // closes both.
    EXPECT_EQ(kit_open_console_fds(fds[0], fds[1], &error), nullptr);
    EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
