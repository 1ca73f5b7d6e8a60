// ANSI X3.64 as ANSI.SYS understands it, which every BBS terminal does:
//   ESC[l;cH (CUP, with omitted parameters meaning 1), ESC[nA/B/C/D (CUU, CUD, CUF, CUB,
//   omitted n meaning 1), ESC[2J (erase the screen, with the current attribute; whether the
//   cursor goes home differs, so it is always followed by ESC[H), ESC[K (erase to the end
//   of the line), and ESC[...m (SGR: 0 reset to light grey on black, 1 bold, which shows as
//   the bright foreground, 30-37 foreground, 40-47 background, in ANSI colour order).
//   CR, LF and BS with their usual effect; every other byte shows a code page 437 glyph.
// Not used: blink, SGR 22 (not in ANSI.SYS: bright off needs a reset), scroll regions,
// saved cursor positions, and the right edge (see encoder.h).
#include "encoder.h"

#include <string>

namespace {

// IBM colour order (blue 1, green 2, red 4) to ANSI order (red 1, green 2, blue 4).
constexpr int IBM_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string csi(const std::string& parameters, char final) {
    return "\x1b[" + parameters + final;
}

// SGR parameters, built in place.
struct Parameters {
    char text[16];
    int size = 0;
    void add(int value) {
        if (size > 0)
            text[size++] = ';';
        if (value >= 10)
            text[size++] = static_cast<char>('0' + value / 10);
        text[size++] = static_cast<char>('0' + value % 10);
    }
    std::string sgr() const {
        std::string out = "\x1b[";
        out.append(text, static_cast<std::size_t>(size));
        out += 'm';
        return out;
    }
};

class AnsiEncoder final : public Encoder {
  protected:
    // The fewest parameters: only what changed, unless the bright foreground has to go,
    // which only a reset does; then the reset form, if it is shorter anyway.
    std::string attribute_sequence(bool known, uint8_t from, uint8_t to) const override {
        return attribute_parameters(known, from, to).sgr();
    }
    // ESC [ parameters m: the cost table counts all 16,512 without spelling them.
    std::size_t attribute_sequence_size(bool known, uint8_t from, uint8_t to) const override {
        return static_cast<std::size_t>(attribute_parameters(known, from, to).size) + 3;
    }
    static Parameters attribute_parameters(bool known, uint8_t from, uint8_t to) {
        const int fg = to & 7;
        const int bg = (to >> 4) & 7;
        const bool bright = (to & 8) != 0;
        Parameters reset_form;
        reset_form.add(0);
        if (bright)
            reset_form.add(1);
        if (fg != 7)
            reset_form.add(30 + IBM_TO_ANSI[fg]);
        if (bg != 0)
            reset_form.add(40 + IBM_TO_ANSI[bg]);
        if (reset_form.size == 1)
            reset_form.size = 0; // ESC[m
        if (!known || ((from & 8) != 0 && !bright))
            return reset_form;
        Parameters change;
        if (bright && (from & 8) == 0)
            change.add(1);
        if (fg != (from & 7))
            change.add(30 + IBM_TO_ANSI[fg]);
        if (bg != ((from >> 4) & 7))
            change.add(40 + IBM_TO_ANSI[bg]);
        if (change.size == 0)
            return reset_form;
        return change.size < reset_form.size ? change : reset_form;
    }
    std::string absolute_move(int line, int column) const override {
        if (line == 1 && column == 1)
            return csi("", 'H');
        if (column == 1)
            return csi(std::to_string(line), 'H');
        if (line == 1)
            return csi(std::string(1, ';').append(std::to_string(column)), 'H');
        // Appended rather than joined with operator+, which GCC 12 at -O3 warns about
        // (-Wrestrict) inside the library.
        std::string both = std::to_string(line);
        both += ';';
        both += std::to_string(column);
        return csi(both, 'H');
    }

    static std::string relative(int count, char final) {
        return csi(count == 1 ? std::string() : std::to_string(count), final);
    }
    std::string move_up(int count) const override { return relative(count, 'A'); }
    std::string move_down(int count) const override { return relative(count, 'B'); }
    std::string move_right(int count) const override { return relative(count, 'C'); }
    std::string move_left(int count) const override { return relative(count, 'D'); }

    std::string clear_sequence() const override { return csi("2", 'J'); }
    int attribute_after_clear() const override { return -1; }
    std::string clear_to_end_of_line_sequence() const override { return csi("", 'K'); }
    std::string repeat_sequence(uint8_t, int) const override { return {}; }
};

} // namespace

std::unique_ptr<Encoder> make_ansi_encoder() {
    return std::make_unique<AnsiEncoder>();
}
