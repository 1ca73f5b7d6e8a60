// Opening the data files under the lock every node shares.
#include "files.h"
#include "init.h"
#include "records_fixture.h"
#include "utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using DataLock = DoorDirectory;

bool close_on_exec(int fd) {
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

TEST_F(DataLock, MissingFileForReadingComesBackAtOnce) {
    const int64_t before = session.clock.monotonic_ms();
    EXPECT_EQ(open_file_for_read("players.dat"), nullptr);
    EXPECT_EQ(session.clock.monotonic_ms(), before);
}

TEST_F(DataLock, MissingFileForUpdateComesBackAtOnce) {
    // Waiting for the lock cannot make a missing file appear.
    const int64_t before = session.clock.monotonic_ms();
    EXPECT_EQ(open_file_for_read_write("players.dat"), nullptr);
    EXPECT_EQ(session.clock.monotonic_ms(), before);
    EXPECT_FALSE(exists("players.dat")); // never created by opening
}

TEST_F(DataLock, ReadersShare) {
    write_file("players.dat", record_bytes("Ann"));
    FILE* first = open_file_for_read("players.dat");
    ASSERT_NE(first, nullptr);
    const int64_t before = session.clock.monotonic_ms();
    FILE* second = open_file_for_read("players.dat");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(session.clock.monotonic_ms(), before);
    close_data_file(first);
    close_data_file(second);
}

struct ExclusionCase {
    const char* what;
    bool holder_writes;
    bool opener_writes;
};

class Exclusion : public DataLock, public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(Exclusion, AWriterExcludesEveryone) {
    const ExclusionCase& c = GetParam();
    write_file("players.dat", record_bytes("Ann"));
    Data_open_status status;
    const int holder = lock_data_files(c.holder_writes, &status);
    ASSERT_GE(holder, 0);
    const int64_t before = session.clock.monotonic_ms();
    FILE* stream = c.opener_writes ? open_file_for_read_write("players.dat")
                                   : open_file_for_read("players.dat");
    EXPECT_EQ(stream, nullptr) << c.what;
    EXPECT_EQ(session.clock.monotonic_ms() - before, DATA_LOCK_DEADLINE_MS) << c.what;
    unlock_data_files(holder);
    stream = c.opener_writes ? open_file_for_read_write("players.dat")
                             : open_file_for_read("players.dat");
    EXPECT_NE(stream, nullptr) << c.what;
    close_data_file(stream);
}

INSTANTIATE_TEST_SUITE_P(DataLock, Exclusion,
                         ::testing::Values(ExclusionCase{"writer holds, reader opens", true, false},
                                           ExclusionCase{"writer holds, writer opens", true, true},
                                           ExclusionCase{"reader holds, writer opens", false,
                                                         true}));

struct QueueCase {
    const char* what;
    bool exclusive;
    int64_t held_ms; // how long the other node keeps the lock
};

class WaitsItsTurn : public DataLock, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(WaitsItsTurn, TakesTheLockAtTheFirstLookAfterTheOtherNodeLetsGo) {
    // A queue of saves may keep the lock busy for seconds: the waiter keeps looking,
    // every few milliseconds, and is through as soon as the lock is free.
    const QueueCase& c = GetParam();
    write_file("players.dat", record_bytes("Ann"));
    Data_open_status status;
    int holder = lock_data_files(true, &status);
    ASSERT_GE(holder, 0);
    PauseHookTransport line(session.clock);
    const int64_t before = session.clock.monotonic_ms();
    int pauses = 0;
    std::function<void()> watch;
    watch = [&] {
        ++pauses;
        if (session.clock.monotonic_ms() - before >= c.held_ms)
            unlock_data_files(holder);
        else
            line.on_pause = watch;
    };
    line.on_pause = watch;
    kit_set_transport(&line);
    const int lock = lock_data_files(c.exclusive, &status);
    kit_set_transport(&session.line);
    ASSERT_GE(lock, 0) << c.what;
    const int64_t waited = session.clock.monotonic_ms() - before;
    EXPECT_GE(waited, c.held_ms) << c.what;
    EXPECT_LE(waited, c.held_ms + DATA_LOCK_SLOW_POLL_MS) << c.what;
    // Short waits look often enough to pass the lock on without idle time.
    if (c.held_ms <= DATA_LOCK_SLOW_AFTER_MS) {
        EXPECT_EQ(pauses, c.held_ms / DATA_LOCK_POLL_MS) << c.what;
    }
    unlock_data_files(lock);
}

INSTANTIATE_TEST_SUITE_P(
    DataLock, WaitsItsTurn,
    ::testing::Values(QueueCase{"a reader behind one save", false, 12},
                      QueueCase{"a writer behind one save", true, 12},
                      QueueCase{"a writer behind four seconds of saves", true, 4000},
                      QueueCase{"a writer behind a queue of half a minute", true, 30000},
                      QueueCase{"a writer just inside the deadline", true,
                                DATA_LOCK_DEADLINE_MS - DATA_LOCK_SLOW_POLL_MS}));

// A try that finds the lock busy keeps its open of the lock file for the tries of the
// same wait, and for nothing else: a try in another data directory locks that
// directory's lock file (an open of the first one would shut out no node there), and a
// wait given up closes it.
TEST_F(DataLock, AWaitingTrysOpenIsUsedOnlyInItsOwnDirectory) {
    Data_open_status status;
    int holder = lock_data_files(true, &status);
    ASSERT_GE(holder, 0);
    Data_lock_wait wait{};
    EXPECT_LT(try_lock_data_files(true, &status), 0);
    EXPECT_EQ(status, DATA_BUSY);
    ASSERT_TRUE(wait_for_data_lock(&wait));
    EXPECT_LT(try_lock_data_files(true, &status), 0); // the same wait: still busy
    ASSERT_TRUE(wait_for_data_lock(&wait));
    unlock_data_files(holder);

    // The caller has moved on to another data directory, where a node holds the lock.
    const std::filesystem::path other = directory / "other";
    std::filesystem::create_directory(other);
    std::filesystem::current_path(other);
    holder = lock_data_files(true, &status);
    ASSERT_GE(holder, 0);
    EXPECT_LT(try_lock_data_files(true, &status), 0);
    EXPECT_EQ(status, DATA_BUSY);
    // Given up: the next try, once the lock is free, opens and takes it afresh.
    Data_lock_wait other_wait{};
    other_wait.stalled_ms = DATA_LOCK_DEADLINE_MS;
    other_wait.counted = true;
    other_wait.writers_seen = data_lock_writers();
    EXPECT_FALSE(wait_for_data_lock(&other_wait));
    unlock_data_files(holder);
    const int lock = try_lock_data_files(true, &status);
    EXPECT_GE(lock, 0) << data_file_error();
    EXPECT_EQ(data_lock_writers(), 2u);
    unlock_data_files(lock);
    std::filesystem::current_path(directory);
}

TEST_F(DataLock, AQueueThatKeepsMovingIsWaitedForPastTheDeadline) {
    // On a slow disk a long queue of large saves can take longer than the deadline:
    // as long as writers keep taking the lock in turn, the waiter keeps its place.
    Data_open_status status;
    int holder = lock_data_files(true, &status);
    ASSERT_GE(holder, 0);
    PauseHookTransport line(session.clock);
    const int64_t before = session.clock.monotonic_ms();
    int64_t handed_over = before;
    int writers = 1;
    std::function<void()> queue;
    queue = [&] {
        const int64_t now = session.clock.monotonic_ms();
        if (now - before >= 3 * DATA_LOCK_DEADLINE_MS) {
            unlock_data_files(holder); // the last save of the queue
            holder = -1;
            return;
        }
        if (now - handed_over >= DATA_LOCK_DEADLINE_MS / 2) {
            unlock_data_files(holder); // the next node's save takes over at once
            Data_open_status next;
            holder = try_lock_data_files(true, &next);
            handed_over = now;
            ++writers;
        }
        line.on_pause = queue;
    };
    line.on_pause = queue;
    kit_set_transport(&line);
    const int lock = lock_data_files(true, &status);
    kit_set_transport(&session.line);
    ASSERT_GE(lock, 0) << data_file_error();
    EXPECT_GE(session.clock.monotonic_ms() - before, 3 * DATA_LOCK_DEADLINE_MS);
    EXPECT_GE(writers, 6);
    EXPECT_EQ(data_lock_writers(), static_cast<uint64_t>(writers + 1));
    unlock_data_files(lock);
}

TEST_F(DataLock, AQueueThatNeverEndsIsGivenUpAfterTenMinutes) {
    Data_open_status status;
    int holder = lock_data_files(true, &status);
    ASSERT_GE(holder, 0);
    PauseHookTransport line(session.clock);
    int64_t handed_over = session.clock.monotonic_ms();
    std::function<void()> queue;
    queue = [&] {
        const int64_t now = session.clock.monotonic_ms();
        if (now - handed_over >= 1000) {
            unlock_data_files(holder);
            Data_open_status next;
            holder = try_lock_data_files(true, &next);
            handed_over = now;
        }
        line.on_pause = queue;
    };
    line.on_pause = queue;
    kit_set_transport(&line);
    const int64_t before = session.clock.monotonic_ms();
    EXPECT_LT(lock_data_files(true, &status), 0);
    kit_set_transport(&session.line);
    EXPECT_EQ(session.clock.monotonic_ms() - before, DATA_LOCK_LONGEST_WAIT_MS);
    EXPECT_STREQ(data_file_error(),
                 "trevallo.lck: busy for 10 minutes, longer than any queue of saves");
    unlock_data_files(holder);
}

TEST_F(DataLock, GivesUpOnlyAtTheDeadlineAndSaysWhy) {
    Data_open_status status;
    const int holder = lock_data_files(false, &status);
    ASSERT_GE(holder, 0);
    const int64_t before = session.clock.monotonic_ms();
    EXPECT_LT(lock_data_files(true, &status), 0);
    EXPECT_EQ(status, DATA_BUSY);
    EXPECT_EQ(session.clock.monotonic_ms() - before, DATA_LOCK_DEADLINE_MS);
    // The lock query gives no process for these locks; the holder's own open says it.
    EXPECT_EQ(std::string(data_file_error()),
              "trevallo.lck: held by another node that has not let go for 60 seconds; held by "
              "process " +
                  std::to_string(getpid()));
    unlock_data_files(holder);
}

TEST_F(DataLock, UpdateStreamReadsAndWritesFromTheStart) {
    write_file("players.dat", "abcdef");
    FILE* stream = open_file_for_read_write("players.dat");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fgetc(stream), 'a');
    std::fseek(stream, 0, SEEK_SET);
    std::fputc('X', stream);
    close_data_file(stream);
    EXPECT_EQ(read_file("players.dat"), "Xbcdef");
}

TEST_F(DataLock, ClosingTheStreamLetsTheLockGo) {
    write_file("hiscor.dat", std::string(610, '\0'));
    FILE* stream = open_file_for_read("hiscor.dat");
    ASSERT_NE(stream, nullptr);
    Data_open_status status;
    EXPECT_LT(lock_data_files(true, &status), 0);
    EXPECT_EQ(status, DATA_BUSY);
    close_data_file(stream);
    const int64_t before = session.clock.monotonic_ms();
    const int writer = lock_data_files(true, &status);
    EXPECT_GE(writer, 0);
    EXPECT_EQ(session.clock.monotonic_ms(), before);
    unlock_data_files(writer);
}

TEST_F(DataLock, LockBelongsToItsOpenNotToTheProcess) {
    // With classic record locks, closing any descriptor of the lock file would drop the
    // process's lock, and two holders in one process would not exclude each other.
    Data_open_status status;
    const int writer = lock_data_files(true, &status);
    ASSERT_GE(writer, 0);
    EXPECT_TRUE(close_on_exec(writer));
    const int stray = open(DATA_LOCK_FILE, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stray, 0);
    close(stray);
    EXPECT_LT(lock_data_files(false, &status), 0);
    unlock_data_files(writer);
}

TEST_F(DataLock, StreamsAndTheLockFileAreNotPassedToChildPrograms) {
    write_file("players.dat", record_bytes("Ann"));
    FILE* stream = open_file_for_read("players.dat");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(close_on_exec(fileno(stream)));
    close_data_file(stream);
}

TEST_F(DataLock, LockFileStaysThroughSavesAndRollovers) {
    write_file("players.dat", record_bytes("Ann"));
    set_caller("Ann");
    get_player_info();
    save_player_info();
    struct stat first {};
    ASSERT_EQ(stat(DATA_LOCK_FILE, &first), 0);
    const std::tm now = today();
    set_mtime("players.dat", now.tm_year + 1900 - (now.tm_mon == 0 ? 1 : 0),
              now.tm_mon == 0 ? 12 : now.tm_mon, 1);
    get_player_info();
    save_player_info();
    EXPECT_EQ(rollovers_in_test(), 1);
    struct stat second {};
    ASSERT_EQ(stat(DATA_LOCK_FILE, &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
}

TEST_F(DataLock, WriterReplacesTheFileWholeSharedWithTheGroupWhateverTheUmask) {
    // Every node's user shares the files through the group, nobody else: the same modes
    // under a umask that opens everything and one that closes everything.
    for (const mode_t mask : {mode_t{000}, mode_t{077}}) {
        const mode_t saved = umask(mask);
        std::filesystem::remove(DATA_LOCK_FILE);
        write_file("hiscor.dat", "old");
        chmod("hiscor.dat", 0644);
        Data_open_status status;
        const int lock = lock_data_files(true, &status);
        ASSERT_GE(lock, 0);
        Data_file_writer writer;
        ASSERT_TRUE(begin_data_file(&writer, "hiscor.dat"));
        ASSERT_TRUE(write_data_file(&writer, "new!", 4));
        EXPECT_EQ(read_file("hiscor.dat"), "old"); // readers still see the old file
        ASSERT_TRUE(commit_data_file(&writer));
        unlock_data_files(lock);
        umask(saved);
        EXPECT_EQ(read_file("hiscor.dat"), "new!");
        EXPECT_FALSE(exists("hiscor.dat.new"));
        for (const char* name : {"hiscor.dat", DATA_LOCK_FILE}) {
            struct stat info {};
            ASSERT_EQ(stat(name, &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0660u) << name << " under umask 0" << std::oct << mask;
        }
    }
}

TEST_F(DataLock, DiscardedWriteLeavesTheOldFile) {
    write_file("hiscor.dat", "old");
    Data_file_writer writer;
    ASSERT_TRUE(begin_data_file(&writer, "hiscor.dat"));
    ASSERT_TRUE(write_data_file(&writer, "half", 4));
    discard_data_file(&writer);
    EXPECT_EQ(read_file("hiscor.dat"), "old");
    EXPECT_FALSE(exists("hiscor.dat.new"));
}

} // namespace

namespace {

TEST_F(DataLock, CopiesOtherRecordsAsTheyAreAndNoticesAFileThatShrank) {
    write_file("players.dat", "0123456789");
    Data_open_status status;
    const int from = open_regular_file("players.dat", &status);
    ASSERT_GE(from, 0);
    Data_file_writer writer;
    ASSERT_TRUE(begin_data_file(&writer, "hiscor.dat"));
    EXPECT_TRUE(copy_into_data_file(&writer, from, "players.dat", 2, 3));
    EXPECT_TRUE(write_data_file(&writer, "-", 1));
    EXPECT_TRUE(copy_into_data_file(&writer, from, "players.dat", 7, 3));
    ASSERT_TRUE(commit_data_file(&writer));
    EXPECT_EQ(read_file("hiscor.dat"), "234-789");

    // Fewer bytes than the records it should hold: the new file would lack records.
    ASSERT_TRUE(begin_data_file(&writer, "hiscor.dat"));
    EXPECT_FALSE(copy_into_data_file(&writer, from, "players.dat", 5, 10));
    EXPECT_STREQ(data_file_error(), "players.dat: shorter than it was a moment ago");
    EXPECT_FALSE(commit_data_file(&writer));
    close(from);
    EXPECT_EQ(read_file("hiscor.dat"), "234-789");
    EXPECT_FALSE(exists("hiscor.dat.new"));
}

} // namespace
