// The league's settings and its two commands: --league-send writes this board's part of
// the month (the coordinator: the league table, to every member), --league-receive applies
// what the mailer has brought in. Both end by handing every file that waits in
// league/out to the mailer, so a file that could not go out in one run goes in the next.
#include "league.h"

#include "league_io.h"

#include "door.h"
#include "files.h"
#include "offline.h"
#include "records.h"
#include "utils.h"
#include "platform_files.h"
#include "platform_process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <strings.h>
#include <unistd.h>

// Filled line by line by league_keyword and emptied by league_settings_reset; the functions below
// read it directly instead of taking it as a parameter.
League_settings_st League;

namespace {

// These paths are relative to the data directory. A file waits in league/out until a hand-over
// succeeds: the BSO route then moves it to league/sent, while the filebox route copies it and
// removes it from league/out.
constexpr const char* OUT_DIRECTORY = "league/out";
constexpr const char* SENT_DIRECTORY = "league/sent";
constexpr const char* PROCESSED_DIRECTORY = "league/processed";
constexpr const char* REJECTED_DIRECTORY = "league/rejected";
// Holds the last number given out, as decimal text. take_seq reads it by this path but writes it
// as "seq" in LEAGUE_DIRECTORY, so both must change together.
constexpr const char* SEQ_FILE = "league/seq";

void log_line(const std::string& text) {
    od_log_write(("League: " + text).c_str());
}

// Only logs. What remains in the setting after a bad value is up to the caller: a bad number
// leaves the former one, a bad address clears its have_ flag.
void refuse_keyword(const char* keyword, const char* value, const char* expected) {
    log_line(std::string(keyword) + " " + league_printable(value, 60) + ": not " + expected +
             ", ignored");
}

// The tag opens every name that file_name builds, so a slash would alter the path, and a dash
// would blur where the tag ends.
bool tag_ok(const std::string& tag) {
    if (tag.empty() || tag.size() > 8)
        return false;
    for (char c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// League.tag is kept in upper case and acceptable raises a file's tag the same way before
// comparing. The cast matters because toupper is undefined for negative char values.
std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Takes one to three digits, so the sum cannot overflow: "042" runs through 0, 4 and 42. Leading
// zeros are allowed, 0 is refused. *out is written only on success, which lets league_keyword pass
// League.number itself without losing an earlier good value.
bool read_board_number(const std::string& text, int* out) {
    if (text.empty() || text.size() > 3)
        return false;
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > LEAGUE_MAX_BOARDS)
        return false;
    *out = value;
    return true;
}

// Falls back in steps: the configured name, then the BBS's system name when more than one
// character of it is left, then for example "Board 7".
std::string board_name() {
    if (!League.board_name.empty())
        return League.board_name;
    const std::string system = league_printable(od_control.system_name, LEAGUE_MAX_NAME);
    if (system.size() > 1)
        return system;
    return "Board " + std::to_string(League.number);
}

// The pointer goes into League.members and is good only until that vector changes. Numbers are
// unique there because a repeated LeagueMember line replaces the earlier one.
const League_member_st* find_member(int number) {
    for (const League_member_st& m : League.members)
        if (m.number == number)
            return &m;
    return nullptr;
}

// ---- this board's part

// Each player of players.dat whose last call was in the given month: best score and games.
std::vector<League_player_st> players_of(int month) {
    std::vector<League_player_st> players;
    Data_open_status status = DATA_MISSING;
    FILE* file = open_data_file(PLAYER_FILE, false, &status);
    if (file == nullptr) {
        // A missing players.dat simply means no players yet, so only other failures are logged;
        // both give an empty list.
        if (status != DATA_MISSING)
            log_line(std::string("players.dat not read: ") + data_file_error());
        return players;
    }
    uint8_t bytes[FILE_RECORD_SIZE];
    while (read_record_bytes(file, bytes)) {
        File_st record;
        record_from_bytes(bytes, &record);
        const auto& date = record.last_date;
        // The date is checked before league_month sees it, so a blank or damaged record is skipped
        // and not counted in some odd month.
        if (date.da_mon < 1 || date.da_mon > 12 || date.da_year < 1980 ||
            league_month(date.da_year, date.da_mon) != month)
            continue;
        // strnlen stops at the limit, so a name that fills its field without a closing zero is not
        // read past it.
        const std::string name(record.name, strnlen(record.name, LEAGUE_MAX_NAME));
        if (name.size() <= 1)
            continue;
        // A negative count of games is raised to 0; the score is passed on as it stands.
        players.push_back({name, record.high_score, std::max<int32_t>(record.total_games, 0)});
    }
    close_data_file(file);
    // Best score first, and equal scores by name, so the order does not hang on the order of
    // records in the file. Sorting has to come before the cut below, which then drops the lowest
    // scores.
    std::sort(players.begin(), players.end(),
              [](const League_player_st& a, const League_player_st& b) {
                  return a.score != b.score ? a.score > b.score : a.name < b.name;
              });
    if (players.size() > static_cast<std::size_t>(LEAGUE_MAX_PLAYERS))
        players.resize(LEAGUE_MAX_PLAYERS);
    return players;
}

// Sequence numbers for count files: above the last one used and never below the clock's
// seconds, so that a lost league/seq cannot bring back a number already sent.
int64_t take_seq(int count) {
    // Callers hold the league's lock; without it two runs could read the same last number and hand
    // out the same range.
    std::string text;
    int64_t last = 0;
    if (league_read_own_file(SEQ_FILE, &text))
        last = std::strtoll(text.c_str(), nullptr, 10);
    // With 1700000000 in the file, a clock at 1699999990 and a count of 2, first is 1700000001 and
    // 1700000002 is stored. A missing or unreadable number counts as 0, which leaves the clock to
    // decide.
    const int64_t first = std::max<int64_t>(last + 1, od_unix_time());
    const std::string next = std::to_string(first + count - 1) + "\n";
    // Stored before any file carries the numbers, so a run that stops halfway leaves a gap and not
    // a repeat. If the write fails, the numbers are used all the same.
    if (!league_write_own_file(LEAGUE_DIRECTORY, "seq", next))
        log_line("league/seq could not be written");
    return first;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Tag ABC, kind 't', number 7 and seq 1700000001 give "abc-t007-1700000001.tlg". The number is the
// receiving member in a 't' file and the sending board in a 'b' file. hand_over_waiting_files
// takes the name apart again, so the layout must stay the same in both.
std::string file_name(char kind, int number, int64_t seq) {
    char text[64];
    std::snprintf(text, sizeof text, "%s-%c%03d-%lld.tlg", lower(League.tag).c_str(), kind, number,
                  static_cast<long long>(seq));
    return text;
}

// Puts one encoded file in league/out, where it waits for hand_over_waiting_files. Failures are
// logged here, and the callers in this file go on without looking at the result.
bool stage(const std::string& name, const std::string& text) {
    const int out = league_open_directory(OUT_DIRECTORY, true, true);
    if (out < 0) {
        log_line(std::string("league/out cannot be used: ") + std::strerror(errno));
        return false;
    }
    const bool ok = league_write_file_at(out, name, text);
    if (!ok)
        log_line("league/out/" + name + " could not be written: " + std::strerror(errno));
    // A table holds all a member needs: the ones still waiting for that member are
    // replaced by the newest, so a member that is away long gets one, not hundreds.
    const std::string prefix = name.substr(0, name.rfind('-') + 1);
    // The prefix runs through the last dash: in "abc-t007-" the fifth character from the end is
    // the kind. Only 't' files replace older ones; a board's parts are for separate months and all
    // stay. A failed write skips this, so the older table is still there to be sent.
    if (ok && prefix.size() > 2 && prefix[prefix.size() - 5] == 't') {
        std::vector<std::string> older;
        std::vector<std::string> names;
        kit_list_dir(out, &names);
        // The whole prefix must match, number included, so tables waiting for other members are
        // left alone, as is the file just written.
        for (const std::string& other : names)
            if (other != name && other.compare(0, prefix.size(), prefix) == 0 &&
                league_file_name_ok(other))
                older.push_back(other);
        for (const std::string& other : older)
            kit_file_remove_in(out, other.c_str());
    }
    kit_file_close(out);
    return ok;
}

// The league table as the coordinator sends it to member.
League_file_st table_file(const League_table_st& table, int this_month, int64_t seq) {
    // Every member gets the same contents; only seq differs. The file is marked with this month,
    // but each entry keeps its own month, which receive_one checks on the other side.
    League_file_st file;
    file.tag = League.tag;
    file.is_table = true;
    file.from = League.address;
    file.board = League.number;
    file.board_name = board_name();
    file.month = this_month;
    file.seq = seq;
    for (const auto& [number, board] : table.boards)
        file.boards.push_back(board);
    // Last month's rows come first, then this month's, each month with its own limit of
    // LEAGUE_TABLE_ROWS.
    for (int month : {this_month - 1, this_month})
        for (const League_entry_st& e : league_top(table, month, LEAGUE_TABLE_ROWS))
            file.entries.push_back(e);
    return file;
}

// The coordinator's own number is left out, as its table is already on this disk. With no other
// members it returns before take_seq, so no number is used up.
void stage_tables(const League_table_st& table, int this_month) {
    std::vector<const League_member_st*> members;
    for (const League_member_st& m : League.members)
        if (m.number != League.number)
            members.push_back(&m);
    if (members.empty())
        return;
    // Takes one block of numbers for all members, then counts up through it, so league/seq is
    // written once and each file has a number of its own.
    int64_t seq = take_seq(static_cast<int>(members.size()));
    for (const League_member_st* m : members) {
        const std::string text = encode_league_file(table_file(table, this_month, seq), League.key);
        stage(file_name('t', m->number, seq), text);
        ++seq;
    }
}

// ---- handing files to the mailer

std::string hex(int value, int digits) {
    // Pads with zeros to the given width but never cuts: hex(5020, 4) is "139c" and hex(21, 3) is
    // "015".
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(value));
    return text;
}

// Into a BSO outbound: the file moves to league/sent, and a "^path" line in the node's
// flow file tells the mailer to send it and delete it. The node's .bsy is taken for the
// time of the change, as every BSO mailer does, so the mailer never reads a flow file
// half written; when the mailer holds it, the file waits for the next run.
bool hand_to_bso(int out_dir, const std::string& name, const Ftn_address& to) {
    std::string zone_dir = League.outbound;
    // Trailing slashes must go because the zone suffix is joined to the directory's own name:
    // "/ftn/out/" becomes "/ftn/out.015" for zone 21, not "/ftn/out/.015". The board's own zone
    // has no suffix.
    while (zone_dir.size() > 1 && zone_dir.back() == '/')
        zone_dir.pop_back();
    if (to.zone != League.address.zone)
        zone_dir += "." + hex(to.zone, 3);
    // Net and node as four hex digits each: 5020/1042 becomes "139c0412", and the node's .flo and
    // .bsy share that base name.
    std::string base = zone_dir + "/" + hex(to.net, 4) + hex(to.node, 4);
    const int base_dir = league_base_directory();
    // A directory that already exists is the usual case. Any other failure returns before the file
    // has been moved, so it stays in league/out.
    if (kit_make_dir_in(base_dir, zone_dir.c_str(), 0770) != 0 && errno != EEXIST)
        return false;
    std::string flow = base + ".flo";
    std::string busy = base + ".bsy";
    // A point has its files in a folder named after its node: point 5 of that node uses
    // "139c0412.pnt/00000005.flo" and a .bsy beside it.
    if (to.point != 0) {
        const std::string point_dir = base + ".pnt";
        if (kit_make_dir_in(base_dir, point_dir.c_str(), 0770) != 0 && errno != EEXIST)
            return false;
        flow = point_dir + "/" + hex(to.point, 8) + ".flo";
        busy = point_dir + "/" + hex(to.point, 8) + ".bsy";
    }
    // The exclusive create is the lock itself: it fails with EEXIST when a .bsy is already there,
    // so checking and taking are one step.
    const int busy_fd = kit_file_open_in(base_dir, busy.c_str(),
                                         KIT_OPEN_WRITE | KIT_OPEN_CREATE | KIT_OPEN_EXCLUSIVE |
                                             KIT_OPEN_NO_LINK | KIT_OPEN_PRIVATE,
                                         0660);
    if (busy_fd < 0) {
        if (errno == EEXIST)
            log_line(format_ftn_address(to) + " is busy (" + busy + "): " + name +
                     " waits for the next run");
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::write(busy_fd, pid.data(), pid.size()) < 0) {
        // the .bsy's content is a courtesy to the sysop; its presence is the lock
    }
    kit_file_close(busy_fd);

    bool ok = false;
    // From here to the removal of the .bsy there must be no return; a .bsy left behind would make
    // later runs take the node for busy.
    const int sent = league_open_directory(SENT_DIRECTORY, true, true);
    // The flow line needs a full path, as the mailer does not work from the door's data directory.
    // When the path is unknown the file is not moved at all.
    const std::string sent_path = sent >= 0 ? league_directory_path(sent) : std::string();
    // The move comes before the flow line, so the line never names a file that is not yet in
    // league/sent.
    if (!sent_path.empty() && kit_file_replace(out_dir, name.c_str(), sent, name.c_str()) == 0) {
        const std::string line = "^" + sent_path + "/" + name + "\n";
        // Opened for appending, since the flow file may already hold lines for other files the
        // mailer has yet to send.
        const int flow_fd = kit_file_open_in(base_dir, flow.c_str(),
                                             KIT_OPEN_WRITE | KIT_OPEN_CREATE | KIT_OPEN_APPEND |
                                                 KIT_OPEN_NO_LINK | KIT_OPEN_PRIVATE,
                                             0660);
        // Only a regular file gets the line, and only a write of the full length counts as handed
        // over.
        Kit_file_info info{};
        if (flow_fd >= 0 && kit_file_status(flow_fd, &info) == 0 && S_ISREG(info.st_mode) &&
            ::write(flow_fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
            ok = true;
        if (flow_fd >= 0)
            kit_file_close(flow_fd);
        // Without its flow line the mailer would not know of the file, so it goes back to
        // league/out for the next run to try again.
        if (!ok)
            kit_file_replace(sent, name.c_str(), out_dir, name.c_str());
    }
    if (sent >= 0)
        kit_file_close(sent);
    kit_file_remove_in(base_dir, busy.c_str());
    return ok;
}

// Into a filebox: written there beside under a dot-name the mailer does not send, then
// renamed.
bool hand_to_filebox(int out_dir, const std::string& name, const std::string& filebox) {
    // Works on a copy of the bytes and not by a rename from league/out, so the filebox may lie on
    // another file system.
    std::string text;
    const std::string staged = std::string(OUT_DIRECTORY) + "/" + name;
    if (!league_read_own_file(staged.c_str(), &text))
        return false;
    // A missing filebox is not created: a mistyped path is logged, and the file keeps waiting.
    const int box = league_open_directory(filebox.c_str(), false, false);
    if (box < 0) {
        log_line("the filebox " + league_printable(filebox, 200) + " cannot be used (" +
                 std::strerror(errno) + "): " + name + " waits for the next run");
        return false;
    }
    const bool ok = league_write_file_at(box, name, text);
    kit_file_close(box);
    // The waiting copy goes only after the filebox has the whole file; a failed write leaves it
    // for the next run.
    if (ok)
        kit_file_remove_in(out_dir, name.c_str());
    return ok;
}

// Goes through everything in league/out, not just this run's files, and works out each receiver
// from the file name and the current settings. A changed address therefore also applies to files
// that were already waiting.
void hand_over_waiting_files() {
    // Opened without creating it: when there is no league/out, nothing can be waiting.
    const int out = league_open_directory(OUT_DIRECTORY, false, true);
    if (out < 0)
        return;
    std::vector<std::string> names;
    kit_list_dir(out, &names);
    // Dot-files are league_write_file_at's unfinished ones and must not be sent.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return name[0] == '.'; }),
                names.end());
    // Files of the same kind and number differ only in seq, so name order hands over the older
    // first while the numbers have equally many digits.
    std::sort(names.begin(), names.end());
    const std::string prefix = lower(League.tag) + "-";
    for (const std::string& name : names) {
        // Files under another tag, such as those left from before LeagueTag was changed, stay
        // where they are.
        if (!league_file_name_ok(name) || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // In "abc-t007-1700000001.tlg" the prefix is four characters long, so the kind is 't';
        // atoi starts after it and stops at the dash, giving 7.
        const char kind = static_cast<char>(std::tolower(name[prefix.size()]));
        const int number = std::atoi(name.c_str() + prefix.size() + 1);
        // These defaults serve a board's part, which goes to the coordinator with LeagueOutbound
        // as the filebox. A table takes both from its member's entry instead.
        Ftn_address to = League.coordinator;
        std::string filebox = League.outbound;
        if (kind == 't') {
            const League_member_st* member = find_member(number);
            if (member == nullptr) {
                kit_file_remove_in(out, name.c_str()); // a member that has left the league
                continue;
            }
            to = member->address;
            filebox = member->filebox;
        }
        bool ok = false;
        // With BSO the filebox is not looked at, as the address alone gives the flow file.
        if (League.outbound_kind == LEAGUE_BSO) {
            ok = hand_to_bso(out, name, to);
        } else if (filebox.empty()) {
            log_line("no filebox for " + format_ftn_address(to) + ": " + name + " waits");
        } else {
            ok = hand_to_filebox(out, name, filebox);
        }
        if (ok)
            log_line(name + " handed to the mailer for " + format_ftn_address(to));
    }
    kit_file_close(out);
}

// ---- receiving

// A name as it may stand in the league's own folders: letters, digits, '.', '-', '_'.
std::string safe_name(const std::string& name) {
    // Inbound names are chosen by others. "a/b c" becomes "a_b_c", and anything past 80 characters
    // is cut.
    std::string out;
    for (char c : name.substr(0, 80))
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
                   ? c
                   : '_';
    // A leading dot would make the file look like an unfinished one, so ".x" becomes "_.x"; an
    // empty name becomes "_".
    if (out.empty() || out.front() == '.')
        out.insert(out.begin(), '_');
    return out;
}

// Moves an inbound file into one of the league's folders, under a name not yet taken
// there. text holds its bytes when they were read, for a folder on another file system.
bool move_out_of_inbound(int inbound, const std::string& name, const char* folder,
                         const std::string* text) {
    const int to = league_open_directory(folder, true, true);
    if (to < 0)
        return false;
    const std::string base = safe_name(name);
    bool ok = false;
    // Tries the plain name, then ".1" up to ".999", so a file that comes twice under one name does
    // not overwrite the first. Errors other than a taken name end the search.
    for (int n = 0; n < 1000 && !ok; ++n) {
        const std::string target = n == 0 ? base : base + "." + std::to_string(n);
        if (kit_file_move_new(inbound, name.c_str(), to, target.c_str()) == 0) {
            ok = true;
        } else if (errno == EEXIST) {
            continue;
        } else if (errno == EXDEV) {
            // A rename cannot cross file systems, so the bytes are written anew and the original
            // is removed afterwards. The check for a taken name is needed because
            // league_write_file_at renames over whatever has that name.
            Kit_file_info info{};
            if (kit_file_status_in(to, target.c_str(), &info) == 0)
                continue;
            ok = (text == nullptr || league_write_file_at(to, target, *text)) &&
                 kit_file_remove_in(inbound, name.c_str()) == 0;
            break;
        } else {
            break;
        }
    }
    kit_file_close(to);
    return ok;
}

// What one league_receive run carries from file to file. The table is loaded once, each accepted
// file is merged into it in memory, and changed tells at the end whether it has to be saved.
// league_receive opens and closes inbound.
struct Receive_run {
    int inbound;
    League_table_st table;
    bool changed = false;
    int this_month;
    int day;
    int applied = 0;
    int rejected = 0;
};

// text is null when the bytes were not read. The file counts as rejected even if it cannot be
// moved, and one left in the inbound is met again by the next run.
void reject(Receive_run& run, const std::string& name, const std::string& why,
            const std::string* text) {
    ++run.rejected;
    const bool moved = move_out_of_inbound(run.inbound, name, REJECTED_DIRECTORY, text);
    log_line(league_printable(name) + " rejected: " + why +
             (moved ? " (moved to league/rejected)" : " (could not be moved: left in place)"));
}

// Reads an inbound file without following a link and without blocking on a FIFO.
// False with why when it is not a plain file of a league file's size.
bool read_inbound(int inbound, const std::string& name, std::string* text, std::string* why) {
    const int fd = kit_file_open_in(inbound, name.c_str(),
                                    KIT_OPEN_READ | KIT_OPEN_NO_LINK | KIT_OPEN_NO_WAIT |
                                        KIT_OPEN_PRIVATE | KIT_OPEN_NO_TTY);
    // ELOOP is what an open that refuses links reports for a link, so it gets a clearer reason
    // than the system's text.
    if (fd < 0) {
        *why = errno == ELOOP ? "a link, not a file"
                              : std::string("not readable: ") + std::strerror(errno);
        return false;
    }
    Kit_file_info info{};
    // Checks the open descriptor and not the name, so what is checked is what is then read, even
    // if the name is given to another file meanwhile.
    if (kit_file_status(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        kit_file_close(fd);
        *why = "not a regular file";
        return false;
    }
    // Turns an oversized file away before any of it is read.
    if (static_cast<unsigned long long>(info.st_size) > LEAGUE_MAX_FILE) {
        kit_file_close(fd);
        *why = "larger than a league file can be (" + std::to_string(info.st_size) + " bytes)";
        return false;
    }
    char buffer[8192];
    text->clear();
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read broken off by a signal has not failed; it is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text->append(buffer, static_cast<std::size_t>(n));
        // The file may still grow after its size was checked. Stopping here keeps text within one
        // buffer of the limit, and the test after the loop refuses it.
        if (text->size() > LEAGUE_MAX_FILE)
            break;
    }
    kit_file_close(fd);
    if (text->size() > LEAGUE_MAX_FILE) {
        *why = "larger than a league file can be";
        return false;
    }
    return true;
}

// Whether file may be applied on this board; why not, when not.
bool acceptable(const Receive_run& run, const League_file_st& file, std::string* why) {
    // The rules depend on this board's role: the coordinator takes only boards' parts, a member
    // only the coordinator's tables. The file must already be decoded.
    if (upper(file.tag) != League.tag) {
        *why = "of the league " + file.tag + ", not " + League.tag;
        return false;
    }
    const std::string month = format_league_month(file.month);
    if (league_is_coordinator()) {
        if (file.is_table) {
            *why = "a league table, and this board is the league's coordinator";
            return false;
        }
        const League_member_st* member = find_member(file.board);
        if (member == nullptr) {
            *why = "from board " + std::to_string(file.board) + ", which is not a member";
            return false;
        }
        // League.key is one key for all the boards, so it does not tell them apart; the number and
        // address in the file must also agree with the member list.
        if (!(member->address == file.from)) {
            *why = "says it is board " + std::to_string(file.board) + " from " +
                   format_ftn_address(file.from) + ", but that board is " +
                   format_ftn_address(member->address);
            return false;
        }
        if (file.month > run.this_month) {
            *why = "for " + month + ", a month that has not begun";
            return false;
        }
        // With a cutoff of 5, February's part is taken up to 5 March and refused from the 6th;
        // January's is refused throughout March. This relies on league_month counting months
        // without a break across the year's end.
        if (file.month < run.this_month - 1 ||
            (file.month == run.this_month - 1 && run.day > League.cutoff_days)) {
            *why = "for " + month + ", which closed on day " + std::to_string(League.cutoff_days) +
                   " of the month after (too late, set aside)";
            return false;
        }
        return true;
    }
    if (!file.is_table) {
        *why = "a board's part, and this board is not the league's coordinator";
        return false;
    }
    if (!(file.from == League.coordinator)) {
        *why = "a table from " + format_ftn_address(file.from) + ", not from the coordinator " +
               format_ftn_address(League.coordinator);
        return false;
    }
    // One month ahead is let through, so a table made where the new month has already begun is not
    // refused here.
    if (file.month < run.this_month - 1 || file.month > run.this_month + 1) {
        *why = "a table for " + month + ", not this month's or last month's";
        return false;
    }
    return true;
}

// Takes one file through name check, reading, decoding, acceptance and merging. The first step
// that fails rejects it with that step's reason, before the league table has been touched.
void receive_one(Receive_run& run, const std::string& name) {
    if (!league_file_name_ok(name)) {
        reject(run, name, "a name that is not a league file's name", nullptr);
        return;
    }
    std::string text;
    std::string why;
    if (!read_inbound(run.inbound, name, &text, &why)) {
        reject(run, name, why, nullptr);
        return;
    }
    League_file_st file;
    // decode_league_file fills file, which acceptable then judges, so the order is fixed; why
    // comes from whichever of the two failed.
    if (!decode_league_file(text, League.key, &file, &why) || !acceptable(run, file, &why)) {
        reject(run, name, why, &text);
        return;
    }
    bool changed = false;
    if (file.is_table) {
        // The header was checked for its month, but each entry has its own. Only those of the
        // file's month and the month before are merged, the two that table_file puts in.
        League_file_st kept = file;
        kept.entries.clear();
        for (const League_entry_st& e : file.entries)
            if (e.month == file.month || e.month == file.month - 1)
                kept.entries.push_back(e);
        changed = merge_league_table(&run.table, kept);
    } else {
        changed = merge_league_part(&run.table, file);
    }
    // Gathered over all files, so one file with nothing new does not hide a change made by an
    // earlier one.
    run.changed |= changed;
    ++run.applied;
    // A file that brought nothing new is also moved out, so that the next run does not go through
    // it again.
    const bool moved = move_out_of_inbound(run.inbound, name, PROCESSED_DIRECTORY, &text);
    std::string what = file.is_table ? "the league table"
                                     : "the part of board " + std::to_string(file.board) + " (" +
                                           league_printable(file.board_name) + ")";
    log_line(league_printable(name) + " applied: " + what + " for " +
             format_league_month(file.month) + ", seq " + std::to_string(file.seq) + ", " +
             std::to_string(file.is_table ? file.entries.size() : file.players.size()) +
             (file.is_table ? " entries" : " players") + (changed ? "" : ", nothing new") +
             (moved ? "" : " (could not be moved out of the inbound)"));
}

} // namespace

// ---- settings

void league_settings_reset() {
    // Also drops the members and the key, so settings can be read afresh without remains of the
    // former ones.
    League = League_settings_st{};
}

// False only means that the keyword does not begin with LEAGUE and belongs to someone else. A
// refused value or an unknown LEAGUE keyword is logged and still gives true. Letter case in
// keywords does not matter.
bool league_keyword(const char* keyword, const char* value) {
    if (strncasecmp(keyword, "LEAGUE", 6) != 0)
        return false;
    const char* what = keyword + 6;
    const std::string text = value;
    // Set before the value is looked at, so a League line with a bad value still counts as one.
    League.any_keyword = true;
    if (strcasecmp(what, "TAG") == 0) {
        if (tag_ok(text))
            League.tag = upper(text);
        else
            refuse_keyword(keyword, value, "1 to 8 letters and digits");
    } else if (strcasecmp(what, "ADDRESS") == 0) {
        // A bad address also cancels an earlier good one, so league_ready stops the commands
        // instead of letting them run with a doubtful address.
        League.have_address = parse_ftn_address(text, &League.address);
        if (!League.have_address)
            refuse_keyword(keyword, value, "an FTN address (zone:net/node[.point])");
    } else if (strcasecmp(what, "NUMBER") == 0) {
        if (!read_board_number(text, &League.number))
            refuse_keyword(keyword, value, "a board number from 1 to 999");
    } else if (strcasecmp(what, "COORDINATOR") == 0) {
        League.have_coordinator = parse_ftn_address(text, &League.coordinator);
        if (!League.have_coordinator)
            refuse_keyword(keyword, value, "an FTN address (zone:net/node[.point])");
    } else if (strcasecmp(what, "OUTBOUND") == 0) {
        League.outbound = text;
    } else if (strcasecmp(what, "OUTBOUNDTYPE") == 0) {
        if (strcasecmp(value, "filebox") == 0)
            League.outbound_kind = LEAGUE_FILEBOX;
        else if (strcasecmp(value, "bso") == 0)
            League.outbound_kind = LEAGUE_BSO;
        else
            refuse_keyword(keyword, value, "filebox or bso");
    } else if (strcasecmp(what, "INBOUND") == 0) {
        League.inbound = text;
    } else if (strcasecmp(what, "KEY") == 0) {
        League.key = text;
    } else if (strcasecmp(what, "KEYFILE") == 0) {
        // LeagueKey and LeagueKeyFile set the same field, so the later line wins; a key file that
        // cannot be read leaves the earlier key in place.
        std::string key;
        if (!league_read_key_file(value, &key))
            log_line(std::string(keyword) + ": the key file cannot be read");
        else
            League.key = key;
    } else if (strcasecmp(what, "NAME") == 0) {
        League.board_name = league_printable(text, LEAGUE_MAX_NAME);
    } else if (strcasecmp(what, "CUTOFF") == 0) {
        int days = 0;
        // Borrows the board number's reader, which already refuses 0 and anything but digits; 28
        // is the last day that every month has.
        if (read_board_number(text, &days) && days <= 28)
            League.cutoff_days = days;
        else
            refuse_keyword(keyword, value, "a day of the month from 1 to 28");
    } else if (strcasecmp(what, "MEMBER") == 0) {
        // <number> <address> [<filebox>]
        std::string rest = text;
        // "7 2:5020/1042 /ftn/my box" splits into 7, the address and "/ftn/my box": the filebox is
        // all that is left, so it may contain blanks. When a part is missing, find_first_of gives
        // npos and the next part becomes empty.
        const std::size_t first = rest.find_first_of(" \t");
        const std::string number_text = rest.substr(0, first);
        rest = first == std::string::npos ? "" : rest.substr(first);
        rest.erase(0, rest.find_first_not_of(" \t") == std::string::npos
                          ? rest.size()
                          : rest.find_first_not_of(" \t"));
        const std::size_t second = rest.find_first_of(" \t");
        const std::string address_text = rest.substr(0, second);
        std::string filebox = second == std::string::npos ? "" : rest.substr(second);
        filebox.erase(0, filebox.find_first_not_of(" \t") == std::string::npos
                             ? filebox.size()
                             : filebox.find_first_not_of(" \t"));
        League_member_st member{};
        if (!read_board_number(number_text, &member.number) ||
            !parse_ftn_address(address_text, &member.address)) {
            refuse_keyword(keyword, value, "<number 1 to 999> <FTN address> [<filebox>]");
        } else {
            member.filebox = filebox;
            // A later line for the same number replaces the earlier one, which keeps find_member's
            // answer unique.
            League.members.erase(std::remove_if(League.members.begin(), League.members.end(),
                                                [&](const League_member_st& m) {
                                                    return m.number == member.number;
                                                }),
                                 League.members.end());
            League.members.push_back(member);
        }
    } else {
        log_line(std::string(keyword) + ": not a League keyword, ignored");
    }
    return true;
}

bool league_ready(std::string* why) {
    // Reports the first thing missing, in this order. LeagueNumber 0 means not set, as
    // read_board_number never yields 0. With fileboxes the coordinator needs no LeagueOutbound,
    // because each member's line names its own.
    std::string reason;
    if (League.tag.empty())
        reason = "LeagueTag is not set";
    else if (!League.have_address)
        reason = "LeagueAddress is not set";
    else if (League.number == 0)
        reason = "LeagueNumber is not set";
    else if (!League.have_coordinator)
        reason = "LeagueCoordinator is not set";
    else if (League.inbound.empty())
        reason = "LeagueInbound is not set";
    else if (League.key.size() < LEAGUE_MIN_KEY)
        reason = "LeagueKey is not set or shorter than " + std::to_string(LEAGUE_MIN_KEY) +
                 " characters";
    else if (League.outbound.empty() &&
             (League.outbound_kind == LEAGUE_BSO || !league_is_coordinator()))
        reason = "LeagueOutbound is not set";
    if (why != nullptr)
        *why = reason;
    return reason.empty();
}

// The coordinator is the board whose own address is the coordinator's. Both flags are tested
// because two addresses that were never set could compare equal.
bool league_is_coordinator() {
    return League.have_coordinator && League.have_address && League.coordinator == League.address;
}

// ---- commands

int league_send() {
    std::string why;
    if (!league_ready(&why)) {
        log_line("--league-send: " + why);
        std::fprintf(stderr, "%s: --league-send: %s\n", kit_program_name(), why.c_str());
        return 1;
    }
    // Held until the files are handed over, so another run cannot change league/seq, the table or
    // league/out in between.
    const int lock = league_lock();
    if (lock < 0) {
        log_line("--league-send: the league's lock (league/lock) cannot be had");
        return 1;
    }
    const od_local_date today = od_today();
    const int this_month = league_month(today.year, today.month);

    std::vector<League_file_st> parts;
    // Only the coordinator leaves out last month after the cutoff. A member still sends it, and
    // the coordinator's acceptable decides by its own cutoff.
    for (int month : {this_month - 1, this_month}) {
        // Last month's part only until the coordinator closes that month.
        if (month != this_month && today.day > League.cutoff_days && league_is_coordinator())
            continue;
        League_file_st part;
        part.players = players_of(month);
        // This month's part goes out even when no one has played yet: it names the board.
        if (part.players.empty() && month != this_month)
            continue;
        part.tag = League.tag;
        part.from = League.address;
        part.board = League.number;
        part.board_name = board_name();
        part.month = month;
        parts.push_back(part);
    }
    // There is at least one part, as this month's is always added. Last month's comes first and so
    // gets the lower number.
    int64_t seq = take_seq(static_cast<int>(parts.size()));
    for (League_file_st& part : parts)
        part.seq = seq++;

    if (league_is_coordinator()) {
        // The coordinator's own part goes straight into the league table. A member's
        // table is the coordinator's alone, so that every board shows the same one.
        League_table_st table;
        // The saved table is loaded first, so the boards' parts received earlier stay in it beside
        // the coordinator's own.
        load_league_table(&table);
        for (const League_file_st& part : parts)
            merge_league_part(&table, part);
        prune_league_table(&table, this_month - 1);
        // A failed save is logged, and the tables sent below still come from the copy in memory.
        if (!save_league_table(table))
            log_line(std::string("league/table.txt could not be written: ") + std::strerror(errno));
        stage_tables(table, this_month);
    } else {
        // A member sends its parts and leaves its own league table as it is until the
        // coordinator's next table arrives.
        for (const League_file_st& part : parts)
            stage(file_name('b', League.number, part.seq), encode_league_file(part, League.key));
    }
    for (const League_file_st& part : parts)
        log_line("part of " + format_league_month(part.month) + " written: " +
                 std::to_string(part.players.size()) + " players, seq " + std::to_string(part.seq));
    // Comes after staging, so this run's files go out at once together with those left from
    // earlier runs. Files that still have to wait do not change the result of 0.
    hand_over_waiting_files();
    league_unlock(lock);
    return 0;
}

int league_receive() {
    std::string why;
    if (!league_ready(&why)) {
        log_line("--league-receive: " + why);
        std::fprintf(stderr, "%s: --league-receive: %s\n", kit_program_name(), why.c_str());
        return 1;
    }
    const int lock = league_lock();
    if (lock < 0) {
        log_line("--league-receive: the league's lock (league/lock) cannot be had");
        return 1;
    }
    Receive_run run{};
    // The inbound is the mailer's, so it must already exist; it is not created here.
    run.inbound = league_open_directory(League.inbound.c_str(), false, false);
    if (run.inbound < 0) {
        log_line("--league-receive: the inbound " + league_printable(League.inbound, 200) +
                 " cannot be used: " + std::strerror(errno));
        // This return comes after the lock was taken, so it has to give it back itself.
        league_unlock(lock);
        return 1;
    }
    const od_local_date today = od_today();
    run.this_month = league_month(today.year, today.month);
    run.day = today.day;
    load_league_table(&run.table);

    std::vector<std::string> names;
    std::vector<std::string> listed;
    // The names are collected in full before any file is handled, because receive_one moves files
    // out of the directory being listed.
    kit_list_dir(run.inbound, &listed);
    for (const std::string& name : listed)
        if (league_file_name_candidate(name))
            names.push_back(name);
    // Fixes the order of merging, which would otherwise follow the directory's own order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        receive_one(run, name);

    prune_league_table(&run.table, run.this_month - 1);
    // Pruning alone does not set changed, so the table is written only when a file brought
    // something new. That is also the only case in which the coordinator stages new tables for its
    // members.
    if (run.changed) {
        if (!save_league_table(run.table))
            log_line(std::string("league/table.txt could not be written: ") + std::strerror(errno));
        if (league_is_coordinator())
            stage_tables(run.table, run.this_month);
    }
    if (!names.empty())
        log_line(std::to_string(run.applied) + " files applied, " + std::to_string(run.rejected) +
                 " rejected");
    // Runs even when nothing came in, so files that found the mailer busy get another try.
    hand_over_waiting_files();
    kit_file_close(run.inbound);
    league_unlock(lock);
    return 0;
}
