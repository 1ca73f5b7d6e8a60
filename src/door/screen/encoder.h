// Makes the caller's terminal show what the screen model shows. Output operations only
// change the model; when output is flushed (before every wait for a key and every pause)
// sync compares the model with what the terminal is known to show and sends the cheapest
// bytes that make the two equal, under the cost model of encoder_plan.h. The common part
// here keeps the terminal's picture (cells, cursor, attribute); the two subclasses
// (ansi_encoder.cpp, avatar_encoder.cpp) only spell the sequences.
//
// Terminals differ at the right edge: ANSI.SYS and DOS AVATAR drivers wrap as soon as
// column 80 is written (scrolling at once on line 25), VT-style terminals keep the cursor
// in column 80 until the next character comes. So after a character in column 80 only
// more text may follow; the next move is absolute. Line 25, column 80 is never written;
// what the model has there shows once the screen scrolls it up. Terminals also differ
// on whether a clear homes the cursor: a clear is always followed by an explicit home.
#pragma once

#include "encoder_plan.h"
#include "screen.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Encoder {
  public:
    Encoder();
    virtual ~Encoder() = default;

    // Nothing is known about the terminal: the next sync paints everything.
    void forget();

    // What the model went through since the last sync that the comparison alone cannot
    // tell. A scroll moves the terminal's lines up as the model's; a restored cell (one
    // that a restore, Redraw or a window's removal puts back) is not trusted to show what
    // the kit believes, so it is made right again, written or blanked by a clear or an
    // erase; a forced attribute goes out before the cell's character even when the
    // terminal has it already (a colour the game sets explicitly).
    void note_scroll();
    void note_clear(); // the model was cleared: earlier forced attributes are gone
    void mark_restored(int line, int column) {
        flags_[line - 1][column - 1] |= PAINT_UNKNOWN;
        line_flagged_[line - 1] = true;
    }
    void mark_attribute_forced(int line, int column) {
        flags_[line - 1][column - 1] |= PAINT_ATTRIBUTE_FORCED;
        line_flagged_[line - 1] = true;
    }

    // Sends what makes the terminal show the model; returns the bytes sent.
    std::size_t sync(const ScreenModel& model);

    // The byte costs of this encoder's sequences, as the planner uses them.
    const PaintCosts& costs();

    // Bytes sent by sync since the start, and, when a least search is set, the least an
    // encoder painting in screen order needs for the same changes (scrolls are not
    // counted in it).
    struct Totals {
        uint64_t sent = 0;
        uint64_t bound = 0;
    };
    const Totals& totals() const { return totals_; }
    // The tests and the benchmark hold the paint against an exact search of their own:
    // when set, every sync asks it for the least and adds that to totals().bound.
    using LeastSearch = int (*)(const PaintProblem&, const PaintCosts&);
    static void set_least_search(LeastSearch search);
    // The benchmark measures the game with a yardstick painter in plan_paint's place;
    // null puts plan_paint back.
    using Planner = int (*)(const PaintProblem&, const PaintCosts&, std::vector<PaintOp>*);
    static void set_planner(Planner planner);

  protected:
    // Spelling of the sequences, by each encoder.
    virtual std::string attribute_sequence(bool known, uint8_t from, uint8_t to) const = 0;
    // The bytes of attribute_sequence, for the cost table: an encoder may count them
    // without spelling them.
    virtual std::size_t attribute_sequence_size(bool known, uint8_t from, uint8_t to) const {
        return attribute_sequence(known, from, to).size();
    }
    virtual std::string absolute_move(int line, int column) const = 0;
    virtual std::string move_up(int count) const = 0;
    virtual std::string move_down(int count) const = 0;
    virtual std::string move_left(int count) const = 0;
    virtual std::string move_right(int count) const = 0;
    virtual std::string clear_sequence() const = 0;
    // The attribute the clear leaves, from light grey on black; -1 when it keeps it.
    virtual int attribute_after_clear() const = 0;
    virtual std::string clear_to_end_of_line_sequence() const = 0;
    // ^Y c n, or empty where the emulation has no repeat.
    virtual std::string repeat_sequence(uint8_t ch, int count) const = 0;

  private:
    void emit(const std::string& bytes);
    void spell(const ScreenModel& model, const PaintOp& op);
    void fill_costs();

    PaintCursor cursor_;
    int attribute_ = PaintCosts::UNKNOWN;
    ScreenModelCell cells_[ScreenModel::LINES][ScreenModel::COLUMNS]{};
    uint8_t flags_[ScreenModel::LINES][ScreenModel::COLUMNS]{};
    // Lines that may hold a flag: the others are compared with the model byte for byte.
    bool line_flagged_[ScreenModel::LINES]{};
    int pending_scrolls_ = 0;
    bool model_cleared_ = false; // since the last paint
    // The model's version at the last sync, while nothing else has changed since.
    bool synced_ = false;
    uint64_t synced_version_ = 0;
    bool costs_ready_ = false;
    PaintCosts costs_;
    std::size_t sent_ = 0;
    std::vector<PaintOp> ops_;
    Totals totals_;
};

std::unique_ptr<Encoder> make_ansi_encoder();
std::unique_ptr<Encoder> make_avatar_encoder();
