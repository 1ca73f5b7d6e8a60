// The bytes on the caller's line: every screen of a whole scripted game within 5% of the
// least an encoder painting in screen order needs for it, in ANSI and in AVATAR, and
// AVATAR never the longer of the two.
#include "screen_tour.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenBytes, EveryScreenOfAGameIsWithinFivePercentOfTheLeast) {
    const TourResult ansi = run_screen_tour(false);
    const TourResult avatar = run_screen_tour(true);
    ASSERT_EQ(ansi.screens.size(), avatar.screens.size());
    ASSERT_GT(ansi.screens.size(), 40u);
    for (const TourResult* tour : {&ansi, &avatar}) {
        for (const TourScreen& screen : tour->screens) {
            EXPECT_NE(screen.name.front(), '(') << "the script went astray: " << screen.name;
            EXPECT_LE(screen.sent * 100, screen.bound * 105)
                << (tour == &avatar ? "AVATAR " : "ANSI ") << screen.name << ": " << screen.sent
                << " sent, " << screen.bound << " the least";
        }
        EXPECT_LE(tour->sent * 100, tour->bound * 105);
    }
    for (std::size_t i = 0; i < ansi.screens.size(); ++i) {
        const TourScreen& a = ansi.screens[i];
        const TourScreen& v = avatar.screens[i];
        ASSERT_EQ(a.name, v.name);
        EXPECT_LE(v.sent, a.sent) << a.name;
        // A screen of a byte or two (an echoed key) costs the same in both.
        if (a.sent > 2) {
            EXPECT_LT(v.sent, a.sent) << a.name;
        }
    }
    EXPECT_LT(avatar.sent, ansi.sent);
}

} // namespace
