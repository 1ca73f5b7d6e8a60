// A message for the sysop on standard error. On Windows the caller is never on standard
// error (the caller's line is a socket), so it goes there whenever standard error is
// open.
#include "door.h"
#include "stderr_note.h"

#include "win32.h"

#include <string>

bool kit_stderr_is_caller_line() {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    return err == nullptr || err == INVALID_HANDLE_VALUE;
}

void kit_stderr_note(const char* text) {
    if (text == nullptr || kit_stderr_is_caller_line())
        return;
    std::string line;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        line.push_back(byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte));
    }
    line += "\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}
