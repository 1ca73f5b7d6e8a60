// The sysop's status line, drawn by the current personality (the text itself is kit.h's
// kit_status_text).
#pragma once

// Personality function messages (od_default_personality and the table in
// status_line.cpp): draw the status line for the call as it stands now.
constexpr int KIT_PERSONALITY_STATUS = 1;
// Redraws the local status line when what it shows has changed (from the heartbeat).
void kit_status_update();
// Back to the default personality and no status line drawn yet.
void kit_personality_reset();
