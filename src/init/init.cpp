// The door's frame: what is prepared before the kit starts and after it has started,
// the command line, the exit hook with the farewell, and the return message.
#include "door.h"
#include "cardutil.h"
#include "globals.h"
#include "graph.h"
#include "init.h"
#include "files.h"
#include "port_settings.h"
#include "records.h"
#include "trevallo.h"
#include "version.h"
#include "platform_process.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* PROGRAM_NAME = "Quintrel .002 Beta";
#ifndef TREVALLO_DEFAULT_CONFIG
#define TREVALLO_DEFAULT_CONFIG ""
#endif
// A packager names the installed configuration file; otherwise trevallo.cfg, looked for
// in the start directory and beside the program.
constexpr const char* DEFAULT_CONFIG_FILE =
    TREVALLO_DEFAULT_CONFIG[0] != '\0' ? TREVALLO_DEFAULT_CONFIG : "trevallo.cfg";
constexpr int USER_NAME_LENGTH = 35;
constexpr uint32_t REFUSAL_PAUSE_MS = 5000;
constexpr int32_t DEFAULT_STARTING_SCORE = 200;

// The window frame: full blocks for the upper corners and the sides, upper half blocks
// for the top and bottom edges and the lower corners.
constexpr uint8_t BOX_CHARS[6] = {219, 223, 219, 219, 223, 223};

// The kit's configuration reader; after it, a command line that cannot be followed ends
// the door: only now does the log say where it is.
void read_configuration() {
    od_config_reader();
    if (command_line_error[0] == '\0')
        return;
    std::fprintf(stderr, "%s: %s\n", kit_program_name(), command_line_error);
    od_exit(1, false);
}

// The seed is chosen once the node is known, and goes into the log's start line so that
// TREVALLO_SEED can replay a reported game.
void choose_random_seed(char* note, std::size_t size) {
    const uint32_t seed = random_seed_from_environment_or_clock(od_control.od_node);
    seed_random(seed);
    std::snprintf(note, size, "seed %lu", static_cast<unsigned long>(seed));
}

void set_early_members() {
    std::snprintf(od_control.od_prog_name, sizeof od_control.od_prog_name, "%s", PROGRAM_NAME);
    std::snprintf(od_control.od_prog_version, sizeof od_control.od_prog_version, "trevallo %s",
                  TREVALLO_VERSION);
    od_control.od_config_file = read_configuration;
    od_control.od_start_note = choose_random_seed;
    od_control.od_config_function = custom_line_function;
    od_control.od_mps = od_personality_support;
    od_control.od_default_personality = od_personality_remoteaccess;
    od_control.od_full_colour = true;
    od_control.od_full_put = true;
}

void set_late_members() {
    std::memcpy(od_control.od_box_chars, BOX_CHARS, sizeof BOX_CHARS);
    od_control.od_full_colour = true;
    od_control.od_full_put = true;
    od_control.od_before_exit = exit_function;
    od_control.od_cbefore_chat = save_screen_function;
    od_control.od_cafter_chat = restore_screen_function;
    od_control.od_cbefore_shell = save_screen_function;
    od_control.od_cafter_shell = restore_screen_function;
    od_control.od_time_msg_func = display_time_warning;
    od_control.od_time_changed = update_prompt_time;
}

// A name of blanks only would give every such caller one shared record.
bool has_name(const char* name) {
    for (const char* p = name; *p != '\0'; ++p)
        if (*p != ' ')
            return true;
    return false;
}

// ---- The adoption banner's block letters: three lines of five columns each, drawn with
// '#' full block (219), '^' upper half (223), '_' lower half (220) and blanks.
struct Glyph {
    char letter;
    const char* rows[3];
};

constexpr Glyph GLYPHS[] = {
    {'A', {"_^^^_", "#___#", "#   #"}}, {'B', {"#^^^_", "#^^^_", "#___^"}},
    {'D', {"#^^^_", "#   #", "#___^"}}, {'E', {"#^^^^", "#___ ", "#____"}},
    {'L', {"#    ", "#    ", "#____"}}, {'O', {"_^^^_", "#   #", "^___^"}},
    {'P', {"#^^^_", "#___^", "#    "}}, {'R', {"#^^^_", "#___^", "#  ^_"}},
    {'T', {"^^#^^", "  #  ", "  #  "}}, {'V', {"#   #", "^_ _^", " ^_^ "}},
    {'Y', {"#   #", "^_ _^", "  #  "}},
};

// The gap between two words, in columns, besides the blank after each letter.
constexpr const char* WORD_GAP = "   ";

uint8_t cp437(char pixel) {
    switch (pixel) {
    case '#':
        return 219;
    case '^':
        return 223;
    case '_':
        return 220;
    default:
        return ' ';
    }
}

// One line of a word in block letters, after indent blanks.
void block_line(const char* word, int row, int indent, char* out, std::size_t size) {
    std::size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size)
            out[n++] = c;
    };
    for (int i = 0; i < indent; ++i)
        put(' ');
    for (const char* w = word; *w != '\0'; ++w) {
        if (w != word)
            put(' ');
        if (*w == ' ') {
            for (const char* g = WORD_GAP; *g != '\0'; ++g)
                put(' ');
            continue;
        }
        for (const Glyph& glyph : GLYPHS) {
            if (glyph.letter != *w)
                continue;
            for (const char* p = glyph.rows[row]; *p != '\0'; ++p)
                put(static_cast<char>(cp437(*p)));
        }
    }
    out[n] = '\0';
}

} // namespace

void initialize_globals(int argc, char* argv[]) {
    od_control.od_config_filename = nullptr;
    set_command_line_parameters(argc, argv);
    if (od_control.od_config_filename == nullptr)
        od_control.od_config_filename = DEFAULT_CONFIG_FILE;
    fill_deck();
    // The random generator is seeded by choose_random_seed, once the kit knows the node.
    set_both(15, 0);
    set_early_members();
    std::memset(&Player, 0, sizeof Player);
    std::memset(High_scorer, 0, sizeof High_scorer);
    std::memset(Last_month_high_scorer, 0, sizeof Last_month_high_scorer);
}

void after_od_init() {
    if (!od_control.user_ansi && !od_control.user_avatar) {
        od_log_write("Refused: the drop file says the caller's terminal has neither ANSI nor "
                     "AVATAR graphics");
        cls();
        od_printf("  Sorry, you must have either ANSI or AVATAR graphics to play\n\r");
        // As long as the farewell stays: a BBS that clears the screen as soon as the door
        // ends would otherwise leave no time to read it.
        delay(REFUSAL_PAUSE_MS);
        od_exit(0, false);
    }
    // Never a game played and then lost: a data directory the door cannot save in ends
    // the call before a card is dealt, with the reason where the sysop looks.
    const char* const kept_files[] = {PLAYER_FILE, HIGH_SCORE_FILE};
    if (!check_data_files(kept_files, 2)) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "Data directory %s can't be used: %s; the caller is sent back",
                      od_data_dir_path(), data_file_error());
        od_log_write(line);
        cls();
        od_printf("  Sorry, Trevallo is unavailable tonight. Please tell the sysop.\n\r");
        delay(2000);
        od_exit(1, false);
    }
    if (od_control.od_force_local) {
        do {
            cls();
            od_printf("Local mode, Please enter name : ");
            od_input_str(od_control.user_name, USER_NAME_LENGTH, 32, 127);
        } while (!has_name(od_control.user_name));
        std::snprintf(Player.name, sizeof Player.name, "%.*s", USER_NAME_LENGTH,
                      od_control.user_name);
        // The kit's start line could not name a local caller: the name is known only now.
        char line[64];
        std::snprintf(line, sizeof line, "Local caller: %.*s", USER_NAME_LENGTH,
                      od_control.user_name);
        od_log_write(line);
    }
    std::snprintf(Personality, sizeof Personality, "%s", "RemoteAccess");
    od_set_personality(Personality);
    set_late_members();
    get_player_info();
    get_high_score_info();
    sort_high_scorers();
    if (Default_starting_score <= 0)
        Default_starting_score = DEFAULT_STARTING_SCORE;
    Current_score = Default_starting_score;
}

void exit_function() {
    if (Display_adopted_message) {
        cls();
        display_adopted_screen();
        set_both(14, 0);
        xy(1, 10);
        print_centered(Adopted_by_name, 78);
        set_both(15, 0);
        draw_logo_at(50, 14);
        od_printf("\n\r\n\r");
        delay(5000);
    } else {
        cls();
    }
    send_return_message();
    update_stats();
    save_player_info();
    if (Player_has_high_score)
        save_high_score_info();
}

// The kit's time notices are not shown: they would write over the board. The kit still
// ends the call when the time is up or the caller has gone quiet.
void display_time_warning() {}

void send_return_message() {
    set_both(15, 0);
    if (std::strlen(od_control.system_name) > 2) {
        // The name comes from the drop file: shown as it is, so that a backquote or a
        // control byte in it cannot change colours or steer the caller's terminal.
        od_printf("Returning to ");
        od_disp_str(od_control.system_name);
        od_printf("...");
    } else {
        od_printf("%s", "Returning to BBS...");
    }
    delay(500);
}

void display_adopted_screen() {
    char line[128];
    block_line("TREVALLO", 0, 6, line, sizeof line);
    od_printf("`bright white` `dark red black`%s\n\r", line);
    block_line("TREVALLO", 1, 7, line, sizeof line);
    set_f(15);
    od_printf("%s\n\r", line);
    block_line("TREVALLO", 2, 7, line, sizeof line);
    set_f(1);
    od_printf("%s\n\r", line);
    od_printf("\n\r");
    const int8_t colours[3] = {4, 15, 1};
    for (int row = 0; row < 3; ++row) {
        block_line("ADOPTED BY", row, 10, line, sizeof line);
        set_f(colours[row]);
        od_printf("%s\n\r", line);
    }
}
