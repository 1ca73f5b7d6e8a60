// The call's time limits: the minutes the BBS granted, counting down in real time, and
// the inactivity timeout. Both run on the kit's clock and are checked by the heartbeat,
// so they hold wherever the game waits. The notices before and at the end go to the
// game's time-message hook when it has one, else onto the screen.
#include "time_limits.h"

#include "config.h"
#include "kit.h"
#include "status_line.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int64_t MINUTE_MS = 60'000;
// Minutes left at which the caller is warned, once each.
constexpr int TIME_WARNING_MINUTES = 3;
// The most minutes user_timelimit can show.
constexpr int64_t MAX_MINUTES = 32767;

bool running = false;
bool frozen = false;
bool quiet = false; // the exit is under way
int64_t frozen_at_ms = 0;
int64_t deadline_ms = 0;      // when the time is used up
int64_t granted_ms = 0;       // the call's time when it started
int64_t last_activity_ms = 0; // the caller's last key
int published_minutes = 0;    // what the kit last put into od_control.user_timelimit
int warned_minutes = TIME_WARNING_MINUTES + 1;
bool inactivity_warned = false;
KitTimeNotice last_notice = KitTimeNotice::none;

int64_t now_ms() {
    return frozen ? frozen_at_ms : kit_clock().monotonic_ms();
}

int minutes_from(int64_t left_ms) {
    if (left_ms <= 0)
        return 0;
    return static_cast<int>(std::min((left_ms + MINUTE_MS - 1) / MINUTE_MS, MAX_MINUTES));
}

bool starting = false;

void publish(int minutes) {
    const bool changed = minutes != published_minutes;
    published_minutes = minutes;
    od_control.user_timelimit = static_cast<int16_t>(minutes);
    if (minutes > TIME_WARNING_MINUTES)
        warned_minutes = TIME_WARNING_MINUTES + 1;
    // What shows the minutes shows the new figure now, not at the next prompt.
    if (changed && !starting && running && !quiet && od_control.od_time_changed != nullptr)
        od_control.od_time_changed();
}

void show_notice(KitTimeNotice notice) {
    switch (notice) {
    case KitTimeNotice::inactivity_warning:
        od_printf("\n\rAre you still there? Press a key, or the call ends soon.\n\r");
        break;
    case KitTimeNotice::inactivity_timeout:
        od_printf("\n\rNo key for too long: the call ends.\n\r");
        break;
    case KitTimeNotice::time_warning:
        od_printf("\n\rOnly %d minute%s left.\n\r", published_minutes,
                  published_minutes == 1 ? "" : "s");
        break;
    case KitTimeNotice::time_up:
        od_printf("\n\rYour time is used up.\n\r");
        break;
    case KitTimeNotice::none:
        break;
    }
}

void give_notice(KitTimeNotice notice) {
    last_notice = notice;
    if (od_control.od_time_msg_func != nullptr)
        od_control.od_time_msg_func();
    else
        show_notice(notice);
}

// The seconds of silence after which the caller is warned: a minute before the end, or
// half way for a short timeout.
int64_t inactivity_warning_ms(int64_t timeout_ms) {
    return timeout_ms > 2 * MINUTE_MS ? timeout_ms - MINUTE_MS : timeout_ms / 2;
}

} // namespace

void kit_limits_start(int minutes) {
    kit_limits_start_ms(std::clamp<int64_t>(minutes, 0, MAX_MINUTES) * MINUTE_MS);
}

void kit_limits_start_ms(int64_t ms) {
    running = true;
    frozen = false;
    const int64_t now = kit_clock().monotonic_ms();
    granted_ms = std::clamp<int64_t>(ms, 0, MAX_MINUTES * MINUTE_MS);
    deadline_ms = now + granted_ms;
    last_activity_ms = now;
    warned_minutes = TIME_WARNING_MINUTES + 1;
    inactivity_warned = false;
    last_notice = KitTimeNotice::none;
    starting = true;
    publish(minutes_from(deadline_ms - now));
    starting = false;
}

std::string kit_duration_text(int64_t ms) {
    const long long seconds = std::max<int64_t>(ms, 0) / 1000;
    const long long minutes = seconds / 60;
    const long long rest = seconds % 60;
    char text[64];
    if (rest == 0)
        std::snprintf(text, sizeof text, "%lld minute%s", minutes, minutes == 1 ? "" : "s");
    else if (minutes == 0)
        std::snprintf(text, sizeof text, "%lld second%s", rest, rest == 1 ? "" : "s");
    else
        std::snprintf(text, sizeof text, "%lld minute%s %lld second%s", minutes,
                      minutes == 1 ? "" : "s", rest, rest == 1 ? "" : "s");
    return text;
}

void kit_limits_stop() {
    running = false;
    frozen = false;
    last_notice = KitTimeNotice::none;
}

void kit_limits_adjust(int minutes) {
    if (!running)
        return;
    const int64_t now = now_ms();
    const int64_t left =
        std::clamp<int64_t>(deadline_ms - now + minutes * MINUTE_MS, 0, MAX_MINUTES * MINUTE_MS);
    deadline_ms = now + left;
    publish(minutes_from(left));
}

void kit_limits_freeze(bool freeze) {
    if (!running || freeze == frozen)
        return;
    if (freeze) {
        frozen_at_ms = kit_clock().monotonic_ms();
        frozen = true;
        return;
    }
    const int64_t stopped_for = kit_clock().monotonic_ms() - frozen_at_ms;
    frozen = false;
    deadline_ms += stopped_for;
    last_activity_ms += stopped_for;
}

int kit_limits_minutes_left() {
    if (!running)
        return std::max<int>(od_control.user_timelimit, 0);
    return minutes_from(deadline_ms - now_ms());
}

int64_t kit_limits_used_ms() {
    if (!running)
        return 0;
    return granted_ms - std::max<int64_t>(deadline_ms - now_ms(), 0);
}

KitTimeNotice kit_last_time_notice() {
    return last_notice;
}

void kit_note_activity() {
    if (!running)
        return;
    last_activity_ms = now_ms();
    inactivity_warned = false;
}

void kit_limits_quiet(bool be_quiet) {
    quiet = be_quiet;
}

KitTimeNotice kit_check_limits() {
    if (!running || frozen || quiet)
        return KitTimeNotice::none;
    const int64_t now = now_ms();
    // The program may give or take time by setting user_timelimit itself.
    if (od_control.user_timelimit != published_minutes)
        deadline_ms =
            now + std::clamp<int64_t>(od_control.user_timelimit, 0, MAX_MINUTES) * MINUTE_MS;
    const int64_t left = deadline_ms - now;
    publish(minutes_from(left));

    if (left <= 0) {
        give_notice(KitTimeNotice::time_up);
        return KitTimeNotice::time_up;
    }
    if (published_minutes <= TIME_WARNING_MINUTES && published_minutes < warned_minutes) {
        warned_minutes = published_minutes;
        give_notice(KitTimeNotice::time_warning);
    }

    const int64_t timeout_ms = static_cast<int64_t>(kit_settings.inactivity_timeout) * 1000;
    if (timeout_ms > 0) {
        const int64_t idle = now - last_activity_ms;
        if (idle >= timeout_ms) {
            give_notice(KitTimeNotice::inactivity_timeout);
            return KitTimeNotice::inactivity_timeout;
        }
        if (!inactivity_warned && idle >= inactivity_warning_ms(timeout_ms)) {
            inactivity_warned = true;
            give_notice(KitTimeNotice::inactivity_warning);
        }
    }
    kit_status_update();
    return KitTimeNotice::none;
}
