// The stdio line on a cooked pseudo-terminal, as BBSes hand one over, and on pipes: raw
// mode set and put back, CR folding, bytes passed untranslated, a line that goes.
#include "line_fixture.h"
#include "test_line.h"
#include "transports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace {

// Runs a line from kit_open_stdio_fds against the far end of a pseudo-terminal or a pair of pipes,
// held by the test itself or by a forked reader. Input written at the far end comes back through
// typed(), which waits up to a second, takes a single read_keys batch and requires it to succeed;
// tests that expect the line to go call read_keys directly instead. Output goes through send().
// The write timeout and the kit's current transport are set outside the line object, so a test
// that changes either puts it back before it ends.
std::string typed(KitTransport& line) {
    std::vector<KitKey> keys;
    line.wait_input(1000);
    EXPECT_TRUE(line.read_keys(keys));
    std::string out;
    for (const KitKey& k : keys) {
        EXPECT_EQ(k.extended, KIT_KEY_NONE);
        EXPECT_FALSE(k.local);
        out.push_back(static_cast<char>(k.ch));
    }
    return out;
}

// Hands back write's own result, which is false when the reader has gone or stalled past the
// timeout.
bool send(KitTransport& line, const std::string& bytes) {
    return line.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(StdioTransport, CookedTerminalMadeRawAndPutBack) {
    Pty pty;
    const termios cooked = pty.settings();
    ASSERT_TRUE(cooked.c_lflag & ECHO) << "the test needs a cooked terminal to start with";
    ASSERT_TRUE(cooked.c_iflag & ICRNL);
    std::string error;
    std::unique_ptr<KitTransport> line(kit_open_stdio_fds(pty.slave, pty.slave, &error));
    ASSERT_NE(line, nullptr) << error;

    const termios raw = pty.settings();
    // ICANON would hold keys until a line end, and ISIG would turn Ctrl-C into a signal instead of
    // a key.
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(raw.c_oflag & (OPOST | ONLCR));

    // Keys arrive one by one, unechoed, CR untranslated; output leaves untranslated.
    pty.send("x\r");
    EXPECT_EQ(typed(*line), "x\r");
    EXPECT_EQ(drain(pty.master), "") << "nothing echoed";
    // With OPOST and ONLCR still on, the LF would reach the master as CR LF; the 0xFF must not be
    // doubled as a telnet line would.
    EXPECT_TRUE(send(*line, "a\n\rb\xff\x03"));
    EXPECT_EQ(drain(pty.master), "a\n\rb\xff\x03");

    line->suspend();
    EXPECT_TRUE(same_termios(pty.settings(), cooked));
    line->resume();
    EXPECT_FALSE(pty.settings().c_lflag & ECHO);

    line->restore();
    EXPECT_TRUE(same_termios(pty.settings(), cooked));
    EXPECT_FALSE(fcntl(pty.slave, F_GETFL) & O_NONBLOCK);
    // A second restore, and the destructor after it, must leave the terminal as the first one put
    // it.
    line->restore();
    line.reset();
    EXPECT_TRUE(same_termios(pty.settings(), cooked));
}

TEST(StdioTransport, EnterFoldedToOneCr) {
    // An LF or NUL is dropped only straight after a CR, even when a read ends between them: "a\r"
    // then "\nb" gives "a\r" and "b". In "\r\n\n" the first LF is dropped and the second kept.
    // Strings with a NUL carry an explicit length, since a plain literal would end there.
    const struct {
        std::vector<std::string> chunks; // each arrives in a read of its own
        std::string keys;
    } cases[] = {
        {{"a\r\nb"}, "a\rb"},     {{std::string("a\r\0b", 4)}, "a\rb"},
        {{"a\r", "\nb"}, "a\rb"}, {{"a\r", std::string("\0", 1)}, "a\r"},
        {{"\r\r\n"}, "\r\r"},     {{"\n\r"}, "\n\r"}, // a lone LF is the caller's own
        {{"\r\n\n"}, "\r\n"},     {{std::string("x\0y", 3)}, std::string("x\0y", 3)},
    };
    for (const auto& c : cases) {
        Pty pty;
        std::unique_ptr<KitTransport> line(kit_open_stdio_fds(pty.slave, pty.slave, nullptr));
        ASSERT_NE(line, nullptr);
        std::string got;
        for (const std::string& chunk : c.chunks) {
            pty.send(chunk);
            // Reading before the next chunk is sent keeps the two reads apart. A chunk that is
            // only a dropped NUL yields no key, yet read_keys must still succeed.
            got += typed(*line);
        }
        EXPECT_EQ(got, c.keys) << ::testing::PrintToString(c.chunks);
    }
}

TEST(StdioTransport, ClosedTerminalIsCarrierLossAtOnce) {
    Pty pty;
    std::unique_ptr<KitTransport> line(kit_open_stdio_fds(pty.slave, pty.slave, nullptr));
    ASSERT_NE(line, nullptr);
    pty.close_master();
    const auto start = std::chrono::steady_clock::now();
    // A hangup has to wake the wait; sleeping out the five seconds would break the limit checked
    // below.
    EXPECT_TRUE(line->wait_input(5000));
    std::vector<KitKey> keys;
    EXPECT_FALSE(line->read_keys(keys)) << "EIO is a line gone";
    EXPECT_FALSE(line->carrier());
    EXPECT_FALSE(send(*line, "x"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(StdioTransport, PipesEndOfFileAndBrokenPipeAreCarrierLoss) {
    int in[2];
    int out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::unique_ptr<KitTransport> line(kit_open_stdio_fds(in[0], out[1], nullptr));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(::write(in[1], "ok\r\n", 4), 4);
    ::close(in[1]);
    EXPECT_TRUE(line->wait_input(1000));
    std::vector<KitKey> keys;
    // One call can both deliver keys and report the loss, so a caller must use the keys even on
    // false: the four bytes "ok\r\n" give three.
    EXPECT_FALSE(line->read_keys(keys)) << "end of file after the keys";
    ASSERT_EQ(keys.size(), 3u) << "the keys before the end still count";
    EXPECT_EQ(keys[2].ch, '\r');
    EXPECT_FALSE(line->carrier());

    // A new line whose reader has gone: EPIPE, not death by SIGPIPE.
    int in2[2];
    // The write end of this pipe stays open, so the input side sees no end of file and the loss
    // can come only from the output.
    ASSERT_EQ(pipe(in2), 0);
    std::unique_ptr<KitTransport> line2(kit_open_stdio_fds(in2[0], out[1], nullptr));
    ASSERT_NE(line2, nullptr);
    ::close(out[0]);
    EXPECT_FALSE(send(*line2, "hello"));
    EXPECT_FALSE(line2->carrier());
    line.reset();
    line2.reset();
    for (int fd : {in[0], out[1], in2[0], in2[1]})
        ::close(fd);
}

TEST(StdioTransport, WriteNobodyReadsGivesUpAfterTheTimeout) {
    int in[2];
    int out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::unique_ptr<KitTransport> line(kit_open_stdio_fds(in[0], out[1], nullptr));
    ASSERT_NE(line, nullptr);
    kit_set_line_write_timeout(80);
    // The read end stays open but unread, so the pipe fills and the write stalls instead of
    // failing as broken.
    const std::string screen(1 << 20, 'x'); // far more than a pipe holds
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(send(*line, screen));
    const auto took = std::chrono::steady_clock::now() - start;
    kit_set_line_write_timeout(0);
    EXPECT_GE(took, std::chrono::milliseconds(70));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_FALSE(line->carrier());
    line.reset();
    for (int fd : {in[0], in[1], out[0], out[1]})
        ::close(fd);
}

TEST(StdioTransport, SlowReaderIsNoLineGone) {
    // A reader that takes its time but keeps taking: every byte gets through.
    int in[2];
    int out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::unique_ptr<KitTransport> line(kit_open_stdio_fds(in[0], out[1], nullptr));
    ASSERT_NE(line, nullptr);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    // The child inherits both ends and must close its copy of the write end, or its read loop
    // would never see end of file.
    if (reader == 0) {
        ::close(out[1]);
        char buffer[8192];
        std::size_t total = 0;
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
            total += static_cast<std::size_t>(n);
            usleep(200);
        }
        // _exit keeps the child from running the exit handlers it inherited from the test process.
        _exit(total == (1u << 20) ? 0 : 1);
    }
    ::close(out[0]);
    kit_set_line_write_timeout(500);
    EXPECT_TRUE(send(*line, std::string(1 << 20, 'y')));
    kit_set_line_write_timeout(0);
    // The parent's write end must be closed before waitpid: the reader leaves its loop only at end
    // of file, so waiting first would hang.
    line.reset();
    ::close(out[1]);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(in[0]);
    ::close(in[1]);
}

TEST(StdioTransport, TheKitsHeartbeatEndsTheCallWhenTheLineGoes) {
    TestSession session;
    Pty pty;
    std::unique_ptr<KitTransport> line(kit_open_stdio_fds(pty.slave, pty.slave, nullptr));
    ASSERT_NE(line, nullptr);
    kit_set_transport(line.get());
    pty.send("y\r\n");
    EXPECT_EQ(od_get_key(true), 'y');
    EXPECT_EQ(od_get_key(true), '\r');
    EXPECT_EQ(od_get_key(false), 0) << "the LF of CR LF is no key";
    od_disp_str("bye");
    kit_flush();
    const std::string shown = drain(pty.master);
    // Only the tail is compared, as other output may come before it; the size check keeps the
    // unsigned subtraction from wrapping on short output.
    EXPECT_EQ(shown.substr(shown.size() >= 3 ? shown.size() - 3 : 0), "bye") << shown;

    pty.close_master();
    const auto start = std::chrono::steady_clock::now();
    int errorlevel = -1;
    // No key can come any more, so this blocking call has to leave by KitExit; a normal return
    // would leave errorlevel at -1.
    try {
        od_get_key(true);
    } catch (const KitExit& exit) {
        errorlevel = exit.errorlevel;
    }
    EXPECT_EQ(errorlevel, 1) << "carrier loss ends the door";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // The kit must stop pointing at the local line before it is destroyed, which happens ahead of
    // the session.
    kit_set_transport(&session.line);
}

} // namespace
