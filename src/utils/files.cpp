// Opening the data files that every node shares, under one advisory lock that works as
// deny-write file sharing: readers share, a writer excludes everyone, and a failed try
// is repeated ten times 300 ms apart.
#include "files.h"

#include "door.h"
#include "utils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Locking_enabled = true;
void (*Before_next_write_lock)() = nullptr;

// The streams open under a lock, with the lock's descriptor, so that closing the
// stream also lets the lock go. The game opens one data file at a time; a few slots
// leave room for a test that holds one open while it tries another.
struct Locked_stream {
    FILE* stream;
    int lock_fd;
};
constexpr int LOCKED_STREAM_SLOTS = 4;
Locked_stream Locked_streams[LOCKED_STREAM_SLOTS]{};

// One try at the lock. Each try opens the lock file anew: an open file description
// lock belongs to that one open, so two holders in one process exclude each other as
// two nodes do. Returns the descriptor, or -1 with status set.
int try_lock(bool exclusive, Data_open_status* status) {
    if (exclusive && Before_next_write_lock != nullptr) {
        void (*action)() = Before_next_write_lock;
        Before_next_write_lock = nullptr;
        action();
    }
    int fd = open(DATA_LOCK_FILE, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && !exclusive)
        fd = open(DATA_LOCK_FILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *status = DATA_FAILED;
        return -1;
    }
    if (!Locking_enabled)
        return fd;
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole file
    lock.l_pid = 0; // must be 0 for open file description locks
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return fd;
    const int error = errno;
    close(fd);
    *status = (error == EAGAIN || error == EACCES || error == EINTR) ? DATA_BUSY : DATA_FAILED;
    return -1;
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
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

int fsync_retrying(int fd) {
    int result;
    do
        result = fsync(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

namespace {

// How far this node's writer puts off its first retry, and makes up on its last pause:
// between 10 and 159 ms, the same for every save of the process, and different from
// node to node.
uint32_t writer_offset_ms() {
    const auto pid = static_cast<uint32_t>(getpid());
    return 10 + ((pid * 2654435761u) >> 16) % 150;
}

} // namespace

int lock_data_files(bool exclusive, Data_open_status* status) {
    // Nodes whose calls end at the same moment (a network outage drops every line at
    // once) all save at once. With the same pause for all they would wake together, one
    // would take the lock, and the others would find it busy again, one node through per
    // round of tries, so that beyond ten nodes saves would be lost. A writer therefore
    // waits a little longer than 300 ms before its first retry, by an amount of its own,
    // and as much less before its last: still ten tries within 3000 ms, out of step.
    const uint32_t offset = exclusive ? writer_offset_ms() : 0;
    for (int attempt = 0; attempt < DATA_OPEN_ATTEMPTS; ++attempt) {
        const int fd = try_lock(exclusive, status);
        if (fd >= 0) {
            *status = DATA_OPENED;
            return fd;
        }
        uint32_t pause = DATA_RETRY_PAUSE_MS;
        if (attempt == 0)
            pause += offset;
        else if (attempt == DATA_OPEN_ATTEMPTS - 1)
            pause -= offset;
        delay(pause);
    }
    return -1;
}

void unlock_data_files(int handle) {
    if (handle >= 0)
        close(handle); // the last descriptor of the open: the lock goes with it
}

int try_lock_data_files(bool exclusive, Data_open_status* status) {
    const int fd = try_lock(exclusive, status);
    if (fd >= 0)
        *status = DATA_OPENED;
    return fd;
}

FILE* try_open_data_file(const char* filename, bool for_update, Data_open_status* status) {
    const int lock_fd = try_lock(for_update, status);
    if (lock_fd < 0)
        return nullptr;
    FILE* stream = std::fopen(filename, for_update ? "r+be" : "rbe");
    const int error = errno;
    if (stream != nullptr && remember_stream(stream, lock_fd)) {
        *status = DATA_OPENED;
        return stream;
    }
    if (stream != nullptr)
        std::fclose(stream); // more data files open at once than the door ever needs
    unlock_data_files(lock_fd);
    *status = stream == nullptr && error == ENOENT ? DATA_MISSING : DATA_FAILED;
    return nullptr;
}

FILE* open_data_file(const char* filename, bool for_update, bool missing_ends_tries,
                     Data_open_status* status) {
    for (int attempt = 0; attempt < DATA_OPEN_ATTEMPTS; ++attempt) {
        FILE* stream = try_open_data_file(filename, for_update, status);
        if (stream != nullptr)
            return stream;
        if (*status == DATA_MISSING && missing_ends_tries)
            return nullptr;
        delay(DATA_RETRY_PAUSE_MS);
    }
    return nullptr;
}

FILE* open_file_for_read(const char* filename) {
    struct stat info {};
    if (stat(filename, &info) != 0)
        return nullptr;
    Data_open_status status;
    return open_data_file(filename, false, true, &status);
}

FILE* open_file_for_read_write(const char* filename) {
    Data_open_status status;
    return open_data_file(filename, true, false, &status);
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

bool begin_data_file(Data_file_writer* writer, const char* filename) {
    writer->fd = -1;
    writer->failed = true;
    const int name_length = std::snprintf(writer->name, sizeof writer->name, "%s", filename);
    if (name_length < 0 || static_cast<std::size_t>(name_length) >= sizeof writer->name)
        return false;
    std::snprintf(writer->temp_name, sizeof writer->temp_name, "%s.new", filename);
    // Only the holder of the exclusive lock writes here, so a left-over file from a
    // writer that was killed is simply started again.
    writer->fd = open(writer->temp_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (writer->fd < 0)
        return false;
    // Keep the permissions the sysop gave the old file (a group shared by the nodes).
    struct stat old_file {};
    if (stat(filename, &old_file) == 0)
        (void)fchmod(writer->fd, old_file.st_mode & 07777);
    writer->failed = false;
    return true;
}

bool write_data_file(Data_file_writer* writer, const void* bytes, std::size_t size) {
    if (writer->failed || writer->fd < 0)
        return false;
    if (!write_all(writer->fd, bytes, size))
        writer->failed = true;
    return !writer->failed;
}

bool commit_data_file(Data_file_writer* writer) {
    if (writer->fd < 0)
        return false;
    bool ok = !writer->failed && fsync_retrying(writer->fd) == 0;
    if (close(writer->fd) != 0 && errno != EINTR)
        ok = false;
    writer->fd = -1;
    if (ok && std::rename(writer->temp_name, writer->name) != 0)
        ok = false;
    if (!ok) {
        unlink(writer->temp_name);
        writer->failed = true;
        return false;
    }
    sync_data_directory();
    return true;
}

void discard_data_file(Data_file_writer* writer) {
    if (writer->fd >= 0) {
        close(writer->fd);
        writer->fd = -1;
        unlink(writer->temp_name);
    }
    writer->failed = true;
}

void sync_data_directory() {
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)fsync_retrying(fd);
    close(fd);
}

void set_data_file_locking_for_tests(bool enabled) {
    Locking_enabled = enabled;
}

void run_before_next_write_lock_for_tests(void (*action)()) {
    Before_next_write_lock = action;
}
