// What the caller sees: the bytes the door sent, decoded by a terminal that is not the
// kit's. ANSI goes through libvterm (a VT-style terminal that waits at the right edge
// until the next character), AVATAR through the tests' own AVATAR/0 decoder (which, like
// ANSI.SYS, wraps and scrolls as soon as column 80 is written). Between them both kinds of
// right edge are exercised, so output that only works on one kind shows up in tests.
//
//   DecodedScreen screen(session_is_avatar);
//   screen.feed(session.line.take());
//   EXPECT_EQ(screen.text(22, 2, 5), "Time");
//   EXPECT_EQ(screen.cell(22, 2).colour, 9);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A blank: 0x20, 0x00 or 0xFF, all an empty cell in code page 437.
inline bool screen_cell_blank(uint8_t ch) {
    return ch == 0x20 || ch == 0x00 || ch == 0xFF;
}

// One cell as the caller sees it.
struct ScreenCell {
    uint8_t ch;     // code page 437 byte; a blank (never written or erased) reads 0x20
    uint8_t colour; // IBM colour byte: foreground + 16 * background; bold shows as +8
    // Equal as the caller sees them: the same glyph in the same colour, or two blanks on
    // the same background (a blank's foreground cannot be seen).
    bool operator==(const ScreenCell& other) const {
        if (screen_cell_blank(ch) && screen_cell_blank(other.ch))
            return (colour >> 4) == (other.colour >> 4);
        return ch == other.ch && colour == other.colour;
    }
};

class AvatarDecoder;

class DecodedScreen {
  public:
    static constexpr int LINES = 25;
    static constexpr int COLUMNS = 80;

    enum class Terminal {
        LIBVTERM,      // ANSI through libvterm, fed through the tests' own code page 437 table
        LIBVTERM_UTF8, // ANSI through libvterm, the line carrying UTF-8 as it is
        AVATAR,        // the tests' AVATAR/0 decoder
        ANSI_SYS,      // ANSI through the tests' decoder, with ANSI.SYS's right edge
        ANSI_SYS_LF_NEW_LINE // the same, taking LF as a new line as some telnet clients do
    };
    // avatar=false: libvterm; avatar=true: the AVATAR/0 decoder.
    explicit DecodedScreen(bool avatar)
        : DecodedScreen(avatar ? Terminal::AVATAR : Terminal::LIBVTERM) {}
    explicit DecodedScreen(Terminal terminal);
    ~DecodedScreen();
    DecodedScreen(const DecodedScreen&) = delete;
    DecodedScreen& operator=(const DecodedScreen&) = delete;

    // Bytes as the door sent them, any amount at a time (a sequence may be split).
    void feed(const std::string& bytes);

    // Lines and columns count from 1. Outside the screen: a blank in colour 0.
    ScreenCell cell(int line, int column) const;
    // The code page 437 bytes of a span of one line (columns clamped to the screen).
    std::string text(int line, int from_col = 1, int to_col = COLUMNS) const;
    // The text with trailing blanks removed, handy for whole lines.
    std::string trimmed(int line) const;
    // Right after a character in column 80 the kinds disagree: libvterm keeps the cursor
    // in column 80 with the wrap pending, the tests' decoders are on the next line.
    int cursor_line() const;
    int cursor_column() const;
    // The whole screen, one line of text per screen line, for failure messages.
    std::string dump() const;

  private:
    struct Vterm;
    bool avatar_;
    std::unique_ptr<Vterm> vterm_;
    std::unique_ptr<AvatarDecoder> avatar_decoder_;
};
