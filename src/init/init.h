// Start-up, configuration keywords, the exit hook, and the records on disk.
#pragma once

// --help, --version: answered on standard output before anything starts. The exit
// status to end with, or -1 when the command line holds none of them.
int answer_long_options(int argc, char* argv[]);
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
