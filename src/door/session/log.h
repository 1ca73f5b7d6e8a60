// The kit's log: where its lines go and when the file is opened (od_log_write, door.h,
// writes them).
#pragma once

// The log file used when LogFileName is not set; in DoorDir when that is set, else in
// the current directory.
constexpr const char* KIT_DEFAULT_LOG_NAME = "trevallo.log";
// Longest text of one log line; a longer one is cut.
constexpr int KIT_LOG_MAX_TEXT = 480;

// Until the configuration file has been read the kit does not know where its log is (or
// whether there is one): lines written meanwhile are kept and written on release.
void kit_log_hold();
void kit_log_release();
// Opens the log now, once its place is known, so that a log that cannot be opened is
// reported before the caller's line is taken.
void kit_log_open();
// Closes the log; the next line opens it again (tests, a changed LogFileName).
void kit_log_close();
// The file the next line goes to, as it stands now.
const char* kit_log_path();
