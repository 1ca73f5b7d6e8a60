// The league's files on disk: its own folder in the data directory, and the mailer's
// inbound and outbound, which other local users may write to.
#pragma once

#include <string>

// The directory every relative path of the league is taken from: the data directory.
int league_base_directory();
// The full path of an open directory, for a flow file's "^path" line; empty when unknown.
std::string league_directory_path(int dir_fd);

// A directory, created (mode 0770) when missing; -1 when it cannot be used. Only one of the
// door's own is opened without following a link in its place.
int league_open_directory(const char* path, bool create, bool own);
// Writes text as name in the directory: first as a dot-file beside it (which mailers do
// not send), flushed to the disk, then renamed into place, so that no one ever sees half a
// file under the name.
bool league_write_file_at(int dir_fd, const std::string& name, const std::string& text);
// A file of the door's own league folder, relative to the data directory.
bool league_read_own_file(const char* path, std::string* text);
// The league's key from the sysop's key file (a link the sysop made is followed); a key
// file every local user can read is used and the log says so.
bool league_read_key_file(const char* path, std::string* key);
bool league_write_own_file(const char* directory, const char* name, const std::string& text);
// The league's lock: one --league-send or --league-receive at a time. -1 when it cannot
// be had within a minute.
int league_lock();
void league_unlock(int handle);
