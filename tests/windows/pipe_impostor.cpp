// Another local user's process for the sysop's console tests: it makes the named pipe a
// door would make, before the door does, owned by another account (the machine's
// Administrators group) and open to everyone, and reports what consoles send it.
//
//   pipe_impostor <pipe name>
//
// Prints "READY" once the pipe exists, then "BYTES n" after each connection has closed,
// n being what that connection sent.
#include <windows.h>

#include <sddl.h>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pipe_impostor <pipe name>\n");
        return 2;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        std::fprintf(stderr, "pipe_impostor: no security descriptor (%lu)\n", GetLastError());
        return 3;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    bool ready = false;
    for (;;) {
        HANDLE pipe = CreateNamedPipeA(argv[1], PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                       PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &attributes);
        if (pipe == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "pipe_impostor: cannot make the pipe (%lu)\n", GetLastError());
            return 4;
        }
        if (!ready) {
            std::printf("READY\n");
            std::fflush(stdout);
            ready = true;
        }
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            unsigned long total = 0;
            char buffer[512];
            DWORD got = 0;
            while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
                total += got;
            std::printf("BYTES %lu\n", total);
            std::fflush(stdout);
        }
        CloseHandle(pipe);
    }
}
