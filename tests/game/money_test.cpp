// Money that cannot overflow, and the typed bet's shape.
#include "money.h"
#include "trevallo.h"

#include <gtest/gtest.h>

namespace {

// Two tables of cases run in loops, one through add_money and one through valid_number, and each
// failure names its input. Sums beyond the 32-bit range must stop at its nearer end, while bets
// are judged by their shape alone.
TEST(Money, AdditionSaturatesInsteadOfWrapping) {
    struct Case {
        int32_t a;
        int64_t b;
        int32_t expected;
    };
    const Case cases[] = {
        {200, 400, 600},
        {2147483000, 2 * int64_t{2147483000}, 2147483647}, // a doubled stake
        {2147483147, 500, 2147483647},                     // the row bonus
        {2147483647, 0, 2147483647},
        {2147483646, 1, 2147483647},
        {1, int64_t{1} << 62, 2147483647},
        {5, -10, -5},
        {-2147483647, -(int64_t{1} << 62), INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(add_money(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST(Bet, ValidNumberIsOneToTenDigits) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The limit is on length, not value: 2147483648 passes though it exceeds int32_t. In ASCII '/'
    // and ':' sit just before '0' and just after '9'.
    const Case cases[] = {
        {"", false},
        {"0", true},
        {"1", true},
        {"9999999999", true},
        {"12345678901", false},
        {"12a", false},
        {"a12", false},
        {"1 2", false},
        {"-1", false},
        {"+1", false},
        {"2147483648", true},
        {"/", false},
        {":", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valid_number(c.text), c.valid) << '"' << c.text << '"';
}

} // namespace
