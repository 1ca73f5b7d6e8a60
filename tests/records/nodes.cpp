// Several nodes at once on one door directory, each a process running the game's own
// load and save code on the real clock (so the waits for the lock are real):
//
//   records_nodes stress   [--nodes=16 --saves=500 --names=50 --no-lock]
//       every node saves games of callers drawn from a common set of names, back to back;
//       a node whose save gives up (only a stopped node could make it) ends, as the door does, and
//       goes on in a new process. Afterwards every name is in players.dat once, every counter
//       equals the saves the nodes reported done, and this month's table holds the ten
//       best scores reported done.
//       With --no-lock the locks are switched off (a test hook) and the run must show a
//       loss: the program succeeds only when the check finds one.
//   records_nodes crash    [--rounds=1000]
//       a node saving in a loop is killed with SIGKILL at a random moment, again and
//       again; afterwards the files hold whole records only, every name once, a 610-byte
//       table, and each save is entirely in or entirely out.
//   records_nodes rollover [--rounds=100 --nodes=8 --save]
//       nodes start together in a new month; the month turns over once per round and
//       last month's table survives. With --save every node then also saves a game, and
//       each caller must be in the new month's files once.
//       With --maint a sysop's timed event runs the maintenance (the rollover when it is
//       due, and a bulletin) over and over while the nodes start and save: the month still
//       turns once a round, and every caller is saved once.
//   records_nodes burst    [--nodes=64 --records=10 --rounds=1]
//       a players.dat of that many records; every node loads its caller (half of them
//       already in the file, half new), finishes a game that enters this month's table,
//       and then all save both files at the same moment. Every caller must be saved
//       once, with exactly one game more, every other record unchanged, and the table
//       must hold the ten best of the round.
//
// Each run works in a temporary directory of its own, kept only when a check fails.
#include "files.h"
#include "globals.h"
#include "init.h"
#include "kit.h"
#include "records.h"
#include "saving_nodes.h"
#include "sysop.h"
#include "trevallo.h"
#include "exits.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------- the node's side

QuietLine quiet_line;

void start_node() {
    kit_set_transport(&quiet_line);
    kit_session_reset();
    od_control.od_before_exit = nullptr;
}

void begin_call(const std::string& name) {
    std::memset(od_control.user_name, 0, sizeof od_control.user_name);
    std::strncpy(od_control.user_name, name.c_str(), sizeof od_control.user_name - 1);
    Player = File_st{};
    for (File_st& entry : High_scorer)
        entry = File_st{};
    for (File_st& entry : Last_month_high_scorer)
        entry = File_st{};
    Player_has_high_score = 0;
    Game_completed = 0;
}

void play_one_game(int32_t score) {
    Current_score = score;
    Game_completed = 1;
    update_stats();
    Game_completed = 0;
}

// One report line, in a single write so that it is whole even if the node is killed.
void report(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report(int fd, const char* format, ...) {
    char line[96];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length > 0) {
        ssize_t ignored = write(fd, line, static_cast<std::size_t>(length));
        (void)ignored;
    }
}

// ---------------------------------------------------------------- the checker's side

struct Options {
    std::map<std::string, std::string> values;
    int number(const char* key, int fallback) const {
        auto it = values.find(key);
        return it == values.end() ? fallback : std::atoi(it->second.c_str());
    }
    bool flag(const char* key) const { return values.count(key) != 0; }
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0)
            continue;
        const auto equals = arg.find('=');
        if (equals == std::string::npos)
            options.values[arg.substr(2)] = "1";
        else
            options.values[arg.substr(2, equals - 2)] = arg.substr(equals + 1);
    }
    return options;
}

std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const char* name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<File_st> records_in(const std::string& bytes) {
    std::vector<File_st> out;
    for (std::size_t at = 0; at + FILE_RECORD_SIZE <= bytes.size(); at += FILE_RECORD_SIZE) {
        File_st record{};
        record_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()) + at, &record);
        out.push_back(record);
    }
    return out;
}

std::string bytes_of(const File_st& record) {
    uint8_t bytes[FILE_RECORD_SIZE];
    record_to_bytes(record, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string lower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

struct Failures {
    int count = 0;
    void operator()(const std::string& what) {
        if (++count <= 20)
            std::fprintf(stderr, "  FAULT: %s\n", what.c_str());
    }
};

struct WorkDirectory {
    std::filesystem::path path;
    std::filesystem::path previous;
    bool keep = false;
    WorkDirectory() {
        previous = std::filesystem::current_path();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "trevallo-nodes-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        path = pattern;
        std::filesystem::current_path(path);
    }
    ~WorkDirectory() {
        std::filesystem::current_path(previous);
        if (keep) {
            std::fprintf(stderr, "  files kept in %s\n", path.c_str());
        } else {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits for a child; its exit code, or -signal when it was killed.
int wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

// Counts the log lines that say a save could not be made.
int aborted_saves_in_log() {
    std::istringstream log(read_file("trevallo.log"));
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("can't open data file") != std::string::npos ||
            line.find("can't write data file") != std::string::npos)
            ++count;
    return count;
}

// ---------------------------------------------------------------- stress

std::string stress_name(int index) {
    return "Caller Number " + std::to_string(index);
}

// The name with its letters in a case of the node's choosing: every spelling is the
// same caller.
std::string spelled(const std::string& name, std::mt19937& random) {
    std::string out = name;
    switch (random() % 3) {
    case 0:
        break;
    case 1:
        for (char& ch : out)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        break;
    default:
        for (char& ch : out)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        break;
    }
    return out;
}

// Saves number first to saves - 1 of the node. A door that could not save ends (abort);
// the BBS then starts the node's next call in a new process, which goes on from there.
[[noreturn]] void stress_node(int node, int first, int saves, int names, int report_fd) {
    start_node();
    std::mt19937 random(static_cast<uint32_t>(node) * 7919u + static_cast<uint32_t>(first) * 31u +
                        17u);
    for (int k = first; k < saves; ++k) {
        const int index = static_cast<int>(random() % static_cast<uint32_t>(names));
        begin_call(spelled(stress_name(index), random));
        get_player_info();
        get_high_score_info();
        sort_high_scorers();
        // Every score of the run is different, so the ten best are one set.
        const int32_t score = node * 100000 + k + 1;
        play_one_game(score);
        report(report_fd, "S %d\n", k);
        const auto start = std::chrono::steady_clock::now();
        save_player_info();
        const double took = seconds_since(start);
        report(report_fd, "P %d %" PRId32 " %.6f\n", index, score, took);
        if (Player_has_high_score) {
            save_high_score_info();
            report(report_fd, "H %d %" PRId32 "\n", index, score);
        }
    }
    _exit(0);
}

int run_stress(const Options& options) {
    const int nodes = options.number("nodes", 16);
    const int saves = options.number("saves", 500);
    const int names = options.number("names", 50);
    const bool locking = !options.flag("no-lock");
    std::printf("stress: %d nodes x %d saves over %d names, locking %s\n", nodes, saves, names,
                locking ? "on" : "OFF (must show a loss)");
    std::fflush(stdout);
    WorkDirectory directory;
    set_data_file_locking_for_tests(locking);

    const auto start = std::chrono::steady_clock::now();
    std::map<pid_t, int> running; // process -> node
    auto start_process = [&](int node, int first) {
        const std::string report_name = "done." + std::to_string(node);
        const int fd = open(report_name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0)
            stress_node(node, first, saves, names, fd);
        close(fd);
        running[pid] = node;
    };
    for (int node = 0; node < nodes; ++node) {
        std::remove(("done." + std::to_string(node)).c_str());
        start_process(node, 0);
    }
    int ended_calls = 0;
    int crashed_nodes = 0;
    while (!running.empty()) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        const auto it = running.find(pid);
        if (it == running.end())
            continue;
        const int node = it->second;
        running.erase(it);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            continue;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
            ++crashed_nodes;
            continue;
        }
        // A save was given up: not reported done, the door ended.
        ++ended_calls;
        int last_begun = -1;
        std::istringstream lines(read_file(("done." + std::to_string(node)).c_str()));
        for (std::string line; std::getline(lines, line);)
            std::sscanf(line.c_str(), "S %d", &last_begun);
        if (last_begun + 1 < saves)
            start_process(node, last_begun + 1);
    }
    const double elapsed = seconds_since(start);

    // What the nodes say they did.
    std::vector<int> done(static_cast<std::size_t>(names), 0);
    std::vector<int32_t> best_reported(static_cast<std::size_t>(names), INT32_MIN);
    std::vector<int32_t> best_in_table(static_cast<std::size_t>(names), INT32_MIN);
    long attempted = 0;
    long player_saves = 0;
    long table_saves = 0;
    double save_time = 0;
    double slowest = 0;
    for (int node = 0; node < nodes; ++node) {
        std::istringstream lines(read_file(("done." + std::to_string(node)).c_str()));
        for (std::string line; std::getline(lines, line);) {
            char kind = 0;
            int index = 0;
            long score = 0;
            double took = 0;
            if (line.rfind("S ", 0) == 0) {
                ++attempted;
                continue;
            }
            if (std::sscanf(line.c_str(), "%c %d %ld %lf", &kind, &index, &score, &took) < 3 ||
                index < 0 || index >= names)
                continue;
            const auto i = static_cast<std::size_t>(index);
            if (kind == 'P') {
                ++done[i];
                ++player_saves;
                save_time += took;
                slowest = std::max(slowest, took);
                best_reported[i] = std::max<int32_t>(best_reported[i], static_cast<int32_t>(score));
            } else if (kind == 'H') {
                ++table_saves;
                best_in_table[i] = std::max<int32_t>(best_in_table[i], static_cast<int32_t>(score));
            }
        }
    }

    // What the files say.
    Failures fault;
    const std::string players = read_file(PLAYER_FILE);
    const long torn = static_cast<long>(players.size() % FILE_RECORD_SIZE);
    if (torn != 0)
        fault("players.dat is not a whole number of records (" + std::to_string(players.size()) +
              " bytes)");
    std::map<std::string, int> seen;
    long lost = 0;
    for (const File_st& record : records_in(players)) {
        const std::string key = lower(record.name);
        if (++seen[key] > 1) {
            fault("name twice in players.dat: " + std::string(record.name));
            continue;
        }
        int index = -1;
        for (int i = 0; i < names; ++i)
            if (lower(stress_name(i)) == key)
                index = i;
        if (index < 0) {
            fault("unknown record in players.dat: " + std::string(record.name));
            continue;
        }
        const auto i = static_cast<std::size_t>(index);
        if (record.total_games != done[i] || record.today_games != done[i]) {
            fault(std::string(record.name) + ": " + std::to_string(record.total_games) +
                  " games counted, " + std::to_string(done[i]) + " saves done");
            lost += std::abs(done[i] - record.total_games);
        }
        if (record.high_score != best_reported[i])
            fault(std::string(record.name) + ": high score " + std::to_string(record.high_score) +
                  ", best saved " + std::to_string(best_reported[i]));
    }
    for (int i = 0; i < names; ++i) {
        if (done[static_cast<std::size_t>(i)] > 0 && seen[lower(stress_name(i))] == 0) {
            fault("lost from players.dat: " + stress_name(i));
            lost += done[static_cast<std::size_t>(i)];
        }
    }

    // This month's table: the ten best of the scores saved into it.
    std::vector<std::pair<int32_t, std::string>> expected;
    for (int i = 0; i < names; ++i)
        if (best_in_table[static_cast<std::size_t>(i)] != INT32_MIN)
            expected.push_back({best_in_table[static_cast<std::size_t>(i)], lower(stress_name(i))});
    std::sort(expected.rbegin(), expected.rend());
    expected.resize(std::min<std::size_t>(expected.size(), HIGH_SCORERS));
    const std::string table = read_file(HIGH_SCORE_FILE);
    if (table.size() != FILE_RECORD_SIZE * HIGH_SCORERS)
        fault("hiscor.dat is " + std::to_string(table.size()) + " bytes");
    std::vector<std::pair<int32_t, std::string>> actual;
    for (const File_st& entry : records_in(table))
        if (entry.name[0] != '\0')
            actual.push_back({entry.high_score, lower(entry.name)});
    if (actual != expected) {
        std::string what = "hiscor.dat does not hold the ten best saved:";
        for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
            what += "\n    ";
            what +=
                i < actual.size() ? actual[i].second + " " + std::to_string(actual[i].first) : "-";
            what += "  expected ";
            what += i < expected.size()
                        ? expected[i].second + " " + std::to_string(expected[i].first)
                        : "-";
        }
        fault(what);
    }

    const int aborted = aborted_saves_in_log();
    std::printf("  %ld player saves begun, %ld done, and %ld table saves done in %.1f s; %d "
                "save(s) given up "
                "(each ended its call, the node went on in a new process), "
                "%d node(s) crashed\n",
                attempted, player_saves, table_saves, elapsed, aborted, crashed_nodes);
    (void)ended_calls;
    std::printf("  lost: %ld, torn bytes: %ld, records: %zu, faults: %d\n", lost, torn, seen.size(),
                fault.count);
    if (player_saves > 0)
        std::printf("  time per player save: %.2f ms mean, %.1f ms slowest (lock waits included); "
                    "throughput %.2f ms per save\n",
                    1000.0 * save_time / static_cast<double>(player_saves), 1000.0 * slowest,
                    1000.0 * elapsed / static_cast<double>(player_saves));
    std::fflush(stdout);

    if (locking) {
        if (crashed_nodes > 0)
            fault("a node crashed");
        directory.keep = fault.count > 0;
        return fault.count == 0 ? 0 : 1;
    }
    // Without locks the check must catch the loss; a crash is not the loss it is after.
    if (crashed_nodes > 0) {
        std::printf("  a node crashed: not the failure this run is meant to show\n");
        return 1;
    }
    std::printf(fault.count > 0 ? "  the check found the loss, as it must without locks\n"
                                : "  NO LOSS FOUND without locks: the check cannot be trusted\n");
    return fault.count > 0 ? 0 : 1;
}

// ---------------------------------------------------------------- crash

constexpr int CRASH_NAMES = 20;

std::string crash_name(int index) {
    return "Crash Node " + std::to_string(index);
}

// The score of the n-th game of a name: every field of a saved record follows from
// its game count, so a record that mixed two saves would show.
int32_t crash_score(int index, int games) {
    return games * 7 + index;
}

[[noreturn]] void crash_node(int index, int report_fd) {
    start_node();
    begin_call(crash_name(index));
    get_player_info();
    get_high_score_info();
    sort_high_scorers();
    report(report_fd, "R %d\n", Player.total_games);
    for (;;) {
        play_one_game(crash_score(index, Player.total_games + 1));
        save_player_info();
        report(report_fd, "P %d\n", Player.total_games);
        if (Player_has_high_score) {
            save_high_score_info();
            report(report_fd, "H %" PRId32 "\n", Player.current_score);
        }
    }
}

int run_crash(const Options& options) {
    const int rounds = options.number("rounds", 1000);
    const int max_delay_us = options.number("max-delay-us", 4000);
    std::printf("crash: %d rounds, a saving node killed within %d us\n", rounds, max_delay_us);
    std::fflush(stdout);
    WorkDirectory directory;
    std::mt19937 random(2026);
    std::vector<int> games(CRASH_NAMES, 0);          // each name's count on disk
    std::vector<int32_t> table_best(CRASH_NAMES, 0); // each name's best saved into the table
    Failures fault;
    long saves_seen = 0;
    long in_flight_in = 0;
    long in_flight_out = 0;
    long torn_total = 0;
    const auto start = std::chrono::steady_clock::now();

    for (int round = 0; round < rounds && fault.count == 0; ++round) {
        const int index = round % CRASH_NAMES;
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0)
            return 2;
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipe_fds[0]);
            crash_node(index, pipe_fds[1]);
        }
        close(pipe_fds[1]);
        // Wait until the node has loaded its record and is saving, then kill it at a
        // random moment of its saves.
        char first[64] = {};
        std::size_t got = 0;
        while (got < sizeof first - 1) {
            const ssize_t n = read(pipe_fds[0], first + got, 1);
            if (n <= 0 || first[got] == '\n')
                break;
            ++got;
        }
        const int delay_us = static_cast<int>(random() % static_cast<uint32_t>(max_delay_us + 1));
        usleep(static_cast<useconds_t>(delay_us));
        kill(pid, SIGKILL);
        const int code = wait_child(pid);
        std::string reports;
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            reports.append(buffer, static_cast<std::size_t>(n));
        close(pipe_fds[0]);
        if (code != -SIGKILL) {
            fault("round " + std::to_string(round) + ": the node ended by itself (" +
                  std::to_string(code) + ")");
            break;
        }
        int loaded = -1;
        std::sscanf(first, "R %d", &loaded);
        if (loaded != -1 && loaded != games[static_cast<std::size_t>(index)])
            fault("round " + std::to_string(round) + ": loaded " + std::to_string(loaded) +
                  " games, " + std::to_string(games[static_cast<std::size_t>(index)]) + " on disk");
        int last_done = loaded == -1 ? games[static_cast<std::size_t>(index)] : loaded;
        int32_t last_table = table_best[static_cast<std::size_t>(index)];
        std::istringstream lines(reports);
        for (std::string line; std::getline(lines, line);) {
            int value = 0;
            if (std::sscanf(line.c_str(), "P %d", &value) == 1) {
                last_done = value;
                ++saves_seen;
            } else if (std::sscanf(line.c_str(), "H %d", &value) == 1) {
                last_table = value;
            }
        }

        // The player file: whole records, every name once, each save in or out.
        const std::string players = read_file(PLAYER_FILE);
        if (players.size() % FILE_RECORD_SIZE != 0) {
            torn_total += static_cast<long>(players.size() % FILE_RECORD_SIZE);
            fault("round " + std::to_string(round) + ": players.dat is " +
                  std::to_string(players.size()) + " bytes");
        }
        std::map<std::string, int> seen;
        for (const File_st& record : records_in(players)) {
            const std::string name = record.name;
            if (++seen[lower(name)] > 1)
                fault("round " + std::to_string(round) + ": " + name + " twice");
            int which = -1;
            for (int i = 0; i < CRASH_NAMES; ++i)
                if (crash_name(i) == name)
                    which = i;
            if (which < 0) {
                fault("round " + std::to_string(round) + ": unknown record " + name);
                continue;
            }
            const int count = record.total_games;
            if (record.today_games != count || record.current_score != crash_score(which, count) ||
                record.high_score != crash_score(which, count))
                fault("round " + std::to_string(round) + ": " + name + " is not one whole save");
            const int expected = games[static_cast<std::size_t>(which)];
            if (which == index) {
                // Entirely in or entirely out: the saves reported done, and at most the
                // one the node was in when it was killed.
                if (count == last_done + 1)
                    ++in_flight_in;
                else if (count == last_done)
                    ++in_flight_out;
                else
                    fault("round " + std::to_string(round) + ": " + name + " has " +
                          std::to_string(count) + " games, " + std::to_string(last_done) +
                          " saves done");
                games[static_cast<std::size_t>(which)] = count;
            } else if (count != expected) {
                fault("round " + std::to_string(round) + ": " + name + " changed from " +
                      std::to_string(expected) + " to " + std::to_string(count));
            }
        }
        for (int i = 0; i < CRASH_NAMES; ++i)
            if (games[static_cast<std::size_t>(i)] > 0 && seen[lower(crash_name(i))] == 0)
                fault("round " + std::to_string(round) + ": " + crash_name(i) + " lost");

        // This month's table: 610 bytes, in order, every name once, the caller's entry
        // at least its last save reported done.
        const std::string table = read_file(HIGH_SCORE_FILE);
        if (table.size() != FILE_RECORD_SIZE * HIGH_SCORERS)
            fault("round " + std::to_string(round) + ": hiscor.dat is " +
                  std::to_string(table.size()) + " bytes");
        std::map<std::string, int> in_table;
        int32_t previous = INT32_MAX;
        int32_t callers_entry = 0;
        for (const File_st& entry : records_in(table)) {
            if (entry.high_score > previous)
                fault("round " + std::to_string(round) + ": hiscor.dat out of order");
            previous = entry.high_score;
            if (entry.name[0] == '\0')
                continue;
            if (++in_table[lower(entry.name)] > 1)
                fault("round " + std::to_string(round) + ": " + entry.name +
                      " twice in hiscor.dat");
            if (crash_name(index) == entry.name)
                callers_entry = entry.high_score;
        }
        if (seen[lower(crash_name(index))] == 0 && last_done > 0)
            fault("round " + std::to_string(round) + ": " + crash_name(index) + " lost");
        // Out of the table only when ten better entries have pushed the caller out.
        if (callers_entry < last_table && (in_table.size() < HIGH_SCORERS || previous < last_table))
            fault("round " + std::to_string(round) + ": table entry " +
                  std::to_string(callers_entry) + " below the saved " + std::to_string(last_table));
        table_best[static_cast<std::size_t>(index)] = std::max(last_table, callers_entry);
    }
    const double elapsed = seconds_since(start);
    long total_games = 0;
    for (int count : games)
        total_games += count;
    std::printf(
        "  %d rounds in %.1f s: %ld saves reported done, %ld games on disk; the killed save "
        "was in %ld times, out %ld times\n",
        rounds, elapsed, saves_seen, total_games, in_flight_in, in_flight_out);
    std::printf("  lost: 0 of those reported, torn bytes: %ld, faults: %d\n", torn_total,
                fault.count);
    directory.keep = fault.count > 0;
    return fault.count == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- burst

std::string burst_new_name(int node) {
    return "Burst Caller " + std::to_string(node);
}

// The node's caller: every other node serves a caller already in the file (spread over
// it, the last record among them), the rest new callers who are appended.
std::string burst_caller(int node, int records) {
    if (node % 2 == 1 && records > 0) {
        const long spread = static_cast<long>(node / 2) * 7919L + records - 1;
        return stored_caller_name(static_cast<int>(spread % records));
    }
    return burst_new_name(node);
}

int32_t burst_score(int node) {
    return 1000 + node;
}

// Loads, finishes a game that enters this month's table, then waits with the others
// and saves both files the moment the pipe closes, as when every line drops at once.
[[noreturn]] void burst_node(int node, int records, int ready_fd, int go_fd, int report_fd) {
    start_node();
    begin_call(burst_caller(node, records));
    get_player_info();
    get_high_score_info();
    sort_high_scorers();
    const int16_t games_before = Player.total_games;
    play_one_game(burst_score(node));
    const bool both = Player_has_high_score != 0;
    ssize_t ignored = write(ready_fd, "r", 1);
    char go = 0;
    ignored = read(go_fd, &go, 1);
    (void)ignored;
    const auto start = std::chrono::steady_clock::now();
    save_player_info();
    if (Player_has_high_score)
        save_high_score_info();
    report(report_fd, "B %d %d %d %.6f\n", node, games_before, both ? 1 : 0, seconds_since(start));
    _exit(0);
}

int run_burst(const Options& options) {
    const int nodes = options.number("nodes", 64);
    const int records = options.number("records", 10);
    const int rounds = options.number("rounds", 1);
    const bool locking = !options.flag("no-lock");
    std::printf("burst: %d nodes ending at once, players.dat of %d records, %d round(s)%s\n", nodes,
                records, rounds, locking ? "" : ", locking OFF (must show a loss)");
    std::fflush(stdout);
    WorkDirectory directory;
    set_data_file_locking_for_tests(locking);
    Failures fault;
    const std::string stored = stored_players(records);
    std::vector<double> latencies;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds && fault.count == 0; ++round) {
        const std::string tag = "round " + std::to_string(round) + ": ";
        write_file(PLAYER_FILE, stored);
        std::remove(HIGH_SCORE_FILE);
        std::remove("trevallo.log");
        std::remove("done");
        const int report_fd = open("done", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        int ready[2];
        int go[2];
        if (report_fd < 0 || pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
            return 2;
        std::vector<pid_t> children;
        std::fflush(nullptr);
        for (int node = 0; node < nodes; ++node) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(ready[0]);
                close(go[1]);
                burst_node(node, records, ready[1], go[0], report_fd);
            }
            children.push_back(pid);
        }
        close(ready[1]);
        close(go[0]);
        close(report_fd);
        // Every node has loaded and finished its game; then all save at once.
        int loaded = 0;
        for (char byte = 0; loaded < nodes && read(ready[0], &byte, 1) == 1;)
            ++loaded;
        close(ready[0]);
        if (loaded != nodes)
            fault(tag + std::to_string(nodes - loaded) + " node(s) never got through loading");
        close(go[1]);
        for (const pid_t pid : children) {
            const int code = wait_child(pid);
            if (code != 0)
                fault(tag + "a node ended with " + std::to_string(code));
        }

        // What the nodes say.
        std::vector<int> games_before(static_cast<std::size_t>(nodes), -1);
        std::istringstream lines(read_file("done"));
        int reported = 0;
        for (std::string line; std::getline(lines, line);) {
            int node = 0;
            int before = 0;
            int both = 0;
            double took = 0;
            if (std::sscanf(line.c_str(), "B %d %d %d %lf", &node, &before, &both, &took) != 4 ||
                node < 0 || node >= nodes)
                continue;
            ++reported;
            games_before[static_cast<std::size_t>(node)] = before;
            latencies.push_back(took);
            if (both != 1)
                fault(tag + "node " + std::to_string(node) + " did not enter the table");
        }
        if (reported != nodes)
            fault(tag + std::to_string(nodes - reported) + " save(s) not reported done");
        if (aborted_saves_in_log() != 0)
            fault(tag + std::to_string(aborted_saves_in_log()) + " save(s) given up");

        // What the files say: the stored records as they were, except the callers of
        // this round, each with exactly one game more; the new callers appended once.
        const std::string players = read_file(PLAYER_FILE);
        if (players.size() % FILE_RECORD_SIZE != 0)
            fault(tag + "players.dat is " + std::to_string(players.size()) + " bytes");
        std::map<std::string, int> callers; // name -> games expected
        for (int node = 0; node < nodes; ++node) {
            const std::string name = burst_caller(node, records);
            const int before = games_before[static_cast<std::size_t>(node)];
            const auto found = callers.find(name);
            if (found == callers.end())
                callers[name] = (before < 0 ? 0 : before) + 1;
            else
                ++found->second; // two nodes served one caller: both games count
        }
        std::map<std::string, int> seen;
        std::size_t at = 0;
        for (const File_st& record : records_in(players)) {
            const std::string name = record.name;
            ++seen[name];
            const auto caller = callers.find(name);
            if (caller != callers.end()) {
                if (record.total_games != caller->second || record.today_games != caller->second)
                    fault(tag + name + " has " + std::to_string(record.total_games) +
                          " games, expected " + std::to_string(caller->second));
            } else if (at + FILE_RECORD_SIZE > stored.size() ||
                       players.compare(at, FILE_RECORD_SIZE, stored, at, FILE_RECORD_SIZE) != 0) {
                fault(tag + "record " + std::to_string(at / FILE_RECORD_SIZE) + " (" + name +
                      ") changed or out of place");
            }
            at += FILE_RECORD_SIZE;
        }
        for (const auto& [name, count] : seen)
            if (count != 1)
                fault(tag + name + " is in players.dat " + std::to_string(count) + " times");
        for (const auto& [name, games] : callers)
            if (seen[name] != 1)
                fault(tag + name + " lost from players.dat");
        const long expected_records =
            records + static_cast<long>(std::count_if(callers.begin(), callers.end(), [&](auto& c) {
                return c.first.rfind("Burst", 0) == 0;
            }));
        if (static_cast<long>(players.size() / FILE_RECORD_SIZE) != expected_records)
            fault(tag + "players.dat holds " + std::to_string(players.size() / FILE_RECORD_SIZE) +
                  " records, expected " + std::to_string(expected_records));

        // This month's table: the ten best of the round, each once.
        std::vector<std::pair<int32_t, std::string>> best;
        for (int node = 0; node < nodes; ++node) {
            const std::string name = burst_caller(node, records);
            bool merged = false;
            for (auto& entry : best)
                if (entry.second == name) {
                    entry.first = std::max(entry.first, burst_score(node));
                    merged = true;
                }
            if (!merged)
                best.push_back({burst_score(node), name});
        }
        std::sort(best.rbegin(), best.rend());
        best.resize(std::min<std::size_t>(best.size(), HIGH_SCORERS));
        std::vector<std::pair<int32_t, std::string>> table;
        for (const File_st& entry : records_in(read_file(HIGH_SCORE_FILE)))
            if (entry.name[0] != '\0')
                table.push_back({entry.high_score, entry.name});
        if (table != best)
            fault(tag + "hiscor.dat does not hold the ten best of the round");
    }
    const double elapsed = seconds_since(start);
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        if (latencies.empty())
            return 0.0;
        const auto i = static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1));
        return 1000.0 * latencies[i];
    };
    std::printf("  %d round(s) in %.1f s: %zu callers reported saved (both files), faults: %d; "
                "save time p50 %.1f ms, p99 %.1f ms, slowest %.1f ms (lock waits included)\n",
                rounds, elapsed, latencies.size(), fault.count, percentile(0.5), percentile(0.99),
                percentile(1.0));
    std::printf("  faults: %d\n", fault.count);
    if (!locking) {
        std::printf(fault.count > 0
                        ? "  the check found the loss, as it must without locks\n"
                        : "  NO LOSS FOUND without locks: the check cannot be trusted\n");
        return fault.count > 0 ? 0 : 1;
    }
    directory.keep = fault.count > 0;
    return fault.count == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- rollover

std::string table_of(const std::string& prefix, int count) {
    std::string out;
    for (int i = 0; i < HIGH_SCORERS; ++i) {
        File_st entry{};
        if (i < count) {
            std::snprintf(entry.name, sizeof entry.name, "%s %d", prefix.c_str(), i);
            entry.high_score = 1000 - i;
            entry.current_score = entry.high_score;
        }
        out += bytes_of(entry);
    }
    return out;
}

void set_last_month(const char* name) {
    const time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    parts.tm_mon -= 1; // mktime carries into the year before
    parts.tm_mday = 15;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    const time_t when = mktime(&parts);
    const timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, name, times, 0);
    // The month the door keeps, last month's too.
    char kept[32];
    std::snprintf(kept, sizeof kept, "%04d-%02d\n", parts.tm_year + 1900, parts.tm_mon + 1);
    write_file(ROLLOVER_FILE, kept);
}

// Exit code: 10, plus 1 when this node turned the month, plus 2 when it showed last
// month's winners as they were.
[[noreturn]] void rollover_node(int node, int go_fd, const std::string& last_month_first,
                                bool save) {
    start_node();
    char go = 0;
    ssize_t ignored = read(go_fd, &go, 1); // all nodes start together when the pipe closes
    (void)ignored;
    begin_call("Caller " + std::to_string(node));
    get_player_info();
    get_high_score_info();
    sort_high_scorers();
    const bool last_month_ok = last_month_first == Last_month_high_scorer[0].name;
    if (save) {
        play_one_game(10 + node);
        save_player_info();
        if (Player_has_high_score)
            save_high_score_info();
    }
    _exit(10 + rollovers_made() + (last_month_ok ? 2 : 0));
}

// The timed event, run again and again until the nodes are done (stop_fd closes). Exit
// code: 20 plus the rollovers it made.
[[noreturn]] void maintenance_loop(int go_fd, int stop_fd) {
    start_node();
    forget_bulletin_files();
    add_bulletin_file("json bulletin.json");
    char go = 0;
    ssize_t ignored = read(go_fd, &go, 1);
    (void)ignored;
    for (;;) {
        if (run_maintenance() != 0)
            _exit(3);
        pollfd stop{stop_fd, POLLIN, 0};
        if (poll(&stop, 1, 0) > 0)
            break;
    }
    _exit(20 + rollovers_made());
}

// After a round whose nodes all saved: each caller once in the player file and in
// this month's table, nobody of last month there.
void check_new_month(int round, int nodes, const std::vector<File_st>& players,
                     const std::string& table, Failures& fault) {
    std::map<std::string, int> seen;
    for (const File_st& record : players)
        ++seen[record.name];
    for (int node = 0; node < nodes; ++node)
        if (seen["Caller " + std::to_string(node)] != 1)
            fault("round " + std::to_string(round) + ": Caller " + std::to_string(node) +
                  " is in players.dat " + std::to_string(seen["Caller " + std::to_string(node)]) +
                  " times");
    if (players.size() != static_cast<std::size_t>(nodes))
        fault("round " + std::to_string(round) + ": players.dat holds " +
              std::to_string(players.size()) + " records");
    int callers_in_table = 0;
    for (const File_st& entry : records_in(table)) {
        if (entry.name[0] == '\0')
            continue;
        if (std::strncmp(entry.name, "Caller ", 7) != 0)
            fault("round " + std::to_string(round) + ": last month's " + entry.name +
                  " in this month's table");
        ++callers_in_table;
    }
    if (callers_in_table != std::min(nodes, HIGH_SCORERS))
        fault("round " + std::to_string(round) + ": " + std::to_string(callers_in_table) +
              " callers in this month's table");
}

int run_rollover(const Options& options) {
    const int rounds = options.number("rounds", 100);
    const int nodes = options.number("nodes", 8);
    const bool maint = options.flag("maint");
    const bool save = options.flag("save") || maint;
    std::printf("rollover: %d rounds of %d nodes starting together in a new month%s\n", rounds,
                nodes, maint ? ", the maintenance running all the while" : "");
    std::fflush(stdout);
    WorkDirectory directory;
    Failures fault;
    const auto start = std::chrono::steady_clock::now();
    long total_rollovers = 0;
    for (int round = 0; round < rounds && fault.count == 0; ++round) {
        const std::string tag = "R" + std::to_string(round);
        std::string old_players;
        for (int i = 0; i < 5; ++i) {
            File_st record{};
            std::snprintf(record.name, sizeof record.name, "Old %s %d", tag.c_str(), i);
            old_players += bytes_of(record);
        }
        const std::string this_month = table_of("Best " + tag, 7);
        write_file(PLAYER_FILE, old_players);
        write_file(HIGH_SCORE_FILE, this_month);
        write_file(LAST_MONTH_FILE, table_of("Older " + tag, 3));
        set_last_month(PLAYER_FILE);

        int go[2];
        if (pipe2(go, O_CLOEXEC) != 0)
            return 2;
        int stop[2] = {-1, -1};
        pid_t maintainer = -1;
        std::fflush(nullptr);
        if (maint) {
            if (pipe2(stop, O_CLOEXEC) != 0)
                return 2;
            maintainer = fork();
            if (maintainer == 0) {
                close(go[1]);
                close(stop[1]);
                maintenance_loop(go[0], stop[0]);
            }
            close(stop[0]);
        }
        std::vector<pid_t> children;
        for (int node = 0; node < nodes; ++node) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                rollover_node(node, go[0], "Best " + tag + " 0", save);
            }
            children.push_back(pid);
        }
        close(go[0]);
        close(go[1]); // go
        int rolled = 0;
        int roller = -1;
        for (int node = 0; node < nodes; ++node) {
            const int code = wait_child(children[static_cast<std::size_t>(node)]);
            if (code < 10 || code > 13) {
                fault("round " + std::to_string(round) + ": a node ended with " +
                      std::to_string(code));
                continue;
            }
            if (((code - 10) & 1) != 0) {
                ++rolled;
                roller = node;
            }
            if (((code - 10) & 2) == 0 && !maint)
                fault("round " + std::to_string(round) +
                      ": a node did not see last month's winners");
        }
        if (maint) {
            close(stop[1]); // the nodes are done
            const int code = wait_child(maintainer);
            if (code < 20 || code > 21)
                fault("round " + std::to_string(round) + ": the maintenance ended with " +
                      std::to_string(code));
            else
                rolled += code - 20;
            if (read_file("bulletin.json").find("\"game\": \"Trevallo\"") == std::string::npos)
                fault("round " + std::to_string(round) + ": no bulletin");
        }
        total_rollovers += rolled;
        if (rolled != 1)
            fault("round " + std::to_string(round) + ": " + std::to_string(rolled) + " rollovers");
        if (read_file(LAST_MONTH_FILE) != this_month)
            fault("round " + std::to_string(round) + ": last month's table was not kept");
        const std::vector<File_st> players = records_in(read_file(PLAYER_FILE));
        const std::string table = read_file(HIGH_SCORE_FILE);
        if (table.size() != FILE_RECORD_SIZE * HIGH_SCORERS)
            fault("round " + std::to_string(round) + ": hiscor.dat is " +
                  std::to_string(table.size()) + " bytes");
        if (save)
            check_new_month(round, nodes, players, table, fault);
        else if (players.size() != 1 || std::strncmp(players[0].name, "Caller ", 7) != 0 ||
                 table != std::string(FILE_RECORD_SIZE * HIGH_SCORERS, '\0'))
            fault("round " + std::to_string(round) + ": the new month does not start afresh");
        // The new player file is the one the node that turned the month began: no node that
        // came later replaced it with a file of its own.
        else if (rolled == 1 && players[0].name != "Caller " + std::to_string(roller))
            fault("round " + std::to_string(round) + ": players.dat begun by " + players[0].name +
                  ", the month turned by Caller " + std::to_string(roller));
    }
    const double elapsed = seconds_since(start);
    std::printf("  %d rounds in %.1f s (%.0f ms a round): %ld rollovers, faults: %d\n", rounds,
                elapsed, 1000.0 * elapsed / rounds, total_rollovers, fault.count);
    directory.keep = fault.count > 0;
    return fault.count == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s stress|crash|rollover|burst [--option=value ...]\n",
                     argv[0]);
        return 2;
    }
    const Options options = parse_options(argc, argv);
    const std::string mode = argv[1];
    if (mode == "stress")
        return run_stress(options);
    if (mode == "crash")
        return run_crash(options);
    if (mode == "rollover")
        return run_rollover(options);
    if (mode == "burst")
        return run_burst(options);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
