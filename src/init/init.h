// Start-up, configuration keywords, the exit hook, and the records on disk.
#pragma once

// The command line checked before anything starts, and the commands that are not a
// caller's door (--help, --version, the sysop's commands) run: the exit status to end
// with, 1 after an unknown option or a missing value (with a message on standard error),
// or -1 when the door is to start for a caller (command_line.cpp).
int answer_long_options(int argc, char* argv[]);
// What the command line asked for that cannot be done, to end the door with once the
// log's place is known; empty when all is well.
extern char command_line_error[160];
void initialize_globals(int argc, char* argv[]);
void set_command_line_parameters(int argc, char* argv[]);
void after_od_init();
void exit_function();
void display_time_warning();
void send_return_message();
void display_adopted_screen();
void custom_line_function(char* keyword, char* options);

// The player file (players.dat) and the high-score tables (hiscor.dat, hiscor.lst).
void get_player_info();
void save_player_info();
void get_high_score_info();
void save_high_score_info();
