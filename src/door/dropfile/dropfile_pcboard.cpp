// PCBOARD.SYS: binary, little-endian; 128 bytes from PCBoard 14.x, 144 from 15.x.
//   11 graphics 'Y' / 'N' / '7' (7E1) · 13 DTE speed (5 characters)
//   18 connect speed (5 characters, "Local") · 25 first name (15) · 40 password (12,
//   skipped) · 84 full name (25, space-padded) · 109 minutes left (i16)
//   111 node (a byte; writers differ: binary, or the digit as a character)
//   125 COM port '0'-'8' ('0' none) · 15.x: 128 use ANSI (a binary 1 or the character '1')
// WWIV writes seconds, not minutes, at 61 and 109 (15290 for 254 minutes).
#include "dropfile_text.h"

namespace {

constexpr std::size_t SHORT_SIZE = 128;
constexpr std::size_t LONG_SIZE = 144;
constexpr std::size_t GRAPHICS = 11;
constexpr std::size_t DTE_SPEED = 13;
constexpr std::size_t CONNECT_SPEED = 18;
constexpr std::size_t SPEED_LENGTH = 5;
constexpr std::size_t FIRST_NAME = 25;
constexpr std::size_t FIRST_NAME_LENGTH = 15;
constexpr std::size_t FULL_NAME = 84;
constexpr std::size_t FULL_NAME_LENGTH = 25;
constexpr std::size_t MINUTES_LEFT = 109;
constexpr std::size_t NODE = 111;
constexpr std::size_t COM_PORT = 125;
constexpr std::size_t USE_ANSI = 128;

int16_t read_i16(const std::string& bytes, std::size_t offset) {
    const auto low = static_cast<uint8_t>(bytes[offset]);
    const auto high = static_cast<uint8_t>(bytes[offset + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

std::string_view text_at(const std::string& bytes, std::size_t offset, std::size_t length) {
    std::string_view text = std::string_view(bytes).substr(offset, length);
    // Some writers pad with NUL in place of spaces.
    const std::size_t nul = text.find('\0');
    return drop_trim(nul == std::string_view::npos ? text : text.substr(0, nul));
}

} // namespace

bool drop_parse_pcboard(const std::string& bytes, KitDropInfo* out, std::string* error,
                        DropWriter writer) {
    if (bytes.size() < SHORT_SIZE) {
        *error = "PCBOARD.SYS: " + std::to_string(bytes.size()) + " bytes, at least 128 needed";
        return false;
    }
    KitDropInfo info;
    info.format = DropFormat::pcboard;
    info.ansi = bytes[GRAPHICS] == 'Y' || bytes[GRAPHICS] == 'y';
    if (bytes.size() >= LONG_SIZE && (bytes[USE_ANSI] == 1 || bytes[USE_ANSI] == '1'))
        info.ansi = true;

    const std::string_view connect = text_at(bytes, CONNECT_SPEED, SPEED_LENGTH);
    long long number = 0;
    if (connect.size() >= 4 && drop_equal_nocase(connect.substr(0, 4), "LOCA"))
        info.local = true;
    else if (kit_parse_number(connect, &number) ||
             kit_parse_number(text_at(bytes, DTE_SPEED, SPEED_LENGTH), &number))
        info.baud = drop_baud(number);

    const char port = bytes[COM_PORT];
    if (port == '0')
        info.local = true;
    else if (port >= '1' && port <= '8' && !info.local)
        info.port = port - '1';

    const int16_t time_left = read_i16(bytes, MINUTES_LEFT);
    info.time_in_seconds = writer == DropWriter::wwiv;
    info.minutes_left = writer == DropWriter::wwiv ? drop_minutes(false, 0, true, time_left)
                                                   : drop_minutes(true, time_left, false, 0);
    if (writer == DropWriter::wwiv && time_left >= 0)
        info.seconds_left_ms = int64_t{time_left} * 1000;

    const auto node = static_cast<uint8_t>(bytes[NODE]);
    if (node >= '0' && node <= '9')
        info.node = node - '0';
    else if (node != ' ')
        info.node = node;

    std::string_view name = text_at(bytes, FULL_NAME, FULL_NAME_LENGTH);
    if (name.empty())
        name = text_at(bytes, FIRST_NAME, FIRST_NAME_LENGTH);
    drop_choose_name(&info, name, {});
    if (info.user_name.empty()) {
        *error = "PCBOARD.SYS: no user name at offsets 84 and 25";
        return false;
    }
    *out = std::move(info);
    return true;
}
