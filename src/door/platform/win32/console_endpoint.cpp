// The sysop's console on Windows: not in this build yet. A remote call runs without one
// (the log says so once), and "trevallo --sysop" says so and ends with status 1.
#include "console_endpoint.h"

#include "door.h"

#include <cstdio>
#include <cstring>

std::string kit_console_socket_path(int node) {
    return "trevallo-console\\node" + std::to_string(node) + ".sock";
}

bool kit_console_peer_allowed(uid_t peer_uid, uid_t door_uid) {
    return peer_uid == door_uid;
}

bool kit_console_open(int) {
    od_log_write("Sysop's console: not available in the Windows door; the call runs without one");
    return false;
}

void kit_console_close(int, const char*) {}

void kit_console_service(std::vector<KitKey>&) {}

bool kit_console_attached() {
    return false;
}

int od_sysop_console(int argc, char* argv[]) {
    if (argc < 2 || std::strcmp(argv[1], "--sysop") != 0)
        return -1;
    std::fprintf(stderr, "trevallo: the sysop's console is not available in the Windows door\n");
    return 1;
}
