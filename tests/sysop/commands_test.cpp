// The built program as a sysop runs it from a shell or a timed event: a command line it
// can't follow ends at once with a message and errorlevel 1, writing nothing; the player
// tools change the files all or nothing, each with a line in the log; the maintenance
// writes the configured bulletins by renaming them into place.
#include "records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef TREVALLO_BINARY
#error "TREVALLO_BINARY must name the built door"
#endif

namespace fs = std::filesystem;

namespace {

// A file that is missing or can't be opened reads as an empty string, with no error.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream is closed on return, so the bytes are in the file before the program is started.
void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// One player's record as it stands in the files, byte for byte, so that tests can compare whole
// files with records put together here.
std::string record(const char* name, int32_t high_score, int16_t games = 1) {
    File_st r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.high_score = high_score;
    r.current_score = high_score;
    r.today_games = r.total_games = games;
    // The fields run year, day, month and, in the time, minute before hour: the player list shows
    // these two as 2026-12-20 21:05.
    r.last_date = {2026, 20, 12};
    r.last_time_in_door = {5, 21, 0, 0};
    uint8_t bytes[FILE_RECORD_SIZE];
    record_to_bytes(r, bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

// A high score file has a fixed length: the entries first, then zeroed records up to HIGH_SCORERS.
// There must be no more entries than that, as the subtraction is unsigned and would wrap round.
std::string table(std::initializer_list<std::pair<const char*, int32_t>> entries) {
    std::string out;
    for (const auto& [name, score] : entries)
        out += record(name, score);
    return out + std::string(FILE_RECORD_SIZE * (HIGH_SCORERS - entries.size()), '\0');
}

// status is the exit code, or -1 when the program did not exit by itself, for example when a
// signal ended it.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Gives each test an empty directory of its own and runs the built program inside it. A test puts
// files there, calls run(), then looks at the outcome and at what the files have become.
class Commands : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the real name over the
        // X's.
        char name[] = "/tmp/trevallo-sysop-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The program with these arguments, in the directory, stdin empty.
    Outcome run(const std::vector<std::string>& args) {
        // The output goes beside the directory and not into it, or files() would list it among
        // what the program wrote.
        const fs::path out = dir.parent_path() / (dir.filename().string() + ".out");
        const fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
        const pid_t pid = fork();
        if (pid == 0) {
            // _exit, not exit: the child is a copy of the test program and must not run its exit
            // handlers or flush its buffers a second time. 99 and 98 can't be mistaken for the 0
            // and 1 the tests expect.
            if (chdir(dir.c_str()) != 0)
                _exit(99);
            std::freopen("/dev/null", "r", stdin);
            std::freopen(out.c_str(), "w", stdout);
            std::freopen(err.c_str(), "w", stderr);
            std::vector<char*> argv = {const_cast<char*>("trevallo")};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the arguments by this null pointer. The others point into
            // args, which lives on until the program is replaced.
            argv.push_back(nullptr);
            // Returns only when it fails. The path is looked up after the chdir, so a relative one
            // would start from the test's directory.
            execv(TREVALLO_BINARY, argv.data());
            _exit(98);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_bytes(out),
                       read_bytes(err)};
        fs::remove(out);
        fs::remove(err);
        return result;
    }
    // The names in the directory itself, not those in its subdirectories. Sorted, because
    // directory_iterator gives them in no set order.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void write(const char* name, const std::string& bytes) { write_bytes(dir / name, bytes); }
    std::string read(const char* name) { return read_bytes(dir / name); }
    // Three players who are in both of this month's files. Last month's file spells one of them in
    // lower case, so a removal has to match names without regard to case to find that one.
    void stock() {
        write("players.dat",
              record("Frank Boyd", 900, 3) + record("Rita Quill", 700) + record("Ann Lee", 500));
        write("hiscor.dat", table({{"Frank Boyd", 900}, {"Rita Quill", 700}, {"Ann Lee", 500}}));
        write("hiscor.lst", table({{"Old Winner", 5000}, {"frank boyd", 4000}}));
    }

    fs::path dir;
};

TEST_F(Commands, ACommandLineItCantFollowEndsWithOneAndWritesNothing) {
    // Names a log file, so the check of the directory below also shows that the log was not
    // started.
    write("trevallo.cfg", "LogFileName door.log\n");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Pairs of arguments and a piece of the message expected. A word that starts with '-' is not
    // taken as the value of the option before it, as in -C -L, while a value joined to its option
    // is read and then refused, as in -H-1. The long row of 9s is too large for a 32-bit number,
    // and the last path has PATH_MAX characters before its terminator.
    const Case cases[] = {
        {{"-h"}, "option -H needs a value"},
        {{"-V"}, "unknown option -V"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"-Q"}, "unknown option -Q"},
        {{"-L", "-x9"}, "unknown option -x9"},
        {{"-D"}, "option -D needs a value"},
        {{"-C", "-L"}, "option -C needs a value"},
        {{"-H", "-L"}, "option -H needs a value"},
        {{"-Hx"}, "-H: \"x\" is not a handle number"},
        {{"-H", "12x"}, "-H: \"12x\" is not a handle number"},
        {{"-H-1"}, "is not a handle number"},
        {{"-H99999999999"}, "is not a handle number"},
        {{"-Lx"}, "option -L takes no value"},
        {{"--bulletin"}, "option --bulletin needs a value"},
        {{"--bulletin", "rip"}, "unknown format rip"},
        {{"--remove-player"}, "option --remove-player needs a value"},
        {{"--reset-month"}, "add --yes"},
        {{"--players", "--yes"}, "--yes goes only with --reset-month"},
        {{"--players", "--maint"}, "can't be given together"},
        {{"-L", "--sysop"}, "--sysop goes first"},
        {{"--sysop", "x"}, "--sysop takes one node number"},
        {{"--sysop", "1", "2"}, "--sysop takes one node number"},
        {{"-D" + std::string(PATH_MAX, 'd')}, "longer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 asks whether the text starts with the prefix.
        EXPECT_EQ(r.err.rfind("trevallo: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'trevallo --help'"), std::string::npos) << r.err;
        // Looked at after each case, so a file left behind is blamed on the command line that
        // wrote it.
        EXPECT_EQ(files(), std::vector<std::string>{"trevallo.cfg"});
    }
}

TEST_F(Commands, ADataDirectoryThatIsAFileEndsWithOneAndWritesNothing) {
    write("not-a-directory", "x");
    // -W is given both ways, with its value as the next word and joined to it, and with a command
    // that reads as well as two that change files.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-W", "not-a-directory", "--players"},
          std::vector<std::string>{"-Wnot-a-directory", "--maint"},
          std::vector<std::string>{"-W", "not-a-directory", "--reset-month", "--yes"}}) {
        SCOPED_TRACE(args.back());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("trevallo: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("not-a-directory"), std::string::npos) << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{"not-a-directory"});
    }
}

TEST_F(Commands, HelpSaysWhereTheDataAndTheLogAre) {
    const Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: trevallo ", 0), 0u) << r.out;
    for (const char* text :
         {"-D DIR", "--bulletin FORMAT", "--players", "--remove-player NAME", "--reset-month",
          "--maint", "players.dat", "trevallo.log", "trevallo.cfg(5)"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // Help needs no configuration or data, and must not create them.
    EXPECT_TRUE(files().empty());
}

TEST_F(Commands, PlayersAreListedWithoutChangingAnything) {
    stock();
    // A fourth player whose name would clear the sysop's screen if its escape byte were printed;
    // the list has to show '?' in its place.
    write("players.dat", read("players.dat") + record("Bad\x1b[2J", 10));
    const std::string before = read("players.dat");
    const Outcome r = run({"--players"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Frank Boyd"), std::string::npos) << r.out;
    // The first stocked player: 3 games, 900 points, and the date and time set in record().
    EXPECT_NE(r.out.find("       3          900  2026-12-20 21:05"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Bad?[2J"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.out.find("4 players this month"), std::string::npos) << r.out;
    EXPECT_EQ(read("players.dat"), before);
    // Listing is not a change, so it does not even start a log.
    EXPECT_FALSE(fs::exists(dir / "trevallo.log"));
}

TEST_F(Commands, RemovingAPlayerTakesTheNameOutOfEveryFileAndLogsIt) {
    stock();
    const Outcome r = run({"--remove-player", "FRANK BOYD"});
    EXPECT_EQ(r.status, 0) << r.err;
    // players.dat gets shorter by the record taken out, while hiscor.dat below keeps its length:
    // the later entries move up and a zeroed record fills the end.
    EXPECT_EQ(read("players.dat"), record("Rita Quill", 700) + record("Ann Lee", 500));
    EXPECT_EQ(read("hiscor.dat"), table({{"Rita Quill", 700}, {"Ann Lee", 500}}));
    EXPECT_EQ(read("hiscor.lst"), table({{"Old Winner", 5000}}));
    // The log gives the name as it was typed, with the count for each file.
    EXPECT_NE(read("trevallo.log")
                  .find("Sysop: removed the player FRANK BOYD: 1 record from "
                        "players.dat, 1 from hiscor.dat, 1 from hiscor.lst"),
              std::string::npos)
        << read("trevallo.log");

    // A name that is nowhere: errorlevel 1, nothing changed.
    const std::string players = read("players.dat");
    const Outcome none = run({"--remove-player", "Nobody"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no player named Nobody"), std::string::npos) << none.err;
    EXPECT_EQ(read("players.dat"), players);
}

TEST_F(Commands, AChangeThatCantBeMadeWholeChangesNothing) {
    stock();
    // players.dat itself can be read and written, and Rita Quill is in it. If it were changed
    // before hiscor.dat was found unreadable, the comparison below would show it.
    const std::string players = read("players.dat");
    fs::remove(dir / "hiscor.dat");
    fs::create_directory(dir / "hiscor.dat"); // can't be read: the removal must not half happen
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--remove-player", "Rita Quill"},
          std::vector<std::string>{"--reset-month", "--yes"}}) {
        SCOPED_TRACE(args.front());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("nothing changed"), std::string::npos) << r.err;
        EXPECT_EQ(read("players.dat"), players);
        EXPECT_TRUE(fs::is_directory(dir / "hiscor.dat"));
    }
}

TEST_F(Commands, ResetMonthEmptiesThisMonthAndKeepsLastMonthsWinners) {
    stock();
    const std::string last_month = read("hiscor.lst");
    const Outcome r = run({"--reset-month", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("players.dat"), "");
    // Emptied but not shortened: HIGH_SCORERS zeroed records, whereas players.dat is left with no
    // bytes at all.
    EXPECT_EQ(read("hiscor.dat"), std::string(FILE_RECORD_SIZE * HIGH_SCORERS, '\0'));
    EXPECT_EQ(read("hiscor.lst"), last_month);
    EXPECT_NE(read("trevallo.log").find("Sysop: this month started over"), std::string::npos);
}

TEST_F(Commands, MaintenanceWritesTheBulletinsByRenamingThemIntoPlace) {
    stock();
    fs::create_directory(dir / "menus");
    write("secret", "not to be written through");
    // A bulletin path that is a link to another file. Opening it for writing would follow the link
    // and overwrite the target; a rename replaces the link itself.
    fs::create_symlink(dir / "secret", dir / "menus" / "fame.ans");
    write("trevallo.cfg", "BulletinFile ansi menus/fame.ans\nBulletinFile json fame.json\n"
                          "BulletinFile html fame.html\n");
    const Outcome r = run({"--maint"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The link is replaced by the bulletin, its target untouched.
    EXPECT_EQ(read("secret"), "not to be written through");
    EXPECT_FALSE(fs::is_symlink(dir / "menus" / "fame.ans"));
    EXPECT_NE(read("menus/fame.ans").find("Frank Boyd"), std::string::npos);
    EXPECT_NE(read("fame.json").find("\"name\": \"Rita Quill\""), std::string::npos);
    EXPECT_EQ(read("fame.html").rfind("<!DOCTYPE html>", 0), 0u);
    // Mode 0644: the owner writes, the rest may read. The mask leaves out bits beyond the nine
    // permissions.
    EXPECT_EQ(fs::status(dir / "fame.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    // Nothing left beside them.
    EXPECT_EQ(files(), (std::vector<std::string>{"fame.html", "fame.json", "hiscor.dat",
                                                 "hiscor.lst", "menus", "players.dat", "secret",
                                                 "trevallo.cfg", "trevallo.lck", "trevallo.log"}));
    EXPECT_NE(read("trevallo.log").find("Maintenance: no rollover due, 3 of 3 bulletins written"),
              std::string::npos)
        << read("trevallo.log");

    // One that can't be written: errorlevel 1, said on standard error and in the log.
    write("trevallo.cfg", "BulletinFile text nowhere/fame.txt\n");
    const Outcome bad = run({"--maint"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("nowhere/fame.txt"), std::string::npos) << bad.err;
}

// No BulletinFile is configured here: the format on the command line is enough, and both this
// month's and last month's names are in what is printed.
TEST_F(Commands, ABulletinGoesToStandardOutputWithoutAFile) {
    stock();
    const Outcome r = run({"--bulletin", "text"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Frank Boyd .............................. 900"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Old Winner"), std::string::npos);
}

} // namespace
