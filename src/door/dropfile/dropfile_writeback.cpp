// Writing the time left back into the drop file at exit: only the fields that carry it
// change, every other byte of the file (line ends, padding, what follows a ^Z) stays.
//   DOOR.SYS 18 (seconds) and 19 (minutes) · DORINFOx.DEF 12 · DOOR32.SYS 9 (WWIV: seconds)
//   CHAIN.TXT 16 (seconds, with its hundredths when it had them) · SFDOORS.DAT 7
//   CALLINFO.BBS 5 · PCBOARD.SYS offset 109 (i16; WWIV: seconds) · EXITINFO.BBS: its DORINFO, line
//   12 custom: every TIMELEFT and SECONDSLEFT line
// A number keeps its place: when the old one was right-aligned after blanks, the new one
// is right-aligned to the same column, and text after the number on its line stays.
#include "dropfile_text.h"

#include "config.h"
#include "platform_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

enum class Unit { minutes, seconds };

struct TimeField {
    std::size_t line; // counted from 1
    Unit unit;
};

constexpr std::size_t PCBOARD_MINUTES_LEFT = 109;
constexpr std::size_t PCBOARD_SHORT_SIZE = 128;
// The most minutes a field is given: PCBOARD.SYS holds them in 16 bits.
constexpr int64_t MAX_MINUTES_FIELD = 32767;

std::vector<TimeField> time_fields(DropFormat format, bool time_in_seconds) {
    switch (format) {
    case DropFormat::door_sys:
        return {{18, Unit::seconds}, {19, Unit::minutes}};
    case DropFormat::dorinfo:
        return {{DORINFO_MINUTES_LINE, Unit::minutes}};
    case DropFormat::door32:
        return {{9, time_in_seconds ? Unit::seconds : Unit::minutes}};
    case DropFormat::chain_txt:
        return {{16, Unit::seconds}};
    case DropFormat::sfdoors:
        return {{7, Unit::minutes}};
    case DropFormat::callinfo:
        return {{5, Unit::minutes}};
    case DropFormat::custom: {
        std::vector<TimeField> fields;
        const auto& layout = kit_settings.custom_file_lines;
        for (std::size_t i = 0; i < layout.size(); ++i) {
            if (layout[i] == KitCustomField::time_left)
                fields.push_back({i + 1, Unit::minutes});
            else if (layout[i] == KitCustomField::seconds_left)
                fields.push_back({i + 1, Unit::seconds});
        }
        return fields;
    }
    case DropFormat::exitinfo:
    case DropFormat::pcboard:
        break;
    }
    return {};
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The time a field is to hold, as text: whole minutes or whole seconds, rounded down;
// seconds with two decimals where the field had decimals (CHAIN.TXT's "2259.58").
std::string time_text(Unit unit, int64_t left_ms, bool decimals) {
    if (unit == Unit::minutes)
        return std::to_string(std::min<int64_t>(left_ms / 60'000, MAX_MINUTES_FIELD));
    if (!decimals)
        return std::to_string(left_ms / 1000);
    const int64_t hundredths = left_ms / 10;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return text;
}

// The new content of one line: the number in it replaced by the time left.
std::string replace_number(std::string_view line, Unit unit, int64_t left_ms) {
    std::size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    std::size_t end = start;
    if (end < line.size() && (line[end] == '-' || line[end] == '+'))
        ++end;
    while (end < line.size() && is_digit(line[end]))
        ++end;
    bool decimals = false;
    if (end < line.size() && line[end] == '.') {
        decimals = true;
        ++end;
        while (end < line.size() && is_digit(line[end]))
            ++end;
    }
    if (end == start) {
        // No number there: the field's text, whatever it was, gives way to the number.
        end = line.size();
        while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t'))
            --end;
    }
    const std::string number = time_text(unit, left_ms, decimals);
    std::string result;
    if (start > 0 && number.size() <= end) {
        result.assign(end - number.size(), ' ');
        result += number;
    } else {
        result.assign(line.substr(0, start));
        result += number;
    }
    result.append(line.substr(end));
    return result;
}

bool write_in_place(const std::string& path, const std::string& bytes, std::string* error) {
    // The file was a regular file when it was read; O_NONBLOCK and the check keep a FIFO
    // put in its place since from holding the door in open().
    const int fd = kit_file_open(path.c_str(), KIT_OPEN_WRITE | KIT_OPEN_PRIVATE | KIT_OPEN_NO_TTY |
                                                   KIT_OPEN_NO_WAIT | KIT_OPEN_NO_LINK);
    if (fd < 0) {
        *error = path + ": can't open for writing: " + std::strerror(errno);
        return false;
    }
    Kit_file_info info{};
    if (kit_file_status(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = path + ": not a regular file";
        ::close(fd);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = kit_file_write_at(fd, bytes.data() + done, bytes.size() - done,
                                              static_cast<int64_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            *error = path + ": can't write: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        *error = path + ": can't set its length: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        *error = path + ": can't close: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool read_whole(const std::string& path, std::string* bytes, std::string* error) {
    const int fd = kit_file_open(path.c_str(), KIT_OPEN_READ | KIT_OPEN_PRIVATE | KIT_OPEN_NO_TTY |
                                                   KIT_OPEN_NO_WAIT | KIT_OPEN_NO_LINK);
    if (fd < 0) {
        *error = path + ": can't open: " + std::strerror(errno);
        return false;
    }
    const bool read = drop_read_open_file(fd, path, bytes, error);
    ::close(fd);
    return read;
}

bool rewrite_file(DropFormat format, const std::string& path, int64_t left_ms, bool time_in_seconds,
                  std::string* error) {
    std::string bytes, updated;
    if (!read_whole(path, &bytes, error))
        return false;
    std::string why;
    if (!drop_rewrite_time_ms(format, bytes, left_ms, &updated, &why, time_in_seconds)) {
        *error = path + ": " + why;
        return false;
    }
    if (updated == bytes)
        return true;
    return write_in_place(path, updated, error);
}

} // namespace

bool drop_rewrite_time(DropFormat format, const std::string& bytes, int minutes_left,
                       std::string* out, std::string* error) {
    return drop_rewrite_time_ms(format, bytes, int64_t{minutes_left} * 60'000, out, error);
}

bool drop_rewrite_time_ms(DropFormat format, const std::string& bytes, int64_t left_ms,
                          std::string* out, std::string* error, bool time_in_seconds) {
    left_ms = std::clamp<int64_t>(left_ms, 0, MAX_MINUTES_FIELD * 60'000);
    if (format == DropFormat::exitinfo) {
        *out = bytes;
        return true;
    }
    if (format == DropFormat::pcboard) {
        if (bytes.size() < PCBOARD_SHORT_SIZE) {
            *error = "PCBOARD.SYS: " + std::to_string(bytes.size()) + " bytes, at least 128 needed";
            return false;
        }
        // Seconds where the writer put seconds, at most what 16 bits hold.
        const int64_t value =
            time_in_seconds ? std::min<int64_t>(left_ms / 1000, INT16_MAX) : left_ms / 60'000;
        *out = bytes;
        (*out)[PCBOARD_MINUTES_LEFT] = static_cast<char>(value & 0xFF);
        (*out)[PCBOARD_MINUTES_LEFT + 1] = static_cast<char>((value >> 8) & 0xFF);
        return true;
    }
    const DropText text(bytes);
    const std::vector<TimeField> fields = time_fields(format, time_in_seconds);
    for (const TimeField& field : fields) {
        if (field.line > text.count()) {
            *error = std::string(drop_format_label(format)) + ": no line " +
                     std::to_string(field.line) + " for the time left";
            return false;
        }
    }
    // Lines are replaced from the last to the first, so earlier positions stay valid.
    std::string result = bytes;
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        const DropLine& line = text.lines[it->line - 1];
        const std::string replaced = replace_number(text.raw(it->line), it->unit, left_ms);
        result.replace(line.begin, line.end - line.begin, replaced);
    }
    *out = std::move(result);
    return true;
}

bool kit_write_back_time_ms(const KitDropInfo& info, int64_t left_ms, std::string* error) {
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    if (info.path.empty()) {
        *error = "no drop file was read";
        return false;
    }
    if (info.format == DropFormat::exitinfo) {
        if (info.companion_path.empty())
            return true;
        return rewrite_file(DropFormat::dorinfo, info.companion_path, left_ms, false, error);
    }
    return rewrite_file(info.format, info.path, left_ms, info.time_in_seconds, error);
}

bool kit_write_back_time(const KitDropInfo& info, int minutes_left, std::string* error) {
    return kit_write_back_time_ms(info, int64_t{minutes_left} * 60'000, error);
}
