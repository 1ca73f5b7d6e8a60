// Code page 437, the IBM PC's character set, as Unicode: what the local console shows for
// each byte of the screen model, and the way back for keys typed on a UTF-8 keyboard.
#pragma once

#include <cstddef>
#include <cstdint>

// The glyph of each byte as the PC screen shows it, control bytes included (0x03 is the
// heart, 0x7F the house). Byte 0 shows as a blank, as on the PC.
extern const char32_t kit_cp437_unicode[256];

// Writes the UTF-8 form of byte's glyph into out; returns its length (1 to 3).
std::size_t kit_cp437_to_utf8(uint8_t byte, char out[4]);

// The CP437 byte whose glyph is code_point, or -1 when code page 437 has none. Plain ASCII
// (0x20 to 0x7E) maps to itself; control characters are not glyphs here.
int kit_cp437_from_unicode(char32_t code_point);
