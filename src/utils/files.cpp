// Opening the data files that every node shares, under one advisory lock that works as
// deny-write file sharing: readers share, a writer excludes everyone, and a node that
// finds the lock busy waits its turn.
#include "files.h"

#include "door.h"
#include "platform_files.h"
#include "utils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool Locking_enabled = true;
// The open of the lock file the last busy try made, kept for the next try; whether it
// may write (a writer needs that, a reader may share the lock through a read-only one).
// It is used only in the data directory it was opened in.
int Waiting_lock_fd = -1;
bool Waiting_lock_writable = false;
std::string Waiting_lock_dir;
// Whether a wait has followed the busy try: only then is the open kept for the next try
// (a caller that gives up after one busy try has not told the door so).
bool Waiting_lock_waited = false;
// Whether the last open_lock_file opened the lock file for writing.
bool Lock_open_writable = false;
void (*Before_next_write_lock)() = nullptr;

char Last_error[320] = "";
int Last_errno = 0;

void set_error(const char* filename, int error) {
    Last_errno = error;
    std::snprintf(Last_error, sizeof Last_error, "%s: %s", filename, std::strerror(error));
}

const char* kind_of_file(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

void refuse(const char* filename, mode_t mode, Data_open_status* status) {
    *status = DATA_FAILED;
    Last_errno = 0;
    std::snprintf(Last_error, sizeof Last_error, "%s is %s, not a regular file: not used", filename,
                  kind_of_file(mode));
}

// The streams open under a lock, with the lock's descriptor, so that closing the
// stream also lets the lock go. The game opens one data file at a time; a few slots
// leave room for a test that holds one open while it tries another.
struct Locked_stream {
    FILE* stream;
    int lock_fd;
};
constexpr int LOCKED_STREAM_SLOTS = 4;
Locked_stream Locked_streams[LOCKED_STREAM_SLOTS]{};

// Opens a file of the data directory without blocking (a FIFO in its place would
// otherwise wait for a writer for good), never through a symbolic link, makes sure it is
// a regular file the door may trust (od_untrusted_file), and makes the descriptor
// blocking again for ordinary reads and writes. Something else in the file's place is
// refused before it is opened at all (opening a device can act on it), and again after
// the open, for one put there in between. A file made here is shared with the group.
int open_checked(const char* filename, unsigned flags, unsigned mode, Data_open_status* status) {
    const int dir = od_data_dir_fd();
    if (dir < 0 && od_data_dir_problem() != nullptr) {
        *status = DATA_FAILED;
        Last_errno = ENOENT;
        std::snprintf(Last_error, sizeof Last_error, "%s", od_data_dir_problem());
        return -1;
    }
    Kit_file_info before{};
    if (kit_file_status_in(dir, filename, &before) == 0) {
        if (const char* untrusted = od_untrusted_file(filename, before)) {
            *status = DATA_FAILED;
            Last_errno = 0;
            std::snprintf(Last_error, sizeof Last_error, "%s", untrusted);
            return -1;
        }
        if (!S_ISREG(before.st_mode)) {
            refuse(filename, before.st_mode, status);
            return -1;
        }
    }
    const unsigned open_flags =
        flags | KIT_OPEN_NO_WAIT | KIT_OPEN_PRIVATE | KIT_OPEN_NO_TTY | KIT_OPEN_NO_LINK;
    int fd = -1;
    bool made_here = false;
    if ((flags & KIT_OPEN_CREATE) != 0) {
        // Made here, or there already: which one decides whether the door sets its mode.
        fd = kit_file_open_in(dir, filename, open_flags | KIT_OPEN_EXCLUSIVE, mode);
        made_here = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            fd = kit_file_open_in(dir, filename, open_flags & ~KIT_OPEN_CREATE);
    } else {
        fd = kit_file_open_in(dir, filename, open_flags);
    }
    if (fd < 0) {
        const int error = errno;
        *status = error == ENOENT ? DATA_MISSING : DATA_FAILED;
        set_error(filename, error);
        if (error == EISDIR) // opened for writing: said the same way as for reading
            std::snprintf(Last_error, sizeof Last_error,
                          "%s is a directory, not a regular file: not used", filename);
        if (error == ELOOP)
            std::snprintf(Last_error, sizeof Last_error, "%s is a symbolic link: not followed",
                          filename);
        return -1;
    }
    Kit_file_info info{};
    if (kit_file_status(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        *status = DATA_FAILED;
        set_error(filename, error);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        refuse(filename, info.st_mode, status);
        return -1;
    }
    if (const char* untrusted = od_untrusted_file(filename, info)) {
        close(fd);
        *status = DATA_FAILED;
        Last_errno = 0;
        std::snprintf(Last_error, sizeof Last_error, "%s", untrusted);
        return -1;
    }
    if (made_here)
        od_share_new_file(fd);
    kit_file_wait_again(fd);
    return fd;
}

// The lock file, opened for one holder: an open file description lock belongs to that
// one open, so two holders in one process exclude each other as two nodes do.
int open_lock_file(bool exclusive, Data_open_status* status) {
    // 0660: only the nodes' group may open it, so no other user can hold the door up by
    // holding a lock on it.
    int fd = open_checked(DATA_LOCK_FILE, KIT_OPEN_READ_WRITE | KIT_OPEN_CREATE, 0660, status);
    Lock_open_writable = fd >= 0;
    // A reader may share the lock through a lock file it may only read.
    if (fd < 0 && !exclusive && *status == DATA_FAILED && Last_errno == EACCES)
        fd = open_checked(DATA_LOCK_FILE, KIT_OPEN_READ, 0, status);
    if (fd < 0 && *status == DATA_MISSING)
        *status = DATA_FAILED; // the lock file could not even be created
    return fd;
}

// The count of writers at the start of the lock file, little-endian.
uint64_t read_writer_count(int fd) {
    uint8_t bytes[8] = {};
    ssize_t got;
    do
        got = kit_file_read_at(fd, bytes, sizeof bytes, 0);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof bytes))
        return 0;
    uint64_t count = 0;
    for (int i = 7; i >= 0; --i)
        count = (count << 8) | bytes[i];
    return count;
}

// Under the exclusive lock: one writer more. A failure only costs the waiters' view of
// the queue moving, never the lock.
void count_writer(int fd) {
    uint64_t count = read_writer_count(fd) + 1;
    uint8_t bytes[8];
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(count & 0xFF);
        count >>= 8;
    }
    ssize_t written;
    do
        written = kit_file_write_at(fd, bytes, sizeof bytes, 0);
    while (written < 0 && errno == EINTR);
}

// One try at the lock on an open lock file: true when granted; otherwise status says
// whether it is busy or cannot be had.
bool try_lock_fd(int fd, bool exclusive, Data_open_status* status) {
    if (exclusive && Before_next_write_lock != nullptr) {
        void (*action)() = Before_next_write_lock;
        Before_next_write_lock = nullptr;
        action();
    }
    if (!Locking_enabled)
        return true;
    if (kit_file_try_lock(fd, exclusive) == 0) {
        if (exclusive)
            count_writer(fd);
        return true;
    }
    const int error = errno;
    if (error == EAGAIN || error == EACCES || error == EINTR) {
        *status = DATA_BUSY;
        std::snprintf(Last_error, sizeof Last_error, "%s: held by another node", DATA_LOCK_FILE);
    } else {
        *status = DATA_FAILED;
        set_error(DATA_LOCK_FILE, error);
    }
    return false;
}

bool remember_stream(FILE* stream, int lock_fd) {
    for (Locked_stream& slot : Locked_streams) {
        if (slot.stream == nullptr) {
            slot.stream = stream;
            slot.lock_fd = lock_fd;
            return true;
        }
    }
    return false;
}

bool write_all(int fd, const void* bytes, std::size_t size) {
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t written = write(fd, next, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

int fsync_retrying(int fd) {
    int result;
    do
        result = kit_file_sync(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

const char* data_file_error() {
    return Last_error;
}

namespace {

void forget_waiting_lock() {
    if (Waiting_lock_fd >= 0)
        close(Waiting_lock_fd);
    Waiting_lock_fd = -1;
}

// The data directory as the door names it, and the current directory its relative name
// starts from.
std::string data_dir_identity() {
    char current[PATH_MAX + 1] = "";
    if (getcwd(current, sizeof current) == nullptr)
        current[0] = '\0';
    return std::to_string(od_data_dir_fd()) + ":" + od_data_dir_path() + ":" + current;
}

} // namespace

uint64_t data_lock_writers() {
    if (Waiting_lock_fd >= 0 && Waiting_lock_dir == data_dir_identity())
        return read_writer_count(Waiting_lock_fd);
    Data_open_status ignored;
    char saved_error[sizeof Last_error];
    std::memcpy(saved_error, Last_error, sizeof Last_error);
    const int fd = open_checked(DATA_LOCK_FILE, KIT_OPEN_READ, 0, &ignored);
    std::memcpy(Last_error, saved_error, sizeof Last_error);
    if (fd < 0)
        return 0;
    const uint64_t count = read_writer_count(fd);
    close(fd);
    return count;
}

namespace {

// Which processes hold a lock on the lock file, for the line that gives up on it.
void describe_lock_holders(char* out, std::size_t size) {
    std::snprintf(out, size, "; the system does not say which process holds it");
    Kit_file_info lock{};
    if (!data_file_status(DATA_LOCK_FILE, &lock))
        return;
    const std::string pids = kit_file_lock_holders(lock);
    if (!pids.empty())
        std::snprintf(out, size, "; held by process %s", pids.c_str());
}

} // namespace

namespace {

bool wait_turn(Data_lock_wait* wait, int lock_fd) {
    // A writer has taken the lock since the last look: the queue moves, and the wait
    // for a stopped node starts again.
    const uint64_t writers = lock_fd >= 0 ? read_writer_count(lock_fd) : data_lock_writers();
    if (!wait->counted || writers != wait->writers_seen)
        wait->stalled_ms = 0;
    wait->writers_seen = writers;
    wait->counted = true;
    if (wait->stalled_ms >= DATA_LOCK_DEADLINE_MS) {
        char holders[160];
        describe_lock_holders(holders, sizeof holders);
        std::snprintf(Last_error, sizeof Last_error,
                      "%s: held by another node that has not let go for %lld seconds%s",
                      DATA_LOCK_FILE, static_cast<long long>(DATA_LOCK_DEADLINE_MS / 1000),
                      holders);
        return false;
    }
    if (wait->waited_ms >= DATA_LOCK_LONGEST_WAIT_MS) {
        std::snprintf(Last_error, sizeof Last_error,
                      "%s: busy for %lld minutes, longer than any queue of saves", DATA_LOCK_FILE,
                      static_cast<long long>(DATA_LOCK_LONGEST_WAIT_MS / 60000));
        return false;
    }
    const uint32_t pause =
        wait->waited_ms < DATA_LOCK_SLOW_AFTER_MS ? DATA_LOCK_POLL_MS : DATA_LOCK_SLOW_POLL_MS;
    delay(pause);
    wait->waited_ms += pause;
    wait->stalled_ms += pause;
    return true;
}

} // namespace

bool wait_for_data_lock(Data_lock_wait* wait, int lock_fd) {
    const bool waiting = wait_turn(wait, lock_fd);
    // A wait between tries: the busy try's open is for the next try while the wait goes
    // on, and is closed once it is given up.
    if (lock_fd < 0) {
        if (waiting)
            Waiting_lock_waited = true;
        else
            forget_waiting_lock();
    }
    return waiting;
}

int lock_data_files(bool exclusive, Data_open_status* status) {
    // The lock file stays open for the whole wait; each look is one system call.
    const int fd = open_lock_file(exclusive, status);
    if (fd < 0)
        return -1;
    Data_lock_wait wait{};
    for (;;) {
        if (try_lock_fd(fd, exclusive, status)) {
            *status = DATA_OPENED;
            return fd;
        }
        if (*status != DATA_BUSY || !wait_for_data_lock(&wait, fd)) {
            close(fd);
            return -1;
        }
    }
}

void unlock_data_files(int handle) {
    if (handle >= 0)
        close(handle); // the last descriptor of the open: the lock goes with it
}

int try_lock_data_files(bool exclusive, Data_open_status* status) {
    // A try that found the lock busy keeps its open of the lock file for the next one, as
    // a wait in lock_data_files does: a node waiting out another's save then looks again
    // with one system call, rather than opening and closing the file every few
    // milliseconds (which under Wine leaves an open file in its server each time, until
    // the lock is let go).
    int fd = -1;
    bool writable = Waiting_lock_writable;
    if (Waiting_lock_fd >= 0 && Waiting_lock_waited && (writable || !exclusive) &&
        Waiting_lock_dir == data_dir_identity()) {
        fd = Waiting_lock_fd;
    } else {
        forget_waiting_lock();
        fd = open_lock_file(exclusive, status);
        writable = Lock_open_writable;
    }
    Waiting_lock_fd = -1;
    if (fd < 0)
        return -1;
    if (!try_lock_fd(fd, exclusive, status)) {
        if (*status == DATA_BUSY) {
            Waiting_lock_fd = fd;
            Waiting_lock_writable = writable;
            Waiting_lock_dir = data_dir_identity();
            Waiting_lock_waited = false;
        } else {
            close(fd);
        }
        return -1;
    }
    *status = DATA_OPENED;
    return fd;
}

int open_regular_file(const char* filename, Data_open_status* status) {
    return open_checked(filename, KIT_OPEN_READ, 0, status);
}

long read_data_bytes(int fd, const char* filename, uint8_t* bytes, std::size_t size) {
    std::size_t have = 0;
    while (have < size) {
        const ssize_t got = read(fd, bytes + have, size - have);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            set_error(filename, errno);
            return -1;
        }
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    return static_cast<long>(have);
}

FILE* try_open_data_file(const char* filename, bool for_update, Data_open_status* status) {
    const int lock_fd = try_lock_data_files(for_update, status);
    if (lock_fd < 0)
        return nullptr;
    const int fd =
        open_checked(filename, for_update ? KIT_OPEN_READ_WRITE : KIT_OPEN_READ, 0, status);
    FILE* stream = fd >= 0 ? fdopen(fd, for_update ? "r+b" : "rb") : nullptr;
    if (fd >= 0 && stream == nullptr) {
        set_error(filename, errno);
        close(fd);
        *status = DATA_FAILED;
    }
    if (stream != nullptr && remember_stream(stream, lock_fd)) {
        *status = DATA_OPENED;
        return stream;
    }
    if (stream != nullptr) {
        std::fclose(stream); // more data files open at once than the door ever needs
        *status = DATA_FAILED;
        std::snprintf(Last_error, sizeof Last_error, "%s: too many data files open", filename);
    }
    unlock_data_files(lock_fd);
    return nullptr;
}

FILE* open_data_file(const char* filename, bool for_update, Data_open_status* status) {
    Data_lock_wait wait{};
    for (;;) {
        FILE* stream = try_open_data_file(filename, for_update, status);
        if (stream != nullptr)
            return stream;
        if (*status != DATA_BUSY) // missing, or never to be opened: waiting cannot help
            return nullptr;
        if (!wait_for_data_lock(&wait))
            return nullptr;
    }
}

FILE* open_file_for_read(const char* filename) {
    Kit_file_info info{};
    if (!data_file_status(filename, &info))
        return nullptr;
    Data_open_status status;
    return open_data_file(filename, false, &status);
}

FILE* open_file_for_read_write(const char* filename) {
    Data_open_status status;
    return open_data_file(filename, true, &status);
}

void close_data_file(FILE* stream) {
    if (stream == nullptr)
        return;
    std::fclose(stream);
    for (Locked_stream& slot : Locked_streams) {
        if (slot.stream == stream) {
            unlock_data_files(slot.lock_fd);
            slot = Locked_stream{};
            return;
        }
    }
}

namespace {

// Makes the new file in the temporary's place: only the holder of the exclusive lock
// writes here, so whatever a writer that was killed left there is removed and the file
// made afresh, never opened as it is (a FIFO would block, a link would be written
// through). Something that cannot be removed (a directory) is left alone, and this save
// goes to a name of its own instead, so that nothing in the way stops a save.
int make_temporary(Data_file_writer* writer) {
    const int dir = od_data_dir_fd();
    const unsigned flags = KIT_OPEN_WRITE | KIT_OPEN_CREATE | KIT_OPEN_EXCLUSIVE |
                           KIT_OPEN_NO_LINK | KIT_OPEN_NO_WAIT | KIT_OPEN_PRIVATE;
    if (kit_file_remove_in(dir, writer->temp_name) == 0 || errno == ENOENT) {
        const int fd = kit_file_open_in(dir, writer->temp_name, flags, 0660);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    char in_the_way[sizeof writer->temp_name];
    std::memcpy(in_the_way, writer->temp_name, sizeof in_the_way);
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::snprintf(writer->temp_name, sizeof writer->temp_name, "%s.new.%ld.%d", writer->name,
                      static_cast<long>(getpid()), attempt);
        const int fd = kit_file_open_in(dir, writer->temp_name, flags, 0660);
        if (fd >= 0) {
            char line[sizeof writer->temp_name * 2 + 64];
            std::snprintf(line, sizeof line,
                          "%s is in the way and can't be removed: saved by way of %s", in_the_way,
                          writer->temp_name);
            od_log_write(line);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

bool begin_data_file(Data_file_writer* writer, const char* filename) {
    writer->fd = -1;
    writer->failed = true;
    const int name_length = std::snprintf(writer->name, sizeof writer->name, "%s", filename);
    if (name_length < 0 || static_cast<std::size_t>(name_length) >= sizeof writer->name) {
        std::snprintf(Last_error, sizeof Last_error, "%.64s...: name too long", filename);
        return false;
    }
    std::snprintf(writer->temp_name, sizeof writer->temp_name, "%s.new", filename);
    writer->fd = make_temporary(writer);
    if (writer->fd < 0) {
        set_error(writer->temp_name, errno);
        return false;
    }
    kit_file_wait_again(writer->fd);
    od_share_new_file(writer->fd);
    writer->failed = false;
    return true;
}

bool write_data_file(Data_file_writer* writer, const void* bytes, std::size_t size) {
    if (writer->failed || writer->fd < 0)
        return false;
    if (!write_all(writer->fd, bytes, size)) {
        set_error(writer->temp_name, errno);
        writer->failed = true;
    }
    return !writer->failed;
}

bool copy_into_data_file(Data_file_writer* writer, int from_fd, const char* from_name,
                         long long offset, long long length) {
    if (writer->failed || writer->fd < 0)
        return false;
    int64_t from = static_cast<int64_t>(offset);
    bool in_kernel = true;
    while (length > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<long long>(length, 1 << 30));
        ssize_t copied = -1;
        if (in_kernel) {
            copied = kit_file_copy_range(from_fd, &from, writer->fd, chunk);
            if (copied < 0 && errno == EINTR)
                continue;
            // Not between these files (or, on some systems, nothing copied where the
            // file goes on): through memory instead, which also tells a real end.
            if ((copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                errno == EOPNOTSUPP || errno == EBADF || errno == EPERM)) ||
                copied == 0) {
                in_kernel = false;
                continue;
            }
            if (copied < 0)
                set_error(writer->temp_name, errno);
        } else {
            static uint8_t buffer[1 << 16];
            const ssize_t got =
                kit_file_read_at(from_fd, buffer, std::min(chunk, sizeof buffer), from);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                set_error(from_name, errno);
            } else if (got > 0) {
                if (!write_all(writer->fd, buffer, static_cast<std::size_t>(got))) {
                    set_error(writer->temp_name, errno);
                    copied = -1;
                } else {
                    copied = got;
                    from += got;
                }
            } else {
                copied = 0;
            }
        }
        if (copied == 0) {
            std::snprintf(Last_error, sizeof Last_error, "%s: shorter than it was a moment ago",
                          from_name);
        }
        if (copied <= 0) {
            writer->failed = true;
            return false;
        }
        length -= copied;
    }
    return true;
}

bool commit_data_file(Data_file_writer* writer) {
    if (writer->fd < 0)
        return false;
    bool ok = !writer->failed;
    if (ok && fsync_retrying(writer->fd) != 0) {
        set_error(writer->temp_name, errno);
        ok = false;
    }
    if (close(writer->fd) != 0 && errno != EINTR && ok) {
        set_error(writer->temp_name, errno);
        ok = false;
    }
    writer->fd = -1;
    if (ok && kit_file_replace(od_data_dir_fd(), writer->temp_name, od_data_dir_fd(),
                               writer->name) != 0) {
        set_error(writer->name, errno);
        ok = false;
    }
    if (!ok) {
        kit_file_remove_in(od_data_dir_fd(), writer->temp_name);
        writer->failed = true;
        return false;
    }
    return true;
}

void discard_data_file(Data_file_writer* writer) {
    if (writer->fd >= 0) {
        close(writer->fd);
        writer->fd = -1;
        kit_file_remove_in(od_data_dir_fd(), writer->temp_name);
    }
    writer->failed = true;
}

void sync_data_directory() {
    if (od_data_dir_fd() >= 0) {
        (void)fsync_retrying(od_data_dir_fd());
        return;
    }
    const int fd = kit_file_open(".", KIT_OPEN_READ | KIT_OPEN_DIRECTORY | KIT_OPEN_PRIVATE);
    if (fd < 0)
        return;
    (void)fsync_retrying(fd);
    close(fd);
}

bool data_file_status(const char* filename, Kit_file_info* info) {
    return kit_file_status_in(od_data_dir_fd(), filename, info) == 0;
}

int remove_data_file(const char* filename) {
    return kit_file_remove_in(od_data_dir_fd(), filename);
}

int rename_data_file(const char* from, const char* to) {
    return kit_file_replace(od_data_dir_fd(), from, od_data_dir_fd(), to);
}

bool check_data_files(const char* const* files, int count) {
    Data_open_status status;
    const int lock = lock_data_files(true, &status);
    if (lock < 0)
        return false;
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
        Kit_file_info info{};
        if (!data_file_status(files[i], &info))
            continue; // made when it is first needed
        const int fd = open_checked(files[i], KIT_OPEN_READ, 0, &status);
        ok = fd >= 0;
        if (fd >= 0)
            close(fd);
    }
    unlock_data_files(lock);
    if (!ok)
        return false;
    // A real file made, written and deleted, as every save makes one. A name of this
    // process's own, so no lock is needed. No flush to the disk: a full disk, a quota or a
    // read-only file system refuses the write or the close already, and a flush here
    // would cost every start a journal commit (0.6 to 1.5 ms on ext4 here, more on a busy
    // disk) before the caller sees a byte.
    char name[48];
    std::snprintf(name, sizeof name, "%s.%ld.tst", DATA_LOCK_FILE, static_cast<long>(getpid()));
    const int dir = od_data_dir_fd();
    (void)kit_file_remove_in(dir, name); // left by a process of the same number
    const int fd = kit_file_open_in(dir, name,
                                    KIT_OPEN_WRITE | KIT_OPEN_CREATE | KIT_OPEN_EXCLUSIVE |
                                        KIT_OPEN_NO_LINK | KIT_OPEN_PRIVATE,
                                    0660);
    static const uint8_t bytes[61] = {}; // one record
    ok = fd >= 0 && write_all(fd, bytes, sizeof bytes);
    if (!ok)
        set_error(name, errno);
    if (fd >= 0) {
        if (close(fd) != 0 && ok) {
            set_error(name, errno);
            ok = false;
        }
        if (kit_file_remove_in(dir, name) != 0 && ok) {
            set_error(name, errno);
            ok = false;
        }
    }
    return ok;
}

void set_data_file_locking_for_tests(bool enabled) {
    Locking_enabled = enabled;
    forget_waiting_lock();
}

void run_before_next_write_lock_for_tests(void (*action)()) {
    Before_next_write_lock = action;
}
