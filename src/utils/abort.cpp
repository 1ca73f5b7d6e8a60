// The one way out after an internal consistency failure.
#include "door.h"
#include "utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void abort_program(const char* error_string) {
    // One line in the log: the message's own line end is not part of it.
    char message[512];
    std::snprintf(message, sizeof message, "%s", error_string != nullptr ? error_string : "");
    std::size_t length = std::strlen(message);
    while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r'))
        message[--length] = '\0';
    od_log_write(message);
    od_exit(1, false);
    std::exit(1);
}
