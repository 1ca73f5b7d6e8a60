// What a command that runs without a caller needs of the kit: a timed event or a mailer's
// hook reads the configuration and writes the log as a call does, on the kit's clock,
// and never takes a line.
#pragma once

#include <cstdint>

// Reads the configuration file (od_control.od_config_filename, with the game's
// od_config_function for its own keywords), opens the data directory (od_data_dir_fd)
// and the log, with the configuration's notes in it. No drop file is read and no line is
// taken. False when the data directory cannot be opened (the log says why).
bool od_start_without_caller();

struct od_local_date {
    int year;  // full year
    int month; // 1 to 12
    int day;   // 1 to 31
};
od_local_date od_today();
int64_t od_unix_time();
// A pause on the kit's clock, with no line to serve.
void od_pause_without_caller(int64_t ms);
