// The count of writers at the lock file's start is how a waiting node tells a queue that
// moves from a node that has stopped: it must be readable while another node holds the
// lock, on every system (Windows locks keep other handles from reading what they cover).
#include "files.h"
#include "records_fixture.h"

TEST_F(DoorDirectory, WaitersReadTheCountOfWritersWhileAnotherNodeHoldsTheLock) {
    Data_open_status status;
    const int first = lock_data_files(true, &status);
    ASSERT_GE(first, 0) << data_file_error();
    unlock_data_files(first);
    const uint64_t before = data_lock_writers();
    EXPECT_GE(before, 1u);

    const int writer = lock_data_files(true, &status);
    ASSERT_GE(writer, 0) << data_file_error();
    EXPECT_EQ(data_lock_writers(), before + 1);
    // The lock still excludes a second taker.
    EXPECT_LT(try_lock_data_files(false, &status), 0);
    EXPECT_EQ(status, DATA_BUSY);
    unlock_data_files(writer);

    const int reader = lock_data_files(false, &status);
    ASSERT_GE(reader, 0) << data_file_error();
    EXPECT_EQ(data_lock_writers(), before + 1);
    EXPECT_LT(try_lock_data_files(true, &status), 0);
    EXPECT_EQ(status, DATA_BUSY);
    const int second_reader = try_lock_data_files(false, &status);
    EXPECT_GE(second_reader, 0) << "readers share the lock";
    unlock_data_files(second_reader);
    unlock_data_files(reader);
}
