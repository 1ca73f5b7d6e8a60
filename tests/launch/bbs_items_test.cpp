// The built door under the BBSes' own launches, for what a caller and the records see:
// one record per person whichever entry ENiGMA runs (its whole 8-letter alias, its
// DORINFO names for every node), the last minute's seconds, and a month that turns only
// once when the clock steps back across its end (libfaketime) on several nodes at once.
#include "bbs_launch.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

using namespace launch;

namespace {

// Line n of a CR LF or LF text replaced.
std::string with_line(const std::string& bytes, int number, const std::string& value) {
    std::string out;
    std::size_t start = 0;
    for (int n = 1; start < bytes.size(); ++n) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        const std::size_t text_end = end > start && bytes[end - 1] == '\r' ? end - 1 : end;
        out += n == number ? value : bytes.substr(start, text_end - start);
        out += bytes.substr(text_end, end - text_end + (end < bytes.size() ? 1 : 0));
        start = end + 1;
    }
    return out;
}

// One call played to the board and quit; false when it went wrong (with the failure).
bool play_and_quit(const Profile& profile, const Scratch& scratch, int run_number) {
    BbsRun run(profile, scratch.data(), scratch.node(run_number));
    if (!to_the_board(run, profile)) {
        ADD_FAILURE() << profile.label << run.output() << scratch.log();
        return false;
    }
    run.type("Q\r");
    const int level = run.wait_exit();
    EXPECT_EQ(level, 0) << profile.label << scratch.log();
    return level == 0;
}

// ENiGMA's user "Marigold", whose real name is "Marigold Finch", through every entry
// type: one person, one record, under the alias.
TEST(EnigmaNames, AnEightLetterAliasIsOnePersonThroughEveryEntry) {
    Scratch scratch;
    Profile door_sys = enigma_door_sys();
    door_sys.files[0].bytes =
        with_line(with_line(door_sys.files[0].bytes, 10, "Marigold Finch"), 36, "Marigold");
    Profile door32 = enigma_door32();
    door32.files[0].bytes =
        with_line(with_line(door32.files[0].bytes, 6, "Marigold Finch"), 7, "Marigold");
    // ENiGMA's DORINFO: the user name up to its first blank, as first and last name, and
    // for node 10 DORINFO0.DEF, for 11 and up DORINFOa.DEF, DORINFOb.DEF ...
    const std::string dorinfo = "Enigma Board\r\nSysop\r\nSysop\r\nCOM1\r\n57600\r\n0\r\n"
                                "Marigold\r\nMarigold\r\nAnywhere\r\n1\r\n30\r\n546\r\n-1\r\n";
    int run_number = 0;
    for (const char* name : {"DORINFO1.DEF", "DORINFO0.DEF", "DORINFOa.DEF", "DORINFOc.DEF"}) {
        Profile p = enigma_door_sys();
        p.label = std::string("ENiGMA ") + name;
        p.files = {{name, dorinfo, 0}};
        p.chosen = name;
        ASSERT_TRUE(play_and_quit(p, scratch, ++run_number));
    }
    ASSERT_TRUE(play_and_quit(door_sys, scratch, ++run_number));
    ASSERT_TRUE(play_and_quit(door32, scratch, ++run_number));
    EXPECT_EQ(player_names(scratch.data()), std::vector<std::string>{"Marigold"}) << scratch.log();
    const std::string log = scratch.log();
    // The nodes as the DORINFO names tell them.
    for (const char* node : {"node 1, ", "node 10, ", "node 11, ", "node 13, "})
        EXPECT_TRUE(contains(log, std::string("Start: Marigold, ") + node)) << log;
}

// Real time, sped up: the door's clock (and every other) runs ten times as fast under
// libfaketime, so that a call of 108 seconds takes 11.
constexpr const char* FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
// A door built with AddressSanitizer refuses to start with a library preloaded before
// its runtime unless told that this one is wanted; other builds ignore the setting.
constexpr const char* SANITIZER_WITH_PRELOAD = "verify_asan_link_order=0";

// WWIV's chain.txt with 108 seconds left and Synchronet's DOOR.SYS with 107: the call
// lasts that long, not one minute, and ends as time used up.
TEST(LastMinute, TheDropFilesSecondsAreTheCallersToTheSecond) {
    if (!fs::exists(FAKETIME_LIBRARY))
        GTEST_SKIP() << "libfaketime is not installed";
    Profile wwiv = wwiv_stdio();
    for (DropFile& f : wwiv.files)
        if (f.name == "chain.txt")
            f.bytes = with_line(f.bytes, 16, "     108.00");
    Profile synchronet = synchronet_stdio_door_sys();
    for (DropFile& f : synchronet.files)
        if (f.name == synchronet.chosen)
            f.bytes = with_line(with_line(f.bytes, 18, "107"), 19, "1");
    const struct {
        Profile profile;
        int seconds;
    } cases[] = {{wwiv, 108}, {synchronet, 107}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile.label);
        Profile p = c.profile;
        p.env.push_back({"LD_PRELOAD", FAKETIME_LIBRARY});
        p.env.push_back({"ASAN_OPTIONS", SANITIZER_WITH_PRELOAD});
        p.env.push_back({"FAKETIME", "+0 x10"});
        Scratch scratch;
        BbsRun run(p, scratch.data(), scratch.node(1));
        ASSERT_TRUE(to_the_board(run, p)) << run.output() << scratch.log();
        const int64_t started = now_ms();
        EXPECT_EQ(run.wait_exit(30'000), 3) << scratch.log();
        const int64_t lasted_ms = (now_ms() - started) * 10; // as the door's clock counts
        EXPECT_GT(lasted_ms, (c.seconds - 10) * 1000) << "ended a minute early";
        EXPECT_TRUE(contains(scratch.log(), "time used up")) << scratch.log();
        EXPECT_TRUE(
            contains(scratch.log(), "1 minute " + std::to_string(c.seconds - 60) + " seconds"))
            << scratch.log();
    }
}

// A fake clock that starts at a given local time: "@2027-01-20 12:00:00".
std::string fake_start(int year, int month, int day) {
    char text[64];
    std::snprintf(text, sizeof text, "@%04d-%02d-%02d 12:00:00", year, month, day);
    return text;
}

// How far a fake start lies ahead of the real clock, in seconds: the drop file is
// written as of the fake clock, as the BBS under it would have.
int seconds_behind(int year, int month, int day) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    return static_cast<int>(std::difftime(std::time(nullptr), std::mktime(&parts)));
}

// Four nodes start at once with the clock stepped back across the month's end, then
// the clock passes the end again, then a later month comes: January's records and
// December's winners stay, and the month turns once, in February.
TEST(Month, AClockSteppedBackAcrossTheMonthsEndTurnsNothingOver) {
    if (!fs::exists(FAKETIME_LIBRARY))
        GTEST_SKIP() << "libfaketime is not installed";
    Scratch scratch;
    fs::create_directories(scratch.data());
    const auto record = [](const std::string& name, int score) {
        std::string bytes(61, '\0');
        bytes.replace(0, name.size(), name);
        for (int i = 0; i < 4; ++i)
            bytes[41 + i] = static_cast<char>((score >> (8 * i)) & 0xFF);
        return bytes;
    };
    const std::string january = record("January Player", 700);
    const std::string january_table = record("January Player", 700) + std::string(9 * 61, '\0');
    const std::string december_table = record("December Winner", 900) + std::string(9 * 61, '\0');
    std::ofstream(scratch.data() / "players.dat", std::ios::binary) << january;
    std::ofstream(scratch.data() / "hiscor.dat", std::ios::binary) << january_table;
    std::ofstream(scratch.data() / "hiscor.lst", std::ios::binary) << december_table;
    std::ofstream(scratch.data() / "trevallo.mon") << "2027-01\n";

    int run_number = 0;
    const auto calls = [&](int year, int month, int day, int nodes) {
        std::vector<std::unique_ptr<BbsRun>> runs;
        std::vector<Profile> profiles;
        for (int node = 1; node <= nodes; ++node) {
            Profile p = enigma_door_sys();
            p.files[0].bytes = with_line(p.files[0].bytes, 4, std::to_string(node));
            p.files[0].age_seconds = seconds_behind(year, month, day);
            p.env.push_back({"LD_PRELOAD", FAKETIME_LIBRARY});
            p.env.push_back({"ASAN_OPTIONS", SANITIZER_WITH_PRELOAD});
            p.env.push_back({"FAKETIME", fake_start(year, month, day)});
            profiles.push_back(p);
        }
        for (const Profile& p : profiles)
            runs.push_back(std::make_unique<BbsRun>(p, scratch.data(), scratch.node(++run_number)));
        for (std::size_t i = 0; i < runs.size(); ++i)
            ASSERT_TRUE(to_the_board(*runs[i], profiles[i])) << runs[i]->output() << scratch.log();
        for (auto& run : runs)
            run->type("Q\r");
        for (auto& run : runs)
            EXPECT_EQ(run->wait_exit(), 0) << scratch.log();
    };

    calls(2026, 12, 31, 4);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(read_text(scratch.data() / "hiscor.lst"), december_table)
        << "December's winners overwritten";
    EXPECT_EQ(read_text(scratch.data() / "hiscor.dat"), january_table);
    std::vector<std::string> names = player_names(scratch.data());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "January Player") << "January's records wiped";
    EXPECT_TRUE(contains(scratch.log(), "The clock says 2026-12, before 2027-01")) << scratch.log();

    calls(2027, 1, 2, 2);
    EXPECT_EQ(read_text(scratch.data() / "hiscor.lst"), december_table);
    EXPECT_EQ(player_names(scratch.data()).front(), "January Player");
    EXPECT_FALSE(contains(scratch.log(), "New month"));

    calls(2027, 2, 3, 2);
    EXPECT_EQ(read_text(scratch.data() / "hiscor.lst"), january_table) << scratch.log();
    std::size_t turned = 0;
    for (std::size_t at = 0; (at = scratch.log().find("New month", at)) != std::string::npos; ++at)
        ++turned;
    EXPECT_EQ(turned, 1u) << scratch.log();
    EXPECT_EQ(read_text(scratch.data() / "trevallo.mon"), "2027-02\n");
}

// Synchronet's entry set to place the drop file in the node's temporary directory, while
// the node directory holds an older DOOR.SYS of another caller (20 s old): the door plays
// this call's caller whether -D names the node directory (%n) or the temporary one (%g).
TEST(SynchronetTemporaryDirectory, ThisCallsCallerNotTheOneBefore) {
    Scratch scratch;
    int run_number = 0;
    for (const char* argument : {"-D{node}/", "-D{node}/temp/"}) {
        SCOPED_TRACE(argument);
        Profile p = synchronet_stdio_door_sys();
        const std::string zed = fixture("synchronet-3.22a", "DOOR.SYS");
        p.files = {{"DOOR.SYS", with_line(zed, 10, "Marta Okonkwo"), 20},
                   {"temp/DOOR.SYS", zed, 0}};
        p.dir_argument = argument;
        p.chosen = "temp/DOOR.SYS";
        ASSERT_TRUE(play_and_quit(p, scratch, ++run_number));
        EXPECT_TRUE(contains(scratch.log(), "Start: Zed Quill, node 1, ")) << scratch.log();
    }
    EXPECT_EQ(player_names(scratch.data()), std::vector<std::string>{"Zed Quill"});
    EXPECT_FALSE(contains(scratch.log(), "Marta"));
}

// A caller without ANSI or AVATAR: the refusal on the screen, its reason in the log.
TEST(Refusal, TheReasonIsInTheLog) {
    Scratch scratch;
    Profile p = synchronet_stdio_door_sys();
    for (DropFile& f : p.files)
        if (f.name == p.chosen)
            f.bytes = with_line(f.bytes, 20, "NG");
    BbsRun run(p, scratch.data(), scratch.node(1));
    EXPECT_TRUE(run.wait_for("Sorry, you must have either ANSI or AVATAR graphics to play"));
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_TRUE(contains(scratch.log(), "Refused: the drop file says the caller's terminal has "
                                        "neither ANSI nor AVATAR graphics"))
        << scratch.log();
    EXPECT_FALSE(fs::exists(scratch.data() / "players.dat"));
}

// ENiGMA's entry for UTF-8 callers, as the guide gives it: encoding utf8 and --utf8. What
// the door sends, ENiGMA passes to such a caller as it is: the suits as UTF-8 characters,
// none as the control bytes 3 to 6.
TEST(EnigmaUtf8, TheSuitsGoOutAsUtf8) {
    Scratch scratch;
    Profile p = enigma_door_sys();
    p.more_arguments = {"--utf8"};
    BbsRun run(p, scratch.data(), scratch.node(1));
    ASSERT_TRUE(to_the_board(run, p)) << scratch.log();
    run.type("1\rH");
    run.settle(500);
    run.type("Q\r");
    EXPECT_EQ(run.wait_exit(), 0) << scratch.log();
    const std::string& out = run.output();
    bool suit = false;
    for (const char* glyph : {"\xe2\x99\xa5", "\xe2\x99\xa6", "\xe2\x99\xa3", "\xe2\x99\xa0"})
        suit = suit || contains(out, glyph);
    EXPECT_TRUE(suit) << "no suit in UTF-8";
    for (char control : {'\x03', '\x04', '\x05', '\x06'})
        EXPECT_FALSE(contains(out, std::string(1, control))) << int(control);
    EXPECT_TRUE(contains(out, "\xe2\x96\x88")) << "the blocks in UTF-8 too"; // U+2588
    EXPECT_TRUE(contains(scratch.log(), "standard input and output, UTF-8")) << scratch.log();
}

} // namespace
