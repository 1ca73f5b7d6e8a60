// Handing what the drop file said to the kit's control record.
#include "dropfile_text.h"

#include "config.h"
#include "kit.h"
#include "transports.h"

#include <cstdio>
#include <unistd.h>

namespace {

template <std::size_t N> void copy_text(char (&target)[N], const std::string& text) {
    std::snprintf(target, N, "%s", text.c_str());
}

} // namespace

std::vector<std::string> kit_drop_search_dirs() {
    std::vector<std::string> dirs;
    if (od_control.info_path[0] != '\0')
        dirs.emplace_back(od_control.info_path);
    if (!kit_settings.bbs_dir.empty())
        dirs.push_back(kit_settings.bbs_dir);
    dirs.emplace_back();
    return dirs;
}

void kit_apply_drop_info(const KitDropInfo& info) {
    copy_text(od_control.user_name, info.user_name);
    copy_text(od_control.user_real_name, info.real_name);
    copy_text(od_control.user_record_name, info.whole_name);
    od_control.user_record_name_cut = info.whole_name.size() > KIT_RECORD_NAME_MAX;
    od_control.user_ansi = info.ansi;
    od_control.user_avatar = info.avatar;

    int minutes = info.minutes_left;
    if (kit_settings.maximum_door_time > 0 && minutes > kit_settings.maximum_door_time)
        minutes = kit_settings.maximum_door_time;
    od_control.user_timelimit = static_cast<int16_t>(minutes);

    od_control.baud = info.baud;
    if (kit_settings.fossil_port < 0)
        od_control.port = static_cast<int16_t>(info.port);
    if (kit_settings.node < 0 && info.node >= 0)
        od_control.od_node = static_cast<int16_t>(info.node);
    if (kit_settings.system_name.empty() && !info.system_name.empty())
        copy_text(od_control.system_name, info.system_name);
    if (kit_settings.sysop_name.empty() && !info.sysop_name.empty())
        copy_text(od_control.sysop_name, info.sysop_name);
    // The socket the drop file names is the caller's line when it is one; but under
    // WWIV's STDIO chains the caller's socket is open in the door as well, while WWIV
    // itself reads it and the caller is on the pseudo-terminal that is standard input.
    const bool wwiv_stdio = info.writer == DropWriter::wwiv && isatty(STDIN_FILENO) == 1;
    // A handle on the command line (-H, as Windows BBSes pass "%0") names the caller's
    // socket in place of the drop file's.
    const int handle = od_control.od_socket_arg_given ? od_control.od_socket_arg : info.handle;
    od_control.socket_handle = kit_is_socket(handle) && !wwiv_stdio ? handle : -1;
}
