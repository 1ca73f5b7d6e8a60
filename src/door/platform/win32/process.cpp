// The door's own process on Windows: the handles it starts with and the sysop's shell.
#include "platform_process.h"

#include <cerrno>

const char* kit_program_name() {
    return "trevallo";
}

// The files the door opens are not inherited by what it starts (KIT_OPEN_PRIVATE), and
// what the BBS handed it is its own business: nothing to do.
void kit_keep_inherited_fds() {}

// The standard handles are the BBS's to give: Windows has no descriptor numbers a file
// opened later could take in their place.
void kit_ensure_std_fds() {}

// No sysop's shell in the Windows door yet: the door says so in its log and goes on.
bool kit_run_shell(const char*) {
    errno = ENOSYS;
    return false;
}
