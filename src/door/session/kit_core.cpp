// The kit's heartbeat: the one loop that every wait and pause goes through, so that
// carrier loss, signals, time limits and the sysop's keys are noticed wherever the game
// happens to wait.
#include "kit.h"

#include "console_endpoint.h"
#include "exits.h"
#include "line_queue.h"
#include "signals.h"
#include "sysop_keys.h"
#include "time_limits.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// How long one turn of a waiting loop may sleep before limits are checked again.
constexpr int64_t SERVICE_SLICE_MS = 250;

} // namespace

void kit_service(int64_t wait_ms) {
    kit_flush();
    if (kit_transport() == nullptr)
        return;
    // A dead line has nothing to wait for: pauses on the way out pass at once.
    if (!kit_line_lost()) {
        // A sequence begun is waited for no longer than its timeout.
        int64_t wait = std::max<int64_t>(wait_ms, 0);
        if (int64_t deadline = 0; kit_caller_key_pending(&deadline))
            wait = std::clamp<int64_t>(deadline - kit_clock().monotonic_ms(), 0, wait);
        std::vector<KitKey> from_line;
        if (kit_transport()->wait_input(wait) || wait == 0) {
            if (!kit_transport()->read_keys(from_line))
                kit_mark_line_lost();
        }
        std::vector<KitKey> keys;
        kit_decode_line_keys(from_line, keys);
        for (const KitKey& key : keys) {
            if (key.local && kit_sysop_key(key))
                continue;
            kit_note_activity();
            kit_type_ahead(key);
        }
        if (!kit_line_lost() && !kit_transport()->carrier())
            kit_mark_line_lost();
    }
    // The sysop's console, when one is attached: only its sysop functions act here (its
    // typed keys are for the chat, which a console that has gone could never end).
    std::vector<KitKey> console_keys;
    kit_console_service(console_keys);
    for (const KitKey& key : console_keys)
        if (key.extended != KIT_KEY_NONE &&
            (key.extended != KIT_SYSOP_CHAT || kit_console_attached()))
            kit_sysop_key(key);
    if (kit_exiting())
        return;
    if (kit_line_lost() || kit_signal_hangup || kit_signal_terminate) {
        if (kit_signal_terminate || kit_signal_hangup) {
            char name[32];
            char line[64];
            std::snprintf(line, sizeof line, "%s signal %s",
                          kit_signal_terminate ? "Terminated by" : "Carrier lost: hang-up",
                          kit_signal_name(kit_signal_number, name, sizeof name));
            od_log_write(line);
        } else {
            od_log_write("Carrier lost");
        }
        od_exit(1, false);
    }
    // The limits say when the call's time is up; ending it is the exits' business.
    switch (kit_check_limits()) {
    case KitTimeNotice::time_up:
        kit_set_exit_reason("time used up");
        od_exit(KIT_EXIT_TIME, false);
    case KitTimeNotice::inactivity_timeout:
        kit_set_exit_reason("inactivity");
        od_exit(KIT_EXIT_INACTIVITY, false);
    default:
        break;
    }
}

void kit_pause(int64_t ms) {
    KitClock& clock = kit_clock();
    const int64_t deadline = clock.monotonic_ms() + ms;
    for (;;) {
        const int64_t left = deadline - clock.monotonic_ms();
        if (left <= 0)
            break;
        // Without a line (a tool using the game's code on its own), or once the line is
        // gone, there is nothing to serve, but the time must still pass: the exit's saves
        // wait out other nodes' locks with these pauses.
        if (kit_transport() == nullptr || kit_line_lost()) {
            kit_flush();
            clock.sleep_ms(left);
            if (kit_transport() != nullptr && !kit_exiting())
                kit_service(0);
            break;
        }
        kit_service(std::min(left, SERVICE_SLICE_MS));
    }
    kit_flush();
}

void delay(uint32_t milliseconds) {
    kit_pause(milliseconds);
}

char od_get_key(bool wait) {
    for (;;) {
        for (KitKey key; kit_next_typed_key(&key);) {
            // Arrows and function keys mean nothing to the game.
            if (key.extended == KIT_KEY_NONE)
                return static_cast<char>(key.ch);
        }
        if (!wait) {
            kit_service(0);
            if (!kit_key_waiting())
                return 0;
            continue;
        }
        // On a dead line during the exit there is no key to come: give Enter, so that
        // whatever the exit hook waits for ends.
        if (kit_line_lost() && kit_exiting())
            return '\r';
        kit_service(SERVICE_SLICE_MS);
    }
}
