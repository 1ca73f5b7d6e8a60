// The tests' own code page 437 table, kept apart from the kit's so that a wrong entry in
// one cannot hide behind the same wrong entry in the other.
#pragma once

#include <cstdint>
#include <string>

// The Unicode character that code page 437 shows for each byte. Byte 0 shows as a blank;
// bytes 1 to 31 and 127 are the glyphs of the IBM PC's display (smileys, card suits,
// arrows), not controls.
extern const char32_t TEST_CP437_TO_UNICODE[256];

// The byte whose glyph is this character; -1 when code page 437 has none.
int test_unicode_to_cp437(char32_t unicode);

// One byte's glyph as UTF-8.
std::string test_cp437_utf8(uint8_t byte);
