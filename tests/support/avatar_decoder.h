// The tests' own AVATAR/0 terminal, 80 by 25: ^L (clear, attribute 3, home), ^Y c n
// (repeat), ^V^A a (attribute), ^V^B (blink on), ^V^C/^V^D/^V^E/^V^F (cursor up, down,
// left, right by one), ^V^G (clear to end of line), ^V^H l c (position), and CR, LF, BS.
// Every other byte is a code page 437 glyph, NUL and BEL excepted (ignored).
//
// With ansi set it also reads the ANSI.SYS subset: ESC[l;cH and f, ESC[nA/B/C/D,
// ESC[2J (which, as on ANSI.SYS, also homes the cursor), ESC[K and ESC[...m (0, 1, 5,
// 30-37, 40-47), so that ANSI output can be checked against a DOS-style terminal too.
//
// The right edge behaves as on ANSI.SYS and most DOS AVATAR drivers: writing column 80
// moves the cursor to column 1 of the next line at once, scrolling when that was line 25.
#pragma once

#include <cstdint>
#include <string>

class AvatarDecoder {
  public:
    static constexpr int LINES = 25;
    static constexpr int COLUMNS = 80;

    // lf_is_new_line: LF also returns to column 1, as some telnet clients do.
    explicit AvatarDecoder(bool ansi = false, bool lf_is_new_line = false);
    void feed(const std::string& bytes);

    uint8_t ch(int line, int column) const { return cells_[line - 1][column - 1].ch; }
    uint8_t colour(int line, int column) const { return cells_[line - 1][column - 1].colour; }
    int cursor_line() const { return line_; }
    int cursor_column() const { return column_; }
    uint8_t attribute() const { return attr_; }

  private:
    struct Cell {
        uint8_t ch;
        uint8_t colour;
    };
    void put(uint8_t byte);
    void line_feed();
    void byte(uint8_t b);
    void csi(uint8_t final);

    Cell cells_[LINES][COLUMNS];
    int line_ = 1;
    int column_ = 1;
    uint8_t attr_ = 7;
    // Parser state: what the bytes gathered so far are waiting for.
    enum class Wait {
        NONE,
        V_COMMAND,
        ATTR,
        POS_LINE,
        POS_COLUMN,
        REPEAT_CH,
        REPEAT_COUNT,
        ESCAPE,
        CSI
    };
    Wait wait_ = Wait::NONE;
    uint8_t held_ = 0; // the first argument of a two-argument command
    bool ansi_;
    bool lf_is_new_line_;
    std::string parameters_; // of an ANSI sequence being read
};
