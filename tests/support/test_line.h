// A scripted caller for tests: a line in memory that records what the door sends and
// hands it keys from a script, and a clock that only moves when the door waits.
#pragma once

#include "kit.h"

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>

// Moves only when the door waits, by exactly the time it waits.
struct TestClock final : KitClock {
    int64_t now_ms = 1'000'000;
    KitDateTime wall{2026, 12, 22, 10, 30, 0, 0};
    int64_t unix_seconds = 1'797'000'000;

    int64_t monotonic_ms() override { return now_ms; }
    KitDateTime local_time() override { return wall; }
    int64_t unix_time() override { return unix_seconds + now_ms / 1000; }
    void sleep_ms(int64_t ms) override { advance(ms); }
    void advance(int64_t ms) { now_ms += ms; }
};

// The caller's end of the line, in memory.
struct MemoryTransport final : KitTransport {
    explicit MemoryTransport(TestClock& clock) : clock(clock) {}

    TestClock& clock;
    std::string sent;          // everything the door has sent, as bytes
    std::deque<KitKey> script; // keys still to come
    bool connected = true;
    bool hung_up = false;
    bool hang_up_when_script_ends = false; // the caller drops the line after the script
    int64_t waited_ms = 0;                 // total time the door spent waiting for input

    const char* name() const override { return "memory"; }
    bool write(const uint8_t* data, std::size_t size) override {
        if (!connected)
            return false;
        sent.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool wait_input(int64_t timeout_ms) override {
        if (!script.empty())
            return true;
        if (hang_up_when_script_ends)
            connected = false;
        clock.advance(timeout_ms);
        waited_ms += timeout_ms;
        return false;
    }
    bool read_keys(std::vector<KitKey>& keys) override {
        // One key per read, as a slow typist would send them: the door may act on each
        // before the next arrives.
        if (!script.empty()) {
            keys.push_back(script.front());
            script.pop_front();
        }
        return connected;
    }
    bool carrier() override { return connected; }
    void hangup() override {
        hung_up = true;
        connected = false;
    }

    // Queues what the caller types; each byte is one key.
    void type(const std::string& keys) {
        for (unsigned char c : keys)
            script.push_back(KitKey{c, KIT_KEY_NONE, false});
    }
    // Everything sent since the last call.
    std::string take() {
        std::string out;
        out.swap(sent);
        return out;
    }
};

// Thrown by the test's kit_terminate, so that a test can watch the door end.
struct KitExit : std::runtime_error {
    explicit KitExit(int level) : std::runtime_error("door exit"), errorlevel(level) {}
    int errorlevel;
};

// Puts the kit on a memory line with a test clock, ANSI or AVATAR, for one test.
// Restores the real clock and no line when it goes.
struct TestSession {
    explicit TestSession(bool avatar = false);
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    TestClock clock;
    MemoryTransport line{clock};
};
