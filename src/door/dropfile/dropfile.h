// The BBS drop files: finding the one the BBS left, reading the caller from it, and
// writing the time left back into it at exit.
//
// Every reader accepts what real BBSes write: CR LF or LF line ends, no newline after the
// last line, a ^Z (0x1A) at the end, extra lines after the ones it reads, fields with
// blanks around them. A file that lacks the lines or bytes holding the caller's name or
// time is refused with an error text; a field further on that is missing or not a number
// gets its default. Nothing in a file can make a reader read outside it.
//
// Names: user_name is the name the door shows and records. Where the format carries an
// alias beside the real name (DOOR32.SYS line 7, DOOR.SYS line 36, CHAIN.TXT line 2) and
// the alias has two characters or more, the alias is chosen, since the hall of fame shows
// the name to every caller; the configuration keyword UseRealName chooses the real name.
// Every name handed out has C0 control bytes and DEL replaced by '?', outer blanks
// removed, and is cut to KIT_NAME_MAX characters.
//
// Minutes left: a negative value counts as 0. A minutes field above KIT_MINUTES_MAX
// (1440, one day) is absurd: where the format also carries the seconds left and those
// give a plausible figure, seconds / 60 is used, otherwise KIT_MINUTES_MAX. Formats that
// carry only seconds (CHAIN.TXT) are read as seconds / 60, capped the same way.
//
// Passwords (DOOR.SYS, SFDOORS.DAT, CALLINFO.BBS, PCBOARD.SYS) are skipped by the readers
// and never stored, logged or shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t KIT_NAME_MAX = 35;
constexpr std::size_t KIT_WHOLE_NAME_MAX = 255;
// The longest name a record holds.
constexpr std::size_t KIT_RECORD_NAME_MAX = 40;
constexpr int KIT_MINUTES_MAX = 1440;
// Drop files are small; a larger file is refused rather than read whole.
constexpr std::size_t KIT_DROP_FILE_MAX = 64 * 1024;

// Who wrote the drop file, where that can be told: from the environment the BBS starts
// the door with (Synchronet sets SBBSNODE and SBBSNNUM, WWIV sets WWIV_INSTANCE) or from
// DOOR32.SYS line 4, which names the software. Each writer has quirks the readers know.
enum class DropWriter {
    unknown,
    synchronet, // DOOR.SYS line 36 is an 8-character chat handle: the alias is line 10
    wwiv,       // writes six files at once; seconds in DOOR32.SYS line 9 and PCBOARD.SYS
    mystic,
};

enum class DropFormat {
    door_sys,  // DOOR.SYS, 31- and 52-line forms
    dorinfo,   // DORINFOx.DEF
    exitinfo,  // EXITINFO.BBS (QuickBBS and RemoteAccess), with the DORINFO1.DEF beside it
    chain_txt, // CHAIN.TXT (WWIV)
    sfdoors,   // SFDOORS.DAT (Spitfire)
    callinfo,  // CALLINFO.BBS (Wildcat!)
    pcboard,   // PCBOARD.SYS, 128 and 144 bytes
    door32,    // DOOR32.SYS
    custom,    // CustomFileName with CustomFileLine layout
};

struct KitDropInfo {
    DropFormat format = DropFormat::door_sys;
    std::string path;           // the file read (written back at exit)
    std::string companion_path; // EXITINFO.BBS: the DORINFO1.DEF read beside it, else empty
    std::string user_name;      // the chosen name: alias or real name, <= 35, sanitised
    // The chosen name sanitised as user_name is, but not cut (at most KIT_WHOLE_NAME_MAX):
    // the record keeps it where it fits.
    std::string whole_name;
    std::string real_name; // the real name where the format has one, else the name
    std::string alias;     // the alias where the format has one, else empty
    bool ansi = false;     // the caller's terminal understands ANSI
    bool avatar = false;   // ... AVATAR/0
    bool local = false;    // the file says the call is local (COM0, "KB", "LOCAL" ...)
    int minutes_left = 0;  // 0 .. KIT_MINUTES_MAX
    // The file's own seconds-left figure in milliseconds (DOOR.SYS line 18, CHAIN.TXT line
    // 16 with its hundredths, a custom SECONDSLEFT, WWIV's DOOR32.SYS line 9 and
    // PCBOARD.SYS), when it has one that agrees with minutes_left to within a minute; else
    // -1. The call's time limit is this, to the second (108 seconds are not 1 minute), and
    // write-back counts down from it, so that the BBS gets back exactly what is left.
    int64_t seconds_left_ms = -1;
    // The file's minutes field holds seconds (WWIV's DOOR32.SYS line 9 and PCBOARD.SYS),
    // so write-back puts seconds there too.
    bool time_in_seconds = false;
    uint32_t baud = 0;       // connection speed, 0 when local or unknown
    int port = -1;           // serial port, 0 = COM1; -1 when none (local, telnet)
    int node = -1;           // node number, -1 when the file does not say
    std::string system_name; // the BBS's name, where the format has it
    std::string sysop_name;  // the sysop's name, where the format has it
    int comm_type = -1;      // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet; else -1
    int handle = -1;         // DOOR32.SYS line 2: the line's descriptor; else -1
    DropWriter writer = DropWriter::unknown; // who wrote the file, where that can be told
    std::string choice;                      // why this file was chosen, for the log
};

// The file name of a format as BBSes write it (upper case). DORINFO: for node 1..9 the
// digit, for 10..35 the letters A..Z, else DORINFO1.DEF.
std::string kit_drop_file_name(DropFormat format, int node);

// Reads a drop file's bytes. Pure: no file access, no log. For EXITINFO.BBS the minutes
// left are the call's time limit here; kit_find_drop_file takes them (and the port) from
// the DORINFOx.DEF or DORINFO1.DEF beside it when there is one. The custom format uses
// kit_settings.custom_file_lines; UseRealName is taken from kit_settings. On failure
// returns false and sets *error to a text naming the format and what is wrong; *out is
// then left as it was. writer: who the environment says wrote the file, so that its
// quirks are read as such. DOOR32.SYS sets out->writer from its line 4, the software.
bool kit_parse_drop_file(DropFormat format, const std::string& bytes, KitDropInfo* out,
                         std::string* error, DropWriter writer = DropWriter::unknown);

// The writer the environment names (SBBSNODE: Synchronet; WWIV_INSTANCE: WWIV), and the
// node it gives (SBBSNNUM, WWIV_INSTANCE) in *node, -1 when it gives none.
DropWriter kit_drop_writer_from_environment(int* node);

// A drop file written longer ago than this before the door started is left from an
// earlier call: every BBS writes the file as it starts the door.
constexpr int KIT_DROP_STALE_SECONDS = 5 * 60;
// Synchronet writes the drop file within about a second of starting the door: under it
// (SBBSNODE set) a file older than this is another call's, such as one an entry that
// writes into the node directory left there for an entry that writes into the temporary
// directory.
constexpr int KIT_DROP_STALE_SECONDS_SYNCHRONET = 10;
// Files of one directory written within this many seconds of the newest were written
// together, for this call (WWIV and Mystic write several types at once).
constexpr int KIT_DROP_TOGETHER_SECONDS = 2;

// Looks for a drop file in each of dirs in turn ("" = the current directory); the first
// directory that holds one wins. The names looked for: the CustomFileName (if
// configured), DOOR32.SYS, DOOR.SYS, EXITINFO.BBS (with DORINFO1.DEF), DORINFOx.DEF for
// the node, DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS, PCBOARD.SYS; each as
// given, in upper case and in lower case. When several are there, the one the BBS wrote
// for this call is chosen: the CustomFileName when there is one; under WWIV its own
// CHAIN.TXT (it writes all six at once); else the most recently written, and of files
// written together the first in the order above. *out's choice says which and why.
// Refused, with *error naming the file and the reason (no other file is tried, so a
// file left from an earlier caller never stands in for this one): a file that cannot
// be read or parsed, one written more than KIT_DROP_STALE_SECONDS before now, one
// whose node or software contradicts the environment, and any file of those names in
// the directory that is not a regular file. node <= 0: unknown.
bool kit_find_drop_file(const std::vector<std::string>& dirs, int node, KitDropInfo* out,
                        std::string* error);

// The directories start-up searches: od_control.info_path (-D), BBSDir, the current one.
std::vector<std::string> kit_drop_search_dirs();

// Sets od_control from what the drop file said: user_name, user_real_name, user_ansi,
// user_avatar, user_timelimit (capped by MaximumDoorTime), baud, port and od_node (unless
// FossilPort / Node set them), system_name and sysop_name (unless SystemName / SysopName
// set them), and socket_handle: the DOOR32.SYS handle when it is an open socket (except
// under WWIV with standard input a terminal: its STDIO chain), else -1.
void kit_apply_drop_info(const KitDropInfo& info);

// Writes the time left back into the fields of info.path (and info.companion_path) that
// carry it: seconds fields get the whole seconds of left_ms (CHAIN.TXT's, which has
// hundredths, with them), minutes fields its whole minutes, both rounded down, so the BBS
// is never told of more time than is left. Every other byte of the file stays as it was,
// line ends included.
bool kit_write_back_time_ms(const KitDropInfo& info, int64_t left_ms, std::string* error);
// The same for a whole number of minutes.
bool kit_write_back_time(const KitDropInfo& info, int minutes_left, std::string* error);
