// DOOR.SYS, the 31-line form and the 52-line form that adds the alias and the sysop.
//   1 "COMn:" (COM0: local; "COM4" without the colon occurs) · 2 baud · 4 node
//   10 full name · 14 password (skipped) · 18 seconds left · 19 minutes left
//   20 graphics: GR = ANSI colour, NG = none, 7E = 7-bit
//   52-line form: 35 sysop name · 36 alias · 39 ANSI supported but NG mode chosen (Y/N)
// Writers disagree about the names. ENiGMA and WWIV put the real name in line 10 and the
// whole alias in 36, whatever its length ("Marigold" for "Marigold Finch" is an alias).
// Synchronet puts the alias in line 10 and in 36 the chat handle, at most 8 characters
// ("Zed Quil" for "Zed Quill"), which the caller may change: under Synchronet line 10 is
// the name. Synchronet is told by its environment, or, where a wrapper has cleared that,
// by its file's shape: its native DOOR.SYS names the node and data directories in lines
// 33 and 34 as Unix paths with the trailing slash, and there an 8-character line 36 that
// begins line 10 is its cut handle.
// Either form whole, or the file is cut short: fewer than 31 lines, or lines past 31 that
// are not comments but fewer than 52 (a cut file would name the caller differently).
#include "dropfile_text.h"

namespace {

constexpr std::size_t SHORT_FORM_LINES = 31;
constexpr std::size_t LONG_FORM_LINES = 52;
constexpr std::size_t LONG_FORM_LAST = 39;
constexpr std::size_t CHAT_HANDLE_MAX = 8;

// Lines after 31 are the long form's only when they are not comments that some writers
// append to the short form.
bool has_long_form(const DropText& text) {
    if (text.count() < 36)
        return false;
    for (std::size_t n = 32; n <= 36; ++n) {
        const std::string_view line = text.field(n);
        if (!line.empty() && line[0] == ';')
            return false;
    }
    return true;
}

// Lines after the short form that are text, not comments or blank: the file was meant to
// be the long form.
bool has_long_form_text(const DropText& text) {
    for (std::size_t n = SHORT_FORM_LINES + 1; n <= text.count() && n <= LONG_FORM_LINES; ++n) {
        const std::string_view line = text.field(n);
        if (!line.empty() && line[0] == ';')
            return false;
        if (!line.empty())
            return true;
    }
    return false;
}

// Synchronet's chat handle: line 10's first 8 characters, in place of a longer line 10.
bool is_cut_handle(std::string_view full, std::string_view handle) {
    return handle.size() == CHAT_HANDLE_MAX && full.size() > handle.size() &&
           full.substr(0, handle.size()) == handle;
}

bool is_unix_directory(std::string_view line) {
    return line.size() >= 2 && line.front() == '/' && line.back() == '/';
}

// Synchronet's native DOOR.SYS: lines 33 and 34 are its node and data directories.
bool has_synchronet_shape(const DropText& text) {
    return is_unix_directory(drop_trim(text.field(33))) &&
           is_unix_directory(drop_trim(text.field(34)));
}

} // namespace

bool drop_parse_door_sys(const std::string& bytes, KitDropInfo* out, std::string* error,
                         DropWriter writer) {
    const DropText text(bytes);
    if (!drop_need_lines(text, SHORT_FORM_LINES, DropFormat::door_sys, error))
        return false;
    if (text.count() < LONG_FORM_LINES && has_long_form_text(text)) {
        *error = "DOOR.SYS: cut short, " + std::to_string(text.count()) + " lines of the " +
                 std::to_string(LONG_FORM_LINES) + "-line form";
        return false;
    }
    KitDropInfo info;
    info.format = DropFormat::door_sys;

    bool local = false;
    int port = -1;
    if (drop_com_port(text.field(1), &port, &local)) {
        info.port = port;
        info.local = local;
    }
    long long number = 0;
    if (kit_parse_number(text.field(2), &number))
        info.baud = drop_baud(number);
    if (kit_parse_number(text.field(4), &number))
        info.node = drop_node(number);

    long long seconds = 0;
    long long minutes = 0;
    const bool has_seconds = kit_parse_number(text.field(18), &seconds);
    const bool has_minutes = kit_parse_number(text.field(19), &minutes);
    if (!has_seconds && !has_minutes) {
        *error = "DOOR.SYS: no time left in lines 18 and 19";
        return false;
    }
    info.minutes_left = drop_minutes(has_minutes, minutes, has_seconds, seconds);
    info.seconds_left_ms = drop_seconds_ms(text.field(18), info.minutes_left);

    const std::string_view graphics = text.field(20);
    info.ansi = drop_equal_nocase(graphics, "GR") || drop_equal_nocase(graphics, "RIP");

    std::string_view alias;
    if (has_long_form(text)) {
        info.sysop_name = drop_clean_name(text.field(35), 40);
        alias = text.field(36);
        if (text.count() >= LONG_FORM_LAST && drop_flag(text.field(LONG_FORM_LAST)) == 1)
            info.ansi = true;
    }
    info.writer = writer;
    if (writer == DropWriter::synchronet ||
        (writer == DropWriter::unknown && has_synchronet_shape(text) &&
         is_cut_handle(drop_trim(text.field(10)), drop_trim(alias))))
        alias = {};
    drop_choose_name(&info, text.field(10), alias);
    if (info.user_name.empty()) {
        *error = "DOOR.SYS: no user name in line 10";
        return false;
    }
    *out = std::move(info);
    return true;
}
