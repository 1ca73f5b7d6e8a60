// EXITINFO.BBS: binary, little-endian; Pascal strings are a length byte, then the text.
// Two layouts, told apart by size:
//   both: 0 baud (u16) · 241 user name, string[35]
//   QuickBBS 2.90 (903 bytes): 360 attribute (bit 3 ANSI) · 435 time limit of the call
//     (minutes, i16) · 646 graphics mode · 701 ANSI capable
//   RemoteAccess 2.x (2363 bytes): 675 attribute (bit 3 ANSI) · 676 attribute 2 (bit 1
//     AVATAR/0) · 1293 time limit (minutes, i16) · 2275 does AVATAR
// The minutes left come from the DORINFO1.DEF that the BBS writes beside it (the finder
// reads it); here the call's time limit stands in, for a file read alone.
#include "dropfile_text.h"

namespace {

constexpr std::size_t QUICKBBS_SIZE = 903;
constexpr std::size_t REMOTEACCESS_SIZE = 2363;
constexpr std::size_t BAUD = 0;
constexpr std::size_t USER_NAME = 241;
constexpr std::size_t USER_NAME_LENGTH = 35;

constexpr std::size_t QBBS_ATTRIBUTE = 360;
constexpr std::size_t QBBS_TIME_LIMIT = 435;
constexpr std::size_t QBBS_GRAPHICS = 646;
constexpr std::size_t QBBS_ANSI_CAPABLE = 701;

constexpr std::size_t RA_ATTRIBUTE = 675;
constexpr std::size_t RA_ATTRIBUTE2 = 676;
constexpr std::size_t RA_TIME_LIMIT = 1293;
constexpr std::size_t RA_DOES_AVATAR = 2275;

constexpr uint8_t ATTRIBUTE_ANSI = 1 << 3;
constexpr uint8_t ATTRIBUTE2_AVATAR = 1 << 1;

uint8_t byte_at(const std::string& bytes, std::size_t offset) {
    return static_cast<uint8_t>(bytes[offset]);
}

uint16_t read_u16(const std::string& bytes, std::size_t offset) {
    return static_cast<uint16_t>(byte_at(bytes, offset) | (byte_at(bytes, offset + 1) << 8));
}

} // namespace

bool drop_parse_exitinfo(const std::string& bytes, KitDropInfo* out, std::string* error) {
    if (bytes.size() < QUICKBBS_SIZE) {
        *error = "EXITINFO.BBS: " + std::to_string(bytes.size()) + " bytes, at least 903 needed";
        return false;
    }
    const bool remote_access = bytes.size() >= REMOTEACCESS_SIZE;
    KitDropInfo info;
    info.format = DropFormat::exitinfo;
    info.baud = read_u16(bytes, BAUD);

    int16_t limit = 0;
    if (remote_access) {
        info.ansi = (byte_at(bytes, RA_ATTRIBUTE) & ATTRIBUTE_ANSI) != 0;
        info.avatar = (byte_at(bytes, RA_ATTRIBUTE2) & ATTRIBUTE2_AVATAR) != 0 ||
                      byte_at(bytes, RA_DOES_AVATAR) != 0;
        limit = static_cast<int16_t>(read_u16(bytes, RA_TIME_LIMIT));
    } else {
        info.ansi = (byte_at(bytes, QBBS_ATTRIBUTE) & ATTRIBUTE_ANSI) != 0 ||
                    byte_at(bytes, QBBS_GRAPHICS) != 0 || byte_at(bytes, QBBS_ANSI_CAPABLE) != 0;
        limit = static_cast<int16_t>(read_u16(bytes, QBBS_TIME_LIMIT));
    }
    info.minutes_left = drop_minutes(true, limit, false, 0);

    std::size_t length = byte_at(bytes, USER_NAME);
    if (length > USER_NAME_LENGTH)
        length = USER_NAME_LENGTH;
    drop_choose_name(&info, std::string_view(bytes).substr(USER_NAME + 1, length), {});
    if (info.user_name.empty()) {
        *error = "EXITINFO.BBS: no user name at offset 241";
        return false;
    }
    *out = std::move(info);
    return true;
}
