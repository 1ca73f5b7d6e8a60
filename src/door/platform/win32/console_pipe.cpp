// The sysop's console's pipe on Windows: its name, its security, and the checks the
// sysop's side makes before it says a word to whatever serves the pipe.
#include "console_pipe.h"

#include "door.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <cstdio>

namespace {

// This process's user's SID: the token's, read once.
std::vector<uint8_t> user_sid() {
    static std::vector<uint8_t> sid;
    // Only a successful read fills the cache: after a failure it stays empty, the next call tries
    // again, and callers take an empty vector as "user unknown".
    if (!sid.empty())
        return sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return sid;
    DWORD size = 0;
    // Asked with no buffer, this call only reports the size needed; the second one fills the
    // buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> buffer(size);
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        if (IsValidSid(user)) {
            const auto* bytes = static_cast<const uint8_t*>(user);
            // The SID lies inside buffer, so its bytes are copied out before buffer goes.
            sid.assign(bytes, bytes + GetLengthSid(user));
        }
    }
    CloseHandle(token);
    return sid;
}

std::wstring sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text))
        return L"";
    std::wstring out = text;
    LocalFree(text);
    return out;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    // One '?' stands for each UTF-16 unit beyond ASCII, so the result is for reading, not for
    // opening anything.
    for (const wchar_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

bool is_mine(PSID sid) {
    std::vector<uint8_t> me = user_sid();
    // An unknown user matches nobody: with our own SID unread the answer is false. EqualSid needs
    // valid SIDs, hence the checks before it.
    return sid != nullptr && !me.empty() && IsValidSid(sid) && EqualSid(sid, me.data());
}

// The data directory as one key: FNV-1a over its final path, lower-cased, so that every
// spelling of one folder (relative, 8.3, another case, a mapped drive) gives one pipe.
std::wstring data_dir_key() {
    // This is "." until the data directory is open, so a name asked for earlier carries the
    // current directory's key.
    const char* given = od_data_dir_path();
    wchar_t wide[MAX_PATH * 2];
    if (MultiByteToWideChar(CP_ACP, 0, given, -1, wide, MAX_PATH * 2) == 0)
        wide[0] = L'\0';
    wchar_t full[MAX_PATH * 2];
    DWORD length = GetFullPathNameW(wide, MAX_PATH * 2, full, nullptr);
    // On a buffer too small the call returns the size it needs, so a length at or past the limit
    // is a failure too; the path then stays as given.
    if (length == 0 || length >= MAX_PATH * 2)
        std::swprintf(full, MAX_PATH * 2, L"%ls", wide);
    std::wstring path = full;
    // Opening a directory takes FILE_FLAG_BACKUP_SEMANTICS; access 0 is enough to ask for its
    // path, and full sharing keeps out of others' way. If it cannot be opened, the full path is
    // hashed instead.
    HANDLE dir = CreateFileW(full, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir != INVALID_HANDLE_VALUE) {
        wchar_t final_path[MAX_PATH * 2];
        length = GetFinalPathNameByHandleW(dir, final_path, MAX_PATH * 2, 0);
        if (length > 0 && length < MAX_PATH * 2)
            path = final_path;
        CloseHandle(dir);
    }
    // "C:\doors\" and "C:\doors" must hash alike; one character is always left.
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    // Lower case as the file system compares names (kernel32's mapping, no user32 loaded
    // into every door for it).
    if (!path.empty()) {
        std::wstring lower(path.size(), L'\0');
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, path.data(),
                          static_cast<int>(path.size()), lower.data(),
                          static_cast<int>(lower.size()), nullptr, nullptr, 0) > 0)
            path = lower;
    }
    uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : path) {
        // Each UTF-16 unit goes in low byte first: 'c' (0x0063) feeds 0x63, then 0x00. The door
        // and the console must hash alike, or they look for different pipes.
        for (int shift = 0; shift < 16; shift += 8) {
            hash ^= static_cast<uint8_t>(static_cast<uint16_t>(c) >> shift);
            hash *= 1099511628211ull;
        }
    }
    // Sixteen digits, zero-padded, and the terminator: a hash of 0x1f gives 000000000000001f.
    wchar_t text[17];
    std::swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

std::wstring kit_console_pipe_prefix() {
    std::vector<uint8_t> me = user_sid();
    if (me.empty())
        return L"";
    return L"\\\\.\\pipe\\trevallo-console-" + sid_text(me.data()) + L"-" + data_dir_key() +
           L"-node";
}

std::wstring kit_console_pipe_name(int node) {
    const std::wstring prefix = kit_console_pipe_prefix();
    // An empty prefix stays empty instead of becoming a bare node number, since kit_console_open
    // tests for that. Node 3's name ends in "-node3".
    return prefix.empty() ? prefix : prefix + std::to_wstring(node);
}

std::string kit_console_pipe_shown(int node) {
    return narrow(kit_console_pipe_name(node));
}

PSECURITY_DESCRIPTOR kit_console_pipe_security() {
    std::vector<uint8_t> me = user_sid();
    if (me.empty())
        return nullptr;
    const std::wstring sid = sid_text(me.data());
    // Owned by the user, and a protected list that grants the user alone full access:
    // nothing inherited, nobody else (not even Everyone's read) may open it.
    const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    // kit_console_open keeps this while the pipe is offered, as listen_again needs it for each new
    // instance.
    return descriptor;
}

bool kit_console_pipe_owner_is_mine(HANDLE pipe, std::string* why) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                        nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        *why = "its owner cannot be read (error " + std::to_string(error) + ")";
        return false;
    }
    const bool mine = is_mine(owner);
    if (!mine)
        *why = "it is owned by " + narrow(sid_text(owner)) + ", not by this user";
    // owner points into descriptor, so this comes after its last use.
    LocalFree(descriptor);
    return mine;
}

bool kit_console_process_is_mine(DWORD pid, std::string* why) {
    // A process that cannot be opened counts as not ours. The limited right is enough to reach its
    // token.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        *why = "the process serving it (" + std::to_string(pid) +
               ") cannot be looked at: another user's";
        return false;
    }
    HANDLE token = nullptr;
    bool mine = false;
    // Stays empty when the token cannot be read; mine is then still false and the message falls
    // back to "another user".
    std::wstring whose;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<uint8_t> buffer(size);
        if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
            // user points into buffer, so both the comparison and the text are taken before this
            // block ends.
            mine = is_mine(user);
            whose = sid_text(user);
        }
        CloseHandle(token);
    }
    CloseHandle(process);
    if (!mine)
        *why = "the process serving it (" + std::to_string(pid) + ") runs as " +
               (whose.empty() ? std::string("another user") : narrow(whose)) + ", not as this user";
    return mine;
}
