// Finding the drop file the BBS left for this call, and the one entry point to the
// format readers.
//
// A node directory may hold drop files of several types: Synchronet writes only the type
// of the entry being run and leaves those of earlier runs of other entries; WWIV and
// Mystic write several types at once. The file this call's BBS wrote is the newest, or,
// of files written together, the first in the order of the list below; under WWIV it is
// its own CHAIN.TXT. A file older than the call is never read: it is another caller's.
#include "dropfile_text.h"

#include "config.h"
#include "platform_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

struct Candidate {
    DropFormat format;
    std::string name;   // as BBSes write it; tried as given, in upper and in lower case
    bool exact = false; // tried only as given (ENiGMA's DORINFOa.DEF is not DORINFOA.DEF)
};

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
    if (dir.empty())
        return name;
#ifdef _WIN32
    // A Windows directory ("C:\BBS\NODE1", with or without its last backslash).
    if (dir.back() == '\\')
        return dir + name;
    if (dir.find('\\') != std::string::npos && dir.back() != '/')
        return dir + "\\" + name;
#endif
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

enum class ReadResult { ok, missing, failed };

// Reads a whole drop file. Missing: not there (try the next name). Failed: there, but
// not a readable regular file of a sensible size; *error says why.
ReadResult read_drop_file(const std::string& path, std::string* bytes, std::string* error) {
    // Never through a symbolic link: the BBS writes its drop files itself.
    const int fd = kit_file_open(path.c_str(), KIT_OPEN_READ | KIT_OPEN_PRIVATE | KIT_OPEN_NO_TTY |
                                                   KIT_OPEN_NO_WAIT | KIT_OPEN_NO_LINK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return ReadResult::missing;
        if (errno == ELOOP) {
            *error = path + ": a symbolic link, not read";
            return ReadResult::failed;
        }
        *error = path + ": can't open: " + std::strerror(errno);
        return ReadResult::failed;
    }
    const ReadResult result =
        drop_read_open_file(fd, path, bytes, error) ? ReadResult::ok : ReadResult::failed;
    ::close(fd);
    return result;
}

// A name found in a directory: its path as spelled there and when it was written.
struct Found {
    Candidate candidate;
    std::string path;
    Kit_file_info st;
};

int64_t written_ns(const Kit_file_info& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Real time, not the kit's clock: it is compared with the file system's times.
int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string how_long(int64_t ns) {
    const int64_t seconds = ns / 1'000'000'000;
    if (seconds < 120)
        return std::to_string(seconds) + " s";
    return std::to_string(seconds / 60) + " minutes";
}

// Looks for name in dir as given, in upper and in lower case; of two spellings there
// (entries of one BBS set to write upper and lower case), the more recently written, and
// one that is no regular file before all. Missing: none of them is there. Failed: one is
// there but cannot be looked at; *error says why.
ReadResult locate(const std::string& dir, const std::string& name, bool exact, Found* found,
                  std::string* error) {
    const std::string spellings[] = {name, upper(name), lower(name)};
    bool any = false;
    for (std::size_t i = 0; i < (exact ? 1 : 3); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j)
            seen = seen || spellings[j] == spellings[i];
        if (seen)
            continue;
        const std::string path = join_path(dir, spellings[i]);
        Kit_file_info st{};
        if (kit_path_status(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            *error = path + ": can't look at it: " + std::strerror(errno);
            return ReadResult::failed;
        }
        if (any && S_ISREG(found->st.st_mode) &&
            (S_ISREG(st.st_mode) && written_ns(st) <= written_ns(found->st)))
            continue;
        found->path = path;
        found->st = st;
        any = true;
    }
    return any ? ReadResult::ok : ReadResult::missing;
}

// Tries name as given, in upper case and in lower case, in dir.
ReadResult read_any_case(const std::string& dir, const std::string& name, std::string* path,
                         std::string* bytes, std::string* error) {
    const std::string spellings[] = {name, upper(name), lower(name)};
    for (std::size_t i = 0; i < 3; ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j)
            seen = seen || spellings[j] == spellings[i];
        if (seen)
            continue;
        *path = join_path(dir, spellings[i]);
        const ReadResult result = read_drop_file(*path, bytes, error);
        if (result != ReadResult::missing)
            return result;
    }
    return ReadResult::missing;
}

std::string dorinfo_name(char x) {
    return std::string("DORINFO") + x + ".DEF";
}

// The DORINFO names of a node, as the BBSes that write them name them: the digit for
// nodes 1 to 9; for node 10 DORINFO0.DEF (ENiGMA) or DORINFOA.DEF (RemoteAccess and its
// kin, which go on with B, C ... for 11, 12 ...); for 11 and up ENiGMA's DORINFOa.DEF,
// DORINFOb.DEF ..., whose lower-case letter alone tells them from the others. A node
// that is not known may be any of them: the directory is the node's own.
void add_dorinfo_names(std::vector<Candidate>& list, int node) {
    if (node >= 1 && node <= 9) {
        list.push_back({DropFormat::dorinfo, dorinfo_name(static_cast<char>('0' + node))});
        return;
    }
    if (node == 10) {
        list.push_back({DropFormat::dorinfo, dorinfo_name('0')});
        list.push_back({DropFormat::dorinfo, dorinfo_name('A')});
        return;
    }
    if (node >= 11) {
        if (node <= 36)
            list.push_back(
                {DropFormat::dorinfo, dorinfo_name(static_cast<char>('a' + node - 11)), true});
        if (node <= 35)
            list.push_back({DropFormat::dorinfo, dorinfo_name(static_cast<char>('A' + node - 10))});
        return;
    }
    for (char x = '0'; x <= '9'; ++x)
        if (x != '1')
            list.push_back({DropFormat::dorinfo, dorinfo_name(x)});
    for (char x = 'A'; x <= 'Z'; ++x)
        list.push_back({DropFormat::dorinfo, dorinfo_name(x)});
    for (char x = 'a'; x <= 'z'; ++x)
        list.push_back({DropFormat::dorinfo, dorinfo_name(x), true});
}

// The node a DORINFO file's name gives, -1 when it gives none (DORINFO1.DEF may be any
// node's: BBSes write it for every node).
int dorinfo_node(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.size() != 12 || name[7] == '1')
        return -1;
    const char x = name[7];
    if (x >= '2' && x <= '9')
        return x - '0';
    if (x == '0')
        return 10;
    if (x >= 'a' && x <= 'z' && name.compare(0, 7, "DORINFO") == 0)
        return 11 + (x - 'a'); // ENiGMA
    if (x >= 'A' && x <= 'Z')
        return 10 + (x - 'A');
    if (x >= 'a' && x <= 'z')
        return 10 + (x - 'a'); // the same, written in lower case
    return -1;
}

std::vector<Candidate> candidates(int node) {
    std::vector<Candidate> list;
    if (!kit_settings.custom_file_name.empty() &&
        kit_settings.custom_file_name.find('/') == std::string::npos)
        list.push_back({DropFormat::custom, kit_settings.custom_file_name});
    list.push_back({DropFormat::door32, "DOOR32.SYS"});
    list.push_back({DropFormat::door_sys, "DOOR.SYS"});
    list.push_back({DropFormat::exitinfo, "EXITINFO.BBS"});
    add_dorinfo_names(list, node);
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
        if (read_any_case(dir, name, &path, &bytes, &error) != ReadResult::ok)
            continue;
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
                         std::string* error, DropWriter writer) {
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    KitDropInfo info;
    bool ok = false;
    switch (format) {
    case DropFormat::door_sys:
        ok = drop_parse_door_sys(bytes, &info, error, writer);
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
        ok = drop_parse_pcboard(bytes, &info, error, writer);
        break;
    case DropFormat::door32:
        ok = drop_parse_door32(bytes, &info, error, writer);
        break;
    case DropFormat::custom:
        ok = drop_parse_custom(bytes, &info, error);
        break;
    }
    if (ok && writer != DropWriter::unknown)
        info.writer = writer;
    if (ok && out != nullptr)
        *out = std::move(info);
    return ok;
}

DropWriter kit_drop_writer_from_environment(int* node) {
    const auto value = [](const char* name) {
        const char* text = std::getenv(name);
        return std::string(text != nullptr ? text : "");
    };
    const auto number = [](const std::string& text) {
        long long n = 0;
        return kit_parse_number(text, &n) ? drop_node(n) : -1;
    };
    const std::string synchronet = value("SBBSNODE");
    const std::string wwiv = value("WWIV_INSTANCE");
    *node = -1;
    // Both at once says nothing certain about either.
    if (!synchronet.empty() && wwiv.empty()) {
        *node = number(value("SBBSNNUM"));
        return DropWriter::synchronet;
    }
    if (!wwiv.empty() && synchronet.empty()) {
        *node = number(wwiv);
        return DropWriter::wwiv;
    }
    return DropWriter::unknown;
}

namespace {

// The node's temporary directory under Synchronet: SBBSNODE's "temp/" (Synchronet's
// default); "" elsewhere, or when it is not a directory.
std::string synchronet_temp_dir(DropWriter writer) {
    const char* node_dir = std::getenv("SBBSNODE");
    if (writer != DropWriter::synchronet || node_dir == nullptr || *node_dir != '/')
        return "";
    std::string dir = node_dir;
    if (dir.back() != '/')
        dir += '/';
    dir += "temp/";
    Kit_file_info st{};
    return kit_path_status(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : "";
}

bool same_directory(const std::string& a, const std::string& b) {
    Kit_file_info sa{}, sb{};
    const std::string da = a.empty() ? "." : a;
    return kit_path_status(da.c_str(), &sa) == 0 && kit_path_status(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Which of the files found in one directory the BBS wrote for this call, and why.
const Found& choose(const std::vector<Found>& found, DropWriter writer, std::string* why) {
    for (const Found& f : found)
        if (f.candidate.format == DropFormat::custom) {
            *why = "the CustomFileName of the configuration";
            return f;
        }
    if (writer == DropWriter::wwiv)
        for (const Found& f : found)
            if (f.candidate.format == DropFormat::chain_txt) {
                *why = "WWIV writes six drop files at once, and CHAIN.TXT is its own";
                return f;
            }
    if (found.size() == 1) {
        *why = "the only drop file there";
        return found.front();
    }
    int64_t newest = written_ns(found.front().st);
    for (const Found& f : found)
        newest = std::max(newest, written_ns(f.st));
    // Synchronet writes one file per run: only the newest is this call's.
    const int64_t together =
        writer == DropWriter::synchronet ? 0 : int64_t{KIT_DROP_TOGETHER_SECONDS} * 1'000'000'000;
    const Found* chosen = nullptr;
    std::string with, older;
    for (const Found& f : found) {
        const int64_t age = newest - written_ns(f.st);
        const std::string name = f.path.substr(f.path.rfind('/') + 1);
        if (age <= together && chosen == nullptr) {
            chosen = &f;
        } else if (age <= together) {
            with += (with.empty() ? "" : ", ") + name;
        } else {
            older += (older.empty() ? "" : ", ") + name + " " + how_long(age) + " older";
        }
    }
    *why = with.empty() ? "the most recently written"
                        : "written together with " + with + ", and first in the order read";
    if (!older.empty())
        *why += "; left from earlier runs: " + older;
    return *chosen;
}

// Reads, parses and checks the chosen file against the environment. False with *error.
bool take(const Found& found, const std::string& dir, int node, DropWriter writer, int env_node,
          KitDropInfo* out, std::string* error) {
    const int64_t age = now_ns() - written_ns(found.st);
    if (writer == DropWriter::synchronet &&
        age > int64_t{KIT_DROP_STALE_SECONDS_SYNCHRONET} * 1'000'000'000) {
        *error = found.path + ": written " + how_long(age) +
                 " before the door started, but Synchronet writes the drop file as it starts "
                 "the door, so it is left from an earlier call: check -D (%n for the node "
                 "directory, %g for the temporary directory) against the entry's \"Place Drop "
                 "File In\"";
        return false;
    }
    if (age > int64_t{KIT_DROP_STALE_SECONDS} * 1'000'000'000) {
        *error = found.path + ": written " + how_long(age) +
                 " before the door started, so left from an earlier call (a BBS writes the "
                 "drop file as it starts the door): check -D and where the BBS writes it";
        return false;
    }
    std::string bytes;
    if (read_drop_file(found.path, &bytes, error) != ReadResult::ok) {
        if (error->empty())
            *error = found.path + ": gone while it was read";
        return false;
    }
    KitDropInfo info;
    std::string why;
    if (!kit_parse_drop_file(found.candidate.format, bytes, &info, &why, writer)) {
        *error = found.path + ": " + why;
        return false;
    }
    info.path = found.path;
    // DOOR32.SYS names its software: another than the environment's is not this call's.
    if (found.candidate.format == DropFormat::door32 && writer != DropWriter::unknown) {
        KitDropInfo own;
        kit_parse_drop_file(DropFormat::door32, bytes, &own, &why);
        if (own.writer != DropWriter::unknown && own.writer != writer) {
            *error = found.path + ": written by " + drop_writer_label(own.writer) +
                     " (line 4), but the door was started by " + drop_writer_label(writer);
            return false;
        }
    }
    if (found.candidate.format == DropFormat::exitinfo)
        read_exitinfo_companion(dir, node, &info);
    // WWIV's CHAIN.TXT has no line for the socket: its DOOR32.SYS, written with it, has.
    if (found.candidate.format == DropFormat::chain_txt && writer == DropWriter::wwiv) {
        std::string path, door32, ignored;
        KitDropInfo companion;
        if (read_any_case(dir, "DOOR32.SYS", &path, &door32, &ignored) == ReadResult::ok &&
            kit_parse_drop_file(DropFormat::door32, door32, &companion, &ignored, writer)) {
            info.comm_type = companion.comm_type;
            info.handle = companion.handle;
            info.node = companion.node;
        }
    }
    if (env_node > 0 && info.node > 0 && info.node != env_node) {
        *error = found.path + ": for node " + std::to_string(info.node) + ", but " +
                 drop_writer_label(writer) + " runs the door on node " + std::to_string(env_node) +
                 ": not read, it may be another caller's";
        return false;
    }
    if (info.node < 0 && node > 0)
        info.node = node;
    else if (info.node < 0 && found.candidate.format == DropFormat::dorinfo)
        info.node = dorinfo_node(found.path) > 0 ? dorinfo_node(found.path) : 1;
    *out = std::move(info);
    return true;
}

} // namespace

bool kit_find_drop_file(const std::vector<std::string>& dirs, int node, KitDropInfo* out,
                        std::string* error) {
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    int env_node = -1;
    const DropWriter writer = kit_drop_writer_from_environment(&env_node);
    if (node <= 0 && env_node > 0)
        node = env_node;
    std::vector<std::string> searched;
    for (const std::string& dir : dirs) {
        bool seen = false;
        for (const std::string& done : searched)
            seen = seen || done == dir;
        if (!seen)
            searched.push_back(dir);
    }

    // A CustomFileName with a directory in it is one file, looked for before all others.
    std::vector<std::pair<std::string, std::vector<Candidate>>> places;
    if (kit_settings.custom_file_name.find('/') != std::string::npos)
        places.push_back({"", {{DropFormat::custom, kit_settings.custom_file_name}}});
    for (const std::string& dir : searched)
        places.push_back({dir, candidates(node)});

    // Synchronet writes the drop file into the node directory or, by the entry's option,
    // into the node's temporary directory: that one is looked at together with the first
    // directory searched, so that this call's file is found whichever the entry chose
    // (the newest is this call's, and one older than a few seconds is refused).
    const std::string temp_dir = synchronet_temp_dir(writer);
    bool first_place = true;
    for (const auto& [dir, names] : places) {
        std::vector<Found> found;
        std::vector<std::string> dirs_here = {dir};
        const bool named_file =
            names.size() == 1 && names.front().name.find('/') != std::string::npos;
        if (first_place && !named_file && !temp_dir.empty() && !same_directory(dir, temp_dir))
            dirs_here.push_back(temp_dir);
        if (!named_file)
            first_place = false;
        for (const std::string& here : dirs_here) {
            for (const Candidate& candidate : names) {
                Found f{candidate, {}, {}};
                const ReadResult result =
                    candidate.name.find('/') != std::string::npos
                        ? locate("", candidate.name, candidate.exact, &f, error)
                        : locate(here, candidate.name, candidate.exact, &f, error);
                if (result == ReadResult::failed)
                    return false;
                if (result == ReadResult::missing)
                    continue;
                // Whatever stands under a drop file's name may be this call's: one that is
                // no file is an error, not a reason to read another.
                if (!S_ISREG(f.st.st_mode)) {
                    *error = f.path + ": not a regular file";
                    return false;
                }
                found.push_back(std::move(f));
            }
        }
        if (found.empty())
            continue;
        std::string why;
        const Found& chosen = choose(found, writer, &why);
        KitDropInfo info;
        if (!take(chosen, chosen.path.substr(0, chosen.path.rfind('/') + 1), node, writer, env_node,
                  &info, error))
            return false;
        info.choice = why;
        // BBSes write the file moments before the door starts: a minute or more is worth
        // the sysop's attention, though still within KIT_DROP_STALE_SECONDS.
        const int64_t age = now_ns() - written_ns(chosen.st);
        if (age >= int64_t{60} * 1'000'000'000)
            info.choice += "; written " + how_long(age) + " before the door started";
        if (writer != DropWriter::unknown)
            info.choice += std::string(" (") + drop_writer_label(writer) + " started the door)";
        if (out != nullptr)
            *out = std::move(info);
        return true;
    }
    std::string where;
    for (const std::string& dir : searched)
        where += (where.empty() ? "" : ", ") +
                 (dir.empty() ? std::string("the current directory") : dir);
    *error = "no drop file found in " + (where.empty() ? std::string("no directory") : where) +
             " (looked for " +
             (kit_settings.custom_file_name.empty() ? std::string()
                                                    : kit_settings.custom_file_name + ", ") +
             "DOOR32.SYS, DOOR.SYS, EXITINFO.BBS, " +
             (node <= 0    ? std::string("DORINFOx.DEF for any node")
              : node == 1  ? std::string("DORINFO1.DEF")
              : node <= 9  ? kit_drop_file_name(DropFormat::dorinfo, node) + ", DORINFO1.DEF"
              : node == 10 ? std::string("DORINFO0.DEF, DORINFOA.DEF, DORINFO1.DEF")
                           : "the node's DORINFOx.DEF, DORINFO1.DEF") +
             ", CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS, PCBOARD.SYS, in upper and lower case)";
    return false;
}
