// How long a caller's save takes when many nodes end at the same moment: for 1, 16, 64
// and 128 nodes and a players.dat of 10, 10,000 and 100,000 records, every node loads
// its caller, finishes a game that enters this month's table, and then all save both
// files at once (as when every line drops in an outage). Prints, per case, the time
// from the start of a node's save to its end, lock waits included: p50, p99 and the
// slowest, and the slowest against the whole queue's time (the saves of every node
// one after the other), which is the most any node should wait.
//
//   save_latency [--quick]    (--quick: fewer rounds)
//
// Runs in a temporary directory under TMPDIR (default /tmp): the figures are those of
// that file system.
#include "files.h"
#include "globals.h"
#include "init.h"
#include "kit.h"
#include "records.h"
#include "saving_nodes.h"
#include "trevallo.h"
#include "exits.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QuietLine quiet_line;

double now_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void node(int index, int records, int ready_fd, int go_fd, int report_fd) {
    kit_set_transport(&quiet_line);
    kit_session_reset();
    od_control.od_before_exit = nullptr;
    std::memset(od_control.user_name, 0, sizeof od_control.user_name);
    // Half the callers are in the file already (spread over it), half are new.
    if (index % 2 == 1 && records > 0)
        std::snprintf(
            od_control.user_name, sizeof od_control.user_name, "%s",
            stored_caller_name(
                static_cast<int>((static_cast<long>(index) * 7919L + records - 1) % records))
                .c_str());
    else
        std::snprintf(od_control.user_name, sizeof od_control.user_name, "New Caller %d", index);
    get_player_info();
    get_high_score_info();
    sort_high_scorers();
    Current_score = 1000 + index;
    Game_completed = 1;
    update_stats();
    Game_completed = 0;
    ssize_t ignored = write(ready_fd, "r", 1);
    char go = 0;
    ignored = read(go_fd, &go, 1);
    const double start = now_ms();
    save_player_info();
    const double players_done = now_ms();
    if (Player_has_high_score)
        save_high_score_info();
    const double took[2] = {now_ms() - start, players_done - start};
    ignored = write(report_fd, took, sizeof took);
    (void)ignored;
    _exit(0);
}

struct Save_times {
    std::vector<double> both;    // both files, lock waits included
    std::vector<double> players; // players.dat alone, its lock wait included
};

// One burst: the save times of every node, in ms; empty when a node failed.
Save_times burst(int nodes, const std::string& players) {
    {
        std::ofstream out(PLAYER_FILE, std::ios::binary | std::ios::trunc);
        out.write(players.data(), static_cast<std::streamsize>(players.size()));
    }
    std::remove(HIGH_SCORE_FILE);
    int ready[2];
    int go[2];
    int report[2];
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(report) != 0)
        std::exit(2);
    std::vector<pid_t> children;
    std::fflush(nullptr);
    for (int i = 0; i < nodes; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(go[1]);
            close(report[0]);
            node(i, static_cast<int>(players.size() / FILE_RECORD_SIZE), ready[1], go[0],
                 report[1]);
        }
        children.push_back(pid);
    }
    close(ready[1]);
    close(go[0]);
    close(report[1]);
    char byte = 0;
    for (int i = 0; i < nodes && read(ready[0], &byte, 1) == 1; ++i) {
    }
    close(ready[0]);
    close(go[1]); // all save now
    Save_times times;
    double took[2] = {};
    while (read(report[0], took, sizeof took) == static_cast<ssize_t>(sizeof took)) {
        times.both.push_back(took[0]);
        times.players.push_back(took[1]);
    }
    close(report[0]);
    bool failed = false;
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    if (failed || static_cast<int>(times.both.size()) != nodes)
        return {};
    return times;
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "trevallo-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path previous = fs::current_path();
    fs::current_path(pattern);

    std::printf("Save latency at exit, all nodes saving at once, lock waits included (ms)\n");
    std::printf("%8s %6s %6s %9s %9s %9s %12s %12s %10s\n", "records", "nodes", "saves", "both p50",
                "both p99", "both max", "players p50", "players p99", "max/queue");
    int status = 0;
    for (const int records : {10, 10000, 100000}) {
        const std::string players = stored_players(records);
        double one_node_ms = 0; // a save that waits for nobody
        for (const int nodes : {1, 16, 64, 128}) {
            // Enough saves for a p99 without letting the large cases run for minutes.
            int rounds = nodes == 1 ? 100 : nodes == 16 ? 8 : 2;
            if (records == 100000)
                rounds = std::max(1, rounds / 4);
            if (quick)
                rounds = std::max(1, rounds / 4);
            Save_times times;
            for (int round = 0; round < rounds; ++round) {
                const Save_times one = burst(nodes, players);
                if (one.both.empty()) {
                    std::printf("%8d %6d: a node failed\n", records, nodes);
                    status = 1;
                    break;
                }
                times.both.insert(times.both.end(), one.both.begin(), one.both.end());
                times.players.insert(times.players.end(), one.players.begin(), one.players.end());
            }
            if (times.both.empty())
                continue;
            std::sort(times.both.begin(), times.both.end());
            std::sort(times.players.begin(), times.players.end());
            if (nodes == 1)
                one_node_ms = percentile(times.both, 0.5);
            // The slowest node waits for every other node's saves: against the whole
            // queue (a lone save's time for every node), a fair wait is about 1.
            const double queue = one_node_ms * nodes;
            std::printf("%8d %6d %6zu %9.2f %9.2f %9.2f %12.2f %12.2f %10.2f\n", records, nodes,
                        times.both.size(), percentile(times.both, 0.5),
                        percentile(times.both, 0.99), times.both.back(),
                        percentile(times.players, 0.5), percentile(times.players, 0.99),
                        queue > 0 ? times.both.back() / queue : 0.0);
        }
    }
    fs::current_path(previous);
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return status;
}
