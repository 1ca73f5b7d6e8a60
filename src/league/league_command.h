// The league's command-line options.
#pragma once

// --league-send, --league-receive: runs the one given and returns its exit status, or -1
// when the command line holds neither.
int answer_league_options(int argc, char* argv[]);
