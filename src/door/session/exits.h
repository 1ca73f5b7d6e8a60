// The one way out of a call (od_exit, door.h) and what it needs to know: why it happens,
// the line the kit opened, the drop file whose time it writes back.
#pragma once

#include "kit.h"

#include <string>

// Errorlevels of the kit's own exits.
constexpr int KIT_EXIT_CARRIER = 1;
constexpr int KIT_EXIT_HANGUP = 2;
constexpr int KIT_EXIT_TIME = 3;
constexpr int KIT_EXIT_INACTIVITY = 4;
constexpr int KIT_EXIT_RETURN = 5;
// Errorlevel when the door cannot start: no drop file, no line.
constexpr int KIT_EXIT_START_FAILED = 1;

// Why the next od_exit happens, for its log line (static text; the kit's own exits).
void kit_set_exit_reason(const char* reason);
// True while od_exit runs (the exit hook, the farewell on a dead line).
bool kit_exiting();
// What becomes of the caller after the sysop ended the call (errorlevel 2 or 5), for the
// sysop's console; "" for other ends.
std::string kit_exit_outcome(int errorlevel);
// A line the kit opened itself: closed and deleted by the exit.
void kit_adopt_transport(KitTransport* transport);

// The drop file start-up read (its time is written back on the way out), or nullptr
// (local mode, tests).
struct KitDropInfo;
void kit_keep_drop_info(const KitDropInfo& info);
const KitDropInfo* kit_drop_info();
// Forgets the drop file (tests).
void kit_forget_drop_info();

// Forgets that an exit has run and clears the signal flags: for tests that end the
// door more than once in one process.
void kit_session_reset();

// How the process finally ends. The real one restores the terminal and calls exit();
// tests install one that throws, so that they can watch an exit. Must not return.
extern void (*kit_terminate)(int errorlevel);
