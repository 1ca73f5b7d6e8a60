// Windows that pop up over the screen and go again, and whole-screen snapshots. Both work
// from the screen model: what a window covers is kept from the model, and a snapshot is
// the model's cells, cursor and colour.
//
// A snapshot, in the buffer the caller gives (OD_SCREEN_BUFFER_SIZE bytes):
//   bytes 0-3999  the 2000 cells, line by line from line 1, each the character then the
//                 colour
//   byte  4000    cursor line (1-25)     byte 4001  cursor column (1-80)
//   byte  4002    current colour         byte 4003  1 when a wrap is pending after
//                                                   column 80, else 0
#include "terminal.h"

#include "kit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int LINES = ScreenModel::LINES;
constexpr int COLUMNS = ScreenModel::COLUMNS;
constexpr std::size_t CELLS_BYTES = 2u * LINES * COLUMNS;

struct Window {
    int left, top, right, bottom;
    std::vector<ScreenModelCell> covered; // what the rectangle covered, line by line
    int cursor_line, cursor_column;
    bool pending_wrap;
    uint8_t colour;
};

// Open windows: a handle is valid only while it is here.
std::vector<std::unique_ptr<Window>> windows;

// A byte that cannot be shown as a glyph (from a damaged snapshot) is shown as a blank,
// or as '?' when it was not a NUL.
uint8_t showable(uint8_t ch) {
    if (ch == 0)
        return ' ';
    if (screen_byte_dropped(ch) || screen_byte_control(ch))
        return '?';
    return ch;
}

void put_at(int line, int column, uint8_t ch, uint8_t colour) {
    kit_move_cursor(line, column);
    kit_set_colour(colour);
    kit_text_byte(ch);
}

// Puts a cell back into the model; with always, it goes to the terminal even unchanged.
void restore_cell(int line, int column, ScreenModelCell cell, bool always) {
    ScreenModel& screen = kit_screen();
    ScreenModelCell now = screen.cell(line, column);
    cell.ch = showable(cell.ch);
    cell.colour &= 0x7F;
    if (!always && now.ch == cell.ch && now.colour == cell.colour)
        return;
    screen.set_cell(line, column, cell);
    // Made right even when the terminal seems to show it already: a restore repaints.
    if (always)
        kit_encoder()->mark_restored(line, column);
}

void restore_cursor(int line, int column, bool pending_wrap, uint8_t colour) {
    ScreenModel& screen = kit_screen();
    screen.restore_cursor(line, column, pending_wrap);
    screen.set_colour(colour & 0x7F);
}

} // namespace

void kit_windows_reset() {
    windows.clear();
}

void* od_window_create(int left, int top, int right, int bottom, const char* title,
                       uint8_t frame_colour, uint8_t title_colour, uint8_t inside_colour,
                       int reserved) {
    (void)reserved;
    if (kit_encoder() == nullptr)
        return nullptr;
    if (left < 1 || top < 1 || right > COLUMNS || bottom > LINES || right - left < 1 ||
        bottom - top < 1)
        return nullptr;
    ScreenModel& screen = kit_screen();
    auto window = std::make_unique<Window>();
    *window = Window{left,
                     top,
                     right,
                     bottom,
                     {},
                     screen.cursor_line(),
                     screen.cursor_column(),
                     screen.pending_wrap(),
                     screen.colour()};
    for (int l = top; l <= bottom; ++l)
        for (int c = left; c <= right; ++c)
            window->covered.push_back(screen.cell(l, c));

    // Frame characters that are not glyphs would move the cursor or be dropped and
    // break the frame: they show as '?' instead.
    uint8_t box[6];
    for (int i = 0; i < 6; ++i)
        box[i] = showable(od_control.od_box_chars[i]);
    const int inner = right - left - 1;
    // The top edge, with the title centred in it when there is one.
    put_at(top, left, box[BOX_UPPERLEFT], frame_colour);
    for (int i = 0; i < inner; ++i)
        kit_text_byte(box[BOX_HORIZONTAL]);
    kit_text_byte(box[BOX_UPPERRIGHT]);
    if (title != nullptr && title[0] != '\0' && inner >= 3) {
        std::size_t room = static_cast<std::size_t>(inner - 2);
        std::size_t length = std::min(std::strlen(title), room);
        int at = left + 1 + static_cast<int>((static_cast<std::size_t>(inner) - length - 2) / 2);
        put_at(top, at, ' ', title_colour);
        for (std::size_t i = 0; i < length; ++i)
            kit_text_byte(showable(static_cast<uint8_t>(title[i])));
        kit_text_byte(' ');
    }
    for (int l = top + 1; l < bottom; ++l) {
        put_at(l, left, box[BOX_VERTICAL], frame_colour);
        kit_set_colour(inside_colour);
        for (int i = 0; i < inner; ++i)
            kit_text_byte(' ');
        kit_set_colour(frame_colour);
        kit_text_byte(box[BOX_VERTICAL]);
    }
    put_at(bottom, left, box[BOX_LOWERLEFT], frame_colour);
    for (int i = 0; i < inner; ++i)
        kit_text_byte(box[BOX_HORIZONTAL]);
    kit_text_byte(box[BOX_LOWERRIGHT]);

    windows.push_back(std::move(window));
    return windows.back().get();
}

bool od_window_remove(void* handle) {
    auto found = std::find_if(windows.begin(), windows.end(),
                              [handle](const auto& w) { return w.get() == handle; });
    if (found == windows.end() || kit_encoder() == nullptr)
        return false;
    const Window& window = **found;
    std::size_t i = 0;
    for (int l = window.top; l <= window.bottom; ++l)
        for (int c = window.left; c <= window.right; ++c)
            restore_cell(l, c, window.covered[i++], od_control.od_full_put);
    restore_cursor(window.cursor_line, window.cursor_column, window.pending_wrap, window.colour);
    windows.erase(found);
    return true;
}

bool od_save_screen(void* buffer) {
    if (buffer == nullptr)
        return false;
    const ScreenModel& screen = kit_screen();
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t i = 0;
    for (int l = 1; l <= LINES; ++l)
        for (int c = 1; c <= COLUMNS; ++c) {
            out[i++] = screen.cell(l, c).ch;
            out[i++] = screen.cell(l, c).colour;
        }
    out[CELLS_BYTES] = static_cast<uint8_t>(screen.cursor_line());
    out[CELLS_BYTES + 1] = static_cast<uint8_t>(screen.cursor_column());
    out[CELLS_BYTES + 2] = screen.colour();
    out[CELLS_BYTES + 3] = screen.pending_wrap() ? 1 : 0;
    return true;
}

bool od_restore_screen(void* buffer) {
    if (buffer == nullptr || kit_encoder() == nullptr)
        return false;
    const auto* in = static_cast<const uint8_t*>(buffer);
    kit_clear_screen();
    std::size_t i = 0;
    for (int l = 1; l <= LINES; ++l)
        for (int c = 1; c <= COLUMNS; ++c) {
            ScreenModelCell cell{in[i], in[i + 1]};
            i += 2;
            // Without od_full_put the blanks that the clear has already drawn are skipped.
            restore_cell(l, c, cell, od_control.od_full_put);
        }
    restore_cursor(in[CELLS_BYTES], in[CELLS_BYTES + 1], in[CELLS_BYTES + 3] != 0,
                   in[CELLS_BYTES + 2]);
    return true;
}
