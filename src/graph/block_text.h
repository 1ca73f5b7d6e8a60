// Banners drawn in block and box-drawing characters. The letter shapes are kept in the
// source as the glyphs themselves, in UTF-8, so that they can be read and edited as they
// look; they go to the caller as code page 437 bytes.
#pragma once

#include <cstddef>

// Turns a UTF-8 text of ASCII (line ends included), block and box-drawing glyphs into code page 437
// bytes in out (always zero-terminated, cut to out_size - 1 bytes). A glyph that code page 437
// lacks, or a broken UTF-8 sequence, becomes '?'.
void cp437_from_utf8(const char* utf8, char* out, std::size_t out_size);

// od_printf of colour_codes (colour codes only, no conversions) followed by the banner
// line utf8 in code page 437.
void print_banner_line(const char* colour_codes, const char* utf8);
