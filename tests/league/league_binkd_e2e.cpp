// A league of three boards over binkp on 127.0.0.1, as sysops run one: a coordinator and
// two members, each with its own binkd and session passwords, one member sending through a
// filebox and the other through its BSO outbound's flow file, and binkd's exec
// hook running --league-receive on each league file that arrives. Callers play a game on
// each board; each board runs --league-send; the members poll the coordinator, which
// merges the parts and sends the league table back in the same sessions. Then a caller on
// each board opens the hall of fame and turns to the League page, which must show every
// board's player, cell for cell.
#include "door_play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>

namespace {

using namespace door_play;

constexpr const char* BINKD = "/usr/sbin/binkd";

struct Board {
    const char* name;    // also the board's SystemName
    const char* address; // FTN
    int number;          // in the league
    const char* caller;
    const char* seed;
    bool avatar;
    bool bso; // sends through a BSO flow file in binkd's outbound, not a filebox
    TempDir dir;
    int port = 0;
    pid_t binkd = -1;
    std::string path(const std::string& name) const { return dir.file(name); }
};

// A port nothing listens on now.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    close(fd);
    return ntohs(addr.sin_port);
}

bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs a program to its end with its output in a file; its exit status.
int run(const std::vector<std::string>& args, const std::string& directory,
        const std::string& output) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The coordinator's binkd knows both members; a member's knows the coordinator. Each link
// has its own session password and an outbound filebox; received files go to the
// inbound, and every league file among them to --league-receive.
std::string binkd_config(const Board& board, const std::vector<const Board*>& links,
                         const std::map<std::string, std::string>& passwords) {
    std::string text =
        "domain fidonet " + board.path("outb") + " 21\n" + "address " + board.address +
        "@fidonet\n" + "sysname \"" + board.name + "\"\n" +
        "sysop \"Test Sysop\"\nlocation \"127.0.0.1\"\n" + "nodeinfo 115200,TCP,BINKP\n" + "log " +
        board.path("binkd.log") + "\nloglevel 6\n" + "iport " + std::to_string(board.port) + "\n" +
        "pid-file " + board.path("binkd.pid") + "\n" + "inbound " + board.path("in") + "\n" +
        "inbound-nonsecure " + board.path("in-insecure") + "\n" + "temp-inbound " +
        board.path("in-temp") + "\n" + "exec \"/bin/sh -c 'cd " + board.dir.path + " && exec " +
        TREVALLO_BINARY + " --league-receive'\" *.tlg\n";
    for (const Board* link : links)
        text += std::string("node ") + link->address +
                "@fidonet -md 127.0.0.1:" + std::to_string(link->port) + " " +
                passwords.at(link->address) +
                (board.bso ? std::string() : " - " + board.path(std::string("box-") + link->name)) +
                "\n";
    return text;
}

std::string door_config(const Board& board, const Board& coordinator,
                        const std::vector<const Board*>& members, const std::string& key_file) {
    std::string text = std::string("SystemName ") + board.name + "\n" + "LeagueTag E2E\n" +
                       "LeagueAddress " + board.address + "\n" + "LeagueNumber " +
                       std::to_string(board.number) + "\n" + "LeagueCoordinator " +
                       coordinator.address + "\n" + "LeagueInbound " + board.path("in") + "\n" +
                       "LeagueKeyFile " + key_file + "\n";
    if (&board == &coordinator) {
        for (const Board* m : members)
            text += "LeagueMember " + std::to_string(m->number) + " " + m->address + " " +
                    board.path(std::string("box-") + m->name) + "\n";
    } else if (board.bso) {
        text += "LeagueOutboundType bso\nLeagueOutbound " + board.path("outb") + "\n";
    } else {
        text += "LeagueOutbound " + board.path(std::string("box-") + coordinator.name) + "\n";
    }
    return text;
}

// A whole game on the board's telnet line: 1 on every card but the last, half the money
// there, each guess by the card showing, then 'N'.
long play_game(Board& board) {
    Door door;
    TelnetScreen screen(board.avatar);
    start_telnet(door, board.dir, board.seed, board.avatar ? 2 : 1, board.caller);
    Game game;
    game.bet = [](int guess) { return guess == 7 ? std::string("H\r") : std::string("1\r"); };
    play(door, screen, game);
    EXPECT_EQ(door.wait_exit(std::chrono::seconds(20)), 0) << screen.all();
    EXPECT_TRUE(game.asked_again);
    return game.final_score;
}

// Pumps the line until the door has sent nothing for a while.
void settle(Door& door, Screen& screen) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        ASSERT_TRUE(door.pump(screen, 30));
        if (Clock::now() - door.last_output >= QUIET * 2)
            return;
    }
    ADD_FAILURE() << "the door did not settle";
}

struct Row {
    std::string name, board;
    long score;
};

// A caller opens the hall of fame at the bet entry and turns to the League page; the
// decoded cells of that page.
void expect_league_page(Board& board, const std::vector<Row>& rows) {
    SCOPED_TRACE(board.name);
    Door door;
    TelnetScreen screen(board.avatar);
    start_telnet(door, board.dir, board.seed, board.avatar ? 2 : 1, "Page Reader");
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool titled = false;
    while (Clock::now() < deadline) {
        ASSERT_TRUE(door.pump(screen, 30));
        if (Clock::now() - door.last_output < QUIET)
            continue;
        if (!titled && screen.line(19).find("Press") != std::string::npos) {
            door.type("\r");
            titled = true;
            door.last_output = Clock::now();
        } else if (titled && ends_with(screen.line(22), ": Enter Bet >")) {
            break;
        }
    }
    door.type("F\r");
    settle(door, screen);
    EXPECT_NE(screen.line(5).find("Top 10 Scores"), std::string::npos) << screen.all();
    door.type(" ");
    settle(door, screen);
    const DecodedScreen& s = screen.decoded;
    EXPECT_EQ(s.trimmed(5), std::string(29, ' ') + "League: Top 10 Scores") << s.dump();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int line = 7 + static_cast<int>(i);
        const Row& row = rows[i];
        const int name_end = 5 + static_cast<int>(row.name.size());
        EXPECT_EQ(s.text(line, 6, name_end), row.name) << s.dump();
        EXPECT_EQ(s.cell(line, 6).colour, 12);
        EXPECT_EQ(s.cell(line, 46), (ScreenCell{'.', 7}));
        EXPECT_EQ(s.text(line, 48, 47 + static_cast<int>(row.board.size())), row.board);
        EXPECT_EQ(s.cell(line, 48).colour, 15);
        EXPECT_EQ(s.trimmed(line).substr(68), std::to_string(row.score));
        EXPECT_EQ(s.cell(line, 69).colour, 9);
    }
    EXPECT_EQ(s.trimmed(7 + static_cast<int>(rows.size())), "");
    door.type(" ");
    settle(door, screen);
    door.type("Q\r");
    EXPECT_EQ(door.wait_exit(std::chrono::seconds(20)), 0);
}

TEST(LeagueBinkd, ThreeBoardsPlaySendPollAndShowOneLeagueTable) {
    if (access(BINKD, X_OK) != 0)
        GTEST_SKIP() << "binkd is not installed (scripts/test.sh installs it)";
    signal(SIGPIPE, SIG_IGN);
    // Beta's caller has AVATAR, and Beta sends through its BSO outbound.
    Board coordinator{"Coord", "21:1/100", 1, "Carol Coord", "11", false, false, {}};
    Board alpha{"Alpha", "21:1/101", 2, "Al Alpha", "4242", false, false, {}};
    Board beta{"Beta", "21:1/102", 3, "Bea Beta", "7", true, true, {}};
    Board* boards[] = {&coordinator, &alpha, &beta};
    const std::vector<const Board*> members = {&alpha, &beta};
    const std::map<std::string, std::string> passwords = {{alpha.address, "alphapass"},
                                                          {beta.address, "betapass"}};
    TempDir shared;
    const std::string key_file = shared.file("league.key");
    write_text(key_file, "the e2e league's shared key\n");
    chmod(key_file.c_str(), 0600);

    for (Board* b : boards) {
        b->port = free_port();
        for (const char* sub : {"in", "in-insecure", "in-temp", "outb"})
            std::filesystem::create_directories(b->path(sub));
    }
    for (const Board* m : members)
        std::filesystem::create_directories(coordinator.path(std::string("box-") + m->name));
    for (const Board* m : members)
        std::filesystem::create_directories(m->path(std::string("box-") + coordinator.name));
    write_text(coordinator.path("binkd.cfg"), binkd_config(coordinator, members, passwords));
    for (const Board* m : members) {
        std::map<std::string, std::string> theirs = {
            {coordinator.address, passwords.at(m->address)}};
        write_text(m->path("binkd.cfg"), binkd_config(*m, {&coordinator}, theirs));
    }
    for (Board* b : boards)
        write_text(b->path("trevallo.cfg"), door_config(*b, coordinator, members, key_file));

    // The three mailers, each in a process group of its own.
    for (Board* b : boards) {
        b->binkd = fork();
        ASSERT_GE(b->binkd, 0);
        if (b->binkd == 0) {
            setpgid(0, 0);
            const int out = open(b->path("binkd.out").c_str(), O_WRONLY | O_CREAT, 0644);
            dup2(out, 1);
            dup2(out, 2);
            execl(BINKD, BINKD, "-s", b->path("binkd.cfg").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    struct Stop {
        Board** boards;
        ~Stop() {
            for (int i = 0; i < 3; ++i) {
                if (boards[i]->binkd > 0) {
                    kill(-boards[i]->binkd, SIGTERM);
                    waitpid(boards[i]->binkd, nullptr, 0);
                }
            }
        }
    } stop{boards};
    for (Board* b : boards) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!accepts(b->port) && Clock::now() < deadline)
            usleep(20000);
        ASSERT_TRUE(accepts(b->port)) << b->name << ": " << read_file(b->path("binkd.out"));
    }

    std::map<std::string, long> scores;
    for (Board* b : boards)
        scores[b->name] = play_game(*b);

    for (Board* b : boards)
        ASSERT_EQ(run({TREVALLO_BINARY, "--league-send"}, b->dir.path, b->path("send.out")), 0)
            << read_file(b->path("trevallo.log"));
    // The members call the coordinator until every board's table holds every board's
    // caller: the first calls bring the parts, and the coordinator's hook, which binkd
    // runs at the end of a batch, may finish after that session, so the table comes back
    // in the same session or the next.
    auto complete = [&] {
        for (const Board* b : boards) {
            const std::string table = read_file(b->path("league/table.txt"));
            for (const Board* player : boards)
                if (table.find(std::string(" ") + player->caller + "\n") == std::string::npos)
                    return false;
        }
        return true;
    };
    const auto time_start = Clock::now();
    int sessions = 0;
    for (int round = 0; round < 50 && !complete(); ++round) {
        if (round > 0)
            usleep(100000);
        for (const Board* m : members) {
            ASSERT_EQ(run({BINKD, "-p", "-P", coordinator.address, m->path("binkd.cfg")},
                          m->dir.path, m->path("poll.out")),
                      0)
                << read_file(m->path("poll.out"));
            ++sessions;
        }
    }
    ASSERT_TRUE(complete()) << read_file(coordinator.path("trevallo.log"));
    // binkd sent Beta's parts from the flow file's "^" lines, and deleted them.
    EXPECT_TRUE(std::filesystem::exists(beta.path("league/sent")));
    EXPECT_TRUE(std::filesystem::is_empty(beta.path("league/sent")));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - time_start);
    std::printf("the league's exchange: %d binkp sessions, %lld ms\n", sessions,
                static_cast<long long>(elapsed.count()));

    std::vector<Row> rows;
    for (const Board* b : boards)
        rows.push_back({b->caller, b->name, scores[b->name]});
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.score > b.score; // ties: by board number, the order of boards
    });

    for (Board* b : boards) {
        const std::string log = read_file(b->path("trevallo.log"));
        EXPECT_EQ(log.find("rejected:"), std::string::npos) << b->name << "\n" << log;
        EXPECT_NE(log.find("applied"), std::string::npos) << b->name << "\n" << log;
        expect_league_page(*b, rows);
    }
}

} // namespace
