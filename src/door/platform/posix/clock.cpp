// The real clock. Tests put their own in its place with kit_set_clock.
#include "kit.h"

#include <cerrno>
#include <ctime>

namespace {

struct RealClock final : KitClock {
    int64_t monotonic_ms() override {
        timespec now{};
        // Setting the date does not move this clock, so intervals measured on it hold.
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    KitDateTime local_time() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm parts{};
        localtime_r(&now.tv_sec, &parts);
        // tm counts years from 1900 and months from 0; 370000000 ns gives 37 hundredths.
        return KitDateTime{parts.tm_year + 1900,
                           parts.tm_mon + 1,
                           parts.tm_mday,
                           parts.tm_hour,
                           parts.tm_min,
                           parts.tm_sec,
                           static_cast<int>(now.tv_nsec / 10000000)};
    }

    int64_t unix_time() override { return static_cast<int64_t>(time(nullptr)); }

    void sleep_ms(int64_t ms) override {
        if (ms <= 0)
            return;
        // 1500 ms becomes 1 s and 500000000 ns.
        timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
        // A signal leaves the unslept time in pause, so the loop sleeps only the rest.
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
};

RealClock real_clock;
KitClock* current_clock = &real_clock;

} // namespace

KitClock& kit_clock() {
    return *current_clock;
}

// Null puts the real clock back; another clock is kept by pointer and must outlive its use.
void kit_set_clock(KitClock* clock) {
    current_clock = clock != nullptr ? clock : &real_clock;
}
