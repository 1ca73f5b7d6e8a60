// syslog on Windows: each line to OutputDebugString.
#include "win32.h"

#include "syslog.h"

#include <cstdarg>
#include <cstdio>

namespace {
char ident_text[64] = "trevallo";
}

void openlog(const char* ident, int, int) {
    if (ident != nullptr)
        std::snprintf(ident_text, sizeof ident_text, "%s", ident);
}

void syslog(int, const char* format, ...) {
    char text[600];
    // ident_text holds at most 63 characters, so the prefix takes at most 65 bytes and vsnprintf
    // has at least 535 left; a longer message is cut there, still ending in a zero byte.
    const int used = std::snprintf(text, sizeof text, "%s: ", ident_text);
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + used, sizeof text - static_cast<std::size_t>(used), format, args);
    va_end(args);
    OutputDebugStringA(text);
}

void closelog() {}
