// Inside the door kit: the sysop's console endpoint. While the door runs in a remote mode
// (stdio, socket, serial) there is no local keyboard, so the kit listens on a UNIX-domain
// socket of its own node in a directory of its user's own (console_place.h), for one
// console (trevallo --sysop N) of the door's own user or root. The console is sent the
// caller's screen from the screen model and the status line, and its sysop keys come back
// into the heartbeat. Watching never holds the door up: the socket is non-blocking, what
// waits for the console is bounded, and a console that stops reading is cut off.
#pragma once

#include "console_place.h"
#include "kit.h"

#include <string>
#include <sys/types.h>
#include <vector>

// What may wait for a console to read before it is cut off.
constexpr std::size_t KIT_CONSOLE_QUEUE_LIMIT = 32 * 1024;
// How long a console may read nothing while output waits for it, before it is cut off.
constexpr int64_t KIT_CONSOLE_STALL_MS = 10'000;
// How long a new connection has to say HELLO.
constexpr int64_t KIT_CONSOLE_HELLO_MS = 5'000;

// Whether a peer of this user may use the console of a door run by door_uid.
bool kit_console_peer_allowed(uid_t peer_uid, uid_t door_uid);

// Starts listening for node's console. False (with a log line saying why) when the door
// runs without one: the directory or the socket's path is not safe to use, or another door
// answers on it.
bool kit_console_open(int node);
// Ends the console's connection with a farewell, closes the socket and removes it.
// errorlevel < 0: no farewell (tests). Safe to call when nothing is open.
void kit_console_close(int errorlevel, const char* outcome = nullptr);
// Serves the endpoint: takes new connections, reads what consoles sent, sends the screen's
// changes and the status line, and cuts off a console that does not keep up. Appends the
// console's keys as local keys: the sysop functions as extended keys (the kit's sysop key
// codes), and typed bytes (for the chat) as plain ones. Does nothing when called from
// within itself.
void kit_console_service(std::vector<KitKey>& keys);
// True while a console is attached.
bool kit_console_attached();
