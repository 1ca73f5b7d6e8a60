// Adding to the player's money without overflow. Money is signed 32-bit; a doubled
// stake, a row bonus, the carried-over score or a bonus win could carry it past the
// largest value, so every addition saturates instead of wrapping (a winner's score must
// never turn negative).
#pragma once

#include <cstdint>

constexpr int32_t MONEY_MAX = INT32_MAX;
constexpr int32_t MONEY_MIN = INT32_MIN;

// a + b, held at MONEY_MAX above and MONEY_MIN below.
inline int32_t add_money(int32_t a, int64_t b) {
    // Clamp b first, so that the 64-bit sum itself cannot overflow.
    constexpr int64_t span = int64_t{1} << 33;
    if (b > span)
        b = span;
    if (b < -span)
        b = -span;
    int64_t sum = int64_t{a} + b;
    if (sum > MONEY_MAX)
        return MONEY_MAX;
    if (sum < MONEY_MIN)
        return MONEY_MIN;
    return static_cast<int32_t>(sum);
}
