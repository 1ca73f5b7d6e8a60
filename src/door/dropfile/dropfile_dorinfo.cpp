// DORINFOx.DEF.
//   1 system name · 2-3 sysop first and last name · 4 "COMn" (COM0 local)
//   5 "<baud> BAUD,N,8,1" ("0 BAUD-R,N,8,1", or just a number) · 7-8 user first and
//   last name (8 may be empty) · 10 graphics · 12 minutes left · 13 (optional) FOSSIL
// Names: ENiGMA writes the user name up to its first blank into both lines 7 and 8 (and
// the sysop's into 2 and 3), so the same word twice is one name, never "Wren Wren".
// Graphics: 0 none, 1 ANSI; 2 means ANSI to some writers and AVATAR to others, and 3
// occurs: every value above 0 is taken as ANSI, which callers' terminals of either kind
// understand, and AVATAR is never assumed from this file.
#include "dropfile_text.h"

namespace {

constexpr std::size_t NEEDED_LINES = 12;

bool same_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::string join_names(std::string_view first, std::string_view last) {
    std::string name(drop_trim(first));
    const std::string_view rest = drop_trim(last);
    if (!rest.empty() && !same_nocase(name, rest)) {
        if (!name.empty())
            name.push_back(' ');
        name.append(rest);
    }
    return name;
}

} // namespace

bool drop_parse_dorinfo(const std::string& bytes, KitDropInfo* out, std::string* error) {
    const DropText text(bytes);
    if (!drop_need_lines(text, NEEDED_LINES, DropFormat::dorinfo, error))
        return false;
    KitDropInfo info;
    info.format = DropFormat::dorinfo;
    info.system_name = drop_clean_name(text.field(1), 40);
    info.sysop_name = drop_clean_name(join_names(text.field(2), text.field(3)), 40);

    bool local = false;
    int port = -1;
    if (drop_com_port(text.field(4), &port, &local)) {
        info.port = port;
        info.local = local;
    }
    long long number = 0;
    if (kit_parse_number(text.field(5), &number))
        info.baud = drop_baud(number);
    if (kit_parse_number(text.field(10), &number))
        info.ansi = number >= 1;

    long long minutes = 0;
    if (!kit_parse_number(text.field(NEEDED_LINES), &minutes)) {
        *error = "DORINFO.DEF: no minutes left in line 12";
        return false;
    }
    info.minutes_left = drop_minutes(true, minutes, false, 0);

    drop_choose_name(&info, join_names(text.field(7), text.field(8)), {});
    if (info.user_name.empty()) {
        *error = "DORINFO.DEF: no user name in lines 7 and 8";
        return false;
    }
    *out = std::move(info);
    return true;
}
