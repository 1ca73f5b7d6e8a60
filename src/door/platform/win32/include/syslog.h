// The system log on Windows: the debugger's output (DebugView shows it), for the lines
// that cannot reach the door's own log. The door's log remains the place a sysop reads.
#pragma once

#define LOG_PID 0x01
#define LOG_NDELAY 0x08
#define LOG_USER (1 << 3)
#define LOG_ERR 3
#define LOG_WARNING 4
#define LOG_INFO 6

void openlog(const char* ident, int option, int facility);
void syslog(int priority, const char* format, ...);
void closelog();
