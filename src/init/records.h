// The records on disk: the 61-byte File_st layout shared by the player file and both
// high-score tables, and the names the door looks records up by.
#pragma once

#include "globals.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// On disk, packed and little-endian:
//   0 name (41 bytes, zero-terminated)   41 high_score (int32)   45 current_score (int32)
//   49 today_games (int16)   51 total_games (int16)
//   53 ti_min, ti_hour, ti_hund, ti_sec (one byte each)
//   57 da_year (int16), da_day (int8), da_mon (int8)
inline constexpr std::size_t FILE_RECORD_SIZE = 61;
inline constexpr std::size_t FILE_NAME_SIZE = 41;

inline constexpr const char* PLAYER_FILE = "players.dat";
inline constexpr const char* HIGH_SCORE_FILE = "hiscor.dat";
inline constexpr const char* LAST_MONTH_FILE = "hiscor.lst";
// The month the data files were last rolled over for, "2027-01" and a line end: a month
// turns only once, whatever the clock does after.
inline constexpr const char* ROLLOVER_FILE = "trevallo.mon";

void record_to_bytes(const File_st& record, uint8_t* bytes);
// Reads exactly FILE_RECORD_SIZE bytes. A name that fills all 41 bytes without its
// terminating zero is cut to 40 characters, so that it can be shown safely.
void record_from_bytes(const uint8_t* bytes, File_st* record);
// The next whole record of a stream; false at the end of the file or on a read error
// (ferror tells which). A last record cut short counts as the end.
bool read_record_bytes(FILE* stream, uint8_t* bytes);

// Names as the door compares them: zero-terminated, ASCII letters without regard to
// case, every other byte as it is. Never looks past FILE_NAME_SIZE bytes of either.
bool names_match(const char* a, const char* b);

// The monthly rollover, when it is due, for a timed event: under the exclusive lock, as a
// caller's start makes it, so that however many nodes and events look at once the month
// turns once. False when the lock could not be had (the log says why); rolled tells
// whether this call turned the month.
bool roll_month_over_when_due(bool* rolled);

// How many monthly rollovers this process has made (one at most in a real run).
int rollovers_made();

// The monthly rollover on its own, as the start of a call makes it: under the exclusive
// lock, only for a month later than the one the data files were last rolled over for
// (a clock that has moved back is noted in the log, and nothing changes). True when the
// month was rolled over.
bool roll_month_over_if_due();
