// What a command that runs without a caller needs of the kit: a timed event or a mailer's
// hook reads the configuration and writes the log as a call does, on the kit's clock,
// and never takes a line.
#pragma once

#include <cstdint>

// The start itself, reading the configuration and opening the data directory and the
// log, is od_init_without_caller (door.h).

struct od_local_date {
    int year;  // full year
    int month; // 1 to 12
    int day;   // 1 to 31
};
od_local_date od_today();
int64_t od_unix_time();
// A pause on the kit's clock, with no line to serve.
void od_pause_without_caller(int64_t ms);
