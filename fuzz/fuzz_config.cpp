// Fuzzes the configuration reader: any bytes as the file. Besides the sanitizers it
// checks what the game is promised: the keyword handed on is in capitals and at most 32
// characters, the options fit the line limit, settings stay in their ranges, and the
// names copied into the control record stay terminated.
#include "config.h"
#include "door.h"

#include <cstdlib>
#include <cstring>

od_control_t od_control{};

namespace {

void check_line(char* keyword, char* options) {
    const std::size_t length = std::strlen(keyword);
    if (length == 0 || length > KIT_CONFIG_MAX_KEYWORD)
        std::abort();
    for (std::size_t i = 0; i < length; ++i)
        if ((keyword[i] >= 'a' && keyword[i] <= 'z') || keyword[i] == ' ' || keyword[i] == '\t')
            std::abort();
    if (std::strlen(options) > KIT_CONFIG_MAX_LINE || std::strchr(options, ';') != nullptr)
        std::abort();
}

template <std::size_t N> void check_terminated(const char (&text)[N]) {
    if (std::memchr(text, '\0', N) == nullptr)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    kit_settings_reset();
    od_control = od_control_t{};
    od_control.od_config_function = check_line;
    kit_parse_config(reinterpret_cast<const char*>(data), size);

    const KitSettings& s = kit_settings;
    if (s.node < -1 || s.node > 32767 || s.fossil_port < -1 || s.fossil_port > 255 ||
        s.inactivity_timeout < 0 || s.inactivity_timeout > 86400 || s.maximum_door_time < 0 ||
        s.maximum_door_time > 1440 || s.locked_bps > 4000000 || s.system_name.size() > 40 ||
        s.sysop_name.size() > 40 || s.personality.size() > 32 ||
        s.custom_file_lines.size() > KIT_CUSTOM_MAX_LINES || s.notes.size() > 33)
        std::abort();
    check_terminated(od_control.system_name);
    check_terminated(od_control.sysop_name);
    return 0;
}
