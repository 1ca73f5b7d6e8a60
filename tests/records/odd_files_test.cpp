// Something other than a plain file where a data file or the lock file should be, and
// data files that cannot be written: each is refused at once, with a log line naming
// the file and the system's reason, and nothing the other callers own is touched.
#include "files.h"
#include "init.h"
#include "records_fixture.h"
#include "trevallo.h"
#include "utils.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Kind { fifo, directory, device };

struct OddFileCase {
    const char* file;
    Kind kind;
    // What the start-up and the save at exit say and do.
    const char* load_message; // the line after the reason, at start-up
    void (*save)();           // the save that must refuse, or null
    const char* save_message; // its abort_program message
};

class OddFile : public DoorDirectory, public ::testing::WithParamInterface<OddFileCase> {
  protected:
    void put_in_place(const OddFileCase& c) {
        if (c.kind == Kind::fifo)
            ASSERT_EQ(mkfifo(c.file, 0666), 0);
        else if (c.kind == Kind::directory)
            ASSERT_TRUE(std::filesystem::create_directory(c.file));
        else // a link to a device: refused as a link, never opened
            ASSERT_EQ(symlink("/dev/null", c.file), 0);
    }
    static std::string reason(const OddFileCase& c) {
        if (c.kind == Kind::device)
            return std::string(c.file) + " is a symbolic link: not followed";
        const char* kind = c.kind == Kind::fifo ? " is a FIFO" : " is a directory";
        return std::string(c.file) + kind + ", not a regular file";
    }
};

void save_both() {
    save_player_info();
    save_high_score_info();
}

TEST_P(OddFile, IsRefusedAtOnceWithItsOwnLogLine) {
    const OddFileCase& c = GetParam();
    const std::string players = record_bytes("Zed", 5) + record_bytes("Ann", 7, 3, 2, 2);
    const std::string table = table_bytes({{"Zed", 5}}) + std::string(9 * 61, '\0');
    const std::string last_month = table_bytes({{"Old", 9}}) + std::string(9 * 61, '\0');
    for (auto [name, bytes] : {std::pair{"players.dat", &players}, std::pair{"hiscor.dat", &table},
                               std::pair{"hiscor.lst", &last_month}})
        if (std::string(c.file) != name)
            write_file(name, *bytes);
    put_in_place(c);
    set_caller("Ann");
    // A FIFO opened as a file would block here for good: the test would not end.
    const int64_t before = session.clock.monotonic_ms();
    get_player_info();
    get_high_score_info();
    EXPECT_EQ(session.clock.monotonic_ms(), before) << "no waiting for a file that is no file";
    const std::string log = log_text();
    EXPECT_NE(log.find(reason(c)), std::string::npos) << log;
    EXPECT_NE(log.find(c.load_message), std::string::npos) << log;

    Current_score = 900;
    Game_completed = 1;
    update_stats();
    Game_completed = 0;
    ASSERT_EQ(Player_has_high_score, 1);
    if (c.save != nullptr) {
        try {
            c.save();
            ADD_FAILURE() << c.file << ": the save was reported as done";
        } catch (const KitExit& exit) {
            EXPECT_EQ(exit.errorlevel, 1);
        }
        const std::string after = log_text();
        EXPECT_NE(after.find(c.save_message), std::string::npos) << after;
        // The reason comes on its own line just before the message.
        const std::size_t message = after.rfind(c.save_message);
        const std::size_t why = after.rfind(reason(c), message);
        EXPECT_NE(why, std::string::npos) << after;
    } else {
        save_both();
    }
    // The thing in the data file's place is left as it was, and so are the other files
    // wherever the save was refused.
    struct stat info {};
    ASSERT_EQ(lstat(c.file, &info), 0);
    EXPECT_TRUE(c.kind == Kind::fifo        ? S_ISFIFO(info.st_mode)
                : c.kind == Kind::directory ? S_ISDIR(info.st_mode)
                                            : S_ISLNK(info.st_mode));
    if (std::string(c.file) != "hiscor.lst") {
        EXPECT_EQ(read_file("hiscor.lst"), last_month);
    }
    if (std::string(c.file) != "players.dat" && c.save != nullptr) {
        EXPECT_EQ(read_file("players.dat"), players);
    }
}

const char* const PLAYERS_LOAD = "get_player_info() : can't open players.dat";
const char* const TABLE_LOAD = "get_high_score_info() : can't open hiscor.dat";
const char* const LAST_LOAD = "get_high_score_info() : can't open hiscor.lst";
const char* const PLAYERS_SAVE = "save_player_info() : can't open data file";
const char* const TABLE_SAVE = "save_high_score_info() : can't open data file";

INSTANTIATE_TEST_SUITE_P(
    Records, OddFile,
    ::testing::Values(
        OddFileCase{"players.dat", Kind::fifo, PLAYERS_LOAD, save_player_info, PLAYERS_SAVE},
        OddFileCase{"players.dat", Kind::directory, PLAYERS_LOAD, save_player_info, PLAYERS_SAVE},
        OddFileCase{"hiscor.dat", Kind::fifo, TABLE_LOAD, save_high_score_info, TABLE_SAVE},
        OddFileCase{"hiscor.dat", Kind::directory, TABLE_LOAD, save_high_score_info, TABLE_SAVE},
        OddFileCase{"hiscor.lst", Kind::fifo, LAST_LOAD, nullptr, nullptr},
        OddFileCase{"hiscor.lst", Kind::directory, LAST_LOAD, nullptr, nullptr},
        OddFileCase{"trevallo.lck", Kind::fifo, PLAYERS_LOAD, save_player_info, PLAYERS_SAVE},
        OddFileCase{"trevallo.lck", Kind::directory, PLAYERS_LOAD, save_player_info, PLAYERS_SAVE},
        OddFileCase{"players.dat", Kind::device, PLAYERS_LOAD, save_player_info, PLAYERS_SAVE},
        OddFileCase{"trevallo.lck", Kind::device, PLAYERS_LOAD, save_player_info, PLAYERS_SAVE}),
    [](const ::testing::TestParamInfo<OddFileCase>& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (ch == '.')
                ch = '_';
        return name + (info.param.kind == Kind::fifo        ? "_fifo"
                       : info.param.kind == Kind::directory ? "_directory"
                                                            : "_device");
    });

TEST_F(DoorDirectory, FifoInTheNewFilesPlaceIsReplacedNotOpened) {
    // A writer killed between making "players.dat.new" and its rename leaves a file
    // there; whatever is there is put aside, never opened (a FIFO would block).
    write_file("players.dat", record_bytes("Ann", 1));
    ASSERT_EQ(mkfifo("players.dat.new", 0666), 0);
    set_caller("Ann");
    get_player_info();
    Player.total_games = 4;
    save_player_info();
    EXPECT_EQ(record_of(read_file("players.dat")).total_games, 4);
    EXPECT_FALSE(exists("players.dat.new"));
}

// A disk that fills while the new file is written: the old file stays, and the log
// says which file and why. A file size limit stands in for the full disk.
class FullDisk : public DoorDirectory {
  protected:
    void SetUp() override {
        DoorDirectory::SetUp();
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
        saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override {
        setrlimit(RLIMIT_FSIZE, &saved_limit);
        std::signal(SIGXFSZ, saved_handler);
        DoorDirectory::TearDown();
    }
    void limit_file_size(rlim_t bytes) {
        rlimit limit = saved_limit;
        limit.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    rlimit saved_limit{};
    void (*saved_handler)(int) = SIG_DFL;
};

TEST_F(FullDisk, SaveEndsTheDoorNamingTheFileAndTheReason) {
    std::string players;
    for (int i = 0; i < 200; ++i)
        players += record_bytes(("Caller " + std::to_string(i)).c_str(), i);
    write_file("players.dat", players);
    set_caller("Newcomer");
    get_player_info();
    // Room for the log's lines, not for the grown player file.
    limit_file_size(static_cast<rlim_t>(players.size()));
    try {
        save_player_info();
        ADD_FAILURE() << "the save was reported as done";
    } catch (const KitExit& exit) {
        EXPECT_EQ(exit.errorlevel, 1);
    }
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    EXPECT_EQ(read_file("players.dat"), players);
    EXPECT_FALSE(exists("players.dat.new"));
    const std::string log = log_text();
    const std::size_t why = log.find("save_player_info() : players.dat.new: File too large");
    const std::size_t message = log.find("save_player_info() : can't write data file");
    EXPECT_NE(why, std::string::npos) << log;
    EXPECT_NE(message, std::string::npos) << log;
    EXPECT_LT(why, message) << log;
}

TEST_F(DoorDirectory, UnreadablePlayerFileIsLoggedAtStartWithTheReason) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    write_file("players.dat", record_bytes("Ann", 1));
    chmod("players.dat", 0);
    set_caller("Ann");
    const int64_t before = session.clock.monotonic_ms();
    get_player_info();
    EXPECT_EQ(session.clock.monotonic_ms(), before); // no use waiting for permission
    const std::string log = log_text();
    EXPECT_NE(log.find("get_player_info() : players.dat: Permission denied"), std::string::npos)
        << log;
    chmod("players.dat", 0644);
}

} // namespace
