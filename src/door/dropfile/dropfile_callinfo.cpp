// CALLINFO.BBS (Wildcat!).
//   1 name · 2 baud code: 1=300, 2=1200, 0=2400, 3=9600, 4=19200, 5=local, 6=38400,
//   7=other (the port speed of line 31 then) · 5 minutes left · 6 "COLOR" or "MONO"
//   7 password (skipped) · 28 "LOCAL"/"REMOTE" · 29 "COMn" · 31 port speed · 35 node
#include "dropfile_text.h"

namespace {

// The name, the minutes and the colour word all lie within these lines; later fields may be
// missing.
constexpr std::size_t NEEDED_LINES = 6;

bool baud_from_code(long long code, uint32_t* baud) {
    // Indexed by the code itself, so code 3 gives 9600; the range check below keeps other codes
    // out of the table.
    static const uint32_t rates[] = {2400, 300, 1200, 9600, 19200, 0, 38400};
    if (code < 0 || code > 6)
        return false;
    *baud = rates[code];
    return true;
}

} // namespace

bool drop_parse_callinfo(const std::string& bytes, KitDropInfo* out, std::string* error) {
    const DropText text(bytes);
    if (!drop_need_lines(text, NEEDED_LINES, DropFormat::callinfo, error))
        return false;
    // Filled apart from *out and moved there only at the end, so a refusal for missing minutes or
    // name leaves *out untouched.
    KitDropInfo info;
    info.format = DropFormat::callinfo;

    long long number = 0;
    if (kit_parse_number(text.field(2), &number)) {
        if (number == 5)
            info.local = true;
        else if (!baud_from_code(number, &info.baud) && kit_parse_number(text.field(31), &number))
            info.baud = drop_baud(number);
    }
    long long minutes = 0;
    if (!kit_parse_number(text.field(5), &minutes)) {
        *error = "CALLINFO.BBS: no minutes left in line 5";
        return false;
    }
    info.minutes_left = drop_minutes(true, minutes, false, 0);
    info.ansi = drop_equal_nocase(text.field(6), "COLOR");
    if (drop_equal_nocase(text.field(28), "LOCAL"))
        info.local = true;
    bool local = false;
    int port = -1;
    if (!info.local && drop_com_port(text.field(29), &port, &local)) {
        info.port = port;
        info.local = local;
    }
    if (info.local)
        info.baud = 0;
    if (kit_parse_number(text.field(35), &number))
        info.node = drop_node(number);

    drop_choose_name(&info, text.field(1), {});
    if (info.user_name.empty()) {
        *error = "CALLINFO.BBS: no user name in line 1";
        return false;
    }
    *out = std::move(info);
    return true;
}
