// Start-up as the game runs it: the command line, the configuration file with the game's
// keywords, the drop file, the refusal of a caller without graphics, the local-mode name
// prompt, and what after_od_init leaves in the kit and the game.
#include "life_fixture.h"
#include "cardutil.h"
#include "init.h"
#include "vterm_screen.h"
#include "exits.h"
#include "log.h"

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace life;

namespace {

// Runs the door's start-up inside the test process. start() takes the whole way through
// initialize_globals and od_init, apply() only the command-line parser, and the tests then look at
// od_control, the game's globals, the log and the bytes sent. Files a start should read must be
// written to dir before it, and a second start in one test needs reset_program_state and
// kit_session_reset first.
class StartTest : public LifeTest {
  protected:
    // initialize_globals and od_init with these arguments (argv[0] is added).
    void start(std::vector<std::string> args) {
        // args_ has to be complete before a pointer is taken from it: adding a string later could
        // move the others and leave argv_ pointing at freed memory. Both are members, so the
        // pointers stay good after start() returns, until the next start() or apply().
        args_ = {"trevallo"};
        args_.insert(args_.end(), args.begin(), args.end());
        argv_.clear();
        for (std::string& a : args_)
            argv_.push_back(a.data());
        // C promises a null pointer after the last argument. The count passed below is that of
        // args_, so the null is not counted.
        argv_.push_back(nullptr);
        // As when the program starts: the log waits until the configuration says where.
        kit_log_hold();
        // od_init takes no arguments, so what -C, -D and -L say must be in place before it looks
        // for the configuration and the drop file.
        initialize_globals(static_cast<int>(args_.size()), argv_.data());
        od_init();
    }
    // With -L no drop file is needed, so the configuration text alone decides how the start goes.
    void start_local(const std::string& config) {
        dir->write("trevallo.cfg", config);
        start({"-L"});
    }
    // Parses the arguments and nothing more: od_init is not called, so od_control shows what the
    // options alone have set.
    void apply(std::vector<std::string> args) {
        args_ = {"trevallo"};
        args_.insert(args_.end(), args.begin(), args.end());
        argv_.clear();
        for (std::string& a : args_)
            argv_.push_back(a.data());
        argv_.push_back(nullptr);
        set_command_line_parameters(static_cast<int>(args_.size()), argv_.data());
    }
    // Reads the log afresh and searches all of it, so a line from an earlier start in the same
    // test matches too.
    bool log_has(const std::string& text) { return dir->log().find(text) != std::string::npos; }

    // Owns the text that argv_ points into.
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

// Each case begins from the default state, applies its arguments and checks the settings they
// touch, or that they touched none.
TEST_F(StartTest, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        std::function<void()> check;
    };
    // Declared before the table because a check below captures it by reference.
    const std::string long_dir(70, 'd');
    // Ports are counted from 1 on the command line and from 0 in od_control: -P2 gives 1, and
    // COM3: gives 2. A port that is 0 or has text after the number leaves -1. Addresses are
    // hexadecimal with or without 0x or h, so 3f8 is 0x3F8; 10000 is 0x10000, one more than 16
    // bits hold, and leaves 0.
    const Case cases[] = {
        {{"-l"}, [] { EXPECT_TRUE(od_control.od_force_local); }},
        {{"-Dfirst", "-Dsecond"}, [] { EXPECT_STREQ(od_control.info_path, "second"); }},
        {{"-d/bbs/node1"}, [] { EXPECT_STREQ(od_control.info_path, "/bbs/node1"); }},
        // A value directly after the letter or in the next argument.
        {{"-Dold", "-D", "/bbs/node2"}, [] { EXPECT_STREQ(od_control.info_path, "/bbs/node2"); }},
        {{"-C", "two.cfg", "-l"},
         [] {
             // -C takes just the one argument after it as its value; the -l that follows still
             // counts as an option.
             EXPECT_STREQ(od_control.od_config_filename, "two.cfg");
             EXPECT_TRUE(od_control.od_force_local);
         }},
        {{"-D" + long_dir}, [&] { EXPECT_EQ(od_control.info_path, long_dir); }},
        // Longer than a path may be: not used at all (the start then ends, see below).
        {{"-Dkept", "-D" + std::string(PATH_MAX, 'd')},
         [] { EXPECT_STREQ(od_control.info_path, "kept"); }},
        {{"L", "/D", "--", "-", "-X9", "-Q"},
         [] {
             // A letter without a dash, a slash in place of the dash, bare dashes and -X9 and -Q
             // must leave these settings at their defaults.
             EXPECT_FALSE(od_control.od_force_local);
             EXPECT_STREQ(od_control.info_path, "");
             EXPECT_EQ(od_control.port, -1);
         }},
        {{"-P2"}, [] { EXPECT_EQ(od_control.port, 1); }},
        {{"-pCOM3:"}, [] { EXPECT_EQ(od_control.port, 2); }},
        {{"-P0"}, [] { EXPECT_EQ(od_control.port, -1); }},
        {{"-P2x"}, [] { EXPECT_EQ(od_control.port, -1); }},
        {{"-A3f8"}, [] { EXPECT_EQ(od_control.od_com_address, 0x3F8); }},
        {{"-a0x2F8"}, [] { EXPECT_EQ(od_control.od_com_address, 0x2F8); }},
        {{"-A3E8h"}, [] { EXPECT_EQ(od_control.od_com_address, 0x3E8); }},
        {{"-Azz"}, [] { EXPECT_EQ(od_control.od_com_address, 0); }},
        {{"-A10000"}, [] { EXPECT_EQ(od_control.od_com_address, 0); }},
        {{"-I4"}, [] { EXPECT_EQ(od_control.od_com_irq, 4); }},
        {{"-i16"}, [] { EXPECT_EQ(od_control.od_com_irq, 0); }},
        {{"-Ctwo.cfg"}, [] { EXPECT_STREQ(od_control.od_config_filename, "two.cfg"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        // Without this a case would see its predecessor's values: -P0 expects -1 but would find
        // the 2 left by -pCOM3:.
        reset_program_state();
        apply(c.args);
        c.check();
    }
}

// Each case is a whole start in local mode with its own trevallo.cfg, so the keywords pass through
// the real reader.
TEST_F(StartTest, ConfigurationKeywords) {
    struct Case {
        const char* config;
        std::function<void()> check;
    };
    // A number too wide for its setting becomes the nearest limit: 99999999999 ends as INT32_MAX,
    // 70000 as INT16_MAX. ROWBONUS with no readable number keeps its 500, digits before other text
    // still count, and the last of two equal keywords wins.
    const Case cases[] = {
        {"startingamount 1000\n", [] { EXPECT_EQ(Default_starting_score, 1000); }},
        {"BONUS3 35 ; more later\n", [] { EXPECT_EQ(Bonus_payoff_percentage[4], 35); }},
        {"ROWBONUS\n", [] { EXPECT_EQ(Row_bonus, 500); }},
        {"ROWBONUS lots\n", [] { EXPECT_EQ(Row_bonus, 500); }},
        {"RowBonus -750\n", [] { EXPECT_EQ(Row_bonus, -750); }},
        {"STARTINGAMOUNT 250xyz\n", [] { EXPECT_EQ(Default_starting_score, 250); }},
        {"STARTINGAMOUNT 100\nSTARTINGAMOUNT 300\n",
         [] { EXPECT_EQ(Default_starting_score, 300); }},
        {"STARTINGAMOUNT 99999999999\n", [] { EXPECT_EQ(Default_starting_score, INT32_MAX); }},
        {"BONUSROUNDCORRECT 70000\n", [] { EXPECT_EQ(Min_correct, INT16_MAX); }},
        {"BONUSROUNDCORRECT -3\n", [] { EXPECT_EQ(Min_correct, -3); }},
        {"BONUS1 1\nBONUS2 2\nBONUS3 3\nBONUS4 4\nBONUS5 5\nBONUS6 6\n",
         [] {
             // BONUSn sets entry n + 1, so BONUS1 to BONUS6 fill entries 2 to 7 and the first two
             // stay 0.
             const int16_t want[BONUS_PERCENTAGES] = {0, 0, 1, 2, 3, 4, 5, 6};
             for (int i = 0; i < BONUS_PERCENTAGES; ++i)
                 EXPECT_EQ(Bonus_payoff_percentage[i], want[i]) << i;
         }},
        {"BONUS7 5\nBONUS0 5\nBONUS 5\nBONUS11 5\n",
         [] {
             // These are the defaults, as none of the four lines is a known keyword. BONUS11 must
             // not pass for BONUS1, which would make entry 2 a 5 instead of 10.
             const int16_t want[BONUS_PERCENTAGES] = {0, 0, 10, 20, 20, 30, 50, 100};
             for (int i = 0; i < BONUS_PERCENTAGES; ++i)
                 EXPECT_EQ(Bonus_payoff_percentage[i], want[i]) << i;
         }},
        {"ADOPTEDBY\n",
         [] {
             EXPECT_EQ(Display_adopted_message, 1);
             EXPECT_STREQ(Adopted_by_name, "");
         }},
        {"ADOPTEDBY The Lighthouse BBS\n",
         [] {
             EXPECT_EQ(Display_adopted_message, 1);
             EXPECT_STREQ(Adopted_by_name, "The Lighthouse BBS");
         }},
        {"ADOPTEDBY Evil\x1b[2J\x0c BBS\n", [] { EXPECT_STREQ(Adopted_by_name, "Evil?[2J? BBS"); }},
        {"ADOPTEDBY 0123456789012345678901234567890123456789TOO LONG\n",
         [] { EXPECT_STREQ(Adopted_by_name, "0123456789012345678901234567890123456789"); }},
        {"PORT 2\nIRQ 4\nADDRESS 2F8\n",
         [] {
             // The same counting as on the command line: PORT 2 is stored as 1, and 2F8 is read as
             // hexadecimal without a prefix.
             EXPECT_EQ(od_control.port, 1);
             EXPECT_EQ(od_control.od_com_irq, 4);
             EXPECT_EQ(od_control.od_com_address, 0x2F8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // Both the game's globals and the kit's session go back to the beginning. Otherwise the
        // percentages 1 to 6 from one case would still stand in the next, which expects the
        // defaults.
        reset_program_state();
        kit_session_reset();
        start_local(c.config);
        c.check();
    }
}

TEST_F(StartTest, OddValuesLeaveALogLine) {
    // Each value is just outside what its keyword takes: 45 letters for a name of at most 40, and
    // COM0 where the count begins at 1.
    start_local("STARTINGAMOUNT 99999999999\nADOPTEDBY " + std::string(45, 'n') +
                "\nPORT COM0\nIRQ 4\nADDRESS 0x3F8\n");
    EXPECT_TRUE(log_has("STARTINGAMOUNT 99999999999: too wide for the setting, 2147483647 used"))
        << dir->log();
    EXPECT_TRUE(log_has("cut to 40 characters"));
    EXPECT_TRUE(log_has("PORT COM0: not a COM port number from 1 (COM1), ignored"));
    EXPECT_TRUE(log_has("Serial address 0x3F8 and IRQ 4 have no effect on this system"));
}

TEST_F(StartTest, LocalKeywordStartsWithoutADropFile) {
    // LOCAL does the work of -L here. An ordinary start without a drop file ends with 1, as
    // NoDropFileEndsWithOneAndSaysWhy shows.
    dir->write("trevallo.cfg", "LOCAL\n");
    start({});
    EXPECT_TRUE(od_control.od_force_local);
    EXPECT_TRUE(od_control.user_ansi);
    EXPECT_EQ(od_control.baud, 0u);
    // No drop file states the minutes in local mode, so the session gets 60.
    EXPECT_EQ(od_control.user_timelimit, 60);
    EXPECT_TRUE(log_has("Start: local mode, node 0"));
}

TEST_F(StartTest, NoConfigurationFileMeansDefaults) {
    // A missing configuration is no reason to stop: the start goes on with the built-in values and
    // the log records it.
    start({"-L"});
    EXPECT_EQ(Row_bonus, 500);
    EXPECT_EQ(Min_correct, 4);
    EXPECT_EQ(Display_adopted_message, 0);
    EXPECT_STREQ(od_control.od_config_filename, "trevallo.cfg");
    EXPECT_TRUE(log_has("Configuration file trevallo.cfg not found: defaults used"));
}

TEST_F(StartTest, DashCNamesAnotherFileAndTheDefaultIsNotRead) {
    dir->write("trevallo.cfg", "STARTINGAMOUNT 111\n");
    dir->write("other.cfg", "ROWBONUS 222\n");
    start({"-L", "-Cother.cfg"});
    EXPECT_EQ(Row_bonus, 222);
    // 111 here would mean that trevallo.cfg had been read as well as the file named by -C.
    EXPECT_EQ(Default_starting_score, 0);
}

TEST_F(StartTest, DropFileGivesTheCallerAndThePasswordStaysOut) {
    dir->write("trevallo.cfg", "SystemName The Lighthouse\n");
    dir->write("DOOR.SYS", door_sys("Frank Boyd", 45, "GR"));
    start({});
    EXPECT_STREQ(od_control.user_name, "Frank Boyd");
    EXPECT_TRUE(od_control.user_ansi);
    EXPECT_EQ(od_control.user_timelimit, 45);
    EXPECT_STREQ(od_control.system_name, "The Lighthouse");
    EXPECT_TRUE(log_has("Start: Frank Boyd, node 2,")) << dir->log();
    EXPECT_TRUE(log_has("45 minutes, seed "));
    EXPECT_TRUE(log_has(", drop file DOOR.SYS\n"));
    // The password in the drop file may show up neither in the log nor in what the caller is sent.
    EXPECT_FALSE(log_has("Sw0rdf1sh"));
    EXPECT_EQ(line().sent.find("Sw0rdf1sh"), std::string::npos);
}

TEST_F(StartTest, DropFileIsLookedForInTheDashDDirectoryFirst) {
    std::filesystem::create_directory(dir->file("node7"));
    // Both drop files are usable, so the name that comes out tells which directory was tried
    // first.
    dir->write("node7/DOOR.SYS", door_sys("Node Seven", 30, "GR"));
    dir->write("DOOR.SYS", door_sys("Stale Caller", 30, "GR"));
    start({"-D" + dir->file("node7").string()});
    EXPECT_STREQ(od_control.user_name, "Node Seven");
}

// A directory cut short could be another node's: node 12's directory must not become
// node 1's, whose drop file is an earlier caller's.
TEST_F(StartTest, DashDIsUsedWhole) {
    const fs::path base = dir->path() / "bbs";
    const std::string node12 = "/node12";
    // Pads the path to exactly 60 characters; the 1 is the slash before the padding. With a base
    // of 20 characters the padding is 60 - 20 - 7 - 1 = 32. Losing just the last character would
    // then turn node12 into node1.
    const std::size_t pad = 60 - base.string().size() - node12.size() - 1;
    ASSERT_GT(pad, 0u) << base;
    const fs::path nodes = base / std::string(pad, 'n');
    const std::string dir12 = nodes.string() + node12;
    ASSERT_EQ(dir12.size(), 60u);
    fs::create_directories(dir12);
    // node1 exists and has a usable drop file, so a shortened path would start with the wrong
    // caller instead of failing, and the name check would show it.
    fs::create_directories(nodes / "node1");
    write_text(fs::path(dir12) / "DOOR.SYS", door_sys("Node Twelve", 30, "GR"));
    write_text(nodes / "node1" / "DOOR.SYS", door_sys("Node One", 30, "GR"));
    start({"-D" + dir12});
    EXPECT_STREQ(od_control.user_name, "Node Twelve");
    EXPECT_TRUE(log_has("drop file " + dir12 + "/DOOR.SYS")) << dir->log();
}

// One longer than the system allows is refused before any drop file is read: the door
// ends with 1 and the log says why, in the file the configuration names.
TEST_F(StartTest, DashDLongerThanThePathLimitEndsTheStart) {
    dir->write("trevallo.cfg", "LogFileName door.log\n");
    // A usable drop file lies in the ordinary place, so falling back to it after dropping the -D
    // value would let the stale caller in.
    dir->write("DOOR.SYS", door_sys("Stale Caller", 30, "GR"));
    // The slash and PATH_MAX letters make PATH_MAX + 1 characters. PATH_MAX counts the terminating
    // null, so the longest usable path has PATH_MAX - 1.
    EXPECT_EQ(exit_level([&] { start({"-D/" + std::string(PATH_MAX, 'd')}); }), 1);
    const std::string text = dir->read("door.log");
    EXPECT_NE(text.find("-D: a directory of " + std::to_string(PATH_MAX + 1) +
                        " characters is longer than the " + std::to_string(PATH_MAX - 1) +
                        " this system allows"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Stale Caller"), std::string::npos) << text;
    EXPECT_EQ(text.find("Start:"), std::string::npos) << text;
    EXPECT_EQ(od_control.user_name[0], '\0');
}

// The seed is chosen once per run, when the node is known, and the start line gives it:
// TREVALLO_SEED with that number deals the same cards again.
TEST_F(StartTest, TheStartLineGivesTheSeedThatReplaysTheCards) {
    dir->write("DOOR.SYS", door_sys("Frank Boyd", 45, "GR"));
    // A seed left in the environment would be taken instead of one chosen by the run itself.
    unsetenv("TREVALLO_SEED");
    start({});
    const std::string text = dir->log();
    const std::size_t at = text.find(", seed ");
    ASSERT_NE(at, std::string::npos) << text;
    // The text searched for is 7 characters long, so the number begins at at + 7 and runs to the
    // next comma: ", seed 1234, drop file" gives 1234.
    const std::string seed = text.substr(at + 7, text.find(',', at + 7) - (at + 7));
    // This holds only while nothing has been drawn since the seed was set, so start-up itself must
    // not use the random numbers.
    EXPECT_EQ(seed, std::to_string(random_state())) << text;

    kit_session_reset();
    reset_program_state();
    setenv("TREVALLO_SEED", seed.c_str(), 1);
    start({});
    // The environment belongs to the whole process: left set, the seed would carry over into later
    // tests.
    unsetenv("TREVALLO_SEED");
    EXPECT_EQ(std::to_string(random_state()), seed);
    // Both runs write to the same log. Searching from at + 1 passes over the first run's start
    // line and finds the second's.
    EXPECT_NE(dir->log().find(", seed " + seed + ", drop file", at + 1), std::string::npos)
        << dir->log();
}

TEST_F(StartTest, AGameNumberThatDoesNotReadWholeSaysTheRestWasIgnored) {
    dir->write("trevallo.cfg", "STARTINGAMOUNT 250xyz\nROWBONUS 300\n");
    dir->write("DOOR.SYS", door_sys("Frank Boyd", 30, "GR"));
    start({});
    EXPECT_EQ(Default_starting_score, 250);
    EXPECT_TRUE(log_has("STARTINGAMOUNT 250xyz: read as 250, the rest (\"xyz\") ignored"))
        << dir->log();
    // A number that reads whole must not leave such a line.
    EXPECT_FALSE(log_has("ROWBONUS 300:")) << dir->log();
}

TEST_F(StartTest, MaximumDoorTimeCapsTheDropFilesMinutes) {
    dir->write("trevallo.cfg", "MaximumDoorTime 20\n");
    dir->write("DOOR.SYS", door_sys("Frank Boyd", 90, "GR"));
    start({});
    // The smaller of the two counts, 20 against 90. The caller's own 90 minutes are still needed
    // at exit, see TheDoorsTimeCapIsNotTakenFromTheCallersTimeOnTheBbs.
    EXPECT_EQ(od_control.user_timelimit, 20);
}

TEST_F(StartTest, NoDropFileEndsWithOneAndSaysWhy) {
    EXPECT_EQ(exit_level([&] { start({}); }), 1);
    const auto lines = dir->log_lines();
    // Stops the test here if there are fewer lines, as the next check indexes size() - 2.
    ASSERT_GE(lines.size(), 2u) << dir->log();
    EXPECT_EQ(lines[lines.size() - 2].rfind("No usable drop file: ", 0), 0u);
    EXPECT_EQ(lines.back(), "Exit: could not start, errorlevel 1");
}

TEST_F(StartTest, TimeLeftIsWrittenBackAtExit) {
    // Zero turns the inactivity limit off; otherwise ten minutes without a key could end the door
    // before the exit under test.
    dir->write("trevallo.cfg", "InactivityTimeout 0\n");
    dir->write("DOOR.SYS", door_sys("Frank Boyd", 45, "GR"));
    start({});
    // The extra half second makes the rounding visible: without it 2100 seconds and 35 minutes
    // would be left.
    delay(10 * 60'000 + 500);
    EXPECT_EQ(exit_level([] { od_exit(0, false); }), 0);
    // 34 minutes 59.5 seconds are left: the seconds and the whole minutes, rounded down.
    const std::string after = dir->read("DOOR.SYS");
    EXPECT_NE(after.find("\r\n2099\r\n34\r\n"), std::string::npos) << after;
}

TEST_F(StartTest, TheDoorsTimeCapIsNotTakenFromTheCallersTimeOnTheBbs) {
    // The caller has 90 minutes on the BBS; the door allows 20 of them. After 5 minutes
    // in the door the BBS is told 85, not the 15 the door had left.
    dir->write("trevallo.cfg", "InactivityTimeout 0\nMaximumDoorTime 20\n");
    dir->write("DOOR.SYS", door_sys("Frank Boyd", 90, "GR"));
    start({});
    // The cap has to be in force, or the 85 minutes below would prove nothing about it.
    ASSERT_EQ(od_control.user_timelimit, 20);
    delay(5 * 60'000);
    EXPECT_EQ(exit_level([] { od_exit(0, false); }), 0);
    const std::string after = dir->read("DOOR.SYS");
    // 90 - 5 = 85 minutes, which is 5100 seconds. The line ends around the numbers make them match
    // as whole, neighbouring lines.
    EXPECT_NE(after.find("\r\n5100\r\n85\r\n"), std::string::npos) << after;
}

TEST_F(StartTest, RefusalWithoutGraphicsTouchesNoFile) {
    dir->write("DOOR.SYS", door_sys("Mono Caller", 45, "NG"));
    start({});
    // od_init lets a caller without graphics through; the refusal comes from after_od_init.
    ASSERT_FALSE(od_control.user_ansi);
    const int64_t before = clock().now_ms;
    // A refused caller is an ordinary end for the BBS, so the errorlevel is 0 and not the 1 of a
    // failed start.
    EXPECT_EQ(exit_level([] { after_od_init(); }), 0);
    EXPECT_GE(clock().now_ms - before, 5000) << "not on the screen long enough to read";
    // Replays everything sent on an empty screen, so the check sees what the caller is left
    // looking at and not just that the words were sent.
    DecodedScreen screen(false);
    screen.feed(line().sent);
    EXPECT_EQ(screen.trimmed(1), "  Sorry, you must have either ANSI or AVATAR graphics to play");
    // exit_function saves the player's record. The refusal must come before it is installed, or
    // leaving would create players.dat for someone who never played.
    EXPECT_EQ(od_control.od_before_exit, nullptr);
    for (const char* file : {"players.dat", "hiscor.dat", "hiscor.lst"})
        EXPECT_FALSE(dir->has(file)) << file;
}

TEST_F(StartTest, LocalModeAsksForTheName) {
    dir->write("trevallo.cfg", "STARTINGAMOUNT -5\n");
    start({"-L"});
    // The keys are queued beforehand because after_od_init reads them before it returns. An empty
    // answer and one of three blanks are both refused, and the third is taken as the name.
    line().type("\r   \rSysop Sam\r");
    after_od_init();
    EXPECT_STREQ(od_control.user_name, "Sysop Sam");
    EXPECT_STREQ(Player.name, "Sysop Sam");
    EXPECT_NE(line().sent.find("Local mode, Please enter name : "), std::string::npos);
    // The start line could not name the caller yet; the name follows once it is typed.
    EXPECT_TRUE(log_has("Start: local mode, node 0"));
    EXPECT_TRUE(log_has("] Local caller: Sysop Sam\n")) << dir->log();
    // What after_od_init leaves behind.
    EXPECT_EQ(Default_starting_score, 200);
    // The -5 from the configuration is replaced by 200, and the first game starts with that
    // amount.
    EXPECT_EQ(Current_score, 200);
    EXPECT_STREQ(Personality, "RemoteAccess");
    const uint8_t box[6] = {219, 223, 219, 219, 223, 223};
    EXPECT_EQ(std::memcmp(od_control.od_box_chars, box, sizeof box), 0);
    EXPECT_EQ(od_control.od_before_exit, exit_function);
    EXPECT_EQ(od_control.od_time_msg_func, display_time_warning);
    // Checked first because the comparison below would also hold for two null pointers.
    EXPECT_NE(od_control.od_cbefore_chat, nullptr);
    EXPECT_EQ(od_control.od_cbefore_chat, od_control.od_cbefore_shell);
    EXPECT_EQ(od_control.od_cafter_chat, od_control.od_cafter_shell);
    EXPECT_TRUE(od_control.od_full_colour);
    EXPECT_TRUE(od_control.od_full_put);
}

TEST_F(StartTest, StartingAmountOfOneStays) {
    // The smallest positive amount is kept, in contrast to the -5 above that turns into 200.
    dir->write("trevallo.cfg", "STARTINGAMOUNT 1\n");
    dir->write("DOOR.SYS", door_sys("Frank Boyd", 45, "GR"));
    start({});
    after_od_init();
    EXPECT_EQ(Current_score, 1);
}

} // namespace
