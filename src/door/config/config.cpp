// Reading the configuration file: the kit's own keywords set kit_settings, every other
// line goes to the game's od_config_function (config.h describes the file).
#include "config.h"

#include "door.h"
#include "platform_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

// Turns the text of a configuration file into settings. kit_read_config opens the file and loads
// its bytes, kit_parse_config cuts them into numbered lines, and handle_line finds the keyword and
// calls its handler from a table, or the game's callback when the table has no match. Handlers
// check or clamp the value and store it in kit_settings, which the whole kit shares, and a few
// also copy it to od_control. A bad line stops nothing: it leaves a note in kit_settings.notes,
// marked with the line number that kit_parse_config keeps in current_line.
KitSettings kit_settings;

namespace {

constexpr std::size_t MAX_NOTES = 32;
constexpr std::size_t MAX_NAME = 40;        // od_control.system_name, sysop_name
constexpr std::size_t MAX_PERSONALITY = 32; // personality names

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Changes ASCII letters only, so keyword matching does not depend on the locale, and bytes above
// 127 stay as they are.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The sizes are compared first, which keeps the index within b in the loop below.
bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// The result is a view into the same characters, not a copy, so it is valid only as long as the
// caller's text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Bounds what a badly broken file can pile up: after 32 notes one closing note is added, and at 33
// neither branch applies, so later notes are dropped.
void note(std::size_t line, const std::string& text) {
    if (kit_settings.notes.size() < MAX_NOTES)
        kit_settings.notes.push_back("configuration line " + std::to_string(line) + ": " + text);
    else if (kit_settings.notes.size() == MAX_NOTES)
        kit_settings.notes.push_back("configuration: further notes left out");
}

// Far above any setting's or field's range, far below the range of long long.
constexpr long long NUMBER_LIMIT = 1000000000000LL;

// The line being handled, for notes.
std::size_t current_line = 0;

// A decimal number at the start of value, clamped to [low, high]. False (and a note) when
// value does not begin with a number.
bool read_number(std::string_view keyword, std::string_view value, long long low, long long high,
                 long long* result) {
    // Very long numbers come back held at a bound far beyond every setting's range.
    long long number = 0;
    std::string_view rest;
    // On failure the caller's result stays untouched, which is why the handlers store a number
    // only when this function returns true.
    if (!kit_parse_number(value, &number, &rest)) {
        note(current_line, std::string(keyword) + " needs a number; line ignored");
        return false;
    }
    // "1e9" reads as 1: the sysop should know that the rest of the value did nothing.
    if (!rest.empty())
        note(current_line, std::string(keyword) + " " + std::string(value.substr(0, 24)) +
                               ": read as " + std::to_string(number) + ", the rest (\"" +
                               std::string(rest.substr(0, 24)) + "\") ignored");
    // An out-of-range number is still used, held at the nearer bound: "Node 40000" with the range
    // 0 to 32767 gives 32767 and a note.
    if (number < low || number > high) {
        const long long clamped = number > high ? high : low;
        note(current_line, std::string(keyword) + " " + std::string(value.substr(0, 24)) +
                               " is out of range, " + std::to_string(clamped) + " used");
        number = clamped;
    }
    *result = number;
    return true;
}

// A name the caller may see: control bytes shown as '?', cut to max_length.
std::string clean_text(std::string_view keyword, std::string_view value, std::size_t max_length) {
    std::string text;
    for (std::size_t i = 0; i < value.size() && text.size() < max_length; ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        text.push_back(byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte));
    }
    // Tests the length of the raw value, because the text built above has already stopped at
    // max_length.
    if (value.size() > max_length)
        note(current_line,
             std::string(keyword) + " cut to " + std::to_string(max_length) + " characters");
    // Done after the cut, since cutting in the middle of a name can leave a blank at its end.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// N is deduced from the array, so the copy is cut to fit and always ends in a null. The "%s"
// format keeps a percent sign in a name from being read as a conversion.
template <std::size_t N> void copy_text(char (&target)[N], const std::string& text) {
    std::snprintf(target, N, "%s", text.c_str());
}

// "14", or words: [bright] [flashing] <foreground> [on] [<background>].
bool read_colour(std::string_view keyword, std::string_view value, uint8_t* colour) {
    // A leading digit means the whole attribute byte is given as a number, so the words below are
    // not looked at.
    if (!value.empty() && value[0] >= '0' && value[0] <= '9') {
        long long number = 0;
        if (!read_number(keyword, value, 0, 255, &number))
            return false;
        *colour = static_cast<uint8_t>(number);
        return true;
    }
    static const struct {
        const char* name;
        int colour;
    } names[] = {{"BLACK", 0}, {"BLUE", 1},    {"GREEN", 2}, {"CYAN", 3},
                 {"RED", 4},   {"MAGENTA", 5}, {"BROWN", 6}, {"YELLOW", 14},
                 {"WHITE", 7}, {"GREY", 7},    {"GRAY", 7}};
    // -1 means not given yet. The first colour word fills the foreground and the second the
    // background, whether or not "on" stands between them.
    int foreground = -1, background = -1;
    bool bright = false, flashing = false;
    std::size_t pos = 0;
    while (pos < value.size()) {
        while (pos < value.size() && is_blank(value[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < value.size() && !is_blank(value[end]))
            ++end;
        const std::string_view word = value.substr(pos, end - pos);
        pos = end;
        if (word.empty())
            break;
        if (equal_nocase(word, "BRIGHT")) {
            bright = true;
            continue;
        }
        if (equal_nocase(word, "FLASHING") || equal_nocase(word, "BLINKING")) {
            flashing = true;
            continue;
        }
        if (equal_nocase(word, "ON"))
            continue;
        int found = -1;
        for (const auto& entry : names)
            if (equal_nocase(word, entry.name))
                found = entry.colour;
        // Also reached by a valid colour name once both places are filled, so "red on blue green"
        // is refused as a whole at "green".
        if (found < 0 || background >= 0) {
            note(current_line, std::string(keyword) + ": \"" + std::string(word.substr(0, 24)) +
                                   "\" is not a colour; line ignored");
            return false;
        }
        // The background has three bits, so its brightness bit is masked off: yellow, 14, becomes
        // 6 there. "Bright" therefore affects only the foreground, wherever the word stands. As an
        // example, "flashing white on red" gives 7 + (4 << 4) + 128 = 199.
        if (foreground < 0)
            foreground = found;
        else
            background = found & 7;
    }
    // Reached by an empty value or by one with only modifiers, such as "bright". The target is
    // written only after this check, so a refused line leaves the earlier colour in place.
    if (foreground < 0) {
        note(current_line, std::string(keyword) + " needs a colour; line ignored");
        return false;
    }
    *colour =
        static_cast<uint8_t>((foreground | (bright ? 8 : 0)) |
                             ((background < 0 ? 0 : background) << 4) | (flashing ? 0x80 : 0));
    return true;
}

// Compares only the first word of the value, so text after it does no harm. When the word is
// unknown, field keeps what the caller put in it.
bool read_custom_field(std::string_view value, KitCustomField* field) {
    static const struct {
        const char* word;
        KitCustomField field;
    } words[] = {
        {"USERNAME", KitCustomField::user_name},
        {"FIRSTNAME", KitCustomField::first_name},
        {"LASTNAME", KitCustomField::last_name},
        {"ALIAS", KitCustomField::alias},
        {"TIMELEFT", KitCustomField::time_left},
        {"SECONDSLEFT", KitCustomField::seconds_left},
        {"ANSI", KitCustomField::ansi},
        {"AVATAR", KitCustomField::avatar},
        {"BAUD", KitCustomField::baud},
        {"COMPORT", KitCustomField::com_port},
        {"NODE", KitCustomField::node},
        {"SYSTEMNAME", KitCustomField::system_name},
        {"SYSOPNAME", KitCustomField::sysop_name},
        {"IGNORE", KitCustomField::ignore},
    };
    std::size_t end = 0;
    while (end < value.size() && !is_blank(value[end]))
        ++end;
    const std::string_view word = value.substr(0, end);
    for (const auto& entry : words) {
        if (equal_nocase(word, entry.word)) {
            *field = entry.field;
            return true;
        }
    }
    return false;
}

using Handler = void (*)(std::string_view keyword, std::string_view value);

// The number goes both to the kit's settings and to od_control, where the game can see it. The
// upper bound of 32767 is what makes the cast to int16_t lossless.
void set_node(std::string_view keyword, std::string_view value) {
    long long number = 0;
    if (read_number(keyword, value, 0, 32767, &number)) {
        kit_settings.node = static_cast<int>(number);
        od_control.od_node = static_cast<int16_t>(number);
    }
}

// The paths and file names in this group are stored as written, inner blanks included and without
// the character cleaning that names get. A keyword with no value stores an empty string.
void set_bbs_dir(std::string_view, std::string_view value) {
    kit_settings.bbs_dir = value;
}
void set_door_dir(std::string_view, std::string_view value) {
    kit_settings.door_dir = value;
}
void set_data_dir(std::string_view, std::string_view value) {
    kit_settings.data_dir = value;
}
void set_log_file(std::string_view, std::string_view value) {
    kit_settings.log_file_name = value;
}
// The keyword alone is the switch: its value is not looked at, so any text after it still turns
// logging off.
void set_disable_logging(std::string_view, std::string_view) {
    kit_settings.disable_logging = true;
}

void set_maximum_time(std::string_view keyword, std::string_view value) {
    long long number = 0;
    if (read_number(keyword, value, 0, 1440, &number))
        kit_settings.maximum_door_time = static_cast<int>(number);
}

void set_sysop_name(std::string_view keyword, std::string_view value) {
    kit_settings.sysop_name = clean_text(keyword, value, MAX_NAME);
    // An empty name clears the kit's setting but does not overwrite the name already held in
    // od_control. The system name below follows the same rule.
    if (!kit_settings.sysop_name.empty())
        copy_text(od_control.sysop_name, kit_settings.sysop_name);
}

void set_system_name(std::string_view keyword, std::string_view value) {
    kit_settings.system_name = clean_text(keyword, value, MAX_NAME);
    if (!kit_settings.system_name.empty())
        copy_text(od_control.system_name, kit_settings.system_name);
}

void set_locked_bps(std::string_view keyword, std::string_view value) {
    long long number = 0;
    if (read_number(keyword, value, 0, 4000000, &number))
        kit_settings.locked_bps = static_cast<uint32_t>(number);
}

void set_fossil_port(std::string_view keyword, std::string_view value) {
    long long number = 0;
    // Stored twice like the node number, in the kit's settings and in od_control, so the two
    // copies must be kept in step.
    if (read_number(keyword, value, 0, 255, &number)) {
        kit_settings.fossil_port = static_cast<int>(number);
        od_control.port = static_cast<int16_t>(number);
    }
}

void set_inactivity(std::string_view keyword, std::string_view value) {
    long long number = 0;
    if (read_number(keyword, value, 0, 86400, &number))
        kit_settings.inactivity_timeout = static_cast<int>(number);
}

void set_personality(std::string_view keyword, std::string_view value) {
    kit_settings.personality = clean_text(keyword, value, MAX_PERSONALITY);
}

void set_chat_user(std::string_view keyword, std::string_view value) {
    // The setting itself is passed as the target. This works because read_colour writes it only on
    // success, so a bad line keeps the colour set before.
    read_colour(keyword, value, &kit_settings.chat_user_colour);
}

void set_chat_sysop(std::string_view keyword, std::string_view value) {
    read_colour(keyword, value, &kit_settings.chat_sysop_colour);
}

void set_custom_name(std::string_view, std::string_view value) {
    kit_settings.custom_file_name = value;
}

void add_custom_line(std::string_view keyword, std::string_view value) {
    // The list grows by one entry per keyword line, in file order, and the position of an entry is
    // the drop file line it describes. Lines past the limit are dropped with a note.
    if (kit_settings.custom_file_lines.size() >= KIT_CUSTOM_MAX_LINES) {
        note(current_line, std::string(keyword) + ": more than " +
                               std::to_string(KIT_CUSTOM_MAX_LINES) + " lines; line ignored");
        return;
    }
    // Set beforehand because read_custom_field leaves it alone on failure; an unknown word is thus
    // stored as an ignored line.
    KitCustomField field = KitCustomField::ignore;
    // An unknown word still stands for its line, so that the lines after it keep their
    // places.
    if (!read_custom_field(value, &field))
        note(current_line, std::string(keyword) + ": \"" + std::string(value.substr(0, 24)) +
                               "\" is not known; the line is ignored in the drop file");
    kit_settings.custom_file_lines.push_back(field);
}

void set_use_real_name(std::string_view keyword, std::string_view value) {
    // The bare keyword counts as yes. Otherwise the whole value must equal one of the listed
    // words, so "Yes please" gives a note and changes nothing.
    if (value.empty()) {
        kit_settings.use_real_name = true;
        return;
    }
    static const char* const yes[] = {"YES", "Y", "ON", "TRUE", "1"};
    static const char* const no[] = {"NO", "N", "OFF", "FALSE", "0"};
    for (const char* word : yes)
        if (equal_nocase(value, word)) {
            kit_settings.use_real_name = true;
            return;
        }
    for (const char* word : no)
        if (equal_nocase(value, word)) {
            kit_settings.use_real_name = false;
            return;
        }
    note(current_line, std::string(keyword) + " takes Yes or No; line ignored");
}

// Kit keywords that mean something on a DOS system only.
void no_effect(std::string_view, std::string_view) {}

// Searched from the top without regard to case. Entries with no_effect still matter: they claim
// their keyword, so such a line is not handed to the game's callback as one of its own.
const struct {
    const char* keyword;
    Handler handler;
} kit_keywords[] = {
    {"Node", set_node},
    {"BBSDir", set_bbs_dir},
    {"DoorDir", set_door_dir},
    {"DataDir", set_data_dir},
    {"LogFileName", set_log_file},
    {"DisableLogging", set_disable_logging},
    {"SundayPagingHours", no_effect},
    {"MondayPagingHours", no_effect},
    {"TuesdayPagingHours", no_effect},
    {"WednesdayPagingHours", no_effect},
    {"ThursdayPagingHours", no_effect},
    {"FridayPagingHours", no_effect},
    {"SaturdayPagingHours", no_effect},
    {"MaximumDoorTime", set_maximum_time},
    {"SysopName", set_sysop_name},
    {"SystemName", set_system_name},
    {"SwappingDisable", no_effect},
    {"SwappingDir", no_effect},
    {"SwappingNoEMS", no_effect},
    {"LockedBPS", set_locked_bps},
    {"FossilPort", set_fossil_port},
    {"CustomFileName", set_custom_name},
    {"CustomFileLine", add_custom_line},
    {"InactivityTimeout", set_inactivity},
    {"PageDuration", no_effect},
    {"ChatUserColour", set_chat_user},
    {"ChatSysopColour", set_chat_sysop},
    {"FileListTitleColour", no_effect},
    {"FileListNameColour", no_effect},
    {"FileListSizeColour", no_effect},
    {"FileListDescriptionColour", no_effect},
    {"FileListOfflineColour", no_effect},
    {"Personality", set_personality},
    {"UseRealName", set_use_real_name},
};

void handle_line(const char* text, std::size_t size) {
    std::string line;
    // The length is checked before comments are removed, so a long comment can cause this note
    // too. The cut also guarantees that the value fits options_buffer further down.
    if (size > KIT_CONFIG_MAX_LINE) {
        note(current_line, "longer than " + std::to_string(KIT_CONFIG_MAX_LINE) +
                               " characters; the rest is ignored");
        size = KIT_CONFIG_MAX_LINE;
    }
    line.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        // A semicolon starts a comment anywhere in the line, so no value can contain one.
        if (text[i] == ';')
            break;
        // A null byte becomes a blank, since it would otherwise end the C strings given to the
        // game's callback too early.
        line.push_back(text[i] == '\0' ? ' ' : text[i]);
    }
    const std::string_view content = trim(line);
    if (content.empty())
        return;
    std::size_t split = 0;
    while (split < content.size() && !is_blank(content[split]))
        ++split;
    const std::string_view keyword = content.substr(0, split);
    const std::string_view value = trim(content.substr(split));

    for (const auto& entry : kit_keywords) {
        if (equal_nocase(keyword, entry.keyword)) {
            // Passes the table's spelling of the keyword, so notes show it the same way however
            // the file wrote it.
            entry.handler(entry.keyword, value);
            return;
        }
    }
    if (od_control.od_config_function == nullptr)
        return;
    // The callback gets null-terminated copies, with the keyword in capitals and cut to
    // KIT_CONFIG_MAX_KEYWORD characters, and the value in its original case. Both buffers live on
    // this stack frame, so the callback must copy what it wants to keep.
    char keyword_buffer[KIT_CONFIG_MAX_KEYWORD + 1];
    std::size_t length =
        keyword.size() < KIT_CONFIG_MAX_KEYWORD ? keyword.size() : KIT_CONFIG_MAX_KEYWORD;
    for (std::size_t i = 0; i < length; ++i)
        keyword_buffer[i] = upper(keyword[i]);
    keyword_buffer[length] = '\0';
    char options_buffer[KIT_CONFIG_MAX_LINE + 1];
    std::memcpy(options_buffer, value.data(), value.size());
    options_buffer[value.size()] = '\0';
    od_control.od_config_function(keyword_buffer, options_buffer);
}

} // namespace

// Puts every kit setting back to its default and drops the notes and custom lines. Copies that
// handlers made in od_control are not touched.
void kit_settings_reset() {
    kit_settings = KitSettings{};
}

// Adds to the present settings rather than starting afresh: a later line replaces an earlier
// value, while custom lines and notes accumulate. Call kit_settings_reset first for a clean start.
void kit_parse_config(const char* text, std::size_t size) {
    if (text == nullptr)
        return;
    std::size_t pos = 0;
    current_line = 0;
    while (pos < size) {
        ++current_line;
        const std::size_t begin = pos;
        // LF, CR and CR LF all end a line. The byte 0x1A, the DOS end-of-file mark, ends the whole
        // text, but what stands before it on its line is still handled.
        while (pos < size && text[pos] != '\n' && text[pos] != '\r' && text[pos] != 0x1A)
            ++pos;
        handle_line(text + begin, pos - begin);
        if (pos >= size || text[pos] == 0x1A)
            break;
        if (text[pos] == '\r' && pos + 1 < size && text[pos + 1] == '\n')
            pos += 2;
        else
            ++pos;
    }
}

// Returns true once the file was read, even if some of its lines gave notes. On false no line has
// been applied, so the settings keep their values.
bool kit_read_config(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return false;
    // O_NONBLOCK: a FIFO in the file's place must not hold the door in open() until some
    // process writes to it. Only a regular file is read: a FIFO, a device or a directory
    // is refused at once, and so is a symbolic link, which another user who can write
    // the directory could point anywhere.
    const int fd = kit_file_open(path, KIT_OPEN_READ | KIT_OPEN_PRIVATE | KIT_OPEN_NO_TTY |
                                           KIT_OPEN_NO_WAIT | KIT_OPEN_NO_LINK);
    if (fd < 0) {
        // A missing file is an ordinary case and returns false without a note; other failures to
        // open are reported.
        if (errno == ELOOP)
            kit_settings.notes.push_back(std::string("configuration file ") + path +
                                         ": a symbolic link, not read");
        else if (errno != ENOENT && errno != ENOTDIR)
            kit_settings.notes.push_back(std::string("configuration file ") + path +
                                         ": can't open: " + std::strerror(errno));
        return false;
    }
    Kit_file_info info{};
    // The check is made on the open descriptor, not on the path, so the file tested is the very
    // one read below, even if the path is replaced in between.
    if (kit_file_status(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        kit_settings.notes.push_back(std::string("configuration file ") + path +
                                     ": not a regular file, not read");
        return false;
    }
    // From here on the stream owns the descriptor and fclose closes it. Until this succeeds, each
    // early return has to close fd itself.
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        kit_settings.notes.push_back(std::string("configuration file ") + path +
                                     ": can't open: " + std::strerror(errno));
        return false;
    }
    std::string bytes;
    char buffer[4096];
    bool too_large = false;
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        if (got == 0)
            break;
        // bytes never grows past KIT_CONFIG_MAX_FILE, so this cannot wrap below zero. A file of
        // exactly that size is not called too large, because the next read returns 0 before the
        // comparison.
        const std::size_t room = KIT_CONFIG_MAX_FILE - bytes.size();
        if (got > room) {
            bytes.append(buffer, room);
            too_large = true;
            break;
        }
        bytes.append(buffer, got);
    }
    // Asked before fclose, after which the stream may no longer be used. fread returns 0 both at
    // the end and on an error, and only this tells them apart.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        kit_settings.notes.push_back(std::string("configuration file ") + path + ": can't read it");
        return false;
    }
    // The part that was read is still applied, and its last line may be cut short.
    if (too_large)
        kit_settings.notes.push_back(std::string("configuration file ") + path +
                                     ": only its first " + std::to_string(KIT_CONFIG_MAX_FILE) +
                                     " bytes are read");
    kit_parse_config(bytes.data(), bytes.size());
    return true;
}

// Accepts blanks, one sign and then digits, and reports what follows: "-5 min" gives -5 with rest
// "min". Without a digit, as in "+", it returns false and leaves both outputs alone. rest may be
// null; otherwise it points into the caller's text.
bool kit_parse_number(std::string_view text, long long* value, std::string_view* rest) {
    text = trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long result = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        // Stops adding once the limit is reached but still consumes the digits, so they don't turn
        // up in rest. The last step starts below 10^12 and so stays below 10^13, far from
        // overflow. Twenty nines grow to thirteen nines, then the check after the loop brings them
        // down to 10^12.
        if (result < NUMBER_LIMIT)
            result = result * 10 + (text[i] - '0');
    }
    if (!any)
        return false;
    if (result > NUMBER_LIMIT)
        result = NUMBER_LIMIT;
    *value = negative ? -result : result;
    if (rest != nullptr)
        *rest = trim(text.substr(i));
    return true;
}
