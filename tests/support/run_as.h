// Whether another user can start a program: every directory above it must let that user
// through. A clone in a private directory (a 0700 temporary one) lets nobody else in, and
// the tests that run the door as a BBS's own user have nothing to run there.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

inline bool runnable_as(uid_t uid, const char* program) {
    const pid_t child = fork();
    if (child == 0) {
        const gid_t group = uid;
        if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(uid) != 0)
            _exit(2);
        _exit(access(program, X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}
