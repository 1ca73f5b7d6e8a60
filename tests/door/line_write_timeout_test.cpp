// The line's write timeout on a driven clock: 30 seconds in all for a write the caller
// does not take, whether the line takes nothing or a little now and then; and no wait at
// all once a signal has asked the door to end.
#include "line_fixture.h"
#include "test_line.h"
#include "transports.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>

namespace {

constexpr int64_t TIMEOUT_MS = 30'000;

// Moves by step_ms each time the kit looks at it, and lets the caller's end do something
// then (read a little), as if that much time had passed.
struct SteppingClock final : KitClock {
    int64_t now_ms = 5'000'000;
    int64_t step_ms;
    std::function<void()> on_tick;
    explicit SteppingClock(int64_t step) : step_ms(step) {}
    int64_t monotonic_ms() override {
        now_ms += step_ms;
        if (on_tick)
            on_tick();
        return now_ms;
    }
    KitDateTime local_time() override { return {2026, 12, 22, 10, 0, 0, 0}; }
    int64_t unix_time() override { return 1'797'000'000; }
    void sleep_ms(int64_t ms) override { now_ms += ms; }
};

struct ClockInstalled {
    explicit ClockInstalled(KitClock& clock) { kit_set_clock(&clock); }
    ~ClockInstalled() { kit_set_clock(nullptr); }
};

bool send(KitTransport& line, const std::string& bytes) {
    return line.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The two kinds of descriptor a line writes to: a pipe or terminal (stdio, serial, the
// local console) and a socket (telnet).
struct Line {
    explicit Line(bool socket) {
        int fds[2];
        if (socket) {
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
            peer = fds[1];
            line.reset(kit_open_telnet(fds[0], nullptr));
        } else {
            EXPECT_EQ(pipe(in), 0);
            EXPECT_EQ(pipe(fds), 0);
            peer = fds[0];
            out = fds[1];
            line.reset(kit_open_stdio_fds(in[0], out, nullptr));
        }
        EXPECT_NE(line, nullptr);
        fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
    }
    ~Line() {
        line.reset();
        for (int fd : {in[0], in[1], out, peer})
            if (fd >= 0)
                ::close(fd);
    }
    void read_some(std::size_t bytes) {
        char buffer[4096];
        while (bytes > 0) {
            const ssize_t n = ::read(peer, buffer, std::min(bytes, sizeof buffer));
            if (n <= 0)
                return;
            bytes -= static_cast<std::size_t>(n);
        }
    }
    int in[2] = {-1, -1};
    int out = -1;
    int peer = -1;
    std::unique_ptr<KitTransport> line;
};

class WriteTimeout : public ::testing::TestWithParam<bool> {};

TEST_P(WriteTimeout, ACallerWhoReadsNothingIsGoneAfterThirtySeconds) {
    Line t(GetParam());
    SteppingClock clock(5'000);
    ClockInstalled installed(clock);
    const int64_t start = clock.now_ms;
    EXPECT_FALSE(send(*t.line, std::string(8 << 20, 'x')));
    const int64_t took = clock.now_ms - start;
    EXPECT_GE(took, TIMEOUT_MS);
    EXPECT_LE(took, TIMEOUT_MS + 2 * clock.step_ms);
    EXPECT_FALSE(t.line->carrier());
}

TEST(WriteTimeoutInAll, CountsFromTheStartNotFromTheLastProgress) {
    // The caller's side takes a little each second: the write makes progress all along,
    // but is not done in 30 seconds, and that is the end of the line. (On a pipe, where
    // each read makes room at once; the rule is the same code for every line.)
    Line t(false);
    SteppingClock clock(1'000);
    clock.on_tick = [&] { t.read_some(64 * 1024); };
    ClockInstalled installed(clock);
    const int64_t start = clock.now_ms;
    EXPECT_FALSE(send(*t.line, std::string(8 << 20, 'x')));
    const int64_t took = clock.now_ms - start;
    EXPECT_GE(took, TIMEOUT_MS);
    EXPECT_LE(took, TIMEOUT_MS + 2 * clock.step_ms);
}

TEST_P(WriteTimeout, AFullLineIsGivenUpAtOnceOnceASignalAsksTheDoorToEnd) {
    Line t(GetParam());
    SteppingClock clock(1'000);
    ClockInstalled installed(clock);
    kit_signal_terminate = 1;
    const int64_t start = clock.now_ms;
    const bool sent = send(*t.line, std::string(8 << 20, 'x'));
    kit_signal_terminate = 0;
    EXPECT_FALSE(sent);
    EXPECT_LE(clock.now_ms - start, 2 * clock.step_ms);
    // While the line has room, a signal does not cut what is sent (the farewell).
    Line u(GetParam());
    kit_signal_hangup = 1;
    const bool small = send(*u.line, "Returning to the BBS");
    kit_signal_hangup = 0;
    EXPECT_TRUE(small);
}

INSTANTIATE_TEST_SUITE_P(Lines, WriteTimeout, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "socket" : "pipe");
                         });

} // namespace
