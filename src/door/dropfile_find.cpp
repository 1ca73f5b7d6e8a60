// Finding the drop file the BBS left, and the one entry point to the format readers.
#include "dropfile_text.h"

#include "config.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns a list of directories into one parsed drop file. kit_find_drop_file lays out directory and
// name pairs in order of preference, reads the first that exists in a tried spelling, and passes
// its bytes to kit_parse_drop_file, which picks the reader by format. Directory order outranks
// format order: the whole candidate list is tried in one directory before the next. Only a missing
// file lets the search go on; one that is there but can't be read or parsed ends it with an error.
// The custom name comes from the shared kit_settings, so that must be filled in before a search.
struct Candidate {
    DropFormat format;
    std::string name; // as BBSes write it; tried as given, in upper and in lower case
};

// Changes ASCII letters only, whatever the locale; other bytes of a file name pass through
// untouched.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string join_path(const std::string& dir, const std::string& name) {
    // An empty directory gives the bare name, which the system resolves against the current
    // directory.
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

enum class ReadResult { ok, missing, failed };

// Reads a whole drop file. Missing: not there (try the next name). Failed: there, but
// not a readable regular file of a sensible size; *error says why.
ReadResult read_drop_file(const std::string& path, std::string* bytes, std::string* error) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor
    // out of programs run later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // ENOTDIR means a part of the path is not a directory, so the file can't be there either.
        // Any other error, such as a permission refused, counts as failed and stops the main
        // search.
        if (errno == ENOENT || errno == ENOTDIR)
            return ReadResult::missing;
        *error = path + ": can't open: " + std::strerror(errno);
        return ReadResult::failed;
    }
    const ReadResult result =
        drop_read_open_file(fd, path, bytes, error) ? ReadResult::ok : ReadResult::failed;
    ::close(fd);
    return result;
}

// Tries name as given, in upper case and in lower case, in dir.
ReadResult read_any_case(const std::string& dir, const std::string& name, std::string* path,
                         std::string* bytes, std::string* error) {
    const std::string spellings[] = {name, upper(name), lower(name)};
    for (std::size_t i = 0; i < 3; ++i) {
        // Skips a spelling already tried: "DOOR.SYS" equals its upper case, so only "DOOR.SYS" and
        // "door.sys" are opened.
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j)
            seen = seen || spellings[j] == spellings[i];
        if (seen)
            continue;
        *path = join_path(dir, spellings[i]);
        const ReadResult result = read_drop_file(*path, bytes, error);
        // A failed read returns at once too, with *path naming the spelling that was found.
        if (result != ReadResult::missing)
            return result;
    }
    return ReadResult::missing;
}

std::vector<Candidate> candidates(int node) {
    std::vector<Candidate> list;
    // A custom name with a slash is left out here because kit_find_drop_file queues it once,
    // outside the directories.
    if (!kit_settings.custom_file_name.empty() &&
        kit_settings.custom_file_name.find('/') == std::string::npos)
        list.push_back({DropFormat::custom, kit_settings.custom_file_name});
    list.push_back({DropFormat::door32, "DOOR32.SYS"});
    list.push_back({DropFormat::door_sys, "DOOR.SYS"});
    list.push_back({DropFormat::exitinfo, "EXITINFO.BBS"});
    // The node's own file goes before the shared one: node 3 tries DORINFO3.DEF, then
    // DORINFO1.DEF, while node 1 gets a single entry.
    const std::string dorinfo = kit_drop_file_name(DropFormat::dorinfo, node);
    if (dorinfo != "DORINFO1.DEF")
        list.push_back({DropFormat::dorinfo, dorinfo});
    list.push_back({DropFormat::dorinfo, "DORINFO1.DEF"});
    list.push_back({DropFormat::chain_txt, "CHAIN.TXT"});
    list.push_back({DropFormat::sfdoors, "SFDOORS.DAT"});
    list.push_back({DropFormat::callinfo, "CALLINFO.BBS"});
    list.push_back({DropFormat::pcboard, "PCBOARD.SYS"});
    return list;
}

// EXITINFO.BBS carries no minutes left: take them, and the line, from the DORINFO beside
// it. A companion that is missing or unreadable leaves the call's time limit.
void read_exitinfo_companion(const std::string& dir, int node, KitDropInfo* info) {
    std::vector<std::string> names;
    const std::string dorinfo = kit_drop_file_name(DropFormat::dorinfo, node);
    names.push_back(dorinfo);
    if (dorinfo != "DORINFO1.DEF")
        names.push_back("DORINFO1.DEF");
    for (const std::string& name : names) {
        std::string path, bytes, error;
        // Unlike the main search, a failed read here only moves on to the next name, and its error
        // text is dropped.
        if (read_any_case(dir, name, &path, &bytes, &error) != ReadResult::ok)
            continue;
        // Parsed into a separate record, so a reader that fails halfway leaves *info unchanged.
        KitDropInfo companion;
        if (!drop_parse_dorinfo(bytes, &companion, &error))
            continue;
        info->companion_path = path;
        info->minutes_left = companion.minutes_left;
        info->local = companion.local;
        info->port = companion.port;
        info->system_name = companion.system_name;
        info->sysop_name = companion.sysop_name;
        return;
    }
}

} // namespace

std::string kit_drop_file_name(DropFormat format, int node) {
    switch (format) {
    case DropFormat::dorinfo:
        if (node >= 1 && node <= 9)
            return std::string("DORINFO") + static_cast<char>('0' + node) + ".DEF";
        // Letters carry on after 9: node 10 gives A, node 12 gives 'A' + 2 = C, node 35 gives Z.
        // Nodes outside 1 to 35 fall back to DORINFO1.DEF.
        if (node >= 10 && node <= 35)
            return std::string("DORINFO") + static_cast<char>('A' + node - 10) + ".DEF";
        return "DORINFO1.DEF";
    case DropFormat::custom:
        return kit_settings.custom_file_name;
    default:
        return drop_format_label(format);
    }
}

bool kit_parse_drop_file(DropFormat format, const std::string& bytes, KitDropInfo* out,
                         std::string* error) {
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    // Filled locally and moved to *out only on success, so a failed parse leaves the caller's
    // record as it was. A null out just tests whether the bytes parse.
    KitDropInfo info;
    bool ok = false;
    switch (format) {
    case DropFormat::door_sys:
        ok = drop_parse_door_sys(bytes, &info, error);
        break;
    case DropFormat::dorinfo:
        ok = drop_parse_dorinfo(bytes, &info, error);
        break;
    case DropFormat::exitinfo:
        ok = drop_parse_exitinfo(bytes, &info, error);
        break;
    case DropFormat::chain_txt:
        ok = drop_parse_chain(bytes, &info, error);
        break;
    case DropFormat::sfdoors:
        ok = drop_parse_sfdoors(bytes, &info, error);
        break;
    case DropFormat::callinfo:
        ok = drop_parse_callinfo(bytes, &info, error);
        break;
    case DropFormat::pcboard:
        ok = drop_parse_pcboard(bytes, &info, error);
        break;
    case DropFormat::door32:
        ok = drop_parse_door32(bytes, &info, error);
        break;
    case DropFormat::custom:
        ok = drop_parse_custom(bytes, &info, error);
        break;
    }
    if (ok && out != nullptr)
        *out = std::move(info);
    return ok;
}

bool kit_find_drop_file(const std::vector<std::string>& dirs, int node, KitDropInfo* out,
                        std::string* error) {
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    std::vector<std::string> searched;
    // Drops repeated directories, keeping the first position. The comparison is by text, so "/bbs"
    // and "/bbs/" are both searched.
    for (const std::string& dir : dirs) {
        bool seen = false;
        for (const std::string& done : searched)
            seen = seen || done == dir;
        if (!seen)
            searched.push_back(dir);
    }

    // A CustomFileName with a directory in it is one file, looked for before all others.
    std::vector<std::pair<std::string, Candidate>> tries;
    if (kit_settings.custom_file_name.find('/') != std::string::npos)
        tries.push_back({"", {DropFormat::custom, kit_settings.custom_file_name}});
    for (const std::string& dir : searched)
        for (const Candidate& candidate : candidates(node))
            tries.push_back({dir, candidate});

    for (const auto& [dir, candidate] : tries) {
        std::string path, bytes;
        ReadResult found = ReadResult::missing;
        // This one is opened exactly as configured, with no change of case and no directory put in
        // front.
        if (candidate.format == DropFormat::custom &&
            candidate.name.find('/') != std::string::npos) {
            path = candidate.name;
            found = read_drop_file(path, &bytes, error);
        } else {
            found = read_any_case(dir, candidate.name, &path, &bytes, error);
        }
        if (found == ReadResult::missing)
            continue;
        // read_drop_file has already put the path and reason in *error.
        if (found == ReadResult::failed)
            return false;
        KitDropInfo info;
        std::string why;
        if (!kit_parse_drop_file(candidate.format, bytes, &info, &why)) {
            *error = path + ": " + why;
            return false;
        }
        info.path = path;
        // Must run before info is moved out below; it looks in the directory where EXITINFO.BBS
        // was found.
        if (candidate.format == DropFormat::exitinfo)
            read_exitinfo_companion(dir, node, &info);
        // A node number from the file wins. If it is negative, the caller's positive node is used;
        // failing that, a DORINFO file counts as node 1 and other formats keep the negative value.
        if (info.node < 0 && node > 0)
            info.node = node;
        else if (info.node < 0 && candidate.format == DropFormat::dorinfo)
            info.node = 1;
        if (out != nullptr)
            *out = std::move(info);
        return true;
    }

    // Reached only when every try was missing. The names in this message are written out by hand,
    // so a change to candidates() needs the same change here.
    std::string where;
    for (const std::string& dir : searched)
        where += (where.empty() ? "" : ", ") +
                 (dir.empty() ? std::string("the current directory") : dir);
    *error =
        "no drop file found in " + (where.empty() ? std::string("no directory") : where) +
        " (looked for " +
        (kit_settings.custom_file_name.empty() ? std::string()
                                               : kit_settings.custom_file_name + ", ") +
        "DOOR32.SYS, DOOR.SYS, EXITINFO.BBS, " + kit_drop_file_name(DropFormat::dorinfo, node) +
        (kit_drop_file_name(DropFormat::dorinfo, node) == "DORINFO1.DEF" ? "" : ", DORINFO1.DEF") +
        ", CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS, PCBOARD.SYS, in upper and lower case)";
    return false;
}
