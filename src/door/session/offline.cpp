// The kit for commands without a caller.
#include "offline.h"

#include "config.h"
#include "door.h"
#include "kit.h"

#include <string>

// Passes on the time and pauses of the kit's clock, asking kit_clock() afresh at each call and
// keeping no state.
od_date_time od_now() {
    const KitDateTime now = kit_clock().local_time();
    return {now.year, now.month, now.day, now.hour, now.minute, now.second, now.hundredths};
}

// All three fields come from one reading, so midnight passing cannot mix two days.
od_local_date od_today() {
    const KitDateTime now = kit_clock().local_time();
    return {now.year, now.month, now.day};
}

int64_t od_unix_time() {
    return kit_clock().unix_time();
}

void od_pause_without_caller(int64_t ms) {
    kit_clock().sleep_ms(ms);
}
