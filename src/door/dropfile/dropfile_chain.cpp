// CHAIN.TXT (WWIV).
//   2 alias · 3 real name · 14 ANSI 0/1 · 15 remote 0/1 · 16 seconds left ("   2259.58")
//   20 baud, or "KB" when local · 21 COM port · 22 system name · 23 sysop name
// Every WWIV since 4.x writes at least the 30 lines up to "8N1": fewer is a file cut
// short. There is no node line: WWIV gives the node in WWIV_INSTANCE.
#include "dropfile_text.h"

namespace {
constexpr std::size_t NEEDED_LINES = 30;
} // namespace

bool drop_parse_chain(const std::string& bytes, KitDropInfo* out, std::string* error) {
    const DropText text(bytes);
    if (!drop_need_lines(text, NEEDED_LINES, DropFormat::chain_txt, error))
        return false;
    KitDropInfo info;
    info.format = DropFormat::chain_txt;

    long long number = 0;
    if (kit_parse_number(text.field(14), &number))
        info.ansi = number != 0;
    long long seconds = 0;
    if (!kit_parse_number(text.field(16), &seconds)) {
        *error = "CHAIN.TXT: no seconds left in line 16";
        return false;
    }
    info.minutes_left = drop_minutes(false, 0, true, seconds);
    info.seconds_left_ms = drop_seconds_ms(text.field(16), info.minutes_left);

    if (kit_parse_number(text.field(15), &number) && number == 0)
        info.local = true;
    const std::string_view baud = text.field(20);
    if (drop_equal_nocase(baud, "KB"))
        info.local = true;
    else if (kit_parse_number(baud, &number))
        info.baud = drop_baud(number);
    bool local = false;
    int port = -1;
    if (!info.local && drop_com_port(text.field(21), &port, &local))
        info.port = port;
    if (info.local)
        info.baud = 0;
    info.system_name = drop_clean_name(text.field(22), 40);
    info.sysop_name = drop_clean_name(text.field(23), 40);

    drop_choose_name(&info, text.field(3), text.field(2));
    if (info.user_name.empty()) {
        *error = "CHAIN.TXT: no user name in lines 2 and 3";
        return false;
    }
    *out = std::move(info);
    return true;
}
