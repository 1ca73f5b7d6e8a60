// The sysop's keys: chat, shell, hang-up, back to the BBS, more or less time (their
// codes are kit.h's, as the sysop's console sends them too).
#pragma once

#include "kit.h"

// A key from the local keyboard that is a sysop function; true when it was one.
bool kit_sysop_key(const KitKey& key);
// The sysop's chat: runs until the sysop presses ESC or the line goes.
void kit_sysop_chat();
// The sysop's shell: $SHELL, else /bin/sh, on the local console.
void kit_sysop_shell();
