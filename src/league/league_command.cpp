// --league-send and --league-receive on the command line: run from a timed event or the
// mailer's hook, without a caller. The configuration and the data directory are those of
// a call (-C, -W, DataDir).
#include "league.h"

#include "init.h"
#include "league_command.h"
#include "offline.h"

#include "door.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int answer_league_options(int argc, char* argv[]) {
    int (*command)() = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        if (std::strcmp(argv[i], "--league-send") == 0)
            command = league_send;
        else if (std::strcmp(argv[i], "--league-receive") == 0)
            command = league_receive;
    }
    if (command == nullptr)
        return -1;
    league_settings_reset();
    initialize_globals(argc, argv);
    if (!od_start_without_caller()) {
        std::fprintf(stderr, "%s: the data directory %s cannot be used: see the log\n",
                     program_invocation_short_name, od_data_dir_path());
        return 1;
    }
    return command();
}
