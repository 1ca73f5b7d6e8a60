// Personalities: the look of the sysop's status line, after the BBS packages sysops
// know. The status line is drawn only on the local console below the 80x25 screen
// (KitTransport::status_line); it never goes down the caller's line.
#include "status_line.h"

#include "kit.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

using Personality = void (*)(int message);

// What the personality functions compose the line into.
char status_buffer[128];
Personality current = nullptr;
char last_drawn[128];
bool drawn = false;

const char* caller() {
    return od_control.user_name[0] != '\0' ? od_control.user_name : "-";
}

// The connection speed as the status lines show it.
const char* speed() {
    static char text[16];
    if (od_control.baud == 0)
        return "Local";
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(od_control.baud));
    return text;
}

void standard(int message) {
    if (message != KIT_PERSONALITY_STATUS)
        return;
    std::snprintf(status_buffer, sizeof status_buffer,
                  " %-22.22s Node %-3d Time %4d  Alt: C chat J shell H hang-up R BBS", caller(),
                  od_control.od_node, od_control.user_timelimit);
}

void wildcat(int message) {
    if (message != KIT_PERSONALITY_STATUS)
        return;
    std::snprintf(status_buffer, sizeof status_buffer,
                  " %-30.30s | Node %d | %s | %d min left | %.20s", caller(), od_control.od_node,
                  speed(), od_control.user_timelimit, od_control.od_prog_name);
}

void pcboard(int message) {
    if (message != KIT_PERSONALITY_STATUS)
        return;
    std::snprintf(status_buffer, sizeof status_buffer, " (%d) %-30.30s  Baud: %-7s  Min Left: %d",
                  od_control.od_node, caller(), speed(), od_control.user_timelimit);
}

struct Named {
    const char* name;
    Personality function;
};

const Named personalities[] = {
    {"Standard", standard},
    {"RemoteAccess", od_personality_remoteaccess},
    {"Wildcat", wildcat},
    {"PCBoard", pcboard},
};

Personality active() {
    if (current != nullptr)
        return current;
    if (od_control.od_default_personality != nullptr)
        return od_control.od_default_personality;
    return standard;
}

} // namespace

// Personalities are always available; the member only marks that the program wants them.
void od_personality_support() {}

void od_personality_remoteaccess(int message) {
    if (message != KIT_PERSONALITY_STATUS)
        return;
    std::snprintf(status_buffer, sizeof status_buffer,
                  " %-30.30s Node: %-3d Baud: %-7s Time left: %4d min", caller(),
                  od_control.od_node, speed(), od_control.user_timelimit);
}

bool od_set_personality(const char* name) {
    if (name == nullptr)
        return false;
    for (const Named& p : personalities) {
        if (strcasecmp(p.name, name) == 0) {
            current = p.function;
            drawn = false;
            return true;
        }
    }
    return false;
}

void kit_status_text(char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    status_buffer[0] = '\0';
    active()(KIT_PERSONALITY_STATUS);
    std::snprintf(buffer, static_cast<std::size_t>(size), "%.80s", status_buffer);
}

void kit_status_update() {
    KitTransport* line = kit_transport();
    if (line == nullptr)
        return;
    char text[sizeof last_drawn];
    kit_status_text(text, sizeof text);
    if (drawn && std::strcmp(text, last_drawn) == 0)
        return;
    std::memcpy(last_drawn, text, sizeof last_drawn);
    drawn = true;
    line->status_line(text);
}

void kit_personality_reset() {
    current = nullptr;
    drawn = false;
}
