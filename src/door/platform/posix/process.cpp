// The door's own process on POSIX systems: the descriptors it inherits and the sysop's
// shell.
#include "platform_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

const char* kit_program_name() {
    return program_invocation_short_name;
}

void kit_keep_inherited_fds() {
    // Whatever the BBS left open (WWIV: its listening socket, the node's in-use file, an
    // earlier chain's pty master, the caller's socket) goes to nothing the door starts.
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd > STDERR_FILENO && fd != dirfd(dir))
                fds.push_back(static_cast<int>(fd));
        }
        closedir(dir);
    } else {
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
            fds.push_back(fd);
    }
    for (int fd : fds) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void kit_ensure_std_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool kit_run_shell(const char* shell) {
    const pid_t child = fork();
    if (child == 0) {
        // The line's transports ignore SIGPIPE; the shell's commands must not inherit that.
        std::signal(SIGPIPE, SIG_DFL);
        execl(shell, shell, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0)
        return false;
    // ^C and ^\ in the shell are for the shell's commands, not for the door.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_int {};
    struct sigaction old_quit {};
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return true;
}
