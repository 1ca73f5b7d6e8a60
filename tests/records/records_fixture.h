// A fresh door directory for each test: a temporary directory the test runs in, the
// game's records cleared, the kit on a memory line with a clock that moves only when
// the door pauses (so that waits for the lock cost no real time).
#pragma once

#include "globals.h"
#include "records.h"
#include "test_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

// A line on which the door's next pause runs something: what another node does while
// this one waits between two tries.
struct PauseHookTransport final : KitTransport {
    explicit PauseHookTransport(TestClock& clock) : clock(clock) {}
    TestClock& clock;
    std::function<void()> on_pause;

    const char* name() const override { return "pause hook"; }
    bool write(const uint8_t*, std::size_t) override { return true; }
    bool wait_input(int64_t timeout_ms) override {
        clock.advance(timeout_ms);
        if (on_pause) {
            auto run = std::move(on_pause);
            on_pause = nullptr;
            run();
        }
        return false;
    }
    bool read_keys(std::vector<KitKey>&) override { return true; }
    bool carrier() override { return true; }
};

class DoorDirectory : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The caller's name as the drop file gives it.
    static void set_caller(const char* name);
    // Clears every record and flag, as start-up does.
    static void clear_records();

    static std::string read_file(const char* name);
    static void write_file(const char* name, const std::string& bytes);
    static bool exists(const char* name);
    static long file_size(const char* name);
    // The last write of a file, set to the given local date (noon).
    static void set_mtime(const char* name, int year, int month, int day);
    // The last write of a file set to the 1st of the month months_from_now away from
    // today's, leaving the kept month (ROLLOVER_FILE) as it is.
    static void set_mtime_keeping_month(const char* name, int months_from_now);
    // Today's local date.
    static std::tm today();
    // The kit's log so far.
    static std::string log_text();

    // Rollovers this process made during the test.
    static int rollovers_in_test();

    TestSession session;
    std::filesystem::path directory;
    std::filesystem::path previous;
};

// A record's 61 bytes.
std::string record_bytes(const char* name, int32_t high_score = 0, int32_t current_score = 0,
                         int16_t today_games = 0, int16_t total_games = 0);
std::string record_bytes(const File_st& record);
File_st record_of(const std::string& bytes, std::size_t index = 0);
// A table of records from (name, high score) pairs.
std::string table_bytes(std::initializer_list<std::pair<const char*, int32_t>> entries);
