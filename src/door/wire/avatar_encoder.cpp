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

#include <string>

namespace {

constexpr char AVT_COMMAND = 0x16; // ^V
constexpr char AVT_REPEAT = 0x19;  // ^Y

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
    int attribute_after_clear() const override { return 3; }
    std::string clear_to_end_of_line_sequence() const override { return command(7); }
    std::string repeat_sequence(uint8_t ch, int count) const override {
        return std::string{AVT_REPEAT, static_cast<char>(ch), static_cast<char>(count)};
    }
};

} // namespace

std::unique_ptr<Encoder> make_avatar_encoder() {
    return std::make_unique<AvatarEncoder>();
}
