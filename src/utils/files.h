// The data files shared by every node of the BBS: one lock for all of them, opening
// them safely, waiting for the lock, and writing a file anew all or nothing.
//
// Every node runs the door with the same data directory. The lock lives on a file of its own,
// DATA_LOCK_FILE, which is never renamed or deleted, so that a data file replaced by a
// rename is still covered by the same lock. Readers share the lock; a writer holds it
// alone. Open file description locks are used, so the lock belongs to the one open of
// the lock file and goes with its last descriptor, and also holds between two opens in
// one process.
//
// A node that finds the lock busy waits its turn: it looks again every millisecond,
// through the kit's pauses (so the line is served and the kit's clock counts the
// wait), for as long as the nodes ahead of it need. Every writer that takes the lock
// counts itself in the lock file (a 64-bit count at its start), so a waiter can tell a
// queue that moves, however long, from a node that holds the lock and has stopped:
// only the latter makes it give up, after DATA_LOCK_DEADLINE_MS without a new writer.
//
// Every data file and the lock file must be a regular file: anything else (a FIFO, a
// directory, a device) is refused at once, without an open that could block. All of them
// are opened relative to the data directory (od_data_dir_fd), never through a symbolic
// link, and used only when od_untrusted_file finds nothing against them; the files the
// door makes are 0660, whatever the umask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr const char* DATA_LOCK_FILE = "trevallo.lck";

// How long a node waits for the lock with no writer taking it in between before it
// gives up: far beyond any one save (100,000 records take a few dozen milliseconds even
// on a slow disk), so reached only when the node holding the lock has stopped.
inline constexpr int64_t DATA_LOCK_DEADLINE_MS = 60000;
// And in all, however the queue moves: no queue of saves lasts ten minutes.
inline constexpr int64_t DATA_LOCK_LONGEST_WAIT_MS = 10 * DATA_LOCK_DEADLINE_MS;
// The pause between two looks at a busy lock: short, so that the lock passes from one
// node to the next without idle time, and the same for every waiter, so that no waiter
// is favoured. After DATA_LOCK_SLOW_AFTER_MS of waiting the pause grows to
// DATA_LOCK_SLOW_POLL_MS: a wait that long is a very long queue or a stopped node.
inline constexpr uint32_t DATA_LOCK_POLL_MS = 1;
inline constexpr int64_t DATA_LOCK_SLOW_AFTER_MS = 5000;
inline constexpr uint32_t DATA_LOCK_SLOW_POLL_MS = 20;

enum Data_open_status {
    DATA_OPENED,  // the stream is open and the lock held
    DATA_MISSING, // the file does not exist
    DATA_BUSY,    // other nodes held the lock until the deadline
    DATA_FAILED,  // the file or the lock file cannot be used: data_file_error() says why
};

// What the last failure was, naming the file and the system's reason, such as
// "players.dat: Permission denied" or "hiscor.dat is a directory, not a regular file".
const char* data_file_error();

// A wait for the lock, counted in the kit's pauses.
struct Data_lock_wait {
    int64_t waited_ms;     // in all
    int64_t stalled_ms;    // since a writer last took the lock
    uint64_t writers_seen; // the lock file's count of writers when last looked at
    bool counted;          // writers_seen has been read
};
// Pauses before the next look; false (no pause) once DATA_LOCK_DEADLINE_MS have passed
// without a writer taking the lock, or DATA_LOCK_LONGEST_WAIT_MS in all, with
// data_file_error() saying so. lock_fd, when
// not -1, is an open lock file to read the count of writers from.
bool wait_for_data_lock(Data_lock_wait* wait, int lock_fd = -1);
// The lock file's count of the writers that have taken the lock (0 when unreadable).
uint64_t data_lock_writers();

// Takes the lock on the data files: shared for reading, exclusive for writing, waiting
// for it up to the deadline. Returns a handle for unlock_data_files, or -1 (status
// says why).
int lock_data_files(bool exclusive, Data_open_status* status);
// One try only, no pause: for callers that look at the files again between tries.
int try_lock_data_files(bool exclusive, Data_open_status* status);
void unlock_data_files(int handle);

// Opens a data file for reading without blocking, whatever is in its place, and
// refuses anything but a regular file. Returns the descriptor (blocking again, close
// on exec), or -1 with status DATA_MISSING or DATA_FAILED.
int open_regular_file(const char* filename, Data_open_status* status);
// Reads from fd until size bytes are in or the file ends: the count read, or -1 on a
// read error (data_file_error() names filename and the reason).
long read_data_bytes(int fd, const char* filename, uint8_t* bytes, std::size_t size);

// Opens an existing data file under the lock, mode "rb" (shared lock) or "r+b"
// (exclusive lock), waiting for the lock up to the deadline. A missing or unusable
// file ends the wait at once. The stream must be closed with close_data_file, which
// also releases the lock.
FILE* open_data_file(const char* filename, bool for_update, Data_open_status* status);
// One try of the above, no pause.
FILE* try_open_data_file(const char* filename, bool for_update, Data_open_status* status);

// A data file being written anew under the exclusive lock: the new contents go to
// "<name>.new" beside it, reach the disk, and take the old file's place in one rename,
// so that a reader or a crash sees either the old file or the new one, never a mix.
struct Data_file_writer {
    int fd;
    bool failed;
    char name[64];
    char temp_name[96];
};

bool begin_data_file(Data_file_writer* writer, const char* filename);
// Appends bytes to the new file, in as few writes as the system allows.
bool write_data_file(Data_file_writer* writer, const void* bytes, std::size_t size);
// Appends length bytes of another file, from offset on, copied inside the system where
// it can (no trip through the door's memory). A file that ends before them is a
// failure: the new file would lack records.
bool copy_into_data_file(Data_file_writer* writer, int from_fd, const char* from_name,
                         long long offset, long long length);
// Flushes the new file to the disk and renames it over the old one. False (and the old
// file untouched) when any step failed. The rename is on the disk only after
// sync_data_directory, which needs no lock and is best called after letting it go.
bool commit_data_file(Data_file_writer* writer);
// Gives up a file begun but not committed; the old file stays as it was.
void discard_data_file(Data_file_writer* writer);

// Flushes the directory's entries (after a rename or delete) to the disk.
void sync_data_directory();

// The data directory's entries, by name relative to it (od_data_dir_fd), never through a
// symbolic link: the status of the name itself, a delete, a rename within it.
#include "file_status.h"
bool data_file_status(const char* filename, Kit_file_info* info);
int remove_data_file(const char* filename);
int rename_data_file(const char* from, const char* to);

// Before the caller sees the title: whether every save this call may make can be made.
// Takes the exclusive lock (waiting its turn) and opens each of files that exists as a
// save would, then lets the lock go and makes, writes, flushes and deletes a file of its
// own in the data directory. False, with data_file_error() saying why, when any step
// fails.
bool check_data_files(const char* const* files, int count);

// For tests only: with false, locks are granted without locking anything, so that the
// multi-node stress test can show that it fails without them. The door never calls it.
void set_data_file_locking_for_tests(bool enabled);
// For tests only: runs once, just before the next try at the exclusive lock, so that a
// test can act as another node between this node's look at the files and its lock.
void run_before_next_write_lock_for_tests(void (*action)());
