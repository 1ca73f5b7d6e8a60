// The telnet line on a socketpair: the door's offer, commands stripped from input however
// the reads cut them, 0xFF doubled on output, sane answers to the peer's requests, and a
// peer that goes.
#include "line_fixture.h"
#include "telnet.h"
#include "transports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <sys/socket.h>

using namespace std::string_literals;

namespace {

const std::string OFFER = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s;

struct Telnet {
    Telnet() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        peer = fds[1];
        std::string error;
        line.reset(kit_open_telnet(fds[0], &error));
        EXPECT_NE(line, nullptr) << error;
    }
    ~Telnet() {
        line.reset();
        if (peer >= 0)
            ::close(peer);
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // What the door took as keys from what is there now.
    std::string keys() {
        std::vector<KitKey> got;
        line->wait_input(50);
        EXPECT_TRUE(line->read_keys(got));
        std::string out;
        for (const KitKey& k : got)
            out.push_back(static_cast<char>(k.ch));
        return out;
    }
    std::string received() { return drain(peer, 10, 10); } // a socketpair has no delay

    int peer = -1;
    std::unique_ptr<KitTransport> line;
};

// The BBS has negotiated before it started the door: nothing of the door's own.
TEST(TelnetTransport, SendsNoTelnetCommandAtStart) {
    Telnet t;
    ASSERT_NE(t.line, nullptr);
    EXPECT_EQ(t.received(), "");
}

TEST(TelnetTransport, CommandsStrippedFromInputAtEveryCut) {
    const struct {
        std::string bytes;
        std::string keys;
    } cases[] = {
        {"hello", "hello"},
        {"a\xff\xff"s
         "b",
         "a\xff"s
         "b"},
        {std::string("a\r\0b", 4), "a\rb"},
        {"a\r\nb", "a\rb"},
        {"\r\r\n", "\r\r"},
        {"\rx", "\rx"},
        {"a\xff\xfb\x18"s
         "b",
         "ab"}, // WILL TERMINAL-TYPE
        {"a\xff\xfd\x01\xff\xfe\x03"s
         "b",
         "ab"}, // DO ECHO, DONT SGA
        {"a\xff\xfa\x18\x01\xff\xf0"s
         "b",
         "ab"}, // SB TERMINAL-TYPE SEND SE
        {"a\xff\xfa\x1f\x00\x50\xff\xff\x00\x19\xff\xf0"s
         "b",
         "ab"}, // NAWS with IAC IAC
        {"a\xff\xf1\xff\xf9"s
         "b",
         "ab"}, // NOP, GA
        {"\r\xff\xff"s, "\r\xff"s},
    };
    for (const auto& c : cases) {
        // Whole, then cut after every byte: a command may straddle any two reads.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            Telnet t;
            ASSERT_NE(t.line, nullptr);
            std::string got;
            if (cut == 0) {
                t.send(c.bytes);
                got = t.keys();
            } else {
                for (std::size_t i = 0; i < c.bytes.size(); i += cut) {
                    t.send(c.bytes.substr(i, cut));
                    got += t.keys();
                }
            }
            EXPECT_EQ(got, c.keys) << ::testing::PrintToString(c.bytes) << " cut " << cut;
        }
    }
}

TEST(TelnetTransport, OutputDoublesIac) {
    Telnet t;
    ASSERT_NE(t.line, nullptr);
    t.received();
    const std::string text = "a\xff"s
                             "b\xff\xff"s;
    EXPECT_TRUE(t.line->write(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(t.received(), "a\xff\xff"s
                            "b\xff\xff\xff\xff"s);
}

// The protocol layer, for a door that owns its connection: it answers without loops.
TEST(TelnetParser, AnswersThePeerWithoutLoops) {
    const struct {
        std::string from_peer;
        std::string answer;
    } cases[] = {
        {"\xff\xfd\x01"s, ""},                          // DO ECHO: the answer to our offer
        {"\xff\xfb\x00"s, ""},                          // WILL BINARY: likewise
        {"\xff\xfd\x01\xff\xfd\x01"s, ""},              // asked again: nothing changes, no answer
        {"\xff\xfd\x18"s, "\xff\xfc\x18"s},             // DO TERMINAL-TYPE: refused
        {"\xff\xfb\x01"s, "\xff\xfe\x01"s},             // WILL ECHO: both echoing would loop
        {"\xff\xfb\x03"s, "\xff\xfd\x03"s},             // WILL SGA: welcome
        {"\xff\xfe\x01"s, ""},                          // DONT ECHO: our offer refused, accepted
        {"\xff\xfd\x01\xff\xfe\x01"s, "\xff\xfc\x01"s}, // ECHO agreed, then withdrawn
        {"\xff\xfb\x00\xff\xfc\x00"s, "\xff\xfe\x00"s}, // BINARY agreed, then withdrawn
        {"\xff\xfc\x05"s, ""},                          // WONT of an option never on
    };
    for (const auto& c : cases) {
        KitTelnetParser parser;
        std::vector<uint8_t> offer, data, answer;
        parser.offer(offer);
        EXPECT_EQ(std::string(offer.begin(), offer.end()), OFFER);
        parser.feed(reinterpret_cast<const uint8_t*>(c.from_peer.data()), c.from_peer.size(), data,
                    answer);
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(std::string(answer.begin(), answer.end()), c.answer)
            << ::testing::PrintToString(c.from_peer);
    }
}

// On an inherited connection the BBS has negotiated: the peer's requests are taken out
// of the input and get no answer from the door.
TEST(TelnetTransport, RequestsAreStrippedAndNotAnswered) {
    Telnet t;
    ASSERT_NE(t.line, nullptr);
    t.send("\xff\xfd\x18\xff\xfb\x01\xff\xfd\x01\xff\xf6k"s);
    EXPECT_EQ(t.keys(), "k");
    EXPECT_EQ(t.received(), "");
}

// Synchronet's relay carries no telnet: bytes pass both ways as they are.
TEST(RelayTransport, BytesPassAsTheyAre) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string error;
    std::unique_ptr<KitTransport> line(kit_open_socket(fds[0], KitSocketLine::relay, &error));
    ASSERT_NE(line, nullptr) << error;
    EXPECT_EQ(drain(fds[1], 10, 10), "");
    const std::string in = "a\xff\xfd\x01"s + "b\r\nc\r" + std::string(1, '\0') + "d";
    ASSERT_EQ(::send(fds[1], in.data(), in.size(), 0), static_cast<ssize_t>(in.size()));
    std::vector<KitKey> keys;
    line->wait_input(50);
    ASSERT_TRUE(line->read_keys(keys));
    std::string got;
    for (const KitKey& k : keys)
        got.push_back(static_cast<char>(k.ch));
    EXPECT_EQ(got, "a\xff\xfd\x01"s + "b\rc\rd");
    const std::string out = "x\xffy"s;
    EXPECT_TRUE(line->write(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
    EXPECT_EQ(drain(fds[1], 10, 10), out);
    line.reset();
    ::close(fds[1]);
}

TEST(TelnetTransport, PeerThatKeepsAskingGetsBoundedAnswers) {
    Telnet t;
    ASSERT_NE(t.line, nullptr);
    t.received();
    std::string storm;
    for (int i = 0; i < 500; ++i)
        storm += "\xff\xfd\x18\xff\xfb\x01"s;
    t.send(storm + "k");
    EXPECT_EQ(t.keys(), "k");
    EXPECT_LT(t.received().size(), 200u);
}

TEST(TelnetTransport, GarbageLeavesTheLineWorking) {
    Telnet t;
    ASSERT_NE(t.line, nullptr);
    std::mt19937 random(4711);
    for (int round = 0; round < 64; ++round) {
        std::string chunk(4096, '\0');
        for (char& c : chunk) {
            const uint32_t r = random();
            c = static_cast<char>((r & 3) == 0 ? 0xFF : (r >> 8));
        }
        t.send(chunk);
        t.keys();
        t.received(); // the answers, bounded, drained so the socket never fills
    }
    // A subnegotiation left open by the garbage ends within its limit; then data again.
    t.send(std::string(2048, 'z') + "\xff\xf0"s);
    t.keys();
    t.send("\xff\xff"s
           "ok");
    EXPECT_EQ(t.keys(), "\xff"s
                        "ok");
    EXPECT_TRUE(t.line->carrier());
}

TEST(TelnetTransport, PeerClosingIsCarrierLossQuicklyAndWritesDoNotKill) {
    Telnet t;
    ASSERT_NE(t.line, nullptr);
    ::close(t.peer);
    t.peer = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.line->wait_input(5000));
    std::vector<KitKey> keys;
    EXPECT_FALSE(t.line->read_keys(keys));
    EXPECT_FALSE(t.line->carrier());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    const std::string text = "still there?";
    EXPECT_FALSE(t.line->write(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(TelnetTransport, WriteToAPeerWhoWritesButNeverReads) {
    Telnet t;
    ASSERT_NE(t.line, nullptr);
    kit_set_line_write_timeout(80);
    const std::string screen(8 << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.line->write(reinterpret_cast<const uint8_t*>(screen.data()), screen.size()));
    const auto took = std::chrono::steady_clock::now() - start;
    kit_set_line_write_timeout(0);
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_FALSE(t.line->carrier());
}

TEST(TelnetTransport, SocketsToldApart) {
    int pair[2];
    int pipe_fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(pipe(pipe_fds), 0);
    EXPECT_TRUE(kit_is_socket(pair[0]));
    EXPECT_FALSE(kit_is_socket(pipe_fds[0]));
    EXPECT_FALSE(kit_is_socket(-1));
    const int closed = dup(pipe_fds[0]);
    ::close(closed);
    EXPECT_FALSE(kit_is_socket(closed));
    std::string error;
    EXPECT_EQ(kit_open_telnet(pipe_fds[0], &error), nullptr);
    EXPECT_NE(error.find("not an open socket"), std::string::npos) << error;
    EXPECT_FALSE(fcntl(pair[0], F_GETFL) & O_NONBLOCK);
    for (int fd : {pair[0], pair[1], pipe_fds[0], pipe_fds[1]})
        ::close(fd);
}

TEST(TelnetTransport, InheritedSocketKeepsItsFlags) {
    // The BBS shares the socket's open file: the door must not leave it non-blocking.
    Telnet t;
    ASSERT_NE(t.line, nullptr);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int bbs_copy = dup(fds[0]);
    std::unique_ptr<KitTransport> line(kit_open_telnet(fds[0], nullptr));
    ASSERT_NE(line, nullptr);
    const std::string text = "x";
    line->write(reinterpret_cast<const uint8_t*>(text.data()), 1);
    std::vector<KitKey> keys;
    line->read_keys(keys);
    EXPECT_FALSE(fcntl(bbs_copy, F_GETFL) & O_NONBLOCK);
    line.reset();
    ::close(bbs_copy);
    ::close(fds[1]);
}

} // namespace
