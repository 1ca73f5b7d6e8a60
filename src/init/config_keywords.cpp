// The game's keywords in the configuration file, handed over by the door kit for every
// line whose keyword is not one of the kit's own.
//
// Numbers are read as formatted reading of a decimal number reads them: leading blanks,
// an optional sign, digits up to the first character that is not one ("250xyz" is 250).
// A value that does not begin with a number leaves the setting as it was; one with more
// after its number leaves a note that the rest was ignored. A number too wide for its
// setting (more than 32 bits for STARTINGAMOUNT and ROWBONUS, more than 16
// for the others) is clamped to the nearest value the setting can hold, and the log says
// so; negative numbers are taken as they are.
#include "door.h"
#include "globals.h"
#include "init.h"
#include "league.h"
#include "port_settings.h"
#include "sysop.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

void note(const char* format, const char* keyword, const char* value, long long used) {
    char line[200];
    std::snprintf(line, sizeof line, format, keyword, value, used);
    od_log_write(line);
}

// The number at the start of text, clamped to [low, high]; false when there is none.
bool read_number(const char* text, const char* keyword, long low, long high, long* out) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text)
        return false;
    const bool too_wide = errno == ERANGE || value < low || value > high;
    if (value < low)
        value = low;
    if (value > high)
        value = high;
    if (too_wide)
        note("%s %.40s: too wide for the setting, %lld used", keyword, text, value);
    // "250xyz" is 250, as formatted reading has it; the log says the rest was ignored.
    const char* rest = end;
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    if (*rest != '\0') {
        char line[200];
        std::snprintf(line, sizeof line, "%s %.40s: read as %ld, the rest (\"%.24s\") ignored",
                      keyword, text, value, rest);
        od_log_write(line);
    }
    *out = value;
    return true;
}

void read_int32(const char* text, const char* keyword, int32_t* setting) {
    long value = 0;
    if (read_number(text, keyword, INT32_MIN, INT32_MAX, &value))
        *setting = static_cast<int32_t>(value);
}

void read_int16(const char* text, const char* keyword, int16_t* setting) {
    long value = 0;
    if (read_number(text, keyword, INT16_MIN, INT16_MAX, &value))
        *setting = static_cast<int16_t>(value);
}

// The BONUS1 to BONUS6 keywords set entries 2 to 7.
int bonus_entry(const char* keyword) {
    if (strncasecmp(keyword, "BONUS", 5) != 0)
        return -1;
    const char digit = keyword[5];
    if (digit < '1' || digit > '6' || keyword[6] != '\0')
        return -1;
    return digit - '1' + 2;
}

// Reads an unsigned number in the given base that fills all of text; false otherwise.
bool whole_number(const char* text, int base, unsigned long max, unsigned long* out) {
    if (*text == '\0' || !std::isxdigit(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, base);
    if (errno == ERANGE || *end != '\0' || value > max)
        return false;
    *out = value;
    return true;
}

void refuse(const char* source, const char* text, const char* expected) {
    char line[200];
    std::snprintf(line, sizeof line, "%s %.40s: not %s, ignored", source, text, expected);
    od_log_write(line);
}

} // namespace

bool set_port_number(const char* text, const char* source) {
    char digits[16];
    const char* p = text;
    if (strncasecmp(p, "COM", 3) == 0)
        p += 3;
    std::snprintf(digits, sizeof digits, "%s", p);
    const std::size_t length = std::strlen(digits);
    if (length > 0 && digits[length - 1] == ':')
        digits[length - 1] = '\0';
    unsigned long com = 0;
    if (!std::isdigit(static_cast<unsigned char>(digits[0])) ||
        !whole_number(digits, 10, 256, &com) || com == 0 || std::strlen(p) >= sizeof digits) {
        refuse(source, text, "a COM port number from 1 (COM1)");
        return false;
    }
    od_control.port = static_cast<int16_t>(com - 1);
    return true;
}

bool set_port_address(const char* text, const char* source) {
    char digits[16];
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    std::snprintf(digits, sizeof digits, "%s", p);
    const std::size_t length = std::strlen(digits);
    if (length > 0 && (digits[length - 1] == 'h' || digits[length - 1] == 'H'))
        digits[length - 1] = '\0';
    unsigned long address = 0;
    if (std::strlen(p) >= sizeof digits || !whole_number(digits, 16, 0xFFFF, &address)) {
        refuse(source, text, "a hexadecimal port address");
        return false;
    }
    od_control.od_com_address = static_cast<uint16_t>(address);
    return true;
}

bool set_port_irq(const char* text, const char* source) {
    unsigned long irq = 0;
    if (!std::isdigit(static_cast<unsigned char>(text[0])) || !whole_number(text, 10, 15, &irq)) {
        refuse(source, text, "an IRQ from 0 to 15");
        return false;
    }
    od_control.od_com_irq = static_cast<uint8_t>(irq);
    return true;
}

void custom_line_function(char* keyword, char* options) {
    if (keyword == nullptr)
        return;
    const char* value = options != nullptr ? options : "";
    if (strcasecmp(keyword, "STARTINGAMOUNT") == 0) {
        read_int32(value, "STARTINGAMOUNT", &Default_starting_score);
    } else if (strcasecmp(keyword, "ROWBONUS") == 0) {
        read_int32(value, "ROWBONUS", &Row_bonus);
    } else if (strcasecmp(keyword, "BONUSROUNDCORRECT") == 0) {
        read_int16(value, "BONUSROUNDCORRECT", &Min_correct);
    } else if (const int entry = bonus_entry(keyword); entry >= 0) {
        read_int16(value, keyword, &Bonus_payoff_percentage[entry]);
    } else if (strcasecmp(keyword, "ADOPTEDBY") == 0) {
        // The name has room for 40 characters; a longer one is cut there.
        const std::size_t room = sizeof Adopted_by_name - 1;
        if (std::strlen(value) > room)
            note("%s %.40s...: cut to %lld characters", "ADOPTEDBY", value,
                 static_cast<long long>(room));
        std::snprintf(Adopted_by_name, sizeof Adopted_by_name, "%s", value);
        // The farewell shows the name to the caller: control bytes in it are shown as
        // '?', as in every other name, so the file cannot steer the caller's terminal.
        for (char* p = Adopted_by_name; *p != '\0'; ++p)
            if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
                *p = '?';
        Display_adopted_message = 1;
    } else if (strcasecmp(keyword, "LOCAL") == 0) {
        od_control.od_force_local = true;
    } else if (strcasecmp(keyword, "PORT") == 0) {
        set_port_number(value, "PORT");
    } else if (strcasecmp(keyword, "ADDRESS") == 0) {
        set_port_address(value, "ADDRESS");
    } else if (strcasecmp(keyword, "IRQ") == 0) {
        set_port_irq(value, "IRQ");
    } else if (strcasecmp(keyword, "BULLETINFILE") == 0) {
        add_bulletin_file(value);
    } else if (strcasecmp(keyword, "LEAGUEBULLETINFILE") == 0) {
        add_bulletin_file(value, true);
    } else {
        league_keyword(keyword, value);
    }
}
