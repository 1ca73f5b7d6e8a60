// What the attached sysop's console is sent and what it may do, the same on every
// system: each system's endpoint keeps the connections and moves their bytes; this
// decides what goes into a connection's queue.
#pragma once

#include "console_protocol.h"
#include "kit.h"

#include <cstdint>
#include <string>
#include <utility>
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

// ---------------------------------------------------------------- the sysop's side

// The key that detaches the sysop's console from the door, leaving the call as it is.
constexpr uint16_t KIT_CONSOLE_DETACH_KEY = KIT_KEY_ALT + 'd';
// How long a notice from the door stays on the sysop's status line.
constexpr int64_t KIT_CONSOLE_NOTICE_MS = 4'000;

// A message's text, at most KIT_CONSOLE_MAX_TEXT bytes of it.
std::string kit_console_text_of(const KitConsoleParser::Message& message);
// A text of the door's (code page 437, a caller's name among it) as a line for the
// sysop's UTF-8 output: each byte as its glyph, control bytes as '?'. A byte is never
// passed on as it is: 0x9B, or a name holding the UTF-8 form of a C1 control, would act
// on the sysop's terminal.
std::string kit_console_printable(const std::string& text);
// One message from the door, onto the sysop's screen model and status line. False when
// the door has ended or refused the console; *farewell then says why.
bool kit_console_apply(const KitConsoleParser::Message& message, KitTransport& console,
                       std::string* status, std::string* farewell, int64_t* notice_until);
// The sysop's keys as the messages that carry them to the door, in order. False when
// the sysop detaches (the messages for the keys before it are in messages).
bool kit_console_key_messages(const std::vector<KitKey>& keys,
                              std::vector<std::pair<uint8_t, std::string>>& messages);
