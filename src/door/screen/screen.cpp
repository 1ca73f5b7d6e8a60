/*
 * Applies output operations to a grid of coloured cells and a cursor counted from 1, while the
 * arrays count from 0. Text fed in bytes ends up in the same operations as direct calls. Each
 * operation raises the version even if nothing visible changes, so a new count does not prove a
 * new picture.
 */
#include "screen.h"

#include <algorithm>

void ScreenModel::clear(uint8_t colour) {
    ++version_;
    for (auto& row : cells_)
        for (ScreenModelCell& c : row)
            c = ScreenModelCell{' ', colour};
    line_ = 1;
    column_ = 1;
    pending_wrap_ = false;
    colour_ = colour;
}

// Must follow the same wrap rules as put, which it foretells without changing anything.
ScreenModel::Target ScreenModel::next_target() const {
    if (!pending_wrap_)
        return Target{line_, column_, false};
    if (line_ < LINES)
        return Target{line_ + 1, 1, false};
    return Target{LINES, 1, true};
}

void ScreenModel::scroll_up() {
    ++version_;
    // Going from the top down, each row is copied up before it is overwritten.
    for (int l = 0; l + 1 < LINES; ++l)
        for (int c = 0; c < COLUMNS; ++c)
            cells_[l][c] = cells_[l + 1][c];
    for (ScreenModelCell& c : cells_[LINES - 1])
        c = ScreenModelCell{' ', colour_};
}

void ScreenModel::put(uint8_t ch) {
    ++version_;
    if (pending_wrap_) {
        pending_wrap_ = false;
        column_ = 1;
        if (line_ < LINES)
            ++line_;
        else
            scroll_up();
    }
    cells_[line_ - 1][column_ - 1] = ScreenModelCell{ch, colour_};
    if (column_ < COLUMNS)
        ++column_;
    else
        pending_wrap_ = true;
}

void ScreenModel::carriage_return() {
    ++version_;
    column_ = 1;
    pending_wrap_ = false;
}

void ScreenModel::line_feed() {
    ++version_;
    if (line_ < LINES) {
        ++line_;
        pending_wrap_ = false;
    } else {
        scroll_up();
        // The cursor does not move, so a wrap pending at line 25 stays pending, as on
        // the VT-style terminal the model follows; the kit never relies on it either way.
    }
}

void ScreenModel::backspace() {
    ++version_;
    // A pending wrap implies column 80, so at column 1 there is none to cancel.
    if (column_ > 1) {
        --column_;
        pending_wrap_ = false;
    }
}

void ScreenModel::form_feed() {
    clear(7);
}

void ScreenModel::clear_to_end_of_line() {
    ++version_;
    // With a wrap pending the column is still 80, so the character just written is blanked.
    for (int c = column_; c <= COLUMNS; ++c)
        cells_[line_ - 1][c - 1] = ScreenModelCell{' ', colour_};
    pending_wrap_ = false;
}

void ScreenModel::move_to(int line, int column) {
    ++version_;
    line_ = std::clamp(line, 1, LINES);
    column_ = std::clamp(column, 1, COLUMNS);
    pending_wrap_ = false;
}

void ScreenModel::restore_cursor(int line, int column, bool pending_wrap) {
    move_to(line, column);
    // Tested after clamping, so the flag is only ever set in the last column.
    pending_wrap_ = pending_wrap && column_ == COLUMNS;
}

void ScreenModel::feed_text(const std::string& bytes) {
    for (unsigned char b : bytes) {
        switch (b) {
        case '\r':
            carriage_return();
            break;
        case '\n':
            line_feed();
            break;
        case '\b':
            backspace();
            break;
        case '\f':
            form_feed();
            break;
        default:
            // Only the ESC byte of an escape sequence is dropped; the rest is put as text.
            if (!screen_byte_dropped(b))
                put(b);
        }
    }
}
