// The door as a caller meets it: the built door started as a BBS starts it, on a DOOR32.SYS
// socket, with the time from its start to the first byte of the title; then a whole game
// played key by key, with the time from each key to the last byte of what it brings
// (median and 99th percentile), and the door's peak resident memory. Wall-clock times of a
// real process: a benchmark, not a test.
//
//   door_latency <door binary> [rounds] [ansi|avatar]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The game the caller plays: the keys of the scripted tour, and how many pauses of the
// door's own follow each (output that comes a second or more later without a key).
struct Key {
    char key;
    int pauses;
};
std::vector<Key> game_keys() {
    std::vector<Key> keys = {{' ', 0},  {'?', 0}, {'\r', 0}, {' ', 0}, {'F', 0}, {'\r', 0},
                             {' ', 0},  {'G', 0}, {'\r', 0}, {' ', 0}, {' ', 0}, {'R', 0},
                             {'\r', 0}, {'1', 0}, {'\r', 0}, {'?', 0}, {' ', 0}, {'H', 0}};
    for (int card = 0; card < 7; ++card) {
        keys.push_back({card == 6 ? 'A' : '1', 0});
        keys.push_back({'\r', 0});
        keys.push_back({'H', card == 6 ? 2 : 0});
    }
    for (char k : {'?', ' ', 'H', 'H', 'H', 'H', 'H'})
        keys.push_back({k, 0});
    keys.push_back({'H', 1});
    keys.push_back({'N', 1});
    return keys;
}

// Reads what the door sends until it has been quiet for quiet_ms (or the line closes);
// the time of the last byte, or -1 when nothing came. Sets *closed at end of file.
double read_burst(int fd, double quiet_ms, bool* closed, std::size_t* bytes) {
    double last = -1;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(quiet_ms));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return last;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            *closed = true;
            return last;
        }
        last = now_ms();
        *bytes += static_cast<std::size_t>(n);
    }
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: door_latency <door binary> [rounds] [ansi|avatar]\n");
        return 2;
    }
    char* resolved = realpath(argv[1], nullptr); // the door starts in its data directory
    if (resolved == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    const std::string door = resolved;
    std::free(resolved);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const bool avatar = argc > 3 && std::strcmp(argv[3], "avatar") == 0;
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<double> starts, latencies;
    std::size_t total_bytes = 0;
    int keys_sent = 0;
    // One data directory for all rounds, as on a board: the first start creates the data
    // files, the later ones find them.
    char dir_template[] = "/tmp/trevallo-latency-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string node = std::string(dir) + "/node";
    mkdir(node.c_str(), 0700);
    double first_start = -1;
    long peak_kb = 0; // the door's peak resident memory, of all rounds
    // The CPU time (user and system) of each later round's door, over the keys it was sent:
    // what a node's game costs the machine per key, its start-up included.
    std::vector<double> cpu_per_key;
    for (int round = 0; round < rounds; ++round) {
        const int keys_before = keys_sent;
        int line[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0) {
            std::perror("socketpair");
            return 1;
        }
        constexpr int DOOR_SOCKET = 4;
        // DOOR32.SYS: telnet on the socket, the caller, ANSI (1) or AVATAR (2), node 1.
        std::ofstream(node + "/door32.sys")
            << "2\r\n"
            << DOOR_SOCKET << "\r\n38400\r\nLatency BBS\r\n1\r\nReal Person\r\nCaller\r\n"
            << "100\r\n60\r\n"
            << (avatar ? 2 : 1) << "\r\n1\r\n";
        const double started = now_ms();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir) != 0)
                _exit(127);
            const int null = open("/dev/null", O_RDWR);
            dup2(line[1], DOOR_SOCKET);
            dup2(null, 0);
            dup2(null, 1);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err >= 0 ? err : null, 2);
            for (int fd = 3; fd < 64; ++fd)
                if (fd != DOOR_SOCKET)
                    close(fd);
            setenv("TREVALLO_SEED", "1987", 1);
            const std::string dir_argument = "-D" + node + "/";
            execl(door.c_str(), door.c_str(), dir_argument.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(line[1]);
        const int fd = line[0];
        bool closed = false;
        // The first byte of the title.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) == 1) {
            if (round == 0)
                first_start = now_ms() - started;
            else
                starts.push_back(now_ms() - started);
        } else {
            std::fprintf(stderr, "round %d: no title within 5 s\n", round + 1);
        }
        read_burst(fd, 300, &closed, &total_bytes);
        for (const Key& k : game_keys()) {
            if (closed)
                break;
            const double sent = now_ms();
            if (write(fd, &k.key, 1) != 1)
                break;
            ++keys_sent;
            const double last = read_burst(fd, 300, &closed, &total_bytes);
            if (last >= 0)
                latencies.push_back(last - sent);
            for (int pause = 0; pause < k.pauses && !closed; ++pause)
                read_burst(fd, 3000, &closed, &total_bytes);
        }
        // Whatever the game still asks ends with Enter and N.
        for (int extra = 0; extra < 20 && !closed; ++extra) {
            const char key = extra % 2 ? 'N' : '\r';
            if (write(fd, &key, 1) != 1)
                break;
            read_burst(fd, 1500, &closed, &total_bytes);
        }
        close(fd);
        int status = 0;
        rusage usage{};
        pid_t ended = 0;
        for (int wait = 0; wait < 50 && (ended = wait4(pid, &status, WNOHANG, &usage)) == 0; ++wait)
            usleep(100 * 1000);
        if (ended == 0) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
        }
        peak_kb = std::max(peak_kb, static_cast<long>(usage.ru_maxrss));
        const double cpu_ms =
            static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        if (round > 0 && keys_sent > keys_before)
            cpu_per_key.push_back(cpu_ms / (keys_sent - keys_before));
        if (total_bytes == 0) {
            std::ifstream err(std::string(dir) + "/stderr.txt");
            std::string text((std::istreambuf_iterator<char>(err)),
                             std::istreambuf_iterator<char>());
            std::fprintf(stderr, "the door sent nothing (status %d); it said: %s\n", status,
                         text.c_str());
            return 1;
        }
    }
    const std::string remove = std::string("rm -rf '") + dir + "'";
    if (std::system(remove.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir);
    std::printf("door on a DOOR32.SYS socket, %s, %d rounds\n", avatar ? "AVATAR" : "ANSI", rounds);
    std::printf("start to the first byte of the title: first start (creates the data files) "
                "%.2f ms; later starts median %.2f ms, best %.2f ms, worst %.2f ms\n",
                first_start, percentile(starts, 0.5), percentile(starts, 0), percentile(starts, 1));
    std::printf("key to the last byte it brings: %zu keys, median %.3f ms, p99 %.3f ms, worst "
                "%.3f ms (%zu bytes in all)\n",
                latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99),
                percentile(latencies, 1), total_bytes);
    std::printf("CPU of the door per key (user and system, its start-up included), later "
                "rounds: median %.3f ms, best %.3f ms\n",
                percentile(cpu_per_key, 0.5), percentile(cpu_per_key, 0));
    std::printf("peak resident memory of the door (ru_maxrss): %ld kB\n", peak_kb);
    return 0;
}
