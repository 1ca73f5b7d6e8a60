/*
 * Turns banner text from UTF-8 into the single bytes of code page 437 and prints it behind its
 * colour codes. Each character is decoded to a code point, looked up in a fixed table and written
 * as one byte, so the output is never longer than the input.
 */
#include "block_text.h"

#include "door.h"

#include <cstdint>

namespace {

// The glyphs the banners use: half and full blocks, single and double lines.
struct Glyph {
    char32_t code_point;
    uint8_t cp437;
};

constexpr Glyph GLYPHS[] = {
    {0x2588, 219}, {0x2584, 220}, {0x258C, 221}, {0x2590, 222}, {0x2580, 223},
    {0x2500, 196}, {0x2502, 179}, {0x250C, 218}, {0x2510, 191}, {0x2514, 192},
    {0x2518, 217}, {0x251C, 195}, {0x2524, 180}, {0x252C, 194}, {0x2534, 193},
    {0x2563, 185}, {0x2551, 186}, {0x2557, 187}, {0x255D, 188}, {0x255A, 200},
    {0x2554, 201}, {0x2569, 202}, {0x2566, 203}, {0x2560, 204}, {0x2550, 205},
};

uint8_t to_cp437(char32_t code_point) {
    // Plain ASCII, line ends included, passes as it is.
    if (code_point < 0x80)
        return static_cast<uint8_t>(code_point);
    for (const Glyph& glyph : GLYPHS)
        if (glyph.code_point == code_point)
            return glyph.cp437;
    return '?';
}

} // namespace

void cp437_from_utf8(const char* utf8, char* out, std::size_t out_size) {
    if (out_size == 0)
        return;
    std::size_t length = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    // One place stays free for the terminating zero: an out_size of 4 stores at most three
    // characters.
    while (*p != 0 && length + 1 < out_size) {
        // A stray continuation byte, or one from 0xF8 up, matches no branch below and becomes a
        // single '?'.
        char32_t code_point = '?';
        int continuation = 0;
        if (*p < 0x80) {
            code_point = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            code_point = *p & 0x1F;
            continuation = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            code_point = *p & 0x0F;
            continuation = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            code_point = *p & 0x07;
            continuation = 3;
        }
        ++p;
        for (int i = 0; i < continuation; ++i) {
            // The terminating zero fails this test too, so a sequence cut short is not read past
            // its end. The failing byte is not consumed; the outer loop decodes it afresh.
            if ((*p & 0xC0) != 0x80) {
                code_point = '?';
                break;
            }
            // Each byte adds six bits: E2 96 88 gives 0x2, 0x96, then 0x2588, which the table
            // turns into 219.
            code_point = (code_point << 6) | (*p & 0x3F);
            ++p;
        }
        out[length++] = static_cast<char>(to_cp437(code_point));
    }
    out[length] = '\0';
}

void print_banner_line(const char* colour_codes, const char* utf8) {
    char line[256];
    cp437_from_utf8(utf8, line, sizeof line);
    od_printf("%s%s", colour_codes, line);
}
