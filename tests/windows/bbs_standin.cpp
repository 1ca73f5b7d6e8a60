// A small Windows BBS for the launch tests: it starts the door as a Windows BBS starts a
// native DOOR32.SYS door. It listens on a loopback port, prints the port on standard
// output, accepts one caller's telnet connection, writes DOOR32.SYS into the node
// directory with the accepted socket's handle on line 2, starts the door with that socket
// inheritable (bInheritHandles), waits for it and ends with the door's errorlevel. The
// BBS keeps its own handle of the socket open while the door runs and closes it after,
// as a BBS does.
//
//   bbs_standin <node dir> <user name> <emulation 1|2> <door command line...>
//
// In the door's command line "%H" is replaced by the caller's socket's handle, as Mystic's
// "%0" is (also when --handle puts another into DOOR32.SYS).
// With "--handle N" before the node directory, DOOR32.SYS names handle N instead of the
// socket's (a handle that is no socket, or one of no open object, for the tests of bad
// drop files); "--keep-inherit" leaves the socket inheritable only (no DOOR32.SYS change).
// With "--not-inherited" the socket is the BBS's own, not handed to the door: DOOR32.SYS
// names a handle of another process, as a BBS that forgets to pass it on does.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "bbs_standin: %s (error %lu, WinSock %d)\n", what, GetLastError(),
                 WSAGetLastError());
    std::fflush(stderr);
    return 90;
}

// One argument as the C runtime reads it back: in quotes when it has a blank, with the
// backslashes before a quote (the closing one included) doubled.
std::string quoted(const std::string& part) {
    if (part.find_first_of(" \t\"") == std::string::npos)
        return part;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : part) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

} // namespace

int main(int argc, char* argv[]) {
    int arg = 1;
    long forced_handle = 0;
    bool force_handle = false;
    bool inherited = true;
    if (arg < argc && std::strcmp(argv[arg], "--not-inherited") == 0) {
        inherited = false;
        ++arg;
    }
    if (arg + 1 < argc && std::strcmp(argv[arg], "--handle") == 0) {
        forced_handle = std::strtol(argv[arg + 1], nullptr, 10);
        force_handle = true;
        arg += 2;
    }
    if (argc - arg < 4) {
        std::fprintf(
            stderr,
            "usage: bbs_standin [--not-inherited] [--handle N] <node dir> <user> <emulation> "
            "<door command line...>\n");
        return 2;
    }
    const std::string node_dir = argv[arg];
    const std::string user = argv[arg + 1];
    const std::string emulation = argv[arg + 2];

    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return fail("WSAStartup");
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0)
        return fail("bind");
    int size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::printf("PORT %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);

    const SOCKET caller = accept(listener, nullptr, nullptr);
    if (caller == INVALID_SOCKET)
        return fail("accept");
    closesocket(listener);
    // The door must inherit the caller's socket; nothing else of the BBS's.
    SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT,
                         inherited ? HANDLE_FLAG_INHERIT : 0);

    const unsigned long long handle_value = force_handle
                                                ? static_cast<unsigned long long>(forced_handle)
                                                : static_cast<unsigned long long>(caller);
    std::string drop = node_dir;
    if (!drop.empty() && drop.back() != '\\' && drop.back() != '/')
        drop += '\\';
    drop += "DOOR32.SYS";
    FILE* file = std::fopen(drop.c_str(), "wb");
    if (file == nullptr)
        return fail("cannot write DOOR32.SYS");
    std::fprintf(file,
                 "2\r\n%llu\r\n38400\r\nMystic BBS v1.12\r\n1\r\n%s\r\n%s\r\n100\r\n60\r\n%s\r\n"
                 "1\r\n",
                 handle_value, user.c_str(), user.c_str(), emulation.c_str());
    std::fclose(file);

    std::string command;
    char handle_text[32];
    std::snprintf(handle_text, sizeof handle_text, "%llu", static_cast<unsigned long long>(caller));
    for (int i = arg + 3; i < argc; ++i) {
        std::string part = argv[i];
        for (std::size_t at = part.find("%H"); at != std::string::npos; at = part.find("%H"))
            part.replace(at, 2, handle_text);
        if (!command.empty())
            command += ' ';
        command += quoted(part);
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return fail("CreateProcess");
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD errorlevel = 0;
    GetExitCodeProcess(process.hProcess, &errorlevel);
    CloseHandle(process.hProcess);
    std::printf("ERRORLEVEL %lu\n", errorlevel);
    std::fflush(stdout);
    // The caller is back at the BBS, which says goodbye and hangs up.
    const char goodbye[] = "\r\nBack at the board.\r\n";
    send(caller, goodbye, sizeof goodbye - 1, 0);
    shutdown(caller, SD_BOTH);
    closesocket(caller);
    WSACleanup();
    return static_cast<int>(errorlevel);
}
