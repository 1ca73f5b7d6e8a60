// The kit's code page 437 table against the tests' own, and its UTF-8 forms.
#include "cp437.h"
#include "cp437_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8_of(uint8_t byte) {
    char out[4];
    return std::string(out, kit_cp437_to_utf8(byte, out));
}

TEST(Cp437, EveryByteMatchesTheIndependentTable) {
    for (int byte = 0; byte < 256; ++byte) {
        EXPECT_EQ(kit_cp437_unicode[byte], TEST_CP437_TO_UNICODE[byte]) << "byte " << byte;
        EXPECT_EQ(utf8_of(static_cast<uint8_t>(byte)), test_cp437_utf8(static_cast<uint8_t>(byte)))
            << "byte " << byte;
    }
}

TEST(Cp437, GlyphsTheDoorDrawsWith) {
    const struct {
        uint8_t byte;
        const char* utf8;
    } cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x03, "♥"},      {0x04, "♦"}, {0x05, "♣"}, {0x06, "♠"},
        {0x09, "○"}, {0x0D, "♪"}, {0x1B, "←"},      {0x7F, "⌂"}, {0x41, "A"}, {0x80, "Ç"},
        {0xB0, "░"}, {0xB3, "│"}, {0xC4, "─"},      {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"},
        {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_of(c.byte), c.utf8) << "byte " << int(c.byte);
}

TEST(Cp437, TypedCharactersMapBackToTheirBytes) {
    // Every glyph but the blank of byte 0 is one byte's alone.
    for (int byte = 1; byte < 256; ++byte)
        EXPECT_EQ(kit_cp437_from_unicode(kit_cp437_unicode[byte]), byte) << "byte " << byte;
    EXPECT_EQ(kit_cp437_from_unicode(U' '), 0x20);
    EXPECT_EQ(kit_cp437_from_unicode(U'€'), -1);
    EXPECT_EQ(kit_cp437_from_unicode(U'\r'), -1); // a control is no glyph
    EXPECT_EQ(kit_cp437_from_unicode(0x10FFFF), -1);
}

} // namespace
