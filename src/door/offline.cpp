// The kit for commands without a caller.
#include "offline.h"

#include "config.h"
#include "kit.h"
#include "session.h"

#include <string>

bool od_start_without_caller() {
    kit_ensure_std_fds();
    kit_log_hold();
    kit_settings_reset();
    // The configuration comes first, because the node and the data directory below depend on it.
    if (od_control.od_config_file != nullptr)
        od_control.od_config_file();
    // A negative node leaves od_control.od_node as it was; 0 and up replaces it.
    if (kit_settings.node >= 0)
        od_control.od_node = static_cast<int16_t>(kit_settings.node);
    std::string problem;
    // A failure is not returned at once: the log is released and opened first, so that the reason
    // can be written to it.
    const bool opened = kit_data_dir_open(&problem);
    kit_log_release();
    kit_log_open();
    if (!opened)
        od_log_write(problem.c_str());
    for (const std::string& note : kit_settings.notes)
        od_log_write(("Configuration: " + note).c_str());
    kit_settings.notes.clear();
    return opened;
}

od_local_date od_today() {
    const KitDateTime now = kit_clock().local_time();
    return {now.year, now.month, now.day};
}

int64_t od_unix_time() {
    return kit_clock().unix_time();
}

void od_pause_without_caller(int64_t ms) {
    kit_clock().sleep_ms(ms);
}
