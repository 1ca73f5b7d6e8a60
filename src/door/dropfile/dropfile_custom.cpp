// A drop file of the sysop's own layout: CustomFileName names it, and one CustomFileLine
// per line of it says what that line holds (config.h lists the words).
#include "dropfile_text.h"

#include "config.h"

namespace {

std::string join_names(std::string_view first, std::string_view last) {
    std::string name(drop_trim(first));
    if (!drop_trim(last).empty()) {
        if (!name.empty())
            name.push_back(' ');
        name.append(drop_trim(last));
    }
    return name;
}

bool flag_on(std::string_view text) {
    return drop_flag(text) == 1 || drop_equal_nocase(text, "GR");
}

} // namespace

bool drop_parse_custom(const std::string& bytes, KitDropInfo* out, std::string* error) {
    const std::vector<KitCustomField>& layout = kit_settings.custom_file_lines;
    if (layout.empty()) {
        *error = "custom drop file: no CustomFileLine in the configuration";
        return false;
    }
    std::size_t needed = layout.size();
    while (needed > 0 && layout[needed - 1] == KitCustomField::ignore)
        --needed;
    const DropText text(bytes);
    if (!drop_need_lines(text, needed, DropFormat::custom, error))
        return false;

    KitDropInfo info;
    info.format = DropFormat::custom;
    std::string_view full_name, first_name, last_name, alias, seconds_text;
    bool has_minutes = false, has_seconds = false;
    long long minutes = 0, seconds = 0, number = 0;
    for (std::size_t i = 0; i < needed; ++i) {
        const std::string_view value = text.field(i + 1);
        switch (layout[i]) {
        case KitCustomField::ignore:
            break;
        case KitCustomField::user_name:
            full_name = value;
            break;
        case KitCustomField::first_name:
            first_name = value;
            break;
        case KitCustomField::last_name:
            last_name = value;
            break;
        case KitCustomField::alias:
            alias = value;
            break;
        case KitCustomField::time_left:
            has_minutes = kit_parse_number(value, &minutes);
            break;
        case KitCustomField::seconds_left:
            has_seconds = kit_parse_number(value, &seconds);
            seconds_text = value;
            break;
        case KitCustomField::ansi:
            info.ansi = flag_on(value);
            break;
        case KitCustomField::avatar:
            info.avatar = flag_on(value);
            break;
        case KitCustomField::baud:
            if (drop_equal_nocase(value, "LOCAL"))
                info.local = true;
            else if (kit_parse_number(value, &number))
                info.baud = drop_baud(number);
            break;
        case KitCustomField::com_port: {
            bool local = false;
            int port = -1;
            if (drop_com_port(value, &port, &local)) {
                info.port = port;
                info.local = info.local || local;
            }
            break;
        }
        case KitCustomField::node:
            if (kit_parse_number(value, &number))
                info.node = drop_node(number);
            break;
        case KitCustomField::system_name:
            info.system_name = drop_clean_name(value, 40);
            break;
        case KitCustomField::sysop_name:
            info.sysop_name = drop_clean_name(value, 40);
            break;
        }
    }
    if (!has_minutes && !has_seconds) {
        *error = "custom drop file: no TIMELEFT or SECONDSLEFT line holds a number";
        return false;
    }
    info.minutes_left = drop_minutes(has_minutes, minutes, has_seconds, seconds);
    if (has_seconds)
        info.seconds_left_ms = drop_seconds_ms(seconds_text, info.minutes_left);
    if (info.local) {
        info.baud = 0;
        info.port = -1;
    }
    const std::string real =
        full_name.empty() ? join_names(first_name, last_name) : std::string(full_name);
    drop_choose_name(&info, real, alias);
    if (info.user_name.empty()) {
        *error = "custom drop file: no user name (USERNAME, FIRSTNAME, LASTNAME or ALIAS)";
        return false;
    }
    *out = std::move(info);
    return true;
}
