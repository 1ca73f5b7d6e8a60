// AVATAR/0, the level every AVATAR terminal understands:
//   ^L (clear the screen; sets the attribute to 3, and whether the blanks take the old
//   attribute or 3 differs, so the attribute is light grey on black before it and the
//   cursor is placed home after it), ^V^A a (attribute, without blink), ^V^C, ^V^D, ^V^E,
//   ^V^F (cursor up, down, left, right by one), ^V^G (clear to the end of the line),
//   ^V^H l c (cursor to line l, column c), ^Y c n (c repeated n times, 1 to 254: no
//   byte the door sends is 0xFF, which a BBS's telnet layer could take for a command).
//   CR, LF and BS with their usual effect; every other byte shows a code page 437 glyph,
//   which is why the kit never prints 0x16 (^V) or 0x19 (^Y) as text.
// Not used: ^V^B (blink), the AVATAR/0+ commands, and the right edge (see encoder.h).
#include "encoder.h"

#include "kit.h"

#include <string>

namespace {

constexpr char AVT_COMMAND = 0x16; // ^V
constexpr char AVT_REPEAT = 0x19;  // ^Y
// A run is worth ^Y c n from this length on (three bytes against the run itself).
constexpr int REPEAT_WORTH = 4;
constexpr int REPEAT_MAX = 254;

std::string command(char code) {
    return std::string{AVT_COMMAND, code};
}

std::string times(const std::string& sequence, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += sequence;
    return out;
}

class AvatarEncoder final : public Encoder {
  protected:
    std::string attribute_sequence(bool, uint8_t, uint8_t to) const override {
        return command(1) + static_cast<char>(to & 0x7F);
    }
    std::string absolute_move(int line, int column) const override {
        return command(8) + static_cast<char>(line) + static_cast<char>(column);
    }
    std::string move_up(int count) const override { return times(command(3), count); }
    std::string move_down(int count) const override { return times(command(4), count); }
    std::string move_left(int count) const override { return times(command(5), count); }
    std::string move_right(int count) const override { return times(command(6), count); }
    std::string clear_sequence() const override { return "\f"; }
    uint8_t attribute_after_clear(uint8_t) const override { return 3; }
    std::string clear_to_end_of_line_sequence() const override { return command(7); }

    // Glyphs are gathered while they repeat, so that a run goes out as ^Y.
    void emit_glyph(uint8_t ch) override {
        if (run_length_ > 0 && (ch != run_ch_ || run_length_ == REPEAT_MAX))
            flush_run();
        run_ch_ = ch;
        ++run_length_;
    }

    void flush_run() override {
        if (run_length_ == 0)
            return;
        if (run_length_ >= REPEAT_WORTH) {
            const uint8_t sequence[3] = {static_cast<uint8_t>(AVT_REPEAT), run_ch_,
                                         static_cast<uint8_t>(run_length_)};
            kit_out(sequence, sizeof sequence);
        } else {
            for (int i = 0; i < run_length_; ++i)
                kit_out_byte(run_ch_);
        }
        run_length_ = 0;
    }

  private:
    uint8_t run_ch_ = 0;
    int run_length_ = 0;
};

} // namespace

std::unique_ptr<Encoder> make_avatar_encoder() {
    return std::make_unique<AvatarEncoder>();
}
