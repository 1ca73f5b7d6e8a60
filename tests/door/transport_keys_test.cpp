// The caller's keys through each line a BBS hands over (its pseudo-terminal, its relay
// socket, the caller's own telnet connection) and through the kit's heartbeat: every
// sequence a terminal sends for arrows, Home, End, function keys and Alt comes out as no
// key of the game, the keys around it as typed, and a lone ESC as ESC once the kit's
// clock says its time is up.
#include "caller_key_sequences.h"
#include "door.h"
#include "keys.h"
#include "line_fixture.h"
#include "test_line.h"
#include "transports.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/socket.h>

namespace {

enum class Kind { pty, relay, telnet };

struct CallerLine {
    explicit CallerLine(Kind kind) : kind(kind) {
        std::string error;
        if (kind == Kind::pty) {
            pty = std::make_unique<Pty>();
            line.reset(kit_open_stdio_fds(pty->slave, pty->slave, &error));
            peer = pty->master;
        } else {
            int fds[2];
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
            peer = fds[1];
            line.reset(kit_open_socket(
                fds[0], kind == Kind::relay ? KitSocketLine::relay : KitSocketLine::telnet,
                &error));
        }
        EXPECT_NE(line, nullptr) << error;
        kit_set_transport(line.get());
    }
    ~CallerLine() {
        kit_set_transport(&session.line);
        line.reset();
        if (kind != Kind::pty)
            ::close(peer);
    }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The keys the game gets until Enter (at most a second of real time for the bytes to
    // come through), with the kit's clock standing still.
    std::string keys_to_enter() const {
        std::string got;
        for (int i = 0; i < 1000 && (got.empty() || got.back() != '\r'); ++i) {
            const char key = od_get_key(false);
            if (key != 0)
                got.push_back(key);
            else
                usleep(1000);
        }
        return got;
    }
    // The next key the game gets now, 0 for none, after the bytes have had time to come.
    char key_now() const {
        usleep(20'000);
        return od_get_key(false);
    }

    TestSession session;
    Kind kind;
    std::unique_ptr<Pty> pty;
    std::unique_ptr<KitTransport> line;
    int peer = -1;
};

class LineKeys : public ::testing::TestWithParam<Kind> {};

TEST_P(LineKeys, EverySequenceIsTakenWholeAndIsNoKeyOfTheGame) {
    CallerLine caller(GetParam());
    for (const CallerKeySequence& seq : caller_key_sequences()) {
        SCOPED_TRACE(seq.key);
        caller.send("5" + seq.bytes + "\r");
        EXPECT_EQ(caller.keys_to_enter(), "5\r");
    }
    // One write with all of them, as a terminal's auto-repeat or a paste sends them.
    // (ESC O and a letter at once is another sequence, so Alt+O is left out here.)
    std::string all, want;
    for (const CallerKeySequence& seq : caller_key_sequences())
        if (seq.bytes != "\x1bO") {
            all += seq.bytes + "a";
            want += "a";
        }
    caller.send(all + "\r");
    EXPECT_EQ(caller.keys_to_enter(), want + "\r");
}

TEST_P(LineKeys, LoneEscapeAndSplitSequencesGoByTheKitsClock) {
    CallerLine caller(GetParam());
    caller.send("\x1b");
    EXPECT_EQ(caller.key_now(), 0) << "ESC let out before the rest of a sequence could come";
    caller.session.clock.advance(KIT_REMOTE_ESC_TIMEOUT_MS);
    EXPECT_EQ(caller.key_now(), '\x1b');

    // Home in two pieces, the second well within the timeout: one key, not "[H".
    caller.send("\x1b[");
    EXPECT_EQ(caller.key_now(), 0);
    caller.session.clock.advance(KIT_REMOTE_ESC_TIMEOUT_MS / 2);
    caller.send("H");
    EXPECT_EQ(caller.key_now(), 0);
    caller.send("L\r");
    EXPECT_EQ(caller.keys_to_enter(), "L\r");

    // ESC, then a letter after the timeout: two keys, as the caller typed them.
    caller.send("\x1b");
    EXPECT_EQ(caller.key_now(), 0);
    caller.session.clock.advance(KIT_REMOTE_ESC_TIMEOUT_MS);
    caller.send("h\r");
    EXPECT_EQ(caller.keys_to_enter(), "\x1bh\r");
}

INSTANTIATE_TEST_SUITE_P(Lines, LineKeys, ::testing::Values(Kind::pty, Kind::relay, Kind::telnet),
                         [](const auto& info) {
                             return info.param == Kind::pty     ? "stdio_pty"
                                    : info.param == Kind::relay ? "relay_socket"
                                                                : "telnet_socket";
                         });

// On the caller's own telnet connection, commands inside a sequence are taken out first.
TEST(LineKeys, TelnetCommandsInsideASequence) {
    CallerLine caller(Kind::telnet);
    caller.send("1\x1b[\xff\xf1"
                "A\x1b\xff\xfb\x1f"
                "O\xff\xf1"
                "P2\r");
    EXPECT_EQ(caller.keys_to_enter(), "12\r");
}

} // namespace
