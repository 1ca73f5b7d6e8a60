// The real clock on Windows. Tests put their own in its place with kit_set_clock.
#include "kit.h"

#include "win32.h"

namespace {

struct RealClock final : KitClock {
    int64_t monotonic_ms() override { return static_cast<int64_t>(GetTickCount64()); }

    // The last value is hundredths of a second, cut off: 987 ms gives 98.
    KitDateTime local_time() override {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        return KitDateTime{now.wYear,
                           now.wMonth,
                           now.wDay,
                           now.wHour,
                           now.wMinute,
                           now.wSecond,
                           now.wMilliseconds / 10};
    }

    int64_t unix_time() override { return static_cast<int64_t>(time(nullptr)); }

    void sleep_ms(int64_t ms) override {
        // Sleep takes 32 bits and reads the highest value as forever, hence the slices: 150,000 ms
        // goes as 60,000, 60,000 and 30,000. Zero or less returns at once.
        while (ms > 0) {
            const int64_t slice = ms > 60'000 ? 60'000 : ms;
            Sleep(static_cast<DWORD>(slice));
            ms -= slice;
        }
    }
};

RealClock real_clock;
KitClock* current_clock = &real_clock;

} // namespace

KitClock& kit_clock() {
    return *current_clock;
}

void kit_set_clock(KitClock* clock) {
    // Null brings back the real clock, so kit_clock always has one to return. Only the pointer is
    // kept: the clock must outlive its use.
    current_clock = clock != nullptr ? clock : &real_clock;
}
