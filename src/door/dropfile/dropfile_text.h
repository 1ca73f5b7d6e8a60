// Inside the drop-file readers: what the format files share. Line splitting that keeps
// each line's position in the file (so that write-back can change one field and nothing
// else), field reading that never trusts the file, and the rules for names and minutes.
#pragma once

#include "config.h"
#include "dropfile.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One line of a text drop file: its content is bytes[begin, end), without the line end.
struct DropLine {
    std::size_t begin;
    std::size_t end;
};

// A text drop file split into lines. Lines end at CR LF, LF or a lone CR; the text ends at
// the first ^Z or at the end of the bytes; a last line without a line end counts.
struct DropText {
    explicit DropText(const std::string& file_bytes);
    std::size_t count() const { return lines.size(); }
    // Line n, counted from 1, without outer blanks; empty when the file has no line n.
    std::string_view field(std::size_t n) const;
    // Line n as it is (blanks kept); empty when missing.
    std::string_view raw(std::size_t n) const;

    const std::string& bytes;
    std::vector<DropLine> lines;
};

std::string_view drop_trim(std::string_view text);
bool drop_equal_nocase(std::string_view a, std::string_view b);

// Reads the whole of an open drop file, which must be a regular file of at most
// KIT_DROP_FILE_MAX bytes. False, with *error naming path and the reason, otherwise.
bool drop_read_open_file(int fd, const std::string& path, std::string* bytes, std::string* error);

// A yes/no field: 1 for Y, YES, 1, -1, TRUE, ON; 0 for N, NO, 0, FALSE, OFF; -1 otherwise.
int drop_flag(std::string_view text);

// "COM2", "COM2:", "com2", "2": port 1 (COM1 is 0). "COM0" or 0: no port, local.
// False when the text holds no port number.
bool drop_com_port(std::string_view text, int* port, bool* local);

// A name as it may be handed out: outer blanks removed, C0 and DEL replaced by '?', cut to
// KIT_NAME_MAX characters (and blanks left at the cut removed).
std::string drop_clean_name(std::string_view text, std::size_t max_length = KIT_NAME_MAX);

// Sets real_name, alias and user_name: the alias when it has two characters or more and
// UseRealName is off, else the real name (or the alias when there is no real name).
void drop_choose_name(KitDropInfo* info, std::string_view real_name, std::string_view alias);

// Minutes left from a minutes field and / or a seconds field (see dropfile.h).
int drop_minutes(bool has_minutes, long long minutes, bool has_seconds, long long seconds);
// A seconds field ("86390", "   2259.58") in milliseconds, when it is a plain figure of
// seconds, with hundredths or without, that agrees with minutes_left to within a
// minute; -1 otherwise (see KitDropInfo::seconds_left_ms).
int64_t drop_seconds_ms(std::string_view text, int minutes_left);

uint32_t drop_baud(long long value);
// A node number 0..32767; -1 for anything else.
int drop_node(long long value);

// Sets *error when the file has fewer than needed lines.
bool drop_need_lines(const DropText& text, std::size_t needed, DropFormat format,
                     std::string* error);

const char* drop_format_label(DropFormat format);

// The readers, one per format (dropfile_<format>.cpp).
bool drop_parse_door_sys(const std::string& bytes, KitDropInfo* out, std::string* error,
                         DropWriter writer = DropWriter::unknown);
bool drop_parse_dorinfo(const std::string& bytes, KitDropInfo* out, std::string* error);
bool drop_parse_exitinfo(const std::string& bytes, KitDropInfo* out, std::string* error);
bool drop_parse_chain(const std::string& bytes, KitDropInfo* out, std::string* error);
bool drop_parse_sfdoors(const std::string& bytes, KitDropInfo* out, std::string* error);
bool drop_parse_callinfo(const std::string& bytes, KitDropInfo* out, std::string* error);
bool drop_parse_pcboard(const std::string& bytes, KitDropInfo* out, std::string* error,
                        DropWriter writer = DropWriter::unknown);
bool drop_parse_door32(const std::string& bytes, KitDropInfo* out, std::string* error,
                       DropWriter writer = DropWriter::unknown);

// The software DOOR32.SYS line 4 names: "Synchronet BBS for Linux ...", "WWIV 5.9.0",
// "Mystic BBS ..."; unknown for anything else (ENiGMA puts the board's name there).
DropWriter drop_writer_from_software(std::string_view software);
const char* drop_writer_label(DropWriter writer);
bool drop_parse_custom(const std::string& bytes, KitDropInfo* out, std::string* error);

// Write-back without the file: the bytes of a drop file of this format with the time
// left set to minutes_left, every other byte kept (dropfile_writeback.cpp).
bool drop_rewrite_time(DropFormat format, const std::string& bytes, int minutes_left,
                       std::string* out, std::string* error);
// The same with the time left in milliseconds (see kit_write_back_time_ms).
// time_in_seconds: the writer puts seconds in the minutes field (KitDropInfo).
bool drop_rewrite_time_ms(DropFormat format, const std::string& bytes, int64_t left_ms,
                          std::string* out, std::string* error, bool time_in_seconds = false);

// The DORINFO line that carries the minutes left (write-back of EXITINFO's companion).
constexpr std::size_t DORINFO_MINUTES_LINE = 12;
