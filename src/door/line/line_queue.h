// The line's output buffer and typed-ahead keys as the heartbeat drives them (kit.h has
// what every part uses: kit_out, kit_flush, the transport, the key decoding).
#pragma once

#include "kit.h"

#include <cstdint>

// The line is gone: a write or a read failed, or the carrier dropped. Cleared when a
// transport is set.
bool kit_line_lost();
void kit_mark_line_lost();
// A key sequence from the caller has begun and waits for its next byte until deadline_ms
// (the kit's clock); false when none has.
bool kit_caller_key_pending(int64_t* deadline_ms);
// A key the game may read: kept in the type-ahead, up to its limit (a line in the log
// the first time keys are dropped).
void kit_type_ahead(const KitKey& key);
// The oldest key typed ahead; false when none is waiting.
bool kit_next_typed_key(KitKey* key);
