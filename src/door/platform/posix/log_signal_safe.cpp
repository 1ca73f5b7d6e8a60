// The log line a crash handler leaves: composed in a stack buffer and written with one
// write(), the same way the log writes its other lines.
#include "log_signal_safe.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <unistd.h>

namespace {

volatile sig_atomic_t target_fd = -1;
// The node every line carries, as the log knew it when it opened its file.
volatile sig_atomic_t target_node = 0;
// Seconds east of UTC when the log was opened (a change of summer time during the call
// is not followed: this line is a last word, not a record).
long utc_offset_seconds = 0;

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without the C library.
void civil_from_days(int64_t days, int* year, int* month, int* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t mp = (5 * day_of_year + 2) / 153;
    *day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2 ? 1 : 0));
}

char* put_number(char* out, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

} // namespace

void kit_log_signal_safe_target(int fd, int node) {
    target_node = node;
    if (fd >= 0) {
        const time_t now = time(nullptr);
        tm parts{};
        if (localtime_r(&now, &parts) != nullptr)
            utc_offset_seconds = parts.tm_gmtoff;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    target_fd = fd;
}

void kit_log_signal_safe(const char* text) {
    const int fd = target_fd;
    if (fd < 0 || text == nullptr)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t local = static_cast<int64_t>(now.tv_sec) + utc_offset_seconds;
    int64_t days = local / 86400;
    int64_t second_of_day = local % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days;
    }
    int year = 0, month = 0, day = 0;
    civil_from_days(days, &year, &month, &day);
    char line[256];
    char* p = line;
    p = put_number(p, year, 4);
    *p++ = '-';
    p = put_number(p, month, 2);
    *p++ = '-';
    p = put_number(p, day, 2);
    *p++ = ' ';
    p = put_number(p, static_cast<int>(second_of_day / 3600), 2);
    *p++ = ':';
    p = put_number(p, static_cast<int>(second_of_day / 60 % 60), 2);
    *p++ = ':';
    p = put_number(p, static_cast<int>(second_of_day % 60), 2);
    // " [node N] ", as every other line of the log.
    for (const char* t = " [node "; *t != '\0'; ++t)
        *p++ = *t;
    int node = target_node;
    if (node < 0 || node > 99999)
        node = 0;
    char digits[8];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + node % 10);
        node /= 10;
    } while (node > 0);
    while (count > 0)
        *p++ = digits[--count];
    *p++ = ']';
    *p++ = ' ';
    char* const end = line + sizeof line - 1;
    for (const char* t = text; *t != '\0' && p < end; ++t) {
        const auto c = static_cast<unsigned char>(*t);
        *p++ = (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
    }
    *p++ = '\n';
    // One write on the log's O_APPEND descriptor, as every other line; a short write of a
    // last word is not retried.
    const ssize_t ignored = ::write(fd, line, static_cast<std::size_t>(p - line));
    (void)ignored;
}
