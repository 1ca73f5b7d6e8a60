// The words of the league's text files, as both the files mailed between boards and the
// table the door keeps read them.
#pragma once

#include <string_view>

// A whole decimal number, digits only (a leading '-' when negative is allowed), within
// [low, high].
bool read_decimal(std::string_view text, long long low, long long high, long long* out);
// The first word of text and the rest after one blank.
std::string_view take_word(std::string_view* text);
