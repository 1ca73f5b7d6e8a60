// SFDOORS.DAT (Spitfire).
//   2 name · 3 password (skipped) · 5 baud (0 local) · 6 COM port (0 local)
//   7 minutes left · 10 ANSI "TRUE"/"FALSE" · 24 node
#include "dropfile_text.h"

namespace {
constexpr std::size_t NEEDED_LINES = 10;
} // namespace

bool drop_parse_sfdoors(const std::string& bytes, KitDropInfo* out, std::string* error) {
    const DropText text(bytes);
    if (!drop_need_lines(text, NEEDED_LINES, DropFormat::sfdoors, error))
        return false;
    KitDropInfo info;
    info.format = DropFormat::sfdoors;

    long long number = 0;
    if (kit_parse_number(text.field(5), &number))
        info.baud = drop_baud(number);
    bool local = false;
    int port = -1;
    if (drop_com_port(text.field(6), &port, &local)) {
        info.port = port;
        info.local = local;
    }
    long long minutes = 0;
    if (!kit_parse_number(text.field(7), &minutes)) {
        *error = "SFDOORS.DAT: no minutes left in line 7";
        return false;
    }
    info.minutes_left = drop_minutes(true, minutes, false, 0);
    info.ansi = drop_flag(text.field(10)) == 1;
    if (kit_parse_number(text.field(24), &number))
        info.node = drop_node(number);

    drop_choose_name(&info, text.field(2), {});
    if (info.user_name.empty()) {
        *error = "SFDOORS.DAT: no user name in line 2";
        return false;
    }
    *out = std::move(info);
    return true;
}
