// The door's console endpoint inside the kit, on the tests' clock: what it lets through to
// the game, how long it waits for a console, and who may attach. The whole door on a
// socket with consoles attached is in console_binary_test.cpp.
#include "console_endpoint.h"
#include "console_protocol.h"
#include "line_io.h"
#include "life_fixture.h"
#include "time_limits.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace life;

namespace {

constexpr int NODE = 7;

class EndpointTest : public LifeTest {
  protected:
    void SetUp() override {
        LifeTest::SetUp();
        ASSERT_TRUE(kit_console_open(NODE)) << dir->log();
    }
    void TearDown() override {
        for (int fd : fds)
            close(fd);
        kit_console_close(-1);
        LifeTest::TearDown();
    }
    int connect_console() {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                      kit_console_socket_path(NODE).c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        fds.push_back(fd);
        return fd;
    }
    static void send_message(int fd, uint8_t type, const std::string& payload) {
        std::string out;
        kit_console_append(out, type, payload);
        ASSERT_EQ(::send(fd, out.data(), out.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(out.size()));
    }
    static void hello(int fd, uint8_t purpose) {
        send_message(
            fd, KIT_CONSOLE_HELLO,
            std::string{static_cast<char>(KIT_CONSOLE_VERSION), static_cast<char>(purpose)});
    }
    // The types of the messages that have arrived on fd, and whether the door has closed it.
    static std::string types(int fd, bool* closed) {
        std::string in;
        char buffer[8192];
        *closed = false;
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0)
                *closed = true;
            if (n <= 0)
                break;
            in.append(buffer, static_cast<std::size_t>(n));
        }
        KitConsoleParser parser(KIT_CONSOLE_MAX_FROM_DOOR);
        std::string seen;
        std::size_t at = 0;
        while (at < in.size()) {
            KitConsoleParser::Message m{};
            bool complete = false;
            at += parser.take(reinterpret_cast<const uint8_t*>(in.data()) + at, in.size() - at, &m,
                              &complete);
            if (complete)
                seen.push_back(static_cast<char>(m.type));
        }
        return seen;
    }
    std::vector<KitKey> serve() {
        std::vector<KitKey> keys;
        kit_console_service(keys);
        return keys;
    }

    std::vector<int> fds;
};

TEST_F(EndpointTest, QueryIsAnsweredAndClosedAttachGetsTheScreen) {
    const int query = connect_console();
    hello(query, KIT_CONSOLE_QUERY);
    serve();
    bool closed = false;
    EXPECT_EQ(types(query, &closed), "I");
    EXPECT_TRUE(closed);
    EXPECT_FALSE(kit_console_attached());

    const int console = connect_console();
    hello(console, KIT_CONSOLE_ATTACH);
    serve();
    EXPECT_TRUE(kit_console_attached());
    EXPECT_EQ(types(console, &closed), "ISL");
    EXPECT_FALSE(closed);
    // Only what changed goes out afterwards: nothing, then the one cell and the cursor.
    serve();
    EXPECT_EQ(types(console, &closed), "");
    od_printf("x");
    serve();
    EXPECT_EQ(types(console, &closed), "CP");
}

// Sysop functions come out as the local console's sysop keys; typed bytes as local plain
// keys, which the heartbeat keeps from the game (they are for the chat).
TEST_F(EndpointTest, FunctionsBecomeSysopKeysAndTypedKeysNeverReachTheGame) {
    const int console = connect_console();
    hello(console, KIT_CONSOLE_ATTACH);
    serve();
    bool closed = false;
    EXPECT_EQ(types(console, &closed), "ISL");
    send_message(console, KIT_CONSOLE_FUNCTION, "+");
    send_message(console, KIT_CONSOLE_FUNCTION, "J");
    send_message(console, KIT_CONSOLE_FUNCTION, "?");
    send_message(console, KIT_CONSOLE_KEYS, "ab");
    const std::vector<KitKey> keys = serve();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].extended, KIT_SYSOP_MORE_TIME);
    EXPECT_TRUE(keys[0].local);
    EXPECT_EQ(keys[1].ch, 'a');
    EXPECT_EQ(keys[1].extended, KIT_KEY_NONE);
    EXPECT_TRUE(keys[1].local);
    EXPECT_EQ(types(console, &closed), "N"); // the shell is refused with a notice

    kit_limits_start(30);
    send_message(console, KIT_CONSOLE_KEYS, "Q\r");
    send_message(console, KIT_CONSOLE_FUNCTION, "+");
    kit_service(0);
    EXPECT_FALSE(kit_key_waiting());
    EXPECT_EQ(od_control.user_timelimit, 31);
}

// A connection that never says HELLO, and an attached console that stops reading, are let
// go on the kit's clock: nothing waits for them.
TEST_F(EndpointTest, SilentAndStalledConsolesAreLetGo) {
    const int silent = connect_console();
    serve();
    clock().advance(KIT_CONSOLE_HELLO_MS + 1);
    serve();
    bool closed = false;
    types(silent, &closed);
    EXPECT_TRUE(closed);

    const int console = connect_console();
    hello(console, KIT_CONSOLE_ATTACH);
    serve();
    ASSERT_TRUE(kit_console_attached());
    // One cell changes at a time, far too little to fill the queue: the console is cut
    // off for taking nothing, not for being behind.
    int turns = 0;
    for (; turns < 2000 && kit_console_attached(); ++turns) {
        od_set_cursor(1 + turns % 25, 1);
        od_printf("%c", 'a' + turns % 26);
        serve();
        clock().advance(100);
    }
    EXPECT_FALSE(kit_console_attached());
    EXPECT_LT(turns, 2000);
    EXPECT_NE(dir->log().find("Sysop console on node 7 cut off: it stopped reading"),
              std::string::npos)
        << dir->log();
}

// The waits for the line tell the endpoint whether a console is knocking, so that an idle
// door asks the system to accept a connection only when one is there, not at every wake.
TEST_F(EndpointTest, ConnectionsAreTakenOnceAWaitHasSeenThem) {
    int line[2];
    ASSERT_EQ(pipe(line), 0);
    fds.push_back(line[0]);
    fds.push_back(line[1]);
    EXPECT_FALSE(kit_line_wait(line[0], 1)); // nothing on the line, nobody knocking
    const int console = connect_console();
    hello(console, KIT_CONSOLE_ATTACH);
    serve();
    EXPECT_FALSE(kit_console_attached());
    EXPECT_TRUE(kit_line_wait(line[0], 60'000)); // the knock ends the wait at once
    serve();
    EXPECT_TRUE(kit_console_attached());
}

TEST(ConsolePeer, OnlyTheDoorsUserOrRoot) {
    struct Case {
        uid_t peer;
        uid_t door;
        bool allowed;
    };
    const Case cases[] = {
        {1000, 1000, true}, {0, 1000, true},   {1001, 1000, false},
        {0, 0, true},       {65534, 0, false}, {1000, 65534, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kit_console_peer_allowed(c.peer, c.door), c.allowed) << c.peer << " " << c.door;
}

} // namespace
