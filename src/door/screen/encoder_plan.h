// The cost model both encoders paint by, and the planner that finds the cheapest paint
// under it. A paint turns what the terminal is known to show into what the screen model
// shows, in screen order:
//
//   - Cells that must be written (they look different, are not known, or are forced) are
//     written in increasing screen order, each with the model's glyph in its own colour;
//     a blank (0x20, 0x00 or 0xFF) shows only its background, so it may be written in any
//     attribute with that background, and a blank already on that background looks right.
//     A cell whose colour is forced is written in exactly its colour. Other cells may be
//     reprinted on the way.
//   - Between writes: the attribute (only what changed, or in full when a forced colour is
//     already current), cursor moves (absolute, the four relative moves, CR, BS, and LF
//     only from column 1, since some terminals take LF as a new line), erase to the end of
//     the line (in the current attribute, which leaves blanks on its background), and at the start
//     only, one clear of the whole screen (from light grey on black; followed by home). AVATAR adds
//     ^Y runs.
//   - After the last column of a line only text (which flows on to the next line) or an
//     absolute move may follow, so that terminals that wrap at once and terminals that
//     wrap late agree. The last cell of the last line is never written (it would scroll an
//     ANSI.SYS-style terminal).
//   - Last, the cursor is placed where the model has it, reprinting cells in the current
//     attribute where that is the cheapest way.
//
// plan_paint finds a cheap such paint (a dynamic programme over the columns of each line
// with the cursor column, attribute and last erased background as state, keeping only the
// few cheapest states at each column, so its work per cell is bounded) and the operations
// that reach it. The tests and the benchmark hold its bytes against the least, found by an
// exact search of their own.
#pragma once

#include "screen.h"

#include <cstdint>
#include <vector>

// Byte costs of each emulation's sequences, filled in from the encoder's own spelling.
struct PaintCosts {
    static constexpr int UNKNOWN = 128; // attribute not known
    bool repeat = false;                // ^Y c n
    int repeat_cost = 3;
    int repeat_min = 4; // shorter runs are cheaper as they are
    // In bytes, each at most 255 (the longest, 80 single steps of two bytes, is 160): small
    // tables stay in the cache.
    uint8_t attribute[129][128] = {};  // [from, or UNKNOWN][to]; 0 when equal
    uint8_t attribute_again[128] = {}; // a forced colour that is already current
    // From each attribute (or UNKNOWN), the one with each background that costs least to
    // change to: the attribute itself when it has that background.
    uint8_t cheapest_on[129][16] = {};
    int longest_move = 0;          // the dearest absolute move
    uint8_t change_into[128] = {}; // the cheapest change to each from another known one
    int dearest_change = 0;        // the dearest change of attribute, from any or none
    int cheapest_step_right = 1;   // the least a move to the right can cost
    uint8_t absolute[ScreenModel::LINES + 1][ScreenModel::COLUMNS + 1] = {};
    uint8_t up[ScreenModel::LINES + 1] = {}; // by count
    uint8_t down[ScreenModel::LINES + 1] = {};
    uint8_t left[ScreenModel::COLUMNS + 1] = {};
    uint8_t right[ScreenModel::COLUMNS + 1] = {};
    int erase_line = 3;
    int clear = 7;                        // the clear and the home after it
    int attribute_after_clear_from_7 = 7; // what the clear leaves (from light grey)
    bool clear_keeps_attribute = true;    // else the attribute after is the one above
};

enum PaintCellFlag : uint8_t {
    PAINT_UNKNOWN = 1,          // the terminal's cell is not known
    PAINT_FORCED = 2,           // must be written even if it looks right
    PAINT_ATTRIBUTE_FORCED = 4, // if written, an attribute goes out right before it
};

struct PaintCursor {
    enum Kind : uint8_t {
        UNKNOWN,
        AT,               // at line, column
        AFTER_LAST_COLUMN // the last column of line was just written
    };
    Kind kind = UNKNOWN;
    int line = 1;
    int column = 1;
};

struct PaintProblem {
    int lines = ScreenModel::LINES;
    int columns = ScreenModel::COLUMNS;
    const ScreenModelCell* model = nullptr;    // lines * columns, line by line
    const ScreenModelCell* terminal = nullptr; // what the terminal shows where known
    const uint8_t* flags = nullptr;            // PaintCellFlag per cell
    // Optional: per line (from 0), whether any cell of it needs writing; worked out from
    // the cells when not given.
    const bool* lines_with_work = nullptr;
    PaintCursor cursor;                  // the terminal's cursor
    int attribute = PaintCosts::UNKNOWN; // the terminal's attribute
    // Where the cursor must end; with after_last_column, after the last column of
    // final_line (the model's pending wrap).
    int final_line = 1;
    int final_column = 1;
    bool final_after_last_column = false;
    // The model was cleared since the last paint: a paint that starts with a clear is
    // likely the cheapest (a hint; the plan is no less right without it).
    bool model_cleared = false;
};

struct PaintOp {
    enum Kind : uint8_t {
        CLEAR,    // the whole screen, then home
        ABSOLUTE, // to line, column
        UP,       // by count
        DOWN,
        LEFT,
        RIGHT,
        CR,
        LF,         // count times
        BS,         // count times
        ATTRIBUTE,  // to attribute; again: sent in full though current
        GLYPH,      // the model's cell at line, column, count cells from there
        REPEAT,     // ^Y: the model's glyph at line, column, count times
        ERASE_LINE, // from the cursor, in the current background
    };
    Kind kind;
    uint8_t attribute = 0;
    bool again = false;
    int line = 0;
    int column = 0;
    int count = 0;
};

// A blank: shown in code page 437 as an empty cell, of its background only.
inline bool paint_blank(uint8_t ch) {
    return ch == ' ' || ch == 0x00 || ch == 0xFF;
}

// The background of a colour byte (with the blink or bright background bit).
inline int paint_background(int colour) {
    return colour >> 4;
}

// Two cells look the same: the same glyph in the same colour, or two blanks on the same
// background (a blank's foreground cannot be seen).
inline bool paint_looks_same(ScreenModelCell a, ScreenModelCell b) {
    if (paint_blank(a.ch) && paint_blank(b.ch))
        return paint_background(a.colour) == paint_background(b.colour);
    return a.ch == b.ch && a.colour == b.colour;
}

// Whether a cell shows right when written in attribute: a blank in any attribute with its
// background, anything else in its own colour.
inline bool paint_shows(int attribute, ScreenModelCell cell) {
    if (paint_blank(cell.ch))
        return attribute != PaintCosts::UNKNOWN &&
               paint_background(attribute) == paint_background(cell.colour);
    return attribute == cell.colour;
}

// Fills in cheapest_on, longest_move, change_into, dearest_change and cheapest_step_right
// from the other costs.
void paint_costs_complete(PaintCosts& costs);

// The cost of a cheap paint; the operations in *ops when given.
int plan_paint(const PaintProblem& problem, const PaintCosts& costs, std::vector<PaintOp>* ops);
