// The kit's picture of the caller's screen: 80 by 25 cells of a code page 437 byte and an
// IBM colour byte, the cursor and the current colour. Every output operation changes it
// exactly as the caller's terminal changes, so that snapshots, windows and the local
// console can be served from it and the encoders can tell what the terminal already shows.
//
// The right edge follows VT terminals: a character written in column 80 leaves the cursor
// there with a wrap pending, and the next printable character wraps (scrolling at line 25)
// before it is written; CR, LF, backspace and cursor moves cancel the pending wrap. The
// encoders never let the caller's terminal see a case where ANSI.SYS-style terminals
// (which wrap at once) would end up differently.
#pragma once

#include <cstdint>
#include <string>

struct ScreenModelCell {
    uint8_t ch;     // code page 437 byte
    uint8_t colour; // IBM colour byte
};

class ScreenModel {
  public:
    static constexpr int LINES = 25;
    static constexpr int COLUMNS = 80;

    ScreenModel() { clear(7); }

    // Blanks everywhere in this colour, the cursor at 1,1, the colour set to it.
    void clear(uint8_t colour);

    // Where the next printable character lands, and whether the screen scrolls first.
    struct Target {
        int line;
        int column;
        bool scrolls;
    };
    Target next_target() const;

    // One printable byte in the current colour.
    void put(uint8_t ch);
    void carriage_return();
    void line_feed(); // scrolls at line 25
    void backspace(); // stops at column 1
    void form_feed(); // the screen cleared to colour 7, cursor 1,1, colour 7
    // Blanks from the cursor to the end of its line in the current colour; cursor stays.
    void clear_to_end_of_line();
    // Cursor to line, column (clamped to the screen); cancels a pending wrap.
    void move_to(int line, int column);
    void set_colour(uint8_t colour) {
        colour_ = colour;
        ++version_;
    }
    void set_cell(int line, int column, ScreenModelCell cell) {
        cells_[line - 1][column - 1] = cell;
        ++version_;
    }
    // Puts back a cursor saved with pending_wrap().
    void restore_cursor(int line, int column, bool pending_wrap);

    // Terminal text as the kit sends it: printable bytes, CR, LF, BS and FF; NUL, BEL,
    // ESC, 0x16 and 0x19 are dropped. For tests that hold the model against a terminal.
    void feed_text(const std::string& bytes);

    ScreenModelCell cell(int line, int column) const { return cells_[line - 1][column - 1]; }
    // All cells, line by line from line 1.
    const ScreenModelCell* cells() const { return &cells_[0][0]; }
    int cursor_line() const { return line_; }
    int cursor_column() const { return column_; }
    bool pending_wrap() const { return pending_wrap_; }
    uint8_t colour() const { return colour_; }
    // Counts the changes: the same count means the same screen, cursor and colour.
    uint64_t version() const { return version_; }

  private:
    void scroll_up();

    ScreenModelCell cells_[LINES][COLUMNS];
    int line_ = 1;
    int column_ = 1;
    bool pending_wrap_ = false;
    uint8_t colour_ = 7;
    uint64_t version_ = 0;
};

// Bytes that never go out as text: the kit drops them from what it prints.
inline bool screen_byte_dropped(uint8_t ch) {
    return ch == 0 || ch == 7 || ch == 0x1B || ch == 0x16 || ch == 0x19;
}

// Bytes that act on the cursor or the screen rather than showing a glyph.
inline bool screen_byte_control(uint8_t ch) {
    return ch == '\r' || ch == '\n' || ch == '\b' || ch == '\f';
}
