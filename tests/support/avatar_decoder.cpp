/*
 * Plays a terminal byte by byte, turning a door's output into a grid of characters and colours
 * that tests can query. Bytes enter through feed() and go one at a time to byte(), which first
 * completes any command still waiting for arguments and only then treats the byte as a control or
 * a glyph. Glyphs reach the grid through put(), which wraps and scrolls by way of line_feed(),
 * while finished ANSI sequences go to csi(). The parser state lives in the object, so a command
 * may be split between two feed() calls. Lines and columns count from 1, the cell array from 0.
 */
#include "avatar_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

AvatarDecoder::AvatarDecoder(bool ansi, bool lf_is_new_line)
    : ansi_(ansi), lf_is_new_line_(lf_is_new_line) {
    for (auto& row : cells_)
        for (Cell& c : row)
            c = Cell{' ', 7};
}

void AvatarDecoder::feed(const std::string& bytes) {
    for (unsigned char b : bytes)
        byte(b);
}

// On the bottom line the cursor stays where it is and the rows move up instead; the new bottom row
// takes the attribute in force. The column is left for the caller to set.
void AvatarDecoder::line_feed() {
    if (line_ < LINES) {
        ++line_;
        return;
    }
    for (int l = 0; l + 1 < LINES; ++l)
        for (int c = 0; c < COLUMNS; ++c)
            cells_[l][c] = cells_[l + 1][c];
    for (Cell& c : cells_[LINES - 1])
        c = Cell{' ', attr_};
}

void AvatarDecoder::put(uint8_t b) {
    cells_[line_ - 1][column_ - 1] = Cell{b, attr_};
    if (column_ < COLUMNS) {
        ++column_;
    } else {
        column_ = 1;
        line_feed();
    }
}

// A waiting command takes the next byte whatever its value, so controls can be arguments: after
// ^V^A, byte 13 is colour 13, not a carriage return.
void AvatarDecoder::byte(uint8_t b) {
    switch (wait_) {
    case Wait::NONE:
        break;
    case Wait::V_COMMAND:
        wait_ = Wait::NONE;
        switch (b) {
        case 1:
            wait_ = Wait::ATTR;
            return;
        case 2:
            // Blink lasts until ^V^A, ^L or an ANSI reset clears the bit; ANSI colour changes keep
            // it.
            attr_ |= 0x80;
            return;
        case 3:
            line_ = std::max(1, line_ - 1);
            return;
        case 4:
            line_ = std::min(LINES, line_ + 1);
            return;
        case 5:
            column_ = std::max(1, column_ - 1);
            return;
        case 6:
            column_ = std::min(COLUMNS, column_ + 1);
            return;
        case 7:
            for (int c = column_; c <= COLUMNS; ++c)
                cells_[line_ - 1][c - 1] = Cell{' ', attr_};
            return;
        case 8:
            wait_ = Wait::POS_LINE;
            return;
        default:
            return; // not AVATAR/0: ignored
        }
    case Wait::ATTR:
        attr_ = b & 0x7F; // ^V^A sets the attribute without blink
        wait_ = Wait::NONE;
        return;
    case Wait::POS_LINE:
        held_ = b;
        wait_ = Wait::POS_COLUMN;
        return;
    case Wait::POS_COLUMN:
        line_ = std::clamp<int>(held_, 1, LINES);
        column_ = std::clamp<int>(b, 1, COLUMNS);
        wait_ = Wait::NONE;
        return;
    case Wait::REPEAT_CH:
        held_ = b;
        wait_ = Wait::REPEAT_COUNT;
        return;
    case Wait::ESCAPE:
        // Without a '[' the sequence is dropped, and this byte with it.
        wait_ = b == '[' ? Wait::CSI : Wait::NONE;
        parameters_.clear();
        return;
    case Wait::CSI:
        // Bytes 0x40 to 0x7E end a sequence; everything before that is gathered as parameter text.
        if (b >= 0x40 && b <= 0x7E) {
            wait_ = Wait::NONE;
            csi(b);
        } else {
            parameters_ += static_cast<char>(b);
        }
        return;
    case Wait::REPEAT_COUNT:
        // The held byte goes straight to put(), so a repeated control code is drawn as a glyph: ^Y
        // 12 3 draws glyph 12 three times and clears nothing. A count of 0 draws nothing.
        for (int i = 0; i < b; ++i)
            put(held_);
        wait_ = Wait::NONE;
        return;
    }
    switch (b) {
    case 0:
    case 7:
        return;
    case 8:
        column_ = std::max(1, column_ - 1);
        return;
    case 10:
        line_feed();
        if (lf_is_new_line_)
            column_ = 1;
        return;
    case 12:
        // Cleared with the attribute in force before the ^L; the attribute then becomes 3.
        for (auto& row : cells_)
            for (Cell& c : row)
                c = Cell{' ', attr_};
        attr_ = 3;
        line_ = 1;
        column_ = 1;
        return;
    case 13:
        column_ = 1;
        return;
    case 0x1B:
        if (ansi_) {
            wait_ = Wait::ESCAPE;
            return;
        }
        // Without ANSI, ESC is an ordinary glyph.
        put(b);
        return;
    case 22:
        wait_ = Wait::V_COMMAND;
        return;
    case 25:
        wait_ = Wait::REPEAT_CH;
        return;
    default:
        put(b);
    }
}

void AvatarDecoder::csi(uint8_t final) {
    std::vector<int> p;
    std::string field;
    // Running one step past the end stores the last field too. "1;33" gives 1 and 33, ";5" gives
    // -1 and 5, and no text at all gives a single -1.
    for (std::size_t i = 0; i <= parameters_.size(); ++i) {
        if (i == parameters_.size() || parameters_[i] == ';') {
            p.push_back(field.empty() ? -1 : std::atoi(field.c_str()));
            field.clear();
        } else {
            field += parameters_[i];
        }
    }
    auto arg = [&p](std::size_t i, int fallback) {
        return i < p.size() && p[i] > 0 ? p[i] : fallback;
    };
    switch (final) {
    case 'H':
    case 'f':
        line_ = std::clamp(arg(0, 1), 1, LINES);
        column_ = std::clamp(arg(1, 1), 1, COLUMNS);
        return;
    case 'A':
        line_ = std::max(1, line_ - arg(0, 1));
        return;
    case 'B':
        line_ = std::min(LINES, line_ + arg(0, 1));
        return;
    case 'C':
        column_ = std::min(COLUMNS, column_ + arg(0, 1));
        return;
    case 'D':
        column_ = std::max(1, column_ - arg(0, 1));
        return;
    case 'J':
        if (arg(0, 0) == 2) {
            for (auto& row : cells_)
                for (Cell& c : row)
                    c = Cell{' ', attr_};
            line_ = 1;
            column_ = 1;
        }
        return;
    case 'K':
        for (int c = column_; c <= COLUMNS; ++c)
            cells_[line_ - 1][c - 1] = Cell{' ', attr_};
        return;
    case 'm': {
        // ANSI and the PC attribute byte order the colour bits differently: ANSI red is 1 and blue
        // 4, the attribute's red 4 and blue 1.
        constexpr uint8_t ANSI_TO_IBM[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        // Parameters apply from left to right, each on the result of the last. From attribute 7,
        // ESC[1;33;44m gives 0x0F, then 0x0E, then 0x1E. An empty parameter is -1 and resets like
        // 0, so a bare ESC[m works.
        for (int v : p) {
            if (v <= 0)
                attr_ = 7;
            else if (v == 1)
                attr_ |= 8;
            else if (v == 5)
                attr_ |= 0x80;
            else if (v >= 30 && v <= 37)
                attr_ = static_cast<uint8_t>((attr_ & 0xF8) | ANSI_TO_IBM[v - 30]);
            else if (v >= 40 && v <= 47)
                attr_ = static_cast<uint8_t>((attr_ & 0x8F) | (ANSI_TO_IBM[v - 40] << 4));
        }
        return;
    }
    default:
        return;
    }
}
