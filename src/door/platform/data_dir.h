// Opening the data directory (records, lock, log, console sockets); the descriptor and
// the checks on its files are the game's too (door.h).
#pragma once

#include <string>

// The directory that will be used: -W, DataDir, the built-in default, or ".".
const char* kit_data_dir_wanted();
// Opens it (od_init, once the configuration is read); false and why when it can't be.
bool kit_data_dir_open(std::string* why);
void kit_data_dir_close();
