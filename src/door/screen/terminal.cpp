// The caller's terminal as the game uses it: formatted and coded text, the cursor, the
// colour, clearing, and line input. Every operation changes only the screen model; what
// reaches the line is worked out when output is flushed (kit_terminal_sync), so that a
// screen drawn piece by piece costs no more than the difference it makes.
#include "terminal.h"

#include "kit.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

ScreenModel screen;
std::unique_ptr<Encoder> encoder;
bool plain_text = false; // neither ANSI nor AVATAR: text goes out bare, nothing else
// The last od_input_str ended on CR: a LF that comes right after it is the same Enter.
bool input_ended_by_cr = false;
// od_set_attrib with od_full_colour: the colour goes out before the next character
// written in it, even when the terminal has it already.
bool colour_forced = false;
uint8_t forced_colour = 0;

// Longest formatted text one od_printf shows.
constexpr std::size_t PRINTF_LIMIT = 511;

// Colour names of the codes, with their IBM colour numbers.
struct ColourName {
    const char* name;
    int value;
};
constexpr ColourName COLOUR_NAMES[] = {
    {"black", 0}, {"blue", 1},   {"green", 2}, {"cyan", 3}, {"red", 4},  {"magenta", 5},
    {"brown", 6}, {"yellow", 6}, {"white", 7}, {"grey", 7}, {"gray", 7},
};

bool same_word(const char* word, std::size_t length, const char* name) {
    if (std::strlen(name) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) != name[i])
            return false;
    return true;
}

// The colour a code's words give: on light grey on black, the first colour name is the
// foreground, a second the background, "bright" adds 8 to the foreground; other words
// change nothing.
uint8_t colour_of_code(const char* code, std::size_t length) {
    int foreground = 7;
    int background = 0;
    int names = 0;
    bool bright = false;
    std::size_t i = 0;
    while (i < length) {
        while (i < length && std::isspace(static_cast<unsigned char>(code[i])))
            ++i;
        std::size_t start = i;
        while (i < length && !std::isspace(static_cast<unsigned char>(code[i])))
            ++i;
        std::size_t word_length = i - start;
        if (word_length == 0)
            break;
        if (same_word(code + start, word_length, "bright")) {
            bright = true;
            continue;
        }
        for (const ColourName& colour : COLOUR_NAMES) {
            if (same_word(code + start, word_length, colour.name)) {
                if (names == 0)
                    foreground = colour.value;
                else if (names == 1)
                    background = colour.value;
                ++names;
                break;
            }
        }
    }
    if (bright)
        foreground += 8;
    return static_cast<uint8_t>(foreground + 16 * background);
}

void show_text(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        uint8_t ch = static_cast<uint8_t>(text[i]);
        uint8_t next = i + 1 < length ? static_cast<uint8_t>(text[i + 1]) : 0;
        // A line end, LF CR or CR LF, is one move to the next line: it goes out as CR LF,
        // which every terminal reads alike (on line 25, the LF scrolls from column 1).
        bool line_end = (ch == '\n' && next == '\r') || (ch == '\r' && next == '\n');
        if (line_end && !plain_text) {
            kit_text_byte('\n');
            kit_text_byte('\r');
            ++i;
            continue;
        }
        kit_text_byte(ch);
    }
}

// Text with colour codes: a backquote opens a code and the next one closes it. A
// backquote with no partner is shown as it is, with the rest of the text, so that a
// stray one (in a name, say) hides nothing.
void show_coded_text(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        const char* open = static_cast<const char*>(std::memchr(text + i, '`', length - i));
        if (open == nullptr) {
            show_text(text + i, length - i);
            return;
        }
        std::size_t open_at = static_cast<std::size_t>(open - text);
        show_text(text + i, open_at - i);
        const char* close =
            static_cast<const char*>(std::memchr(open + 1, '`', length - open_at - 1));
        if (close == nullptr) {
            show_text(open, length - open_at);
            return;
        }
        kit_set_colour(colour_of_code(open + 1, static_cast<std::size_t>(close - open - 1)));
        i = static_cast<std::size_t>(close - text) + 1;
    }
}

} // namespace

ScreenModel& kit_screen() {
    return screen;
}

Encoder* kit_encoder() {
    return encoder.get();
}

void kit_terminal_start() {
    if (od_control.user_avatar)
        encoder = make_avatar_encoder();
    else if (od_control.user_ansi)
        encoder = make_ansi_encoder();
    else
        encoder.reset();
    plain_text = encoder == nullptr;
    screen.clear(7);
    input_ended_by_cr = false;
    colour_forced = false;
    kit_windows_reset();
}

void kit_terminal_sync() {
    if (encoder)
        encoder->sync(screen);
}

void kit_text_byte(uint8_t ch) {
    // 0xFF is a blank in code page 437 and a telnet command on the wire: whether a BBS
    // doubles it or not, a blank is what the caller sees either way.
    if (ch == 0xFF)
        ch = ' ';
    if (plain_text) {
        // No screen to keep: the bytes go out as they are, controls the terminal may not
        // know left out.
        if (ch == '\f' || screen_byte_dropped(ch))
            return;
        kit_out_byte(ch);
        return;
    }
    switch (ch) {
    case '\r':
        screen.carriage_return();
        return;
    case '\n':
        if (screen.cursor_line() == ScreenModel::LINES)
            encoder->note_scroll();
        screen.line_feed();
        return;
    case '\b':
        screen.backspace();
        return;
    case '\f':
        kit_clear_screen();
        return;
    default:
        if (screen_byte_dropped(ch))
            return;
        const ScreenModel::Target target = screen.next_target();
        if (target.scrolls)
            encoder->note_scroll();
        if (colour_forced && screen.colour() == forced_colour)
            encoder->mark_attribute_forced(target.line, target.column);
        colour_forced = false;
        screen.put(ch);
    }
}

void kit_move_cursor(int line, int column) {
    if (plain_text)
        return;
    screen.move_to(line, column);
}

void kit_set_colour(uint8_t colour) {
    if (plain_text)
        return;
    screen.set_colour(colour & 0x7F);
}

void kit_clear_screen() {
    if (plain_text)
        return;
    screen.clear(7);
    encoder->note_clear();
}

int od_printf(const char* format, ...) {
    if (format == nullptr)
        return 0;
    char text[PRINTF_LIMIT + 1];
    va_list arguments;
    va_start(arguments, format);
    int wanted = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (wanted < 0)
        return 0;
    std::size_t length = std::min(static_cast<std::size_t>(wanted), PRINTF_LIMIT);
    show_coded_text(text, length);
    return static_cast<int>(length);
}

void od_disp_str(const char* text) {
    if (text == nullptr)
        return;
    for (const char* p = text; *p != '\0'; ++p) {
        uint8_t ch = static_cast<uint8_t>(*p);
        kit_text_byte(ch < 32 || ch == 127 ? '?' : ch);
    }
}

void od_set_cursor(int line, int column) {
    kit_move_cursor(line, column);
}

void od_get_cursor(int* line, int* column, int* colour) {
    if (line != nullptr)
        *line = screen.cursor_line();
    if (column != nullptr)
        *column = screen.cursor_column();
    if (colour != nullptr)
        *colour = screen.colour();
}

void od_clr_line() {
    if (plain_text)
        return;
    screen.clear_to_end_of_line();
}

void od_repeat(char ch, uint8_t times) {
    for (int i = 0; i < times; ++i)
        kit_text_byte(static_cast<uint8_t>(ch));
}

void od_set_attrib(int colour) {
    if (plain_text || colour < 0 || colour > 255)
        return;
    kit_set_colour(static_cast<uint8_t>(colour));
    if (od_control.od_full_colour) {
        colour_forced = true;
        forced_colour = screen.colour();
    }
}

void od_emulate(char ch) {
    if (ch == '\f') {
        kit_clear_screen();
    }
}

void od_input_str(char* buffer, int max_length, unsigned char min_char, unsigned char max_char) {
    if (buffer == nullptr)
        return;
    max_length = std::max(max_length, 0);
    int length = 0;
    // Where each echoed character stands, so that Backspace can blank it even after the
    // input has wrapped onto the next line.
    struct Place {
        int line;
        int column;
    };
    std::vector<Place> places;
    bool first_key = true;
    for (;;) {
        uint8_t key = static_cast<uint8_t>(od_get_key(true));
        bool lf_after_cr = first_key && input_ended_by_cr && key == '\n';
        first_key = false;
        if (lf_after_cr)
            continue;
        if (key == '\r' || key == '\n') {
            input_ended_by_cr = key == '\r';
            break;
        }
        if (key == '\b' || key == 127) {
            if (length == 0)
                continue;
            --length;
            Place place = places.back();
            places.pop_back();
            if (!plain_text && place.line >= 1) {
                kit_move_cursor(place.line, place.column);
                kit_text_byte(' ');
                kit_move_cursor(place.line, place.column);
            } else if (plain_text) {
                show_text("\b \b", 3);
            }
            continue;
        }
        // Bytes that cannot be echoed as they are never enter the buffer, whatever the
        // range: they would end the text early or steer the caller's terminal.
        if (key < min_char || key > max_char || length >= max_length || screen_byte_dropped(key) ||
            screen_byte_control(key))
            continue;
        ScreenModel::Target target = screen.next_target();
        if (target.scrolls)
            for (Place& p : places)
                --p.line;
        buffer[length++] = static_cast<char>(key);
        places.push_back(Place{target.line, target.column});
        kit_text_byte(key);
    }
    buffer[length] = '\0';
    show_text("\r\n", 2);
}
