// Windows and whole-screen snapshots, as the caller sees them: what a window covers comes
// back when it goes, and a snapshot gives back the same 2000 cells, cursor and colour.
#include "terminal.h"
#include "test_line.h"
#include "vterm_screen.h"
#include "screen_expect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The order is top left, horizontal, top right, vertical, bottom left, bottom right;
// CreateDrawsFrameAndInside finds each at its place.
const uint8_t BOX[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};

class Windows : public ::testing::TestWithParam<bool> {
  protected:
    TestSession session{GetParam()};
    DecodedScreen screen{GetParam()};
    void SetUp() override {
        // od_control is shared by the whole program, so the frame characters are set anew for each
        // test and must be there before a window is drawn.
        std::memcpy(od_control.od_box_chars, BOX, sizeof BOX);
        od_emulate('\f');
        sync();
    }
    void sync() {
        kit_flush();
        screen.feed(session.line.take());
    }
    // A busy screen: every line its own letters in its own colours (line 25 stops short
    // of the last cell, which the caller's terminal only gets when text flows past it).
    void draw_busy_screen() {
        // The letter depends on line and column and the colour changes every nine columns, so a
        // cell put back in the wrong place shows up as a difference. The % 128 keeps the blink bit
        // out of the colours.
        for (int l = 1; l <= 25; ++l) {
            od_set_cursor(l, 1);
            for (int c = 1; c <= (l == 25 ? 79 : 80); ++c) {
                od_set_attrib((l * 7 + c / 9) % 128);
                od_printf("%c", static_cast<char>('A' + (l + c) % 26));
            }
        }
        od_set_cursor(7, 33);
        od_set_attrib(0x1E);
        sync();
    }
    // Line by line, so line l, column c is at (l - 1) * 80 + c - 1. The resting place 7,33 is
    // therefore entry 6 * 80 + 32 = 512.
    std::vector<ScreenCell> cells() const {
        std::vector<ScreenCell> out;
        for (int l = 1; l <= 25; ++l)
            for (int c = 1; c <= 80; ++c)
                out.push_back(screen.cell(l, c));
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(BothEncoders, Windows, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avatar" : "Ansi"; });

TEST_P(Windows, CreateDrawsFrameAndInside) {
    draw_busy_screen();
    void* window = od_window_create(10, 5, 30, 12, nullptr, 0x1F, 0x1E, 0x17, 0);
    ASSERT_NE(window, nullptr);
    sync();
    EXPECT_EQ(screen.cell(5, 10), (ScreenCell{0xDA, 0x1F}));
    EXPECT_EQ(screen.text(5, 11, 29), std::string(19, '\xC4'));
    EXPECT_EQ(screen.cell(5, 30), (ScreenCell{0xBF, 0x1F}));
    for (int l = 6; l <= 11; ++l) {
        EXPECT_EQ(screen.cell(l, 10), (ScreenCell{0xB3, 0x1F})) << l;
        EXPECT_EQ(screen.text(l, 11, 29), std::string(19, ' ')) << l;
        EXPECT_TRUE(shows_colour(screen.cell(l, 20), 0x17)) << l;
        EXPECT_EQ(screen.cell(l, 30), (ScreenCell{0xB3, 0x1F})) << l;
    }
    EXPECT_EQ(screen.cell(12, 10), (ScreenCell{0xC0, 0x1F}));
    EXPECT_EQ(screen.text(12, 11, 29), std::string(19, '\xC4'));
    EXPECT_EQ(screen.cell(12, 30), (ScreenCell{0xD9, 0x1F}));
    // Around it nothing changed.
    EXPECT_NE(screen.cell(5, 9).ch, 0xDA);
    EXPECT_NE(screen.cell(13, 10).ch, 0xC0);
    EXPECT_TRUE(od_window_remove(window));
}

TEST_P(Windows, RemovePutsBackCellsCursorAndColour) {
    draw_busy_screen();
    const std::vector<ScreenCell> before = cells();
    // Both ways of redrawing must end in the same screen, so the whole round runs once with each
    // setting.
    for (bool full_put : {true, false}) {
        od_control.od_full_put = full_put;
        void* outer = od_window_create(1, 1, 80, 24, nullptr, 0x1F, 0x1E, 0x17, 0);
        void* inner = od_window_create(20, 8, 60, 16, "Help", 0x4F, 0x4E, 0x47, 0);
        ASSERT_NE(outer, nullptr);
        ASSERT_NE(inner, nullptr);
        od_set_cursor(10, 22);
        od_set_attrib(0x4E);
        od_printf("inside the window");
        // The windows go in the reverse order of their making: the inner one gives back the outer
        // window's cells, and only then does the outer one give back the busy screen.
        EXPECT_TRUE(od_window_remove(inner));
        EXPECT_TRUE(od_window_remove(outer));
        // Neither cursor nor colour is set before this x, so where it lands and how it looks shows
        // what the removal restored.
        od_printf("x");
        sync();
        std::vector<ScreenCell> after = cells();
        after[(7 - 1) * 80 + 32] = before[(7 - 1) * 80 + 32]; // the x
        EXPECT_EQ(after, before) << "full_put " << full_put << "\n" << screen.dump();
        EXPECT_EQ(screen.cell(7, 33), (ScreenCell{'x', 0x1E}));
        // Back to the busy screen for the next round.
        od_set_cursor(7, 33);
        // The x has overwritten a cell of the busy screen. It is redrawn from the copy taken at
        // the start, or the second round would compare against a damaged screen.
        od_set_attrib(before[(7 - 1) * 80 + 32].colour);
        od_printf("%c", static_cast<char>(before[(7 - 1) * 80 + 32].ch));
        od_set_cursor(7, 33);
        od_set_attrib(0x1E);
        sync();
    }
}

TEST_P(Windows, WindowShowsItsTitle) {
    void* window = od_window_create(10, 5, 30, 12, "Help", 0x1F, 0x1E, 0x17, 0);
    ASSERT_NE(window, nullptr);
    sync();
    // The title gets a blank on either side, six columns in all, centred in the 19 between the
    // corners: six are left before it and seven after.
    EXPECT_EQ(screen.text(5, 17, 22), " Help ");
    EXPECT_EQ(screen.cell(5, 18).colour, 0x1E);
    EXPECT_TRUE(od_window_remove(window));
}

TEST_P(Windows, InvalidRectanglesAndHandlesAreRefused) {
    const int bad[][4] = {{0, 1, 10, 10},  {1, 0, 10, 10}, {1, 1, 81, 10},
                          {1, 1, 10, 26},  {10, 5, 5, 12}, {10, 12, 20, 5},
                          {10, 5, 10, 12}, {10, 5, 20, 5}, {-5, -5, -1, -1}};
    for (const auto& r : bad)
        EXPECT_EQ(od_window_create(r[0], r[1], r[2], r[3], nullptr, 1, 1, 1, 0), nullptr)
            << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
    EXPECT_FALSE(od_window_remove(nullptr));
    int not_a_window = 0;
    // A pointer to something else is refused just like null, so the answer must not depend on what
    // the pointer leads to.
    EXPECT_FALSE(od_window_remove(&not_a_window));
    void* window = od_window_create(1, 1, 2, 2, nullptr, 1, 1, 1, 0); // the smallest
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(od_window_remove(window));
    EXPECT_FALSE(od_window_remove(window)); // already gone
}

TEST_P(Windows, SnapshotGivesBackTheSameScreen) {
    draw_busy_screen();
    const std::vector<ScreenCell> before = cells();
    // 2000 cells of two bytes plus four more make 4004, so the last two bytes are guards: offset
    // 4004 must still hold 0xEE after the save.
    std::vector<uint8_t> snapshot(4006, 0xEE);
    ASSERT_TRUE(od_save_screen(snapshot.data()));
    EXPECT_EQ(snapshot[4004], 0xEE); // no more than the kit's size is written
    for (bool full_put : {true, false}) {
        od_control.od_full_put = full_put;
        // Clearing, recolouring and moving the cursor make sure that nothing the restore should
        // bring back is still there by chance.
        od_emulate('\f');
        od_set_attrib(0x70);
        od_printf("something else entirely\r\n");
        ASSERT_TRUE(od_restore_screen(snapshot.data()));
        od_printf("x");
        sync();
        std::vector<ScreenCell> after = cells();
        EXPECT_EQ(after[(7 - 1) * 80 + 32], (ScreenCell{'x', 0x1E}));
        after[(7 - 1) * 80 + 32] = before[(7 - 1) * 80 + 32];
        EXPECT_EQ(after, before) << "full_put " << full_put;
        od_set_cursor(7, 33);
        od_set_attrib(before[(7 - 1) * 80 + 32].colour);
        od_printf("%c", static_cast<char>(before[(7 - 1) * 80 + 32].ch));
        od_set_attrib(0x1E);
        od_set_cursor(7, 33);
        // The x is painted over and cursor and colour are put back before this save, so the next
        // round restores the same state as the first.
        ASSERT_TRUE(od_save_screen(snapshot.data()));
        sync();
    }
}

TEST_P(Windows, RestoreWithoutFullPutSkipsBlanks) {
    od_set_cursor(3, 3);
    od_printf("just a little text");
    std::vector<uint8_t> snapshot(OD_SCREEN_BUFFER_SIZE);
    ASSERT_TRUE(od_save_screen(snapshot.data()));
    sync();
    od_control.od_full_put = true;
    ASSERT_TRUE(od_restore_screen(snapshot.data()));
    kit_flush();
    // Only the size of the full redraw matters here; its bytes are not fed to the decoder, so what
    // the screen shows below comes from the sparse one.
    std::size_t full = session.line.take().size();
    od_control.od_full_put = false;
    ASSERT_TRUE(od_restore_screen(snapshot.data()));
    kit_flush();
    std::string sparse = session.line.take();
    screen.feed(sparse);
    // The 18 letters and blanks of the text leave room for about 40 bytes of clearing, positioning
    // and colour, far less than a screen of 2000 cells.
    EXPECT_LT(sparse.size(), 60u);
    EXPECT_GT(full, sparse.size());
    EXPECT_EQ(screen.trimmed(3), "  just a little text");
    EXPECT_EQ(screen.cursor_line(), 3);
    // The text started in column 3, so the restored cursor is at 3 + 18 = 21.
    EXPECT_EQ(screen.cursor_column(), 21);
}

TEST_P(Windows, DamagedSnapshotIsShownSafely) {
    std::vector<uint8_t> snapshot(OD_SCREEN_BUFFER_SIZE, 0);
    // Each cell is a character byte followed by its colour byte, and the cursor's line and column
    // come after the 2000 cells, at 4000 and 4001.
    snapshot[0] = 0x1B;   // ESC in a cell
    snapshot[1] = 0xFF;   // blink bit in a colour
    snapshot[2] = 0x16;   // ^V
    snapshot[4000] = 0;   // cursor line out of range
    snapshot[4001] = 200; // column too
    ASSERT_TRUE(od_restore_screen(snapshot.data()));
    od_printf("Z");
    sync();
    // The ESC becomes '?' and the colour loses its top bit, 0xFF to 0x7F; a damaged snapshot still
    // counts as restored, so the call returns true.
    EXPECT_EQ(screen.cell(1, 1), (ScreenCell{'?', 0x7F}));
    EXPECT_EQ(screen.cell(1, 2).ch, '?');
    EXPECT_EQ(screen.cell(1, 80).ch, 'Z'); // cursor clamped to 1,80
    EXPECT_EQ(screen.cell(2, 1).ch, ' ');  // NUL cells come back as blanks
    EXPECT_FALSE(od_save_screen(nullptr));
    EXPECT_FALSE(od_restore_screen(nullptr));
}

} // namespace

namespace {

TEST(WindowFrame, ControlBytesInFrameOrTitleCannotSteerTheTerminal) {
    TestSession session(false);
    DecodedScreen screen(false);
    // Same order as BOX: a line feed as top left corner, ESC as the horizontal line, and so on.
    // Sent raw, these would move the cursor or begin a sequence.
    const uint8_t box[6] = {'\n', 0x1B, 0x16, '\r', 0x19, '\b'};
    std::memcpy(od_control.od_box_chars, box, sizeof box);
    od_emulate('\f');
    void* window = od_window_create(5, 5, 15, 8, "A\rB", 0x1F, 0x1E, 0x17, 0);
    ASSERT_NE(window, nullptr);
    kit_flush();
    screen.feed(session.line.take());
    // Eleven columns: a corner, two of the horizontal line, the title " A?B " with its CR
    // replaced, two more of the line and the other corner.
    EXPECT_EQ(screen.text(5, 5, 15), "??? A?B ???");
    EXPECT_EQ(screen.text(6, 5, 15), "?         ?");
    EXPECT_EQ(screen.text(8, 5, 15), "???????????");
    // A line feed or CR that got through would have shifted part of the frame, for instance onto
    // this line below the window.
    EXPECT_EQ(screen.trimmed(9), "");
    EXPECT_TRUE(od_window_remove(window));
}

} // namespace
