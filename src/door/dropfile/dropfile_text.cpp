// Line splitting, field reading and the name and minutes rules that every drop-file
// reader shares.
#include "dropfile_text.h"

#include "config.h"
#include "platform_files.h"

#include <cstdint>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Far above any field's range, far below the range of long long.
constexpr long long NUMBER_LIMIT = 1000000000000LL;

} // namespace

DropText::DropText(const std::string& file_bytes) : bytes(file_bytes) {
    const std::size_t size = bytes.size();
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t begin = pos;
        while (pos < size && bytes[pos] != '\n' && bytes[pos] != '\r' && bytes[pos] != 0x1A)
            ++pos;
        const bool at_eof_mark = pos < size && bytes[pos] == 0x1A;
        // A ^Z alone after the last line end is the end mark, not an empty line.
        if (!(at_eof_mark && pos == begin))
            lines.push_back(DropLine{begin, pos});
        if (pos >= size || at_eof_mark)
            break;
        if (bytes[pos] == '\r' && pos + 1 < size && bytes[pos + 1] == '\n')
            pos += 2;
        else
            ++pos;
    }
}

std::string_view DropText::raw(std::size_t n) const {
    if (n == 0 || n > lines.size())
        return {};
    const DropLine& line = lines[n - 1];
    return std::string_view(bytes).substr(line.begin, line.end - line.begin);
}

std::string_view DropText::field(std::size_t n) const {
    return drop_trim(raw(n));
}

std::string_view drop_trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool drop_equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

int drop_flag(std::string_view text) {
    text = drop_trim(text);
    static const char* const yes[] = {"Y", "YES", "1", "-1", "TRUE", "ON"};
    static const char* const no[] = {"N", "NO", "0", "FALSE", "OFF"};
    for (const char* word : yes)
        if (drop_equal_nocase(text, word))
            return 1;
    for (const char* word : no)
        if (drop_equal_nocase(text, word))
            return 0;
    return -1;
}

bool drop_com_port(std::string_view text, int* port, bool* local) {
    text = drop_trim(text);
    if (text.size() >= 3 && drop_equal_nocase(text.substr(0, 3), "COM"))
        text.remove_prefix(3);
    long long number = 0;
    if (text.empty() || text[0] < '0' || text[0] > '9' || !kit_parse_number(text, &number))
        return false;
    if (number <= 0 || number > 256) {
        *port = -1;
        *local = number == 0;
        return number == 0;
    }
    *port = static_cast<int>(number - 1);
    *local = false;
    return true;
}

std::string drop_clean_name(std::string_view text, std::size_t max_length) {
    text = drop_trim(text);
    std::string name;
    for (std::size_t i = 0; i < text.size() && name.size() < max_length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        name.push_back(byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte));
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

void drop_choose_name(KitDropInfo* info, std::string_view real_name, std::string_view alias) {
    info->real_name = drop_clean_name(real_name);
    info->alias = drop_clean_name(alias);
    const bool alias_usable = info->alias.size() >= 2;
    std::string_view chosen;
    if (alias_usable && (!kit_settings.use_real_name || info->real_name.empty())) {
        info->user_name = info->alias;
        chosen = alias;
    } else if (!info->real_name.empty()) {
        info->user_name = info->real_name;
        chosen = real_name;
    } else {
        info->user_name = info->alias;
        chosen = alias;
    }
    info->whole_name = drop_clean_name(chosen, KIT_WHOLE_NAME_MAX);
}

int drop_minutes(bool has_minutes, long long minutes, bool has_seconds, long long seconds) {
    const long long cap = KIT_MINUTES_MAX;
    long long result = 0;
    if (has_minutes && minutes <= cap)
        result = minutes;
    else if (has_minutes)
        // An absurd minutes figure: trust the seconds when they give a plausible one.
        result = (has_seconds && seconds >= 60 && seconds / 60 <= cap) ? seconds / 60 : cap;
    else if (has_seconds)
        result = seconds / 60 > cap ? cap : seconds / 60;
    return static_cast<int>(result < 0 ? 0 : result);
}

int64_t drop_seconds_ms(std::string_view text, int minutes_left) {
    text = drop_trim(text);
    std::size_t i = 0;
    int64_t seconds = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (seconds > NUMBER_LIMIT)
            return -1;
        seconds = seconds * 10 + (text[i] - '0');
    }
    if (i == 0)
        return -1;
    int64_t hundredths = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        int digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            if (digits < 2)
                hundredths = hundredths * 10 + (text[i] - '0');
        if (digits == 1)
            hundredths *= 10;
    }
    if (i != text.size())
        return -1;
    const int64_t ms = seconds * 1000 + hundredths * 10;
    const int64_t from_minutes = int64_t{minutes_left} * 60'000;
    const int64_t difference = ms > from_minutes ? ms - from_minutes : from_minutes - ms;
    return difference < 60'000 ? ms : -1;
}

uint32_t drop_baud(long long value) {
    if (value <= 0)
        return 0;
    if (value > static_cast<long long>(UINT32_MAX))
        return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

int drop_node(long long value) {
    return (value < 0 || value > 32767) ? -1 : static_cast<int>(value);
}

const char* drop_format_label(DropFormat format) {
    switch (format) {
    case DropFormat::door_sys:
        return "DOOR.SYS";
    case DropFormat::dorinfo:
        return "DORINFO.DEF";
    case DropFormat::exitinfo:
        return "EXITINFO.BBS";
    case DropFormat::chain_txt:
        return "CHAIN.TXT";
    case DropFormat::sfdoors:
        return "SFDOORS.DAT";
    case DropFormat::callinfo:
        return "CALLINFO.BBS";
    case DropFormat::pcboard:
        return "PCBOARD.SYS";
    case DropFormat::door32:
        return "DOOR32.SYS";
    case DropFormat::custom:
        return "custom drop file";
    }
    return "drop file";
}

bool drop_need_lines(const DropText& text, std::size_t needed, DropFormat format,
                     std::string* error) {
    if (text.count() >= needed)
        return true;
    *error = std::string(drop_format_label(format)) + ": only " + std::to_string(text.count()) +
             " lines, " + std::to_string(needed) + " needed";
    return false;
}

bool drop_read_open_file(int fd, const std::string& path, std::string* bytes, std::string* error) {
    Kit_file_info st{};
    if (kit_file_status(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > KIT_DROP_FILE_MAX) {
        *error = path + ": " + std::to_string(static_cast<long long>(st.st_size)) +
                 " bytes, too large for a drop file";
        return false;
    }
    bytes->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = path + ": can't read: " + std::strerror(errno);
            return false;
        }
        if (got == 0)
            return true;
        bytes->append(buffer, static_cast<std::size_t>(got));
        // The file grew while it was read.
        if (bytes->size() > KIT_DROP_FILE_MAX) {
            *error = path + ": too large for a drop file";
            return false;
        }
    }
}

DropWriter drop_writer_from_software(std::string_view software) {
    software = drop_trim(software);
    const auto starts = [&](std::string_view prefix) {
        return software.size() >= prefix.size() &&
               drop_equal_nocase(software.substr(0, prefix.size()), prefix);
    };
    if (starts("Synchronet"))
        return DropWriter::synchronet;
    // "WWIV 5.9.0": the name and a version, so that a board merely named after it is not
    // taken for it.
    if (starts("WWIV ") && software.size() > 5 && software[5] >= '0' && software[5] <= '9')
        return DropWriter::wwiv;
    if (starts("Mystic"))
        return DropWriter::mystic;
    return DropWriter::unknown;
}

const char* drop_writer_label(DropWriter writer) {
    switch (writer) {
    case DropWriter::synchronet:
        return "Synchronet";
    case DropWriter::wwiv:
        return "WWIV";
    case DropWriter::mystic:
        return "Mystic";
    case DropWriter::unknown:
        break;
    }
    return "an unknown BBS";
}
