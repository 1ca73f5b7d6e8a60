// The door's entry point.
#include "door.h"
#include "graph.h"
#include "init.h"
#include "trevallo.h"

// A status of zero or more from either command-line check ends the program before
// initialize_globals runs; a negative one lets the game start.
int main(int argc, char* argv[]) {
    if (const int status = od_sysop_console(argc, argv); status >= 0)
        return status;
    if (const int status = answer_long_options(argc, argv); status >= 0)
        return status;
    initialize_globals(argc, argv);
    od_init();
    after_od_init();
    display_starting_screen();
    od_get_key(true);
    play_trevallo();
    od_exit(0, false);
}
