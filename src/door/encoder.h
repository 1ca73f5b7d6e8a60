// Turns changes of the screen model into the bytes that make the caller's terminal follow
// them. The common part here remembers what the terminal is known to show (cursor,
// attribute, whether the screen is known at all) and chooses the cheapest correct way to
// get there; the two subclasses (ansi_encoder.cpp, avatar_encoder.cpp) only spell the
// sequences.
//
// Terminals differ at the right edge: ANSI.SYS and DOS AVATAR drivers wrap as soon as
// column 80 is written (scrolling at once on line 25), VT-style terminals keep the cursor
// in column 80 until the next character comes. So after a character in column 80 only
// more text may follow; the next move is absolute. A character for line 25, column 80 is
// held back until text flows on past it (then both kinds scroll alike); if no text
// follows, it is not sent, and repainted where it lands when the screen later scrolls.
// Terminals also differ on whether a clear homes the cursor: a clear is always followed
// by an explicit home.
#pragma once

#include "screen.h"

#include <cstdint>
#include <memory>
#include <string>

class Encoder {
  public:
    virtual ~Encoder() = default;

    // Nothing is known about the terminal: the next output positions and colours fully,
    // and nothing on the screen is reused until it has been cleared.
    void forget();

    // Each call follows one change of the model. write_char and scroll_line_feed are
    // called before the model changes; the others after.
    void write_char(const ScreenModel& model, uint8_t ch); // a printable byte
    void scroll_line_feed(const ScreenModel& model);       // LF on line 25
    void move_cursor(const ScreenModel& model);            // wherever the model's cursor is
    void clear_screen();                                   // to colour 7, cursor home
    void clear_to_end_of_line(const ScreenModel& model);
    // Repaints one cell of the model as it is now (restores, windows).
    void paint_cell(const ScreenModel& model, int line, int column);
    // The attribute goes out now; with force even when the terminal has it already.
    void set_attribute(uint8_t colour, bool force);
    // End of one kit operation: anything the encoder still gathers goes out.
    void finish() { flush_run(); }

  protected:
    // Spelling of the sequences, by each encoder.
    virtual std::string attribute_sequence(bool known, uint8_t from, uint8_t to) const = 0;
    virtual std::string absolute_move(int line, int column) const = 0;
    virtual std::string move_up(int count) const = 0;
    virtual std::string move_down(int count) const = 0;
    virtual std::string move_left(int count) const = 0;
    virtual std::string move_right(int count) const = 0;
    virtual std::string clear_sequence() const = 0;
    virtual uint8_t attribute_after_clear(uint8_t before) const = 0;
    virtual std::string clear_to_end_of_line_sequence() const = 0;
    // A printable byte; the AVATAR encoder gathers runs of one byte into ^Y.
    virtual void emit_glyph(uint8_t ch);
    virtual void flush_run() {}

    // Sends bytes that are not glyphs (flushing a gathered run first).
    void emit(const std::string& bytes);

  private:
    enum class Cursor {
        UNKNOWN,
        KNOWN,            // at line_, column_
        AFTER_LAST_COLUMN // column 80 of line_ was just written: only text may follow
    };

    void ensure_attribute(uint8_t colour);
    void move_to(const ScreenModel& model, int line, int column);
    std::string cheapest_move(const ScreenModel& model, int line, int column) const;
    std::string reprint(const ScreenModel& model, int line, int from, int to) const;
    void place(const ScreenModel& model, int line, int column);
    void put_cell(int line, int column, ScreenModelCell cell);
    void drop_held();

    Cursor cursor_ = Cursor::UNKNOWN;
    int line_ = 1;
    int column_ = 1;
    bool attribute_known_ = false;
    uint8_t attribute_ = 7;
    bool screen_known_ = false; // the terminal shows what the model shows
    // The character for line 25, column 80 that waits for text to flow on past it.
    bool held_ = false;
    ScreenModelCell held_cell_{' ', 7};
    // Line 25, column 80 of the terminal may differ from the model (a held character
    // was never sent).
    bool corner_stale_ = false;
};

std::unique_ptr<Encoder> make_ansi_encoder();
std::unique_ptr<Encoder> make_avatar_encoder();
