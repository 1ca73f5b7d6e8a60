// The time written back into the drop file at exit, as the BBS reads it next: exactly
// what is left of what it gave, to the second where the file counts seconds (to the
// hundredth in CHAIN.TXT), whole minutes rounded down where it counts minutes.
#include "init.h"
#include "life_fixture.h"
#include "exits.h"

#include <map>
#include <string>
#include <vector>

using namespace life;

namespace {

// A text drop file of count lines, empty but for the ones given, with the line end given.
std::string lines_of(int count, const std::map<int, std::string>& given, const char* end) {
    std::string text;
    for (int n = 1; n <= count; ++n) {
        const auto it = given.find(n);
        text += (it != given.end() ? it->second : std::string()) + end;
    }
    return text;
}

// Line n of a text file, without its line end.
std::string line_of(const std::string& text, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos)
            return "";
        ++start;
    }
    std::string line = text.substr(start, text.find('\n', start) - start);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string door_sys_with(const std::string& seconds, const std::string& minutes) {
    std::string text = door_sys("Frank Boyd", 1, "GR");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    lines[17] = seconds;
    lines[18] = minutes;
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

std::string chain_txt(const std::string& seconds) {
    return lines_of(32,
                    {{1, "1"},
                     {2, "Rita"},
                     {3, "Rita Real"},
                     {14, "1"},
                     {15, "1"},
                     {16, seconds},
                     {20, "38400"},
                     {21, "1"},
                     {22, "Test BBS"}},
                    "\r\n");
}

class TimeBack : public LifeTest {
  protected:
    void start() {
        char program[] = "trevallo";
        char* argv[] = {program, nullptr};
        initialize_globals(1, argv);
        od_init();
    }
};

TEST_F(TimeBack, ExactlyWhatIsLeftNeverMoreNeverRoundedAway) {
    struct Case {
        const char* label;
        const char* file;
        std::string bytes;
        const char* config;
        int64_t played_ms;
        std::map<int, std::string> want; // line -> content after the exit
    };
    const Case cases[] = {
        // A day less ten seconds: the door allows 1440 minutes, but the BBS is never told
        // of more than it gave.
        {"DOOR.SYS, 2 s of a day less 10 s",
         "DOOR.SYS",
         door_sys_with("86390", "1440"),
         "",
         2'000,
         {{18, "86388"}, {19, "1439"}}},
        {"DOOR.SYS, half a second",
         "DOOR.SYS",
         door_sys_with("2700", "45"),
         "",
         500,
         {{18, "2699"}, {19, "44"}}},
        {"DOOR.SYS, the seconds disagree with the minutes: minutes count",
         "DOOR.SYS",
         door_sys_with("15360", "45"),
         "",
         60'000,
         {{18, "2640"}, {19, "44"}}},
        // CHAIN.TXT carries seconds with hundredths; the door allows its whole minutes.
        {"CHAIN.TXT, nothing played",
         "CHAIN.TXT",
         chain_txt("   2259.58"),
         "",
         0,
         {{16, "   2259.58"}}},
        {"CHAIN.TXT, 40.5 s",
         "CHAIN.TXT",
         chain_txt("   2259.58"),
         "",
         40'500,
         {{16, "   2219.08"}}},
        {"CHAIN.TXT, the door's 37 minutes used up",
         "CHAIN.TXT",
         chain_txt("   2259.58"),
         "",
         37 * 60'000,
         {{16, "     39.58"}}},
        {"CHAIN.TXT, MaximumDoorTime's minutes stay the caller's",
         "CHAIN.TXT",
         chain_txt("   2259.58"),
         "MaximumDoorTime 5\n",
         90'000,
         {{16, "   2169.58"}}},
        {"DOOR32.SYS, minutes only",
         "DOOR32.SYS",
         "2\n-1\n38400\nBBS\n1\nRita Real\nRita\n100\n37\n1\n1\n",
         "",
         30'000,
         {{9, "36"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dir->write(c.file, c.bytes);
        dir->write("trevallo.cfg", std::string("InactivityTimeout 0\n") + c.config);
        start();
        // The call ends there, by the caller quitting or by the time running out.
        const int level = exit_level([&] {
            delay(static_cast<uint32_t>(c.played_ms));
            od_exit(0, false);
        });
        EXPECT_TRUE(level == 0 || level == 3) << level;
        const std::string after = dir->read(c.file);
        for (const auto& [line, content] : c.want)
            EXPECT_EQ(line_of(after, line), content) << "line " << line;
        std::filesystem::remove(dir->file(c.file));
        kit_session_reset();
        reset_program_state();
    }
}

// The seconds a drop file gives are the call's time to the second: the last minute's
// seconds are the caller's, and the time runs out when they do, not a minute early.
TEST_F(TimeBack, TheLastMinutesSecondsAreKept) {
    const struct {
        const char* label;
        const char* file;
        std::string bytes;
        int64_t seconds;
        const char* logged;
    } cases[] = {
        {"CHAIN.TXT, 108 s", "CHAIN.TXT", chain_txt("     108.00"), 108, "1 minute 48 seconds"},
        {"DOOR.SYS, 107 s", "DOOR.SYS", door_sys_with("107", "1"), 107, "1 minute 47 seconds"},
        {"DOOR.SYS, 40 s", "DOOR.SYS", door_sys_with("40", "0"), 40, "40 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dir->write(c.file, c.bytes);
        dir->write("trevallo.cfg", "InactivityTimeout 0\n");
        start();
        const int64_t started = clock().now_ms;
        const int level = exit_level([&] { delay(10 * 60'000); });
        const int64_t lasted = clock().now_ms - started;
        EXPECT_EQ(level, 3) << "time used up";
        EXPECT_GE(lasted, c.seconds * 1000);
        EXPECT_LT(lasted, c.seconds * 1000 + 1000);
        const std::string log = dir->read("trevallo.log");
        EXPECT_NE(log.find(std::string(", ") + c.logged + ", seed"), std::string::npos) << log;
        std::filesystem::remove(dir->file(c.file));
        std::filesystem::remove(dir->file("trevallo.log"));
        kit_session_reset();
        reset_program_state();
    }
}

} // namespace
