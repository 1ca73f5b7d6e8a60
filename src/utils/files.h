// The data files shared by every node of the BBS: one lock for all of them, opening
// with retries, and writing a file anew all or nothing.
//
// Every node runs the door in the same directory. The lock lives on a file of its own,
// DATA_LOCK_FILE, which is never renamed or deleted, so that a data file replaced by a
// rename is still covered by the same lock. Readers share the lock; a writer holds it
// alone. Open file description locks are used, so the lock belongs to the one open of
// the lock file and goes with its last descriptor, and also holds between two opens in
// one process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr const char* DATA_LOCK_FILE = "trevallo.lck";

// How many times a lock or an open is tried, and the pause after each failed try.
inline constexpr int DATA_OPEN_ATTEMPTS = 10;
inline constexpr uint32_t DATA_RETRY_PAUSE_MS = 300;

enum Data_open_status {
    DATA_OPENED,  // the stream is open and the lock held
    DATA_MISSING, // the file does not exist
    DATA_BUSY,    // other nodes held the lock through every try
    DATA_FAILED,  // the file or the lock file could not be opened (permissions, ...)
};

// Takes the lock on the data files: shared for reading, exclusive for writing. Tried
// DATA_OPEN_ATTEMPTS times, pausing DATA_RETRY_PAUSE_MS through delay() after each
// failed try; a writer's first pause is longer by a few dozen ms of its own and its
// last as much shorter, so that writers who started together do not retry in step.
// Returns a handle for unlock_data_files, or -1 (status says why).
int lock_data_files(bool exclusive, Data_open_status* status);
// One try only, no pause: for callers that look at the files again between tries.
int try_lock_data_files(bool exclusive, Data_open_status* status);
void unlock_data_files(int handle);

// Opens an existing data file under the lock, mode "rb" (shared lock) or "r+b"
// (exclusive lock), with the retries above. A file found missing while the lock is
// held ends the tries at once when missing_ends_tries is set. The stream must be
// closed with close_data_file, which also releases the lock.
FILE* open_data_file(const char* filename, bool for_update, bool missing_ends_tries,
                     Data_open_status* status);
// One try of the above, no pause.
FILE* try_open_data_file(const char* filename, bool for_update, Data_open_status* status);

// A data file being written anew under the exclusive lock: the new contents go to
// "<name>.new" beside it, reach the disk, and take the old file's place in one rename,
// so that a reader or a crash sees either the old file or the new one, never a mix.
struct Data_file_writer {
    int fd;
    bool failed;
    char name[64];
    char temp_name[72];
};

bool begin_data_file(Data_file_writer* writer, const char* filename);
bool write_data_file(Data_file_writer* writer, const void* bytes, std::size_t size);
// Flushes the new file to the disk, renames it over the old one and flushes the
// directory. False (and the old file untouched) when any step failed.
bool commit_data_file(Data_file_writer* writer);
// Gives up a file begun but not committed; the old file stays as it was.
void discard_data_file(Data_file_writer* writer);

// Flushes the directory's entries (after a rename or delete) to the disk.
void sync_data_directory();

// For tests only: with false, locks are granted without locking anything, so that the
// multi-node stress test can show that it fails without them. The door never calls it.
void set_data_file_locking_for_tests(bool enabled);
// For tests only: runs once, just before the next try at the exclusive lock, so that a
// test can act as another node between this node's look at the files and its lock.
void run_before_next_write_lock_for_tests(void (*action)());
