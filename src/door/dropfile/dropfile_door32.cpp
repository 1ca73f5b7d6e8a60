// DOOR32.SYS, which today's Linux BBSes write (lower-case name on Linux).
//   1 comm type: 0 local, 1 serial, 2 telnet · 2 the line's handle · 3 baud
//   4 BBS name and version · 6 real name · 7 alias · 9 minutes left
//   10 emulation: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MaxGraphics · 11 node
// Lines 1 and 2 are not reliable (writers put 0/-1, 2/fd, 0/fd, 2/0, 2/-1): they are
// handed on as read, and whoever opens the line checks the handle before using it.
// Synchronet writes 0/-1 for every stdio entry, WWIV 0 whatever the chain: line 1 never
// makes the call local (start-up takes the local console only when the sysop asks).
// WWIV writes line 9 in seconds (15180 for 253 minutes) and line 4 "WWIV 5.9.0".
#include "dropfile_text.h"

namespace {
constexpr std::size_t NEEDED_LINES = 10;
} // namespace

bool drop_parse_door32(const std::string& bytes, KitDropInfo* out, std::string* error,
                       DropWriter writer) {
    const DropText text(bytes);
    if (!drop_need_lines(text, NEEDED_LINES, DropFormat::door32, error))
        return false;
    KitDropInfo info;
    info.format = DropFormat::door32;

    long long number = 0;
    if (kit_parse_number(text.field(1), &number) && number >= 0 && number <= 2)
        info.comm_type = static_cast<int>(number);
    if (kit_parse_number(text.field(2), &number) && number >= 0 && number <= 65535)
        info.handle = static_cast<int>(number);
    info.local = info.comm_type == 0;
    if (kit_parse_number(text.field(3), &number))
        info.baud = drop_baud(number);
    info.system_name = drop_clean_name(text.field(4), 40);
    // Line 4 tells the software, for the finder to hold against the environment; the
    // quirks follow the environment's writer only, so that the file reads back as it was
    // written back.
    info.writer = drop_writer_from_software(text.field(4));
    const DropWriter quirks = writer;

    long long minutes = 0;
    if (!kit_parse_number(text.field(9), &minutes)) {
        *error = "DOOR32.SYS: no minutes left in line 9";
        return false;
    }
    info.time_in_seconds = quirks == DropWriter::wwiv;
    info.minutes_left = quirks == DropWriter::wwiv ? drop_minutes(false, 0, true, minutes)
                                                   : drop_minutes(true, minutes, false, 0);
    if (quirks == DropWriter::wwiv && minutes >= 0 && minutes / 60 < KIT_MINUTES_MAX)
        info.seconds_left_ms = minutes * 1000;

    if (kit_parse_number(text.field(10), &number)) {
        info.ansi = number >= 1;
        info.avatar = number == 2;
    }
    if (kit_parse_number(text.field(11), &number))
        info.node = drop_node(number);

    drop_choose_name(&info, text.field(6), text.field(7));
    if (info.user_name.empty()) {
        *error = "DOOR32.SYS: no user name in lines 6 and 7";
        return false;
    }
    *out = std::move(info);
    return true;
}
