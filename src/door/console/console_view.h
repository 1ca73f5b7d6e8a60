// What the attached sysop's console is sent and what it may do, the same on every
// system: each system's endpoint keeps the connections and moves their bytes; this
// decides what goes into a connection's queue.
#pragma once

#include "console_protocol.h"
#include "kit.h"

#include <cstdint>
#include <string>
#include <vector>

// What a HELLO leads to.
enum class KitConsoleHello {
    closing,  // answered (a query, or refused): the connection ends once its queue is sent
    attached, // the console is attached and has been sent the whole screen
};

// Answers a HELLO into queue: a query gets INFO; an attach, when no console is attached
// yet (one_attached false), INFO and the whole screen; anything else a refusal.
KitConsoleHello kit_console_answer_hello(std::string& queue, const KitConsoleRequest& request,
                                         int node, int64_t started_unix, bool one_attached);
// What has changed on the screen, the cursor and the status line since the attached
// console was last sent them.
void kit_console_send_changes(std::string& queue);
// Keys and functions from the attached console, as the kit's keys; a function only the
// door's own console has gets a notice back in queue.
void kit_console_take_request(std::string& queue, const KitConsoleRequest& request,
                              std::vector<KitKey>& keys);
