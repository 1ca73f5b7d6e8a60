/*
 * Decodes bytes sent to a terminal into a 25 by 80 grid that tests can read back. The constructor
 * picks one of two decoders for good: libvterm, wrapped by a small struct that first turns code
 * page 437 into UTF-8, or the tests' own decoder. Bytes fed in go to the chosen decoder, which
 * keeps the screen, cursor and any half-read sequence between calls. Readers of text, trimmed
 * lines and dumps all go through the cell lookup, which brings both decoders to one form: a code
 * page 437 byte and an IBM colour byte.
 */
#include "vterm_screen.h"

#include "avatar_decoder.h"
#include "cp437_table.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vterm.h>

namespace {

// ANSI colour order (red 1, green 2, blue 4) back to the IBM order (blue 1, green 2, red 4).
constexpr uint8_t ANSI_TO_IBM[8] = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace

struct DecodedScreen::Vterm {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool in_escape = false; // inside ESC ... final byte: passed to libvterm untranslated
    bool in_csi = false;
    bool utf8_line = false; // the bytes are UTF-8 already: passed as they are

    Vterm() {
        vt = vterm_new(LINES, COLUMNS);
        if (vt == nullptr)
            throw std::runtime_error("vterm_new failed");
        // Without UTF-8 mode the multi-byte characters written below would not be read as one
        // character each.
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Vterm() { vterm_free(vt); }

    void write(const std::string& s) { vterm_input_write(vt, s.data(), s.size()); }

    // The line carries code page 437 bytes and ANSI sequences; libvterm reads UTF-8.
    void feed(const std::string& bytes) {
        if (utf8_line) {
            write(bytes);
            return;
        }
        std::string out;
        for (unsigned char b : bytes) {
            // The flags are members, so a sequence split over two feeds goes on where it stopped.
            // In ESC [ 1 m the '[' opens the parameters, '1' is below 0x40 and stays inside, and
            // 'm' ends it. The '[' test comes first because '[' itself lies in the final byte
            // range.
            if (in_escape) {
                out += static_cast<char>(b);
                if (!in_csi && b == '[') {
                    in_csi = true;
                } else if (!in_csi || (b >= 0x40 && b <= 0x7E)) {
                    in_escape = false;
                    in_csi = false;
                }
                continue;
            }
            switch (b) {
            case 0x1B:
                in_escape = true;
                out += static_cast<char>(b);
                break;
            case 0x00:
            case 0x07:
            case 0x08:
            case 0x0A:
            case 0x0D:
                out += static_cast<char>(b);
                break;
            case 0x0C:
                // A BBS terminal clears the screen on a form feed.
                out += "\x1b[0m\x1b[2J\x1b[H";
                break;
            default:
                out += test_cp437_utf8(b);
            }
        }
        write(out);
    }

    VTermScreenCell get(int line, int column) const {
        VTermScreenCell c{};
        // Callers count from 1, libvterm from 0.
        VTermPos pos{line - 1, column - 1};
        vterm_screen_get_cell(screen, pos, &c);
        return c;
    }
};

DecodedScreen::DecodedScreen(Terminal terminal)
    : avatar_(terminal != Terminal::LIBVTERM && terminal != Terminal::LIBVTERM_UTF8) {
    if (avatar_) {
        avatar_decoder_ = std::make_unique<AvatarDecoder>(
            terminal != Terminal::AVATAR, terminal == Terminal::ANSI_SYS_LF_NEW_LINE);
    } else {
        vterm_ = std::make_unique<Vterm>();
        vterm_->utf8_line = terminal == Terminal::LIBVTERM_UTF8;
    }
}

// Defined here, where Vterm and AvatarDecoder are complete types, as unique_ptr needs to delete
// them.
DecodedScreen::~DecodedScreen() = default;

void DecodedScreen::feed(const std::string& bytes) {
    if (avatar_)
        avatar_decoder_->feed(bytes);
    else
        vterm_->feed(bytes);
}

ScreenCell DecodedScreen::cell(int line, int column) const {
    if (line < 1 || line > LINES || column < 1 || column > COLUMNS)
        return ScreenCell{' ', 0};
    if (avatar_)
        return ScreenCell{avatar_decoder_->ch(line, column), avatar_decoder_->colour(line, column)};
    VTermScreenCell c = vterm_->get(line, column);
    // Grey on black, a space: what an empty libvterm cell reads as.
    ScreenCell out{' ', 7};
    if (c.chars[0] != 0) {
        int byte = test_unicode_to_cp437(c.chars[0]);
        out.ch = byte < 0 ? '?' : static_cast<uint8_t>(byte);
    }
    uint8_t fg = 7;
    uint8_t bg = 0;
    // Indexes from 8 up are the bright colours: 12 gives 12 & 7 = 4, blue, which is 1 in IBM
    // order, and 1 | 8 makes 9. A bold index 4 ends at the same 9 below.
    if (VTERM_COLOR_IS_INDEXED(&c.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&c.fg))
        fg = c.fg.indexed.idx < 8 ? ANSI_TO_IBM[c.fg.indexed.idx]
                                  : static_cast<uint8_t>(ANSI_TO_IBM[c.fg.indexed.idx & 7] | 8);
    if (VTERM_COLOR_IS_INDEXED(&c.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&c.bg))
        bg = ANSI_TO_IBM[c.bg.indexed.idx & 7];
    if (c.attrs.bold)
        fg |= 8;
    if (c.attrs.blink)
        bg |= 8; // shows up as the blink bit, which the kit never sends
    out.colour = static_cast<uint8_t>(fg | (bg << 4));
    return out;
}

std::string DecodedScreen::text(int line, int from_col, int to_col) const {
    std::string out;
    // A span wholly off the screen, or one that ends before it starts, gives an empty string; a
    // line off the screen gives spaces.
    from_col = std::max(from_col, 1);
    to_col = std::min(to_col, static_cast<int>(COLUMNS));
    for (int c = from_col; c <= to_col; ++c)
        out += static_cast<char>(cell(line, c).ch);
    return out;
}

std::string DecodedScreen::trimmed(int line) const {
    std::string t = text(line);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

int DecodedScreen::cursor_line() const {
    if (avatar_)
        return avatar_decoder_->cursor_line();
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_->vt), &pos);
    return pos.row + 1;
}

int DecodedScreen::cursor_column() const {
    if (avatar_)
        return avatar_decoder_->cursor_column();
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_->vt), &pos);
    return pos.col + 1;
}

std::string DecodedScreen::dump() const {
    std::string out;
    for (int l = 1; l <= LINES; ++l) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%2d|", l);
        out += prefix;
        out += text(l);
        out += "|\n";
    }
    return out;
}
