// The command line: the single-letter options (-C, -D, -W, -H, -L, -P, -A, -I, in
// either case, the value directly after the letter or in the next argument), the options
// of a word after two dashes (--help, --version and the sysop's commands), and the check
// that comes before anything else: an option the door does not know, or one without its
// value, ends the program at once with a message on standard error, errorlevel 1 and
// nothing written.
//
// Words that are not options are passed over, as BBSes append words of their own (one
// of them appends an empty argument to every command line).
#include "door.h"
#include "init.h"
#include "port_settings.h"
#include "sysop.h"
#include "version.h"
#include "platform_process.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef TREVALLO_DEFAULT_CONFIG
#define TREVALLO_DEFAULT_CONFIG ""
#endif
#ifndef TREVALLO_DEFAULT_DATADIR
#define TREVALLO_DEFAULT_DATADIR ""
#endif

// The message of a value that set_command_line_parameters could not use; that function empties it
// before it starts. parse_command_line does not touch it and reports through its caller's buffer
// instead.
char command_line_error[160];

namespace {

// The configuration file and the data directory a packager compiled in, as --help names
// them.
constexpr const char* CONFIG_FILE =
    TREVALLO_DEFAULT_CONFIG[0] != '\0' ? TREVALLO_DEFAULT_CONFIG : "trevallo.cfg";

// The letters that take a value.
bool takes_value(char letter) {
    // Expects the letter in upper case, as both callers pass it. The answer decides whether the
    // next argument belongs to this option, so the checking pass and the storing pass must share
    // this one list.
    return letter == 'C' || letter == 'D' || letter == 'W' || letter == 'H' || letter == 'P' ||
           letter == 'A' || letter == 'I';
}

// The caller's socket handle, as Windows BBSes pass it ("-H%0"): a number, digits only.
bool read_handle(const char* value, int* handle) {
    // strtol would skip leading blanks and take a sign, so the first character is tested by hand:
    // " 5", "+5" and "-1" are refused, and so is an empty value.
    if (*value < '0' || *value > '9')
        return false;
    char* end = nullptr;
    // strtol reports a number out of range through errno and never clears it, so an old error
    // would otherwise count against a good number.
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    // "12x" leaves end at the x and is refused. The INT_MAX test matters where long is wider than
    // int, as the cast below would change the number. The handle is written only on success.
    if (*end != '\0' || errno != 0 || number > INT_MAX)
        return false;
    *handle = static_cast<int>(number);
    return true;
}

// A lone dash and anything with two dashes are not letter options, so arg[1] may be used as the
// letter once this is true.
bool is_letter_option(const char* arg) {
    return arg[0] == '-' && arg[1] != '\0' && arg[1] != '-';
}

// A value in the next argument: present, and not itself an option.
const char* next_value(int argc, char* argv[], int i) {
    // An empty argument counts as no value. As a dash also rules an argument out, "-D -L" is a -D
    // without its value; a directory whose name begins with a dash has to be attached, as in
    // -D-dir.
    if (i + 1 >= argc || argv[i + 1] == nullptr || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-')
        return nullptr;
    return argv[i + 1];
}

// One row serves both the parser and the help text, so a command added to the table is recognised
// and listed by --help together. Its action must also be one that answer_long_options can
// dispatch.
struct Long_option {
    const char* name;
    Sysop_action action;
    // Anything but null makes parse_command_line demand a value, and the text is used in its error
    // message as well as in --help.
    const char* value; // what its value is called, or null when it takes none
    const char* help;
};

// The order here is the order in --help, except that --help and --version are printed last. --yes,
// --utf8 and --sysop have no row: they are not commands of this kind, and parse_command_line tests
// for them before it searches the table.
constexpr Long_option LONG_OPTIONS[] = {
    {"--help", SYSOP_HELP, nullptr, "show this help and exit"},
    {"--version", SYSOP_VERSION, nullptr, "show the program's version and exit"},
    {"--bulletin", SYSOP_BULLETIN, "FORMAT",
     "write the hall of fame as a bulletin: ansi, avatar, text, html or json, to FILE "
     "(written beside it and renamed into place) or standard output"},
    {"--players", SYSOP_PLAYERS, nullptr, "list this month's players"},
    {"--remove-player", SYSOP_REMOVE_PLAYER, "NAME",
     "remove a player from this month's player file and both tables"},
    {"--reset-month", SYSOP_RESET_MONTH, nullptr,
     "start this month over: no players, no scores (needs --yes)"},
    {"--maint", SYSOP_MAINTENANCE, nullptr,
     "the timed event: roll the month over when due, write the BulletinFile bulletins and, "
     "on a board in a league, send this board's part"},
    {"--league-bulletin", SYSOP_LEAGUE_BULLETIN, "FORMAT",
     "the league's table as a bulletin, in the formats and to the file of --bulletin"},
    {"--league-send", SYSOP_LEAGUE_SEND, nullptr,
     "write this board's part of the league's month and hand it to the mailer (the "
     "coordinator: the league table)"},
    {"--league-receive", SYSOP_LEAGUE_RECEIVE, nullptr,
     "apply the league files the mailer has brought in"},
};

// The whole word must match, case included, unlike the letter options. The row returned lives as
// long as the program, or is null when no name matches.
const Long_option* find_long_option(const char* arg) {
    for (const Long_option& option : LONG_OPTIONS)
        if (std::strcmp(arg, option.name) == 0)
            return &option;
    return nullptr;
}

// The result is always false, so a caller can report and leave in one statement. A message longer
// than the buffer is cut but still terminated.
bool fail(char* error, std::size_t size, const std::string& text) {
    std::snprintf(error, size, "%s", text.c_str());
    return false;
}

int show_help(const char* program) {
    // The empty string padded to the length of the program's name lines the second row up with the
    // first: for an eight-letter name both brackets start after 7 + 8 + 1 = 16 columns.
    std::printf("Usage: %s [-C FILE] [-D DIR] [-W DIR] [-H HANDLE] [-L] [-P PORT] [-A ADDRESS]\n"
                "       %*s [-I IRQ] [--utf8]\n",
                program, static_cast<int>(std::strlen(program)), "");
    std::printf("       %s --sysop [NODE]\n", program);
    std::printf("       %s --bulletin FORMAT [FILE] | --league-bulletin FORMAT [FILE]\n", program);
    std::printf("       %s --players | --remove-player NAME\n", program);
    std::printf("       %s --reset-month --yes | --maint | --league-send | --league-receive\n",
                program);
    std::printf("       %s --help | --version\n", program);
    std::printf("\n"
                "Trevallo, a higher-or-lower card game door for bulletin board systems. The BBS\n"
                "starts it for a caller with the drop file of the caller's node; -L plays it on\n"
                "this terminal.\n"
                "\n"
                "Options are a dash and a letter, in either case, and a value either directly\n"
                "after the letter or as the next argument: -D/bbs/node1 or -D /bbs/node1.\n"
                "\n"
                "  -C FILE      read the configuration from FILE instead of %s\n"
                "  -D DIR       look for the drop file in DIR first\n"
                "  -W DIR       keep the records, the lock and the log in DIR (DataDir)\n"
                "  -H HANDLE    the caller's socket handle, in place of the drop file's (as\n"
                "               Windows BBSes pass it: -H%%0)\n"
                "  -L           local mode: play on this terminal, without a drop file\n"
                "  -P PORT      the serial port, as its COM number from 1 (-P1 is /dev/ttyS0)\n"
                "  -A ADDRESS   the serial port's address, hexadecimal (no effect on Linux)\n"
                "  -I IRQ       the serial port's IRQ, 0 to 15 (no effect on Linux)\n"
                "  --utf8       the caller's line takes UTF-8, not code page 437 (an ENiGMA\n"
                "               entry with encoding utf8, for its UTF-8 callers)\n"
                "  --sysop      list the nodes that run the door now, with their callers\n"
                "  --sysop NODE the sysop's console: watch NODE, chat, hang up, give time\n",
                CONFIG_FILE);
    // Two passes over the table: the commands first, each with its help on a line of its own, then
    // --help and --version in the short form.
    for (const Long_option& option : LONG_OPTIONS) {
        if (option.action == SYSOP_HELP || option.action == SYSOP_VERSION)
            continue;
        std::string name = option.name;
        if (option.value != nullptr)
            name += std::string(" ") + option.value;
        std::printf("  %s\n      %s\n", name.c_str(), option.help);
    }
    for (const Long_option& option : LONG_OPTIONS)
        if (option.action == SYSOP_HELP || option.action == SYSOP_VERSION)
            std::printf("  %-11s  %s\n", option.name, option.help);
    const char* data = TREVALLO_DEFAULT_DATADIR[0] != '\0' ? TREVALLO_DEFAULT_DATADIR
                                                           : "the directory it is started in";
    // -W or DataDir name another.
    std::printf("\n"
                "Files: the data files (players.dat, hiscor.dat, hiscor.lst, trevallo.lck) are\n"
                "in %s;\n"
                "the log, trevallo.log, is there too unless the configuration's LogFileName\n"
                "names another. The configuration: %s.\n"
                "\n"
                "Exit status: 0 when the caller quit (or a command succeeded), 1 after an error,\n"
                "2 to 5 for the door kit's own exits (see trevallo(6)).\n"
                "\n"
                "TREVALLO_SEED=NUMBER in the environment deals the cards of an earlier call\n"
                "again: the log's start line gives each call's seed. See trevallo(6) and\n"
                "trevallo.cfg(5).\n",
                data, CONFIG_FILE);
    // Output may still sit in the buffer, so it is flushed here: a full disk or a closed pipe then
    // shows up as exit status 1. ferror catches a write that had already failed earlier.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

int show_version() {
    std::printf("trevallo %s\n", TREVALLO_VERSION);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace

// Checks the whole line and changes no setting of the door; only command and error are written,
// and size must be at least 1. True with the action still SYSOP_NONE means that no command was
// asked for. On false, error holds the message and command may be partly filled.
// set_command_line_parameters finds the letter options' values by the same rules, so the two must
// change together.
bool parse_command_line(int argc, char* argv[], Sysop_command* command, char* error,
                        std::size_t size) {
    *command = Sysop_command{};
    error[0] = '\0';
    bool yes = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr || arg[0] != '-')
            continue; // not an option: BBSes append words of their own
        if (is_letter_option(arg)) {
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
            if (letter == 'L') {
                // "-Lx" is refused, but in "-L x" the x is a word of its own and is passed over on
                // the next turn.
                if (arg[2] != '\0')
                    return fail(error, size, std::string("option -L takes no value: ") + arg);
                continue;
            }
            if (!takes_value(letter))
                return fail(error, size, std::string("unknown option ") + arg);
            // In "-D/bbs/node1" the value starts at the third character. When nothing follows the
            // letter, the next argument is used and i moves past it, so it is not looked at again
            // as an argument in its own right.
            const char* value = arg + 2;
            if (*value == '\0') {
                value = next_value(argc, argv, i);
                if (value == nullptr)
                    return fail(error, size, std::string("option -") + letter + " needs a value");
                ++i;
            }
            // PATH_MAX counts the terminating zero, so a length equal to it is already too long
            // and the message names one less.
            if (letter == 'D' && std::strlen(value) >= PATH_MAX)
                return fail(error, size,
                            std::string("-D: a directory of ") +
                                std::to_string(std::strlen(value)) +
                                " characters is longer than the " + std::to_string(PATH_MAX - 1) +
                                " this system allows");
            // The number is read only to check it and then dropped; set_command_line_parameters
            // reads it again and stores it.
            if (int handle = 0; letter == 'H' && !read_handle(value, &handle))
                return fail(error, size,
                            std::string("-H: \"") + value + "\" is not a handle number");
            continue;
        }
        // Only remembered here, since it may stand before or after --reset-month; the two are
        // matched after the loop.
        if (std::strcmp(arg, "--yes") == 0) {
            yes = true;
            continue;
        }
        if (std::strcmp(arg, "--utf8") == 0)
            continue; // a setting of the caller's line: set_command_line_parameters
        // Without this test --sysop would be reported as an unknown option, as the table does not
        // hold it.
        if (std::strcmp(arg, "--sysop") == 0)
            return fail(error, size, "--sysop goes first, alone or with a node number");
        const Long_option* option = find_long_option(arg);
        if (option == nullptr)
            return fail(error, size, std::string("unknown option ") + arg);
        // One command a run, and the same one twice also counts as two: "--players --players"
        // fails here.
        if (command->action != SYSOP_NONE)
            return fail(error, size,
                        std::string(command->option) + " and " + arg + " can't be given together");
        command->action = option->action;
        command->option = option->name;
        if (option->value != nullptr) {
            const char* value = next_value(argc, argv, i);
            // A player's name may begin with a dash: it is the next argument, whatever it is.
            if (option->action == SYSOP_REMOVE_PLAYER && i + 1 < argc && argv[i + 1] != nullptr &&
                argv[i + 1][0] != '\0')
                value = argv[i + 1];
            // An empty argument is still a missing value, for a player's name too.
            if (value == nullptr)
                return fail(error, size,
                            std::string("option ") + arg + " needs a value (" + option->value +
                                ")");
            command->value = value;
            // Steps over the value; a player's name with a leading dash would otherwise be read as
            // an option on the next turn.
            ++i;
        }
        // i now stands on the format, so next_value looks at the argument after it: for
        // "--bulletin ansi out.ans" it moves from the option to ansi, then to out.ans.
        if (option->action == SYSOP_BULLETIN || option->action == SYSOP_LEAGUE_BULLETIN) {
            const std::string format = command->value;
            // A negative result means that no format has this name.
            if (bulletin_format_named(command->value) < 0)
                return fail(error, size,
                            std::string(arg) + ": unknown format " + format +
                                " (ansi, avatar, text, html or json)");
            // The file is optional: a next argument that is not an option.
            if (const char* file = next_value(argc, argv, i); file != nullptr) {
                command->file = file;
                ++i;
            }
        }
    }
    // These two tests have to wait for the end of the loop, when both the command and --yes are
    // known whatever their order. Together they let --yes pass with --reset-month and with nothing
    // else.
    if (command->action == SYSOP_RESET_MONTH && !yes)
        return fail(error, size,
                    "--reset-month empties this month's player file and table; add --yes to do it");
    if (yes && command->action != SYSOP_RESET_MONTH)
        return fail(error, size, "--yes goes only with --reset-month");
    return true;
}

// Returns -1 when the line holds no command, so that the caller can go on to the game; otherwise
// the result is the exit status of the help, the version, the command or the error.
int answer_long_options(int argc, char* argv[]) {
    Sysop_command command;
    // Leaves room for a long path quoted in a message; fail cuts whatever is longer still.
    char error[PATH_MAX + 160];
    if (!parse_command_line(argc, argv, &command, error, sizeof error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kit_program_name(),
                     error, kit_program_name());
        return 1;
    }
    switch (command.action) {
    case SYSOP_NONE:
        return -1;
    case SYSOP_HELP:
        return show_help(kit_program_name());
    case SYSOP_VERSION:
        return show_version();
    // All the other actions of the table come here. The original arguments go along with the
    // parsed command.
    default:
        return run_sysop_command(argc, argv, command);
    }
}

// The storing pass: it never stops at an error. Unknown letters and other words are passed over,
// and an unusable -D, -H or -W leaves its setting as it was, with a message in command_line_error
// and in the log. When an option is repeated, the last usable value stands.
void set_command_line_parameters(int argc, char* argv[]) {
    command_line_error[0] = '\0';
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg != nullptr && std::strcmp(arg, "--utf8") == 0) {
            od_control.od_utf8_line = true;
            continue;
        }
        if (arg == nullptr || !is_letter_option(arg))
            continue;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
        const char* value = arg + 2;
        // With no usable next argument the value stays an empty string; parse_command_line refuses
        // such a line.
        if (takes_value(letter) && *value == '\0') {
            if (const char* next = next_value(argc, argv, i); next != nullptr) {
                value = next;
                ++i;
            }
        }
        switch (letter) {
        case 'C':
            od_control.od_config_filename = value;
            break;
        case 'D':
            // Used whole or not at all: a directory cut short could be another node's.
            // A later -D wins over an earlier one, also over one that was too long.
            if (std::strlen(value) < sizeof od_control.info_path) {
                // The length was tested against the size of the field, with room for the zero, so
                // this copy cannot be cut.
                std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", value);
                command_line_error[0] = '\0';
            } else {
                // Only the lengths are printed, not the path, so the message fits the buffer
                // however long the argument is.
                std::snprintf(command_line_error, sizeof command_line_error,
                              "-D: a directory of %zu characters is longer than the %zu this "
                              "system allows",
                              std::strlen(value), sizeof od_control.info_path - 1);
                od_log_write(command_line_error);
            }
            break;
        case 'L':
            od_control.od_force_local = true;
            break;
        case 'H':
            if (int handle = 0; read_handle(value, &handle)) {
                od_control.od_socket_arg = handle;
                // A flag of its own is needed because 0 passes read_handle: "-H0" could not be
                // told from no -H by the number alone.
                od_control.od_socket_arg_given = true;
            } else {
                // At most 40 characters of the value are quoted, which keeps the message within
                // its 160 bytes.
                std::snprintf(command_line_error, sizeof command_line_error,
                              "-H: \"%.40s\" is not a handle number", value);
                od_log_write(command_line_error);
            }
            break;
        case 'W':
            // The data directory, whole or not at all, as -D.
            if (std::strlen(value) < sizeof od_control.od_data_dir) {
                std::snprintf(od_control.od_data_dir, sizeof od_control.od_data_dir, "%s", value);
            } else {
                std::snprintf(command_line_error, sizeof command_line_error,
                              "-W: a directory of %zu characters is longer than the %zu this "
                              "system allows",
                              std::strlen(value), sizeof od_control.od_data_dir - 1);
                od_log_write(command_line_error);
            }
            break;
        case 'P':
            set_port_number(value, "-P");
            break;
        case 'A':
            set_port_address(value, "-A");
            break;
        case 'I':
            set_port_irq(value, "-I");
            break;
        default:
            break;
        }
    }
}
