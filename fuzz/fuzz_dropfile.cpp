// Fuzzes the drop-file readers and the time write-back, without touching files.
// Input: byte 0 the format (low nibble, modulo the formats) and UseRealName (bit 7);
// bytes 1-2 the minutes to write back (little-endian, modulo 1441); byte 3 the number of
// CustomFileLine entries (modulo 17) followed by that many entries; then the file.
// Beyond the sanitizers it checks what the door relies on: a name that is there, at most
// 35 characters and free of control bytes; minutes in range; and that a file written back
// reads again with the same caller and exactly the minutes written.
#include "config.h"
#include "door.h"
#include "dropfile.h"
#include "dropfile_text.h"

#include <cstdlib>

// kit_settings lives beside the configuration reader, which wants the control record.
od_control_t od_control{};

namespace {

constexpr int FORMAT_COUNT = 9;
constexpr int FIELD_COUNT = 14;

void check_name(const std::string& name, std::size_t max_length) {
    if (name.size() > max_length)
        std::abort();
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            std::abort();
}

void check_info(const KitDropInfo& info) {
    if (info.user_name.empty() || info.minutes_left < 0 || info.minutes_left > KIT_MINUTES_MAX)
        std::abort();
    check_name(info.user_name, KIT_NAME_MAX);
    check_name(info.real_name, KIT_NAME_MAX);
    check_name(info.alias, KIT_NAME_MAX);
    check_name(info.system_name, 40);
    check_name(info.sysop_name, 40);
    if (info.node < -1 || info.node > 32767 || info.port < -1 || info.port > 255)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    kit_settings_reset();
    const auto format = static_cast<DropFormat>((data[0] & 0x0F) % FORMAT_COUNT);
    kit_settings.use_real_name = (data[0] & 0x80) != 0;
    const int minutes = (data[1] | (data[2] << 8)) % (KIT_MINUTES_MAX + 1);
    std::size_t pos = 4;
    const std::size_t fields = data[3] % 17;
    for (std::size_t i = 0; i < fields && pos < size; ++i, ++pos)
        kit_settings.custom_file_lines.push_back(
            static_cast<KitCustomField>(data[pos] % FIELD_COUNT));
    const std::string bytes(reinterpret_cast<const char*>(data) + pos, size - pos);

    KitDropInfo info;
    std::string error;
    if (!kit_parse_drop_file(format, bytes, &info, &error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    check_info(info);

    std::string written;
    if (!drop_rewrite_time(format, bytes, minutes, &written, &error))
        std::abort(); // a file that was read has the fields to write
    KitDropInfo again;
    if (!kit_parse_drop_file(format, written, &again, &error))
        std::abort();
    check_info(again);
    if (again.user_name != info.user_name || again.ansi != info.ansi ||
        again.avatar != info.avatar || again.node != info.node)
        std::abort();
    if (format != DropFormat::exitinfo && again.minutes_left != minutes)
        std::abort();
    if (format == DropFormat::exitinfo && written != bytes)
        std::abort();
    return 0;
}
