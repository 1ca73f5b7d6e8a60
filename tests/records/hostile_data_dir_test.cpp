// The built door in a data directory that other local users can write, as a BBS runs
// it on a cooked pseudo-terminal with a DOOR.SYS: a link in any of the door's places is
// never followed, read or shown; a stranger's file is not used; what the door makes is
// 0660 whatever the umask, so only the group can open (and lock) it; and two BBS users
// of one group share the directory, both records saved in one player file.
#include "door_process.h"

#include "run_as.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace life;

namespace {

namespace fs = std::filesystem;

// Another local user and the group the nodes' users share, when the test is root.
constexpr uid_t STRANGER = 4243;
constexpr uid_t SECOND_NODE = 4244;
constexpr gid_t NODES_GROUP = 4242;

// What a link must never reach: a file only root may read, and one the door could write.
constexpr const char* SECRET = "$6$SECRETHASHNEVERSHOWN";

class HostileDataDir : public ::testing::Test {
  protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        char pattern[] = "/tmp/trevallo-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        chmod(dir_.c_str(), 0755);
        secret_ = dir_.parent_path() / (dir_.filename().string() + "-secret");
        write_text(secret_, std::string(SECRET) + std::string(61 - std::strlen(SECRET), '\x05'));
        chmod(secret_.c_str(), 0600);
        caller("Frank Boyd");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove(secret_, ignored);
        if (!HasFailure())
            fs::remove_all(dir_, ignored);
        else
            std::fprintf(stderr, "kept %s\n", dir_.c_str());
    }
    void caller(const std::string& name) {
        write_text(dir_ / "DOOR.SYS", door_sys(name, 30, "GR"));
        chmod((dir_ / "DOOR.SYS").c_str(), 0666);
    }
    // Plays to the board, shows the hall of fame, and quits: the errorlevel.
    static int visit(door_process::Door& door) {
        if (!door.wait_for("Press"))
            return -1;
        door.send(" ");
        if (!door.wait_for("Enter Bet"))
            return -1;
        door.send("F\r");
        door.wait_for("\x01never\x01", 500);
        door.send(" ");
        door.wait_for("\x01never\x01", 300);
        door.send("Q\r");
        return door.wait_exit();
    }
    std::string log() const { return read_text(dir_ / "trevallo.log"); }
    static mode_t mode_of(const fs::path& path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    fs::path dir_;
    fs::path secret_;
};

struct LinkCase {
    const char* file;
    bool refused; // the caller is told the game is unavailable (a save would need it)
};

class LinkInPlace : public HostileDataDir, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkInPlace, IsNeverFollowedReadNorShown) {
    const LinkCase& c = GetParam();
    const fs::path link = dir_ / c.file;
    fs::create_symlink(secret_, link);
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(link.c_str(), STRANGER, STRANGER), 0); // another user's doing
    }
    const std::string before = read_text(secret_);
    door_process::Options options;
    options.stderr_file = "stderr.txt";
    door_process::Door door(dir_, options);
    if (c.refused) {
        EXPECT_TRUE(door.wait_for("unavailable tonight")) << door.output();
        EXPECT_EQ(door.wait_exit(), 1);
        EXPECT_EQ(door.output().find("Enter Bet"), std::string::npos) << "a card was dealt";
    } else {
        EXPECT_EQ(visit(door), 0) << door.output();
    }
    EXPECT_EQ(door.output().find("SECRETHASH"), std::string::npos) << door.output();
    EXPECT_EQ(read_text(secret_), before) << "written through the link";
    EXPECT_TRUE(fs::is_symlink(link));
    // Named where the sysop looks: the log, or with the log itself refused, standard error.
    const std::string said =
        std::string(c.file) == "trevallo.log" ? read_text(dir_ / "stderr.txt") : log();
    const std::size_t named = said.find(c.file);
    EXPECT_TRUE(named != std::string::npos &&
                said.find("symbolic link", named) != std::string::npos)
        << said;
}

INSTANTIATE_TEST_SUITE_P(Records, LinkInPlace,
                         ::testing::Values(LinkCase{"trevallo.lck", true},
                                           LinkCase{"players.dat", true},
                                           LinkCase{"hiscor.dat", true},
                                           LinkCase{"hiscor.lst", false},
                                           LinkCase{"trevallo.log", false}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

// A player file of a user who is neither the door's, root nor of the directory's group
// is not read, and not replaced either: the caller is sent back.
TEST_F(HostileDataDir, StrangersPlayerFileIsNotUsed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to leave a file of another user";
    write_text(dir_ / "players.dat",
               std::string(SECRET) + std::string(61 - std::strlen(SECRET), '\0'));
    ASSERT_EQ(chown((dir_ / "players.dat").c_str(), STRANGER, STRANGER), 0);
    door_process::Door door(dir_, {});
    EXPECT_TRUE(door.wait_for("unavailable tonight")) << door.output();
    EXPECT_EQ(door.wait_exit(), 1);
    EXPECT_NE(log().find("players.dat belongs to user 4243"), std::string::npos) << log();
    EXPECT_EQ(read_text(dir_ / "players.dat").substr(0, std::strlen(SECRET)), SECRET);
}

// Whatever the umask, the files are 0660: the nodes' group shares them and nobody else
// can open them, so no other user can hold the door up with a lock on trevallo.lck.
TEST_F(HostileDataDir, FilesAreTheGroupsOnlyWhateverTheUmask) {
    for (const mode_t mask : {mode_t{000}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        for (const char* name : {"players.dat", "hiscor.dat", "trevallo.lck", "trevallo.log"})
            fs::remove(dir_ / name);
        door_process::Options options;
        options.umask = mask;
        door_process::Door door(dir_, options);
        ASSERT_EQ(visit(door), 0) << door.output();
        for (const char* name : {"players.dat", "hiscor.dat", "trevallo.lck", "trevallo.log"})
            EXPECT_EQ(mode_of(dir_ / name), 0660u) << name;
    }
    if (geteuid() != 0)
        return;
    // A stranger cannot open the lock file at all, let alone lock it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(STRANGER) != 0 || setuid(STRANGER) != 0)
            _exit(3);
        const int fd = open((dir_ / "trevallo.lck").c_str(), O_RDONLY);
        _exit(fd < 0 && errno == EACCES ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Another user who can write the directory above renames the data directory away under a
// running door and puts one of theirs in its place: the door goes on in its own, and
// writes nothing into the stranger's.
TEST_F(HostileDataDir, DirectoryRenamedUnderTheDoorChangesNothing) {
    door_process::Door door(dir_, {});
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet")) << door.output();
    const fs::path moved = dir_.string() + "-moved";
    fs::rename(dir_, moved);
    fs::create_directory(dir_);
    door.send("Q\r");
    const int errorlevel = door.wait_exit();
    const std::string players = read_text(moved / "players.dat");
    const bool stranger_untouched = fs::is_empty(dir_);
    fs::remove_all(dir_);
    fs::rename(moved, dir_);
    EXPECT_EQ(errorlevel, 0) << door.output();
    EXPECT_EQ(players.substr(0, 10), "Frank Boyd");
    EXPECT_TRUE(stranger_untouched);
    EXPECT_NE(log().find("Exit: the door ended, errorlevel 0"), std::string::npos) << log();
}

// Two BBS users in the nodes' group, one setgid data directory: each plays, both records
// are in the one player file, and every file is the group's, 0660.
TEST_F(HostileDataDir, TwoUsersOfTheGroupShareTheDirectory) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the door as two users";
    if (!runnable_as(STRANGER, TREVALLO_BINARY))
        GTEST_SKIP() << "another user cannot reach " << TREVALLO_BINARY;
    ASSERT_EQ(chown(dir_.c_str(), 0, NODES_GROUP), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 02770), 0);
    const std::pair<uid_t, const char*> nodes[] = {{STRANGER, "Ann Node"},
                                                   {SECOND_NODE, "Bob Node"}};
    for (const auto& [uid, name] : nodes) {
        caller(name);
        door_process::Options options;
        options.uid = uid;
        options.groups = {NODES_GROUP};
        options.umask = 077;
        door_process::Door door(dir_, options);
        ASSERT_EQ(visit(door), 0) << name << "\n" << door.output() << log();
    }
    const std::string players = read_text(dir_ / "players.dat");
    ASSERT_EQ(players.size(), 2u * 61);
    EXPECT_EQ(players.substr(0, 8), std::string("Ann Node"));
    EXPECT_EQ(players.substr(61, 8), std::string("Bob Node"));
    for (const char* name : {"players.dat", "hiscor.dat", "trevallo.lck", "trevallo.log"}) {
        struct stat info {};
        ASSERT_EQ(stat((dir_ / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 07777, 0660u) << name;
        EXPECT_EQ(info.st_gid, NODES_GROUP) << name;
    }
}

} // namespace
