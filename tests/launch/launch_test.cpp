// The built door under each BBS's launch: the right caller on a clean line, the sysop's
// keys and shell out of the caller's reach, one record per person whichever drop file
// the sysop chose, a hang-up that ends the door well inside the BBS's grace, and bad drop
// files refused with a line in the log.
#include "bbs_launch.h"

#include "run_as.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace launch;

namespace {

// What must hold for every byte a caller received on a BBS line: code page 437, never
// UTF-8; no 0xFF (a telnet command to a BBS that does not double it, and a command of
// the door's own on a relay); no echo of the cooked pty; no local status line.
void expect_clean_line(const std::string& out) {
    EXPECT_FALSE(contains(out, "\xff")) << "0xFF reached the caller";
    for (const char* utf8 : {"\xe2\x96", "\xe2\x94", "\xe2\x95", "\xe2\x99", "\xe2\x80"})
        EXPECT_FALSE(contains(out, utf8)) << "UTF-8 reached the caller";
    EXPECT_TRUE(contains(out, "\xdb")) << "no code page 437 block in the screens";
    EXPECT_FALSE(contains(out, "^[")) << "the cooked pty echoed the caller's keys";
    EXPECT_FALSE(contains(out, "Time left:")) << "the local status line reached the caller";
}

// The keys that are the sysop's on a local console: Alt-J (shell), Alt-C (chat), Alt-H
// (hang up), Alt-R (back to the BBS), and the arrows (time). From a caller they are
// only keys: no shell, no chat, no exit, no change.
void press_sysop_keys(BbsRun& run, const fs::path& data) {
    for (const char* key :
         {"\x1bj",
          "\x1b"
          "c",
          "\x1bh", "\x1br", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[A", "\x1b[A"}) {
        run.type(key);
        run.settle(120);
    }
    run.settle(300);
    EXPECT_TRUE(run.running()) << "a caller's key ended the door";
    EXPECT_FALSE(contains(run.output(), "Type EXIT")) << "the sysop's shell started";
    EXPECT_FALSE(contains(run.output(), "Chat with the sysop")) << "the sysop's chat started";
    EXPECT_FALSE(fs::exists(data / "SHELL-RAN")) << "a shell ran";
    // The bet typed so far is no bet: refused, and the prompt is empty again (only the
    // typed text is erased: the prompt itself is already on the caller's screen). The
    // caller's "Q" that follows must then end the game.
    run.type("\r");
    run.settle(300);
    EXPECT_TRUE(run.running()) << run.output();
    EXPECT_TRUE(contains(run.output(), "Enter Bet > ")) << run.output();
}

// One call under a profile, played to the board and quit.
void play_and_quit(const Profile& profile, const Scratch& scratch, int run_number) {
    SCOPED_TRACE(profile.label);
    BbsRun run(profile, scratch.data(), scratch.node(run_number));
    ASSERT_TRUE(to_the_board(run, profile)) << run.output() << scratch.log();
    for (int fd : run.leaked())
        EXPECT_TRUE(run.close_on_exec(fd))
            << "inherited descriptor " << fd << " would reach what the door starts";
    press_sysop_keys(run, scratch.data());
    run.type("Q\r");
    EXPECT_EQ(run.wait_exit(), 0) << run.output() << scratch.log();
    EXPECT_TRUE(contains(run.output(), "Returning to")) << run.output();
    // Synchronet logs every line of standard error: a call that went well leaves none.
    EXPECT_EQ(run.stderr_text(), "");
    expect_clean_line(run.output());
    EXPECT_EQ(run.caller_socket_bytes(), "") << "the door wrote to the socket WWIV reads";
    const std::string log = scratch.log();
    EXPECT_TRUE(contains(log, "Start: " + profile.expected_name + ", node 1, ")) << log;
    EXPECT_TRUE(
        contains(log, "Drop file " + (scratch.node(run_number) / profile.chosen).string() + ": "))
        << log;
    EXPECT_TRUE(contains(log, "Exit: the door ended, errorlevel 0")) << log;
    // The arrows gave no minutes: the time written back is at most what the BBS gave.
    if (profile.chosen == "DOOR.SYS") {
        const auto minutes = [](const std::string& text) {
            std::istringstream lines(text);
            std::string line;
            for (int n = 1; n <= 19 && std::getline(lines, line); ++n) {
            }
            return std::stoi(line);
        };
        std::string given;
        for (const DropFile& f : profile.files)
            if (f.name == profile.chosen)
                given = f.bytes;
        EXPECT_LE(minutes(read_text(scratch.node(run_number) / profile.chosen)), minutes(given));
    }
}

struct Bbs {
    const char* name;
    std::vector<std::function<Profile()>> entries; // every way the sysop may set it up
};

std::vector<Bbs> bbses() {
    return {
        {"Synchronet",
         {synchronet_stdio_door_sys, synchronet_stdio_door32, synchronet_binary,
          synchronet_socket}},
        {"ENiGMA", {enigma_door_sys, enigma_door32}},
        {"WWIV", {wwiv_stdio, wwiv_socket}},
        {"Mystic", {mystic}},
    };
}

class EveryEntry : public ::testing::TestWithParam<Bbs> {};

// Every entry a sysop may set up on the BBS plays the same caller, and the caller has
// one record: whichever drop file is chosen, and whatever the BBS left from other entries.
TEST_P(EveryEntry, SameCallerOneRecordCleanLine) {
    Scratch scratch;
    int run_number = 0;
    std::string name;
    for (const auto& entry : GetParam().entries) {
        const Profile profile = entry();
        name = profile.expected_name;
        play_and_quit(profile, scratch, ++run_number);
        if (HasFatalFailure())
            return;
    }
    const std::vector<std::string> names = player_names(scratch.data());
    EXPECT_EQ(names, std::vector<std::string>{name}) << scratch.log();
}

INSTANTIATE_TEST_SUITE_P(Bbses, EveryEntry, ::testing::ValuesIn(bbses()),
                         [](const ::testing::TestParamInfo<Bbs>& info) {
                             return std::string(info.param.name);
                         });

struct Entry {
    const char* name;
    std::function<Profile()> profile;
};

std::vector<Entry> entries() {
    return {
        {"SynchronetStdioDoorSys", synchronet_stdio_door_sys},
        {"SynchronetStdioDoor32", synchronet_stdio_door32},
        {"SynchronetBinary", synchronet_binary},
        {"SynchronetSocket", synchronet_socket},
        {"EnigmaDoorSys", enigma_door_sys},
        {"EnigmaDoor32", enigma_door32},
        {"WwivStdio", wwiv_stdio},
        {"WwivSocket", wwiv_socket},
        {"Mystic", mystic},
    };
}

class EachEntry : public ::testing::TestWithParam<Entry> {};

// The BBS's own hang-up sequence ends the door with errorlevel 1, the caller's record
// saved, well inside the grace the BBS gives (Synchronet: SIGTERM 5 s after SIGHUP).
TEST_P(EachEntry, HangUpEndsTheDoorWellInsideTheGrace) {
    const Profile profile = GetParam().profile();
    Scratch scratch;
    BbsRun run(profile, scratch.data(), scratch.node(1));
    ASSERT_TRUE(to_the_board(run, profile)) << run.output() << scratch.log();
    run.hang_up();
    int64_t took = 0;
    EXPECT_EQ(run.wait_exit(20'000, &took), 1) << scratch.log();
    EXPECT_LT(took, 5'000) << "the door outlived the BBS's grace";
    std::printf("%s: the door ended %lld ms after the hang-up\n", profile.label.c_str(),
                static_cast<long long>(took));
    EXPECT_TRUE(contains(scratch.log(), "errorlevel 1")) << scratch.log();
    EXPECT_EQ(player_names(scratch.data()), std::vector<std::string>{profile.expected_name});
}

// Drop files cut short, left from an earlier call, or contradicting the environment: a
// clear line in the log, a non-zero errorlevel, and nobody's record touched.
TEST_P(EachEntry, BadDropFilesAreRefused) {
    const Profile good = GetParam().profile();
    struct Case {
        const char* what;
        std::function<void(Profile&)> spoil;
        const char* logged;
    };
    std::vector<Case> cases = {
        {"cut short",
         [](Profile& p) {
             for (DropFile& f : p.files)
                 if (f.name == p.chosen)
                     f.bytes = f.bytes.substr(0, f.bytes.size() / 2);
         },
         "No usable drop file"},
        {"left from an earlier call",
         [](Profile& p) {
             for (DropFile& f : p.files)
                 f.age_seconds += 3600;
         },
         "before the door started"},
    };
    const bool synchronet = contains(good.label, "Synchronet");
    const bool wwiv = contains(good.label, "WWIV");
    if (synchronet || wwiv)
        cases.push_back({"for another node",
                         [&](Profile& p) {
                             for (auto& [name, value] : p.env)
                                 if (name == "SBBSNNUM" || name == "WWIV_INSTANCE")
                                     value = "12";
                         },
                         "runs the door on node 12"});
    if (good.line == Line::relay_socket)
        cases.push_back({"DOOR.SYS on a socket entry, which names no socket",
                         [](Profile& p) {
                             p.files = {{"DOOR.SYS", fixture("synchronet-3.22a", "DOOR.SYS"), 0}};
                             p.chosen = "DOOR.SYS";
                         },
                         "standard input is not a terminal, pipe or socket"});
    if (contains(good.label, "Mystic"))
        cases.push_back({"of another BBS",
                         [](Profile& p) {
                             p.env.push_back({"SBBSNODE", "/sbbs/node1/"});
                         },
                         "written by Mystic"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile profile = good;
        c.spoil(profile);
        Scratch scratch;
        BbsRun run(profile, scratch.data(), scratch.node(1));
        EXPECT_EQ(run.wait_exit(), 1) << run.output() << scratch.log();
        const std::string log = scratch.log();
        EXPECT_TRUE(contains(log, c.logged)) << log;
        EXPECT_TRUE(contains(log, "Exit: could not start, errorlevel 1")) << log;
        EXPECT_FALSE(fs::exists(scratch.data() / "players.dat"));
        if (profile.err == Stderr::pipe) {
            EXPECT_TRUE(contains(run.stderr_text(), c.logged)) << "not on standard error";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, EachEntry, ::testing::ValuesIn(entries()),
                         [](const ::testing::TestParamInfo<Entry>& info) {
                             return std::string(info.param.name);
                         });

// A data directory the BBS's user cannot write, as the install's `sudo mkdir` leaves it:
// the caller is told at once that the game is unavailable, no card is dealt, the door
// ends with errorlevel 1, and the reason goes to standard error where that is the BBS's
// (Synchronet logs it), never to the caller's line (ENiGMA's pty, WWIV's chain where
// standard error is standard output): there syslog has it.
class UnwritableDataDirectory : public ::testing::TestWithParam<Profile (*)()> {};

TEST_P(UnwritableDataDirectory, CallerIsToldBeforeACardAndTheReasonGoesWhereTheSysopLooks) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the door as a BBS's user of its own";
    if (!runnable_as(65534, TREVALLO_BINARY))
        GTEST_SKIP() << "another user cannot reach " << TREVALLO_BINARY;
    Profile profile = GetParam()();
    SCOPED_TRACE(profile.label);
    profile.run_as = 65534;
    Scratch scratch;
    fs::permissions(scratch.data().parent_path().parent_path(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
    BbsRun run(profile, scratch.data(), scratch.node(1));
    EXPECT_TRUE(run.wait_for("Sorry, Trevallo is unavailable tonight. Please tell the sysop."))
        << run.output();
    EXPECT_EQ(run.wait_exit(), 1) << run.output();
    EXPECT_FALSE(contains(run.output(), "Press")) << "the title came";
    EXPECT_FALSE(contains(run.output(), "Enter Bet")) << "a card was dealt";
    EXPECT_FALSE(contains(run.output(), "Permission denied")) << "the reason reached the caller";
    if (profile.err == Stderr::pipe) {
        const std::string err = run.stderr_text();
        EXPECT_TRUE(contains(err, "can't be used")) << err;
        EXPECT_TRUE(contains(err, "Permission denied")) << err;
    }
    EXPECT_FALSE(fs::exists(scratch.data() / "players.dat"));
    EXPECT_FALSE(fs::exists(scratch.data() / "trevallo.log"));
}

constexpr const char* UNWRITABLE_NAMES[] = {"Synchronet", "Enigma", "WwivDoor32"};
INSTANTIATE_TEST_SUITE_P(Bbses, UnwritableDataDirectory,
                         ::testing::Values(synchronet_stdio_door_sys, enigma_door32, wwiv_socket),
                         [](const ::testing::TestParamInfo<Profile (*)()>& info) {
                             return std::string(UNWRITABLE_NAMES[info.index]);
                         });

} // namespace
