// Drop files: the real ones BBSes wrote, one synthetic file per format in which every
// field the door reads has a value of its own (so that a line read off by one fails),
// the quirks of real writers, damaged files, the search, and the write-back at exit.
#include "config.h"
#include "dropfile.h"
#include "dropfile_text.h"
#include "kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR, LF and ^Z as they are, which the write-back tests compare byte for byte. A
// file that cannot be opened gives an empty string and no error, so a wrong path shows up only
// later, as a refusal by the parser or a failed comparison.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates first, so a shorter file written over a longer one leaves no tail. The stream is
// closed when the function returns. Writing also sets the modification time to the present, so a
// test that wants an older file has to set the time after this call.
void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The directory comes from a macro set by the build. A misspelt name yields an empty string, which
// the tests then see as a refused drop file.
std::string fixture(const char* name) {
    return read_bytes(fs::path(TREVALLO_DROPFILE_FIXTURES) / name);
}

// A text drop file of count lines. A line without a given field holds 900 + its number,
// so that a reader that takes the line before or after a field gets a wrong value.
std::string make_lines(int count, const std::map<int, std::string>& fields,
                       const char* eol = "\r\n") {
    // Line numbers count from 1 and the last line gets an ending too. With count 3 and fields {2:
    // "X"} the result is 901, X, 903, each followed by eol. A field numbered above count is
    // dropped without notice, so count has to reach the highest field a case relies on.
    std::string text;
    for (int n = 1; n <= count; ++n) {
        const auto it = fields.find(n);
        text += it != fields.end() ? it->second : std::to_string(900 + n);
        text += eol;
    }
    return text;
}

// Space-filled binary drop files with the fields the door reads set.
void put(std::string& bytes, std::size_t offset, const std::string& text) {
    // Replaces as many bytes as it writes, so the file keeps its size and later offsets stay
    // valid. That holds only while offset plus the text length is within the string; a longer text
    // would make the record grow.
    bytes.replace(offset, text.size(), text);
}

// Low byte first: 300 is 0x012C and is stored as 2C 01. Negative values come out in two's
// complement, so -5 becomes FB FF, which the test of negative minutes relies on.
void put_i16(std::string& bytes, std::size_t offset, int value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Surrounds the wanted fields with wrong candidates: 38400 at 13 beside the connect text at 18,
// FIRSTONLY at 25 against the full name at 84, and 77, 600 and 90 against the minutes at 109. The
// connect text must have at most five characters, since a sixth would fall on the number at 23.
// The size must be at least 126 to hold the port byte.
std::string make_pcboard(std::size_t size, char graphics, const std::string& connect, int minutes,
                         char port) {
    std::string bytes(size, ' ');
    put(bytes, 0, "-1 0-1 0 -1");
    bytes[11] = graphics;
    bytes[12] = 'A';
    put(bytes, 13, "38400");
    put(bytes, 18, connect);
    put_i16(bytes, 23, 77);
    put(bytes, 25, "FIRSTONLY");
    put(bytes, 40, "secretpw");
    put_i16(bytes, 52, 600);
    put_i16(bytes, 54, 5);
    put(bytes, 56, "10:00");
    put_i16(bytes, 61, 90);
    put(bytes, 84, "PC BOARD CALLER");
    put_i16(bytes, 109, minutes);
    bytes[111] = 6;
    bytes[125] = port;
    // Only the longer layout has this byte. It is why the 144-byte case expects ANSI although its
    // graphics letter is N; a 128-byte file ends just before offset 128 and has the letter alone
    // to go by.
    if (size >= 144)
        bytes[128] = 1;
    return bytes;
}

// The two layouts share the speed at 0 and the name, stored as a length byte at 241 with its text
// from 242. The flags and the limit sit at different offsets, and the parser is told only the
// format, not which layout it gets. The shorter layout has no place for the avatar argument, which
// is ignored there.
std::string make_exitinfo(bool remote_access, const std::string& name, bool ansi, bool avatar,
                          int limit) {
    std::string bytes(remote_access ? 2363 : 903, '\0');
    put_i16(bytes, 0, 14400);
    // The name carries no terminator, so this count is what marks its end. It has to match the
    // text put at the next offset, and it must fit in one byte.
    bytes[241] = static_cast<char>(name.size());
    put(bytes, 242, name);
    if (remote_access) {
        // Each flag is a single bit: 0x08 here for ANSI and 0x02 in the next byte for AVATAR. A
        // reader that swaps the two bytes or tests for the wrong bit fails the case with both
        // flags set.
        bytes[675] = ansi ? 0x08 : 0;
        bytes[676] = avatar ? 0x02 : 0;
        put_i16(bytes, 1293, limit);
    } else {
        bytes[360] = ansi ? 0x08 : 0;
        put_i16(bytes, 435, limit);
    }
    return bytes;
}

// The cases fill this by position, so the order of the members is part of each table: two swapped
// members of the same type still compile and only change what is expected. For port, node,
// comm_type and handle, -1 means the file does not give the value. Ports count from 0, so COM3 is
// 2, and baud is 0 for a local call or an unreadable speed.
struct Expected {
    std::string user_name, real_name, alias;
    bool ansi, avatar, local;
    int minutes;
    uint32_t baud;
    int port, node;
    std::string system_name, sysop_name;
    int comm_type, handle;
};

// Uses EXPECT throughout, so one run shows each field that differs and not just the first. The
// failures point to lines in here, which is why callers set SCOPED_TRACE to name the case. The
// format, the path and the time unit are not compared; tests that care about them check them on
// their own.
void expect_info(const KitDropInfo& info, const Expected& want) {
    EXPECT_EQ(info.user_name, want.user_name);
    EXPECT_EQ(info.real_name, want.real_name);
    EXPECT_EQ(info.alias, want.alias);
    EXPECT_EQ(info.ansi, want.ansi);
    EXPECT_EQ(info.avatar, want.avatar);
    EXPECT_EQ(info.local, want.local);
    EXPECT_EQ(info.minutes_left, want.minutes);
    EXPECT_EQ(info.baud, want.baud);
    EXPECT_EQ(info.port, want.port);
    EXPECT_EQ(info.node, want.node);
    EXPECT_EQ(info.system_name, want.system_name);
    EXPECT_EQ(info.sysop_name, want.sysop_name);
    EXPECT_EQ(info.comm_type, want.comm_type);
    EXPECT_EQ(info.handle, want.handle);
}

// What a drop-file test starts from: default settings, a clean control record.
class DropFileTest : public ::testing::Test {
  protected:
    // kit_settings and od_control are globals that outlive a test. Without this reset, a custom
    // layout or a configured node left by one test would change what the next one reads.
    void SetUp() override {
        kit_settings_reset();
        od_control = od_control_t{};
    }
    // Puts only the settings back. The control record keeps the test's last values until the next
    // SetUp clears it.
    void TearDown() override { kit_settings_reset(); }
};

// A directory of its own for each test that touches files.
class DropDirTest : public DropFileTest {
  protected:
    void SetUp() override {
        DropFileTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/dropfile_test.XXXXXX";
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to write
        // its files relative to an empty path. TearDown still runs.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // The error_code form of remove_all does not throw on a file system error, so a failed cleanup
    // neither hides the test's result nor stops the base class from resetting the settings.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        DropFileTest::TearDown();
    }
    // Empty until SetUp has made the directory. The tests build their paths from it, so tests
    // running at the same time do not find each other's drop files.
    fs::path dir;
};

// ---------------------------------------------------------------- real files

struct RealCase {
    const char* file;
    DropFormat format;
    // Copied into kit_settings before the row is parsed. Two fixtures appear twice with this
    // flipped: only user_name may change, while real_name and alias stay what the file says.
    bool use_real_name;
    Expected want;
};

// The format is handed to the parser and not detected, so these rows test reading alone; choosing
// a file is left to the search tests. Values such as port -1 or an empty sysop name record what a
// format does not carry.
TEST_F(DropFileTest, ReadsTheDropFilesRealBbsesWrote) {
    const RealCase cases[] = {
        // Local 52-line DOOR.SYS: the alias "a" is too short, so the real name is shown.
        {"door52-local-crlf.sys",
         DropFormat::door_sys,
         false,
         {"Pete Rocca", "Pete Rocca", "a", true, false, true, 599, 0, -1, 1, "", "Pete Rocca", -1,
          -1}},
        // 31-line DOOR.SYS with "COM4" and no colon.
        {"door31-com4-lf.sys",
         DropFormat::door_sys,
         false,
         {"Frank Boyd", "Frank Boyd", "", true, false, false, 998, 19200, 3, 1, "", "", -1, -1}},
        {"dorinfo1-crlf.def",
         DropFormat::dorinfo,
         false,
         {"Jason Kessler", "Jason Kessler", "", true, false, false, 60, 38400, 1, -1, "Planet Zod",
          "Brian Schulteis", -1, -1}},
        {"door32-telnet-lf.sys",
         DropFormat::door32,
         false,
         {"aLPHA", "Robbie Whiting", "aLPHA", true, false, false, 821, 38400, -1, 1,
          "Talisman v0.37-dev", "", 2, 8}},
        {"door32-telnet-lf.sys",
         DropFormat::door32,
         true,
         {"Robbie Whiting", "Robbie Whiting", "aLPHA", true, false, false, 821, 38400, -1, 1,
          "Talisman v0.37-dev", "", 2, 8}},
        // WWIV: "   2259.58" seconds left is 37 minutes.
        {"chain-wwiv4-crlf.txt",
         DropFormat::chain_txt,
         false,
         {"ANTONIN ARTAUD", "MARK S. ATKINSON", "ANTONIN ARTAUD", true, false, false, 37, 2400, 0,
          -1, "//\\/\\aize BBS", "The Doctor", -1, -1}},
        {"chain-wwiv4-crlf.txt",
         DropFormat::chain_txt,
         true,
         {"MARK S. ATKINSON", "MARK S. ATKINSON", "ANTONIN ARTAUD", true, false, false, 37, 2400, 0,
          -1, "//\\/\\aize BBS", "The Doctor", -1, -1}},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Set on each pass, true or false, because the setting is global and the value of the row
        // before would otherwise still apply.
        kit_settings.use_real_name = c.use_real_name;
        KitDropInfo info;
        std::string error;
        // ASSERT leaves the whole test at the first refused fixture, since the fields of a refused
        // file mean nothing. The parser's own reason is printed with the failure.
        ASSERT_TRUE(kit_parse_drop_file(c.format, fixture(c.file), &info, &error)) << error;
        EXPECT_EQ(info.format, c.format);
        expect_info(info, c.want);
    }
}

TEST_F(DropFileTest, PasswordsAreNeverKept) {
    // The 31-line fixture carries the password "wotjsys" in line 14.
    KitDropInfo info;
    std::string error;
    ASSERT_TRUE(
        kit_parse_drop_file(DropFormat::door_sys, fixture("door31-com4-lf.sys"), &info, &error));
    // Looks for the password as part of a longer text as well, so a reader that joins two lines is
    // caught too. The list is written by hand: a new text field in KitDropInfo is checked only
    // once it is added here.
    for (const std::string* text : {&info.user_name, &info.real_name, &info.alias,
                                    &info.system_name, &info.sysop_name, &info.path})
        EXPECT_EQ(text->find("wotjsys"), std::string::npos) << *text;
}

// ---------------------------------------------------------------- one file per format

struct FormatCase {
    const char* label;
    DropFormat format;
    std::string bytes;
    Expected want;
};

// Builds a fresh vector on each call, so a test may add to its own copy. A case added here is also
// cut at each length and shifted by the damage tests. It should need no settings, which is why the
// custom format is not in the list.
std::vector<FormatCase> synthetic_cases() {
    std::vector<FormatCase> cases;
    // DOOR.SYS, 52 lines: seconds (1234 = 20 min) and minutes (21) differ, so taking the
    // wrong one fails; the alias wins over the real name.
    cases.push_back({"DOOR.SYS 52 lines",
                     DropFormat::door_sys,
                     make_lines(52, {{1, "COM3:"},
                                     {2, "14400"},
                                     {4, "7"},
                                     {10, "Real Name"},
                                     {14, "secretpw"},
                                     {18, "1234"},
                                     {19, "21"},
                                     {20, "GR"},
                                     {35, "Sysop Person"},
                                     {36, "Alias Name"},
                                     {39, "N"}}),
                     {"Alias Name", "Real Name", "Alias Name", true, false, false, 21, 14400, 2, 7,
                      "", "Sysop Person", -1, -1}});
    cases.push_back(
        {"DOOR.SYS 31 lines, no graphics",
         DropFormat::door_sys,
         make_lines(31,
                    {{1, "COM3:"},
                     {2, "14400"},
                     {4, "7"},
                     {10, "Real Name"},
                     {14, "secretpw"},
                     {18, "1234"},
                     {19, "21"},
                     {20, "NG"}},
                    "\n"),
         {"Real Name", "Real Name", "", false, false, false, 21, 14400, 2, 7, "", "", -1, -1}});
    // Line 39: the terminal does ANSI although the caller chose NG.
    cases.push_back({"DOOR.SYS 52 lines, ANSI but NG",
                     DropFormat::door_sys,
                     make_lines(52, {{1, "COM0:"},
                                     {2, "0"},
                                     {4, "7"},
                                     {10, "Real Name"},
                                     {18, "1234"},
                                     {19, "21"},
                                     {20, "NG"},
                                     {35, "Sysop Person"},
                                     {36, "Alias Name"},
                                     {39, "Y"}}),
                     {"Alias Name", "Real Name", "Alias Name", true, false, true, 21, 0, -1, 7, "",
                      "Sysop Person", -1, -1}});
    cases.push_back({"DORINFO, ANSI",
                     DropFormat::dorinfo,
                     make_lines(13, {{1, "Sys Name"},
                                     {2, "Sy"},
                                     {3, "Op"},
                                     {4, "COM3"},
                                     {5, "14400 BAUD,N,8,1"},
                                     {6, "0"},
                                     {7, "First"},
                                     {8, "Last"},
                                     {10, "1"},
                                     {12, "42"},
                                     {13, "-1"}}),
                     {"First Last", "First Last", "", true, false, false, 42, 14400, 2, -1,
                      "Sys Name", "Sy Op", -1, -1}});
    // Graphics 0 between filler numbers; the last name left empty; a local call.
    cases.push_back(
        {"DORINFO, no graphics, local",
         DropFormat::dorinfo,
         make_lines(12,
                    {{1, "Sys Name"},
                     {2, "Sy"},
                     {3, "Op"},
                     {4, "COM0"},
                     {5, "0 BAUD-R,N,8,1"},
                     {7, "Only"},
                     {8, ""},
                     {10, "0"},
                     {12, "42"}},
                    "\n"),
         {"Only", "Only", "", false, false, true, 42, 0, -1, -1, "Sys Name", "Sy Op", -1, -1}});
    cases.push_back({"DOOR32.SYS, AVATAR",
                     DropFormat::door32,
                     make_lines(11,
                                {{1, "1"},
                                 {2, "5"},
                                 {3, "14400"},
                                 {4, "Board"},
                                 {6, "Real Name"},
                                 {7, "Alias Name"},
                                 {9, "42"},
                                 {10, "2"},
                                 {11, "7"}},
                                "\n"),
                     {"Alias Name", "Real Name", "Alias Name", true, true, false, 42, 14400, -1, 7,
                      "Board", "", 1, 5}});
    cases.push_back({"DOOR32.SYS, ASCII, local",
                     DropFormat::door32,
                     make_lines(11, {{1, "0"},
                                     {2, "-1"},
                                     {3, "0"},
                                     {4, "Board"},
                                     {6, "Real Name"},
                                     {7, "Alias Name"},
                                     {9, "42"},
                                     {10, "0"},
                                     {11, "7"}}),
                     {"Alias Name", "Real Name", "Alias Name", false, false, true, 42, 0, -1, 7,
                      "Board", "", 0, -1}});
    cases.push_back({"CHAIN.TXT, remote",
                     DropFormat::chain_txt,
                     make_lines(32, {{1, "12"},
                                     {2, "Alias Name"},
                                     {3, "Real Name"},
                                     {13, "0"},
                                     {14, "1"},
                                     {15, "1"},
                                     {16, "   2580.00"},
                                     {20, "14400"},
                                     {21, "3"},
                                     {22, "Sys Name"},
                                     {23, "Sysop Person"}}),
                     {"Alias Name", "Real Name", "Alias Name", true, false, false, 43, 14400, 2, -1,
                      "Sys Name", "Sysop Person", -1, -1}});
    cases.push_back({"CHAIN.TXT, local, no ANSI",
                     DropFormat::chain_txt,
                     make_lines(30,
                                {{2, "Alias Name"},
                                 {3, "Real Name"},
                                 {14, "0"},
                                 {15, "0"},
                                 {16, "2580"},
                                 {20, "KB"},
                                 {21, "0"},
                                 {22, "Sys Name"},
                                 {23, "Sysop Person"}},
                                "\n"),
                     {"Alias Name", "Real Name", "Alias Name", false, false, true, 43, 0, -1, -1,
                      "Sys Name", "Sysop Person", -1, -1}});
    cases.push_back(
        {"SFDOORS.DAT, ANSI",
         DropFormat::sfdoors,
         make_lines(32, {{1, "12"},
                         {2, "Caller Name"},
                         {3, "secretpw"},
                         {4, "Caller"},
                         {5, "14400"},
                         {6, "3"},
                         {7, "42"},
                         {10, "TRUE"},
                         {24, "7"}}),
         {"Caller Name", "Caller Name", "", true, false, false, 42, 14400, 2, 7, "", "", -1, -1}});
    cases.push_back(
        {"SFDOORS.DAT, local",
         DropFormat::sfdoors,
         make_lines(
             10,
             {{2, "Caller Name"}, {3, "secretpw"}, {5, "0"}, {6, "0"}, {7, "42"}, {10, "FALSE"}},
             "\n"),
         {"Caller Name", "Caller Name", "", false, false, true, 42, 0, -1, -1, "", "", -1, -1}});
    cases.push_back(
        {"CALLINFO.BBS, remote",
         DropFormat::callinfo,
         make_lines(36, {{1, "Caller Name"},
                         {2, "3"},
                         {5, "42"},
                         {6, "COLOR"},
                         {7, "secretpw"},
                         {28, "REMOTE"},
                         {29, "COM3"},
                         {31, "9600"},
                         {35, "7"}}),
         {"Caller Name", "Caller Name", "", true, false, false, 42, 9600, 2, 7, "", "", -1, -1}});
    cases.push_back(
        {"CALLINFO.BBS, local",
         DropFormat::callinfo,
         make_lines(35,
                    {{1, "Caller Name"},
                     {2, "5"},
                     {5, "42"},
                     {6, "MONO"},
                     {7, "secretpw"},
                     {28, "LOCAL"},
                     {29, "COM0"},
                     {35, "7"}},
                    "\n"),
         {"Caller Name", "Caller Name", "", false, false, true, 42, 0, -1, 7, "", "", -1, -1}});
    // The speed must come from the text at 18 and not from the 38400 at 13. The port byte is a
    // digit character, so '3' gives port 2, and the node is the plain number 6 at 111.
    cases.push_back({"PCBOARD.SYS 128 bytes",
                     DropFormat::pcboard,
                     make_pcboard(128, 'Y', "14400", 42, '3'),
                     {"PC BOARD CALLER", "PC BOARD CALLER", "", true, false, false, 42, 14400, 2, 6,
                      "", "", -1, -1}});
    // Three signs of a local call or a setting that differs from the letter: the connect text says
    // Local, the port digit is '0', and the byte at 128 turns ANSI on against the N.
    cases.push_back({"PCBOARD.SYS 144 bytes, local, use-ANSI byte",
                     DropFormat::pcboard,
                     make_pcboard(144, 'N', "Local", 42, '0'),
                     {"PC BOARD CALLER", "PC BOARD CALLER", "", true, false, true, 42, 0, -1, 6, "",
                      "", -1, -1}});
    // The graphics byte is the digit 7, which must count as no ANSI. The speed is padded with a
    // blank to its five characters, and the blank must not spoil the number.
    cases.push_back({"PCBOARD.SYS 128 bytes, 7E1",
                     DropFormat::pcboard,
                     make_pcboard(128, '7', "2400 ", 42, '1'),
                     {"PC BOARD CALLER", "PC BOARD CALLER", "", false, false, false, 42, 2400, 0, 6,
                      "", "", -1, -1}});
    // Uses the 903-byte layout, with ANSI at 360 and the limit at 435. Port and node stay -1
    // because they are not read from this record.
    cases.push_back({"EXITINFO.BBS QuickBBS",
                     DropFormat::exitinfo,
                     make_exitinfo(false, "Quick Caller", true, false, 42),
                     {"Quick Caller", "Quick Caller", "", true, false, false, 42, 14400, -1, -1, "",
                      "", -1, -1}});
    cases.push_back({"EXITINFO.BBS RemoteAccess",
                     DropFormat::exitinfo,
                     make_exitinfo(true, "Remote Caller", true, true, 42),
                     {"Remote Caller", "Remote Caller", "", true, true, false, 42, 14400, -1, -1,
                      "", "", -1, -1}});
    // Both flag bytes are 0 here. Together with the case before, this shows that the flags are
    // really read and not assumed from the longer layout.
    cases.push_back({"EXITINFO.BBS RemoteAccess, no graphics",
                     DropFormat::exitinfo,
                     make_exitinfo(true, "Remote Caller", false, false, 42),
                     {"Remote Caller", "Remote Caller", "", false, false, false, 42, 14400, -1, -1,
                      "", "", -1, -1}});
    return cases;
}

TEST_F(DropFileTest, ReadsEveryFieldOfEachFormatFromItsOwnPlace) {
    for (const FormatCase& c : synthetic_cases()) {
        SCOPED_TRACE(c.label);
        KitDropInfo info;
        std::string error;
        ASSERT_TRUE(kit_parse_drop_file(c.format, c.bytes, &info, &error)) << error;
        expect_info(info, c.want);
        // The cases that contain "secretpw" hold it where their format keeps the password. A
        // reader that is off by a line, or that uses the wrong offset, would bring it into one of
        // these five texts.
        for (const std::string* text :
             {&info.user_name, &info.real_name, &info.alias, &info.system_name, &info.sysop_name})
            EXPECT_EQ(text->find("secretpw"), std::string::npos);
    }
}

TEST_F(DropFileTest, CustomLayoutReadsTheLinesTheSysopNamed) {
    using F = KitCustomField;
    kit_settings.custom_file_lines = {F::first_name,   F::last_name, F::ignore, F::time_left,
                                      F::seconds_left, F::ansi,      F::avatar, F::baud,
                                      F::com_port,     F::node,      F::alias,  F::system_name,
                                      F::sysop_name,   F::ignore};
    const std::string bytes = make_lines(13, {{1, "First"},
                                              {2, "Last"},
                                              {4, "33"},
                                              {5, "2400"},
                                              {6, "Y"},
                                              {7, "0"},
                                              {8, "19200"},
                                              {9, "COM2"},
                                              {10, "4"},
                                              {11, "Alias Name"},
                                              {12, "Sys Name"},
                                              {13, "Sysop Person"}});
    KitDropInfo info;
    std::string error;
    ASSERT_TRUE(kit_parse_drop_file(DropFormat::custom, bytes, &info, &error)) << error;
    expect_info(info, {"Alias Name", "First Last", "Alias Name", true, false, false, 33, 19200, 1,
                       4, "Sys Name", "Sysop Person", -1, -1});

    // Only seconds, a full name, a local call.
    kit_settings.custom_file_lines = {F::user_name, F::seconds_left, F::baud, F::avatar};
    // Reuses the record of the parse above, which held an alias, a system name and a port. The
    // check that follows expects those to be empty or -1, so the parser must start from a clean
    // record. The 600 seconds give 10 minutes, LOCAL in the speed line marks a local call, and
    // AVATAR alone does not switch ANSI on.
    ASSERT_TRUE(
        kit_parse_drop_file(DropFormat::custom, "Full Name\n600\nLOCAL\n1\n", &info, &error))
        << error;
    expect_info(info,
                {"Full Name", "Full Name", "", false, true, true, 10, 0, -1, -1, "", "", -1, -1});

    // Without a layout nothing says what the lines mean, so the file is refused. The message must
    // name the CustomFileLine setting, so that the sysop knows what to add.
    kit_settings.custom_file_lines.clear();
    EXPECT_FALSE(kit_parse_drop_file(DropFormat::custom, "Full Name\n600\n", &info, &error));
    EXPECT_NE(error.find("CustomFileLine"), std::string::npos) << error;
}

// ---------------------------------------------------------------- quirks

TEST_F(DropFileTest, AcceptsWhatRealWritersDo) {
    const std::string door32 = fixture("door32-telnet-lf.sys");
    std::string crlf;
    // Rewrites only the line ends, so the fields are the same as in the LF version and a
    // difference in the result can only come from how the endings are read.
    for (char c : door32)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Cuts off one byte, which is the final newline only as long as the fixture ends in LF.
    std::string no_final_newline = door32.substr(0, door32.size() - 1);
    // The variants keep the same five values in different wrappings, and the loop below checks
    // them with one set of expectations. A new variant must therefore describe the same caller,
    // with 821 minutes on node 1.
    const struct {
        const char* label;
        std::string bytes;
    } variants[] = {
        {"LF", door32},
        {"CR LF", crlf},
        {"no final newline", no_final_newline},
        {"^Z at the end", crlf + "\x1a"},
        {"^Z after a last line without newline", no_final_newline + "\x1a"},
        {"extra lines", door32 + "extra\nmore lines\n;comment\n"},
        {"blanks around fields", "  2 \n 8\n38400 \nTalisman v0.37-dev\n1\n Robbie Whiting \n"
                                 "\taLPHA\t\n100\n 821 \n1\n1"},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.label);
        KitDropInfo info;
        std::string error;
        ASSERT_TRUE(kit_parse_drop_file(DropFormat::door32, v.bytes, &info, &error)) << error;
        EXPECT_EQ(info.user_name, "aLPHA");
        EXPECT_EQ(info.real_name, "Robbie Whiting");
        EXPECT_EQ(info.minutes_left, 821);
        EXPECT_EQ(info.node, 1);
        EXPECT_TRUE(info.ansi);
    }
}

TEST_F(DropFileTest, CapsAbsurdMinutes) {
    // The two times are text, so a row can leave one empty or give more digits than an integer
    // holds.
    struct Case {
        const char* label;
        const char* seconds; // DOOR.SYS line 18
        const char* minutes; // DOOR.SYS line 19
        int want;
    };
    // The rule behind the rows: minutes from 0 to 1440 are taken as they are. Above that, the
    // seconds are used if they give between one minute and one day: 3600 and 3600 give 3600 / 60 =
    // 60. Otherwise the result is capped at 1440, as for 9999999 seconds, which would be 166666
    // minutes. A negative time counts as 0.
    const Case door_sys_cases[] = {
        {"both agree", "15360", "256", 256},
        {"minutes wins when both are plausible", "600", "30", 30},
        {"seconds where minutes belong, seconds plausible", "3600", "3600", 60},
        {"absurd minutes, absurd seconds", "9999999", "32767", 1440},
        {"absurd minutes, no seconds", "", "32767", 1440},
        {"absurd minutes, seconds below a minute", "0", "32767", 1440},
        {"only seconds", "1200", "", 20},
        {"negative", "-60", "-1", 0},
        {"one day exactly", "86400", "1440", 1440},
        {"digits beyond any range", "99999999999999999999999", "99999999999999999999999", 1440},
    };
    for (const Case& c : door_sys_cases) {
        SCOPED_TRACE(c.label);
        const std::string bytes =
            make_lines(31, {{1, "COM1:"}, {10, "Name"}, {18, c.seconds}, {19, c.minutes}});
        KitDropInfo info;
        std::string error;
        ASSERT_TRUE(kit_parse_drop_file(DropFormat::door_sys, bytes, &info, &error)) << error;
        EXPECT_EQ(info.minutes_left, c.want);
    }
    // Formats with only a minutes field are capped at one day.
    KitDropInfo info;
    std::string error;
    ASSERT_TRUE(kit_parse_drop_file(
        DropFormat::dorinfo, make_lines(12, {{7, "A"}, {8, "B"}, {12, "15360"}}), &info, &error));
    // This format has no seconds to turn to, so 15360 is simply cut to a day, although 15360 read
    // as seconds would make a believable 256 minutes.
    EXPECT_EQ(info.minutes_left, 1440);
    // The -5 is stored as FB FF. It must be read as a signed number and end as 0; read as unsigned
    // it would be 65531 and come out as a full day.
    ASSERT_TRUE(kit_parse_drop_file(DropFormat::pcboard, make_pcboard(128, 'Y', "Local", -5, '0'),
                                    &info, &error));
    EXPECT_EQ(info.minutes_left, 0);
}

TEST_F(DropFileTest, NamesAreCleanedAndCut) {
    struct Case {
        const char* label;
        std::string real, alias;
        bool use_real_name;
        std::string want;
    };
    // 43 characters long. The cut at 35 falls after "Ef" in the last word, so a name may well end
    // in the middle of a word.
    const std::string long_name = "Abcdefghij Klmnopqrst Uvwxyzabcd Efghijklmn";
    // A control byte becomes one question mark, so the length of the name does not change. In the
    // row with "E F" the 35th character is a blank, and dropping it leaves 34 characters. The name
    // with a NUL passes its length of 8, because the literal would otherwise end at the NUL.
    const Case cases[] = {
        {"control bytes and DEL", std::string("Evil\x1b[2J\x07Name\x7f"), "", false,
         "Evil?[2J?Name?"},
        {"NUL inside", std::string("Nul\0Name", 8), "", false, "Nul?Name"},
        {"cut to 35", long_name, "", false, long_name.substr(0, 35)},
        {"cut at a blank loses the blank", "Abcdefghij Klmnopqrst Uvwxyzabcd E F", "", false,
         "Abcdefghij Klmnopqrst Uvwxyzabcd E"},
        {"one-letter alias gives way", "Real Name", "x", false, "Real Name"},
        {"blank alias gives way", "Real Name", "   ", false, "Real Name"},
        {"two-letter alias counts", "Real Name", "xy", false, "xy"},
        {"UseRealName", "Real Name", "Alias Name", true, "Real Name"},
        {"UseRealName without a real name", "", "Alias Name", true, "Alias Name"},
        {"alias with escapes", "Real Name", std::string("\x1b[31mRed"), false, "?[31mRed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kit_settings.use_real_name = c.use_real_name;
        const std::string bytes =
            make_lines(11, {{1, "2"}, {6, c.real}, {7, c.alias}, {9, "30"}, {10, "1"}}, "\n");
        KitDropInfo info;
        std::string error;
        ASSERT_TRUE(kit_parse_drop_file(DropFormat::door32, bytes, &info, &error)) << error;
        EXPECT_EQ(info.user_name, c.want);
        EXPECT_LE(info.user_name.size(), KIT_NAME_MAX);
    }
}

TEST_F(DropFileTest, PortAndSpeedNotations) {
    struct Case {
        const char* port;
        const char* baud;
        int want_port;
        bool want_local;
        uint32_t want_baud;
    };
    // Port -1 does not by itself mean a local call. COM0 gives -1 and local, while "nonsense" and
    // COM999 give -1 with local false, because an unreadable port says nothing about where the
    // caller sits. A speed that is no number, or is negative, becomes 0 and does not refuse the
    // file.
    const Case cases[] = {
        {"COM1:", "57600", 0, false, 57600}, {"COM4", "19200", 3, false, 19200},
        {"com2", "9600", 1, false, 9600},    {"COM0:", "0", -1, true, 0},
        {"COM0", "0 BAUD-R", -1, true, 0},   {"nonsense", "fast", -1, false, 0},
        {"COM999:", "-300", -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const std::string bytes =
            make_lines(31, {{1, c.port}, {2, c.baud}, {10, "Name"}, {19, "30"}});
        KitDropInfo info;
        std::string error;
        ASSERT_TRUE(kit_parse_drop_file(DropFormat::door_sys, bytes, &info, &error)) << error;
        EXPECT_EQ(info.port, c.want_port);
        EXPECT_EQ(info.local, c.want_local);
        EXPECT_EQ(info.baud, c.want_baud);
    }
}

// ---------------------------------------------------------------- damaged files

TEST_F(DropFileTest, TruncatedFilesAreRefusedWithAReason) {
    // Needed for the custom case added below. Without a layout that format is refused for lack of
    // settings, and cutting its file would test nothing.
    kit_settings.custom_file_lines = {KitCustomField::user_name, KitCustomField::time_left};
    std::vector<FormatCase> cases = synthetic_cases();
    // The expected values are left empty because this test never looks at them.
    cases.push_back({"custom", DropFormat::custom, "Name\n30\n", {}});
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.label);
        KitDropInfo info;
        std::string error;
        EXPECT_FALSE(kit_parse_drop_file(c.format, "", &info, &error));
        // The text the refusal must contain. For DORINFO it is only the stem, since the digit in
        // the name depends on the node; for the other built-in formats the name is the same for
        // node 1 as for other nodes, as far as these cases use it.
        const std::string label = c.format == DropFormat::custom ? "custom"
                                  : c.format == DropFormat::dorinfo
                                      ? "DORINFO"
                                      : kit_drop_file_name(c.format, 1);
        EXPECT_NE(error.find(label), std::string::npos) << error;
        // Every cut of the file: no crash, and a refusal always says why.
        for (std::size_t size = 0; size < c.bytes.size(); ++size) {
            // The message is cleared before each cut. Otherwise the reason given for the cut
            // before would still be there, and a refusal without a reason would pass.
            error.clear();
            // An accepted cut is no failure: a file that lost only its last newline, or lines the
            // door does not read, is still complete enough. So only the refusals are checked, for
            // having a reason.
            if (!kit_parse_drop_file(c.format, c.bytes.substr(0, size), &info, &error)) {
                EXPECT_FALSE(error.empty()) << size;
            }
        }
    }
    // Short files that lack the needed lines.
    KitDropInfo info;
    std::string error;
    EXPECT_FALSE(
        kit_parse_drop_file(DropFormat::door_sys, make_lines(19, {{10, "Name"}}), &info, &error));
    // The message must say how many lines were found, which tells the sysop that the file was cut
    // and not merely in another format.
    EXPECT_NE(error.find("19 lines"), std::string::npos) << error;
    // One byte below the smallest size the cases use for this format, 128. The next check does the
    // same for the other binary format, 902 against 903.
    EXPECT_FALSE(kit_parse_drop_file(DropFormat::pcboard, std::string(127, ' '), &info, &error));
    EXPECT_FALSE(kit_parse_drop_file(DropFormat::exitinfo, std::string(902, '\0'), &info, &error));
    // No name where the name belongs.
    EXPECT_FALSE(
        kit_parse_drop_file(DropFormat::door32, make_lines(11, {{6, ""}, {7, ""}}), &info, &error));
    EXPECT_NE(error.find("user name"), std::string::npos) << error;
    // This file has a valid size, so it can only be refused for its content: the name field is
    // nothing but blanks.
    EXPECT_FALSE(kit_parse_drop_file(DropFormat::pcboard, std::string(144, ' '), &info, &error));
}

TEST_F(DropFileTest, ShiftedFilesGiveNoCrash) {
    for (const FormatCase& c : synthetic_cases()) {
        SCOPED_TRACE(c.label);
        // A line lost at the start, an extra line at the start, bytes shifted by one.
        const std::string variants[] = {c.bytes.substr(c.bytes.find('\n') + 1),
                                        "extra\r\n" + c.bytes, " " + c.bytes, c.bytes.substr(1)};
        // Either outcome is allowed, since some shifted files still look well formed. An accepted
        // one must keep the name and the minutes within their limits, and a refused one must give
        // a reason. The binary cases contain no newline byte, so for them find returns npos, npos
        // + 1 wraps to 0, and the first variant is the unchanged file.
        for (const std::string& bytes : variants) {
            KitDropInfo info;
            std::string error;
            if (kit_parse_drop_file(c.format, bytes, &info, &error)) {
                EXPECT_LE(info.user_name.size(), KIT_NAME_MAX);
                EXPECT_GE(info.minutes_left, 0);
                EXPECT_LE(info.minutes_left, KIT_MINUTES_MAX);
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}

TEST_F(DropFileTest, BinaryGarbageGivesNoCrashAndNoControlBytes) {
    // The constant seed makes a failure repeatable. The C++ standard defines the numbers mt19937
    // gives, and the code takes them with % and not through a distribution, whose results may
    // differ between libraries.
    std::mt19937 random(20261222);
    const DropFormat formats[] = {DropFormat::door_sys,  DropFormat::dorinfo, DropFormat::exitinfo,
                                  DropFormat::chain_txt, DropFormat::sfdoors, DropFormat::callinfo,
                                  DropFormat::pcboard,   DropFormat::door32};
    for (DropFormat format : formats) {
        int accepted = 0;
        for (int round = 0; round < 400; ++round) {
            // Lengths run from 0 to 2599. That covers files too short for the binary formats as
            // well as files longer than the 2363 bytes of the larger EXITINFO.BBS.
            std::string bytes(random() % 2600, '\0');
            for (char& c : bytes) {
                // Plenty of line ends, so that text readers get far into the file.
                const unsigned value = random() % 300;
                // Values 256 to 299 become newlines, 44 of 300, on top of the single value that is
                // a newline already. That makes 45 in 300, or about one byte in seven.
                c = value >= 256 ? '\n' : static_cast<char>(value);
            }
            KitDropInfo info;
            std::string error;
            if (!kit_parse_drop_file(format, bytes, &info, &error)) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            ++accepted;
            // An accepted file must have given a usable user name, even from garbage. A parser
            // that returns success with an empty name fails here.
            EXPECT_FALSE(info.user_name.empty());
            EXPECT_LE(info.user_name.size(), KIT_NAME_MAX);
            EXPECT_LE(info.minutes_left, KIT_MINUTES_MAX);
            EXPECT_GE(info.minutes_left, 0);
            // The cast to unsigned char in the check matters: where plain char is signed, bytes
            // from 0x80 up are negative and would count as control bytes. Such bytes are allowed
            // in a name, as BBS names may use an 8-bit character set.
            for (const std::string* text : {&info.user_name, &info.real_name, &info.alias,
                                            &info.system_name, &info.sysop_name})
                for (char c : *text)
                    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
        }
        (void)accepted;
    }
}

// ---------------------------------------------------------------- the BBSes measured

std::string measured(const std::string& bbs, const std::string& name) {
    // Uses EXPECT because a function that returns a string cannot use ASSERT. If the file is not
    // there the caller goes on with an empty string and fails as well, but the message here says
    // which path was wanted.
    const fs::path path = fs::path(TREVALLO_BBS_FIXTURES) / bbs / name;
    EXPECT_TRUE(fs::exists(path)) << path << " (tests/fixtures/bbs)";
    return read_bytes(path);
}

// Every file each BBS writes names the same person the same way, never a cut chat
// handle, and reads the writer's time fields in their real units.
TEST_F(DropFileTest, MeasuredBbsFilesGiveOnePersonOneName) {
    // The writer is given in each row and not taken from the environment, so the rows hold
    // wherever the tests run. Some files appear under two writers: this pins down what the hint
    // changes, as for 15180 in WWIV's DOOR32.SYS, which is 253 minutes with the hint and the 1440
    // cap without it.
    const struct {
        const char* bbs;
        const char* file;
        DropFormat format;
        DropWriter writer;
        bool use_real_name;
        const char* name;
        int minutes;
    } cases[] = {
        {"synchronet-3.22a", "DOOR.SYS", DropFormat::door_sys, DropWriter::synchronet, false,
         "Zed Quill", 239},
        // Without the environment, the 8-character handle that begins line 10 gives way.
        {"synchronet-3.22a", "DOOR.SYS", DropFormat::door_sys, DropWriter::unknown, false,
         "Zed Quill", 239},
        {"synchronet-3.22a", "DOOR32.SYS.stdio", DropFormat::door32, DropWriter::synchronet, false,
         "Zed Quill", 238},
        {"synchronet-3.22a", "DOOR32.SYS.socket", DropFormat::door32, DropWriter::unknown, true,
         "Harriet Wexley", 238},
        {"enigma-0.5.0", "DOOR.SYS", DropFormat::door_sys, DropWriter::unknown, false, "ZedAlias",
         256},
        {"enigma-0.5.0", "DOOR.SYS", DropFormat::door_sys, DropWriter::unknown, true, "Real Person",
         256},
        {"enigma-0.5.0", "door32.sys", DropFormat::door32, DropWriter::unknown, false, "ZedAlias",
         546},
        {"wwiv-5.9.0", "chain.txt", DropFormat::chain_txt, DropWriter::wwiv, false, "WIZARD", 254},
        {"wwiv-5.9.0", "chain.txt", DropFormat::chain_txt, DropWriter::wwiv, true, "Real Person",
         254},
        // Seconds in line 9 under WWIV; without its environment 15180 is an absurd figure.
        {"wwiv-5.9.0", "door32.sys", DropFormat::door32, DropWriter::wwiv, false, "WIZARD", 253},
        {"wwiv-5.9.0", "door32.sys", DropFormat::door32, DropWriter::unknown, false, "WIZARD",
         1440},
        {"wwiv-5.9.0", "door.sys", DropFormat::door_sys, DropWriter::wwiv, false, "WIZARD", 253},
        {"wwiv-5.9.0", "pcboard.sys", DropFormat::pcboard, DropWriter::wwiv, false, "WIZARD", 254},
        {"wwiv-5.9.0", "dorinfo1.def", DropFormat::dorinfo, DropWriter::wwiv, false, "WIZARD", 253},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bbs) + " " + c.file + (c.use_real_name ? " UseRealName" : ""));
        kit_settings.use_real_name = c.use_real_name;
        KitDropInfo info;
        std::string error;
        // The last argument names the BBS that wrote the file. It can decide both which line holds
        // the shown name and whether a time is in minutes or seconds.
        ASSERT_TRUE(kit_parse_drop_file(c.format, measured(c.bbs, c.file), &info, &error, c.writer))
            << error;
        EXPECT_EQ(info.user_name, c.name);
        EXPECT_EQ(info.minutes_left, c.minutes);
    }
    kit_settings.use_real_name = false;
}

// One line of a text drop file replaced, its line ends kept.
std::string with_line(const std::string& bytes, int number, const std::string& value) {
    std::string out;
    std::size_t start = 0;
    for (int n = 1; start <= bytes.size(); ++n) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        // A CR before the LF belongs to the line end and is copied with it. The test end > start
        // keeps an empty line from looking at the byte before its own start.
        std::size_t text_end = end > start && bytes[end - 1] == '\r' ? end - 1 : end;
        out += n == number ? value : bytes.substr(start, text_end - start);
        // Copies the CR, if there is one, and the LF. The extra 1 is added only when a newline was
        // really found, so a last line without one does not gain one.
        out += bytes.substr(text_end, end - text_end + (end < bytes.size() ? 1 : 0));
        start = end + 1;
        if (end >= bytes.size())
            break;
    }
    return out;
}

// An alias of eight letters that begins the real name is a cut chat handle only in
// Synchronet's DOOR.SYS; ENiGMA's line 36 is the whole alias. One person, one name.
TEST_F(DropFileTest, EightLetterAliasIsACutHandleOnlyWhereSynchronetWroteIt) {
    const std::string enigma = with_line(
        with_line(measured("enigma-0.5.0", "DOOR.SYS"), 10, "Marigold Finch"), 36, "Marigold");
    const std::string synchronet = with_line(
        with_line(measured("synchronet-3.22a", "DOOR.SYS"), 10, "Marigold Finch"), 36, "Marigold");
    const std::string wwiv = with_line(
        with_line(measured("wwiv-5.9.0", "door.sys"), 10, "Marigold Finch"), 36, "Marigold");
    const struct {
        const char* label;
        // A reference, though the last row gives it a temporary from with_line. The braces of the
        // table keep that temporary alive as long as the table itself; a constructor on this
        // struct would lose that.
        const std::string& bytes;
        DropWriter writer;
        const char* name;
    } cases[] = {
        {"ENiGMA, no environment", enigma, DropWriter::unknown, "Marigold"},
        {"WWIV's shape, no environment", wwiv, DropWriter::unknown, "Marigold"},
        {"WWIV", wwiv, DropWriter::wwiv, "Marigold"},
        {"Synchronet", synchronet, DropWriter::synchronet, "Marigold Finch"},
        // A wrapper that cleared the environment: Synchronet's native file still shows.
        {"Synchronet's shape, no environment", synchronet, DropWriter::unknown, "Marigold Finch"},
        // Under Synchronet line 10 is the name, whatever line 36 holds.
        {"Synchronet, a handle of its own", with_line(synchronet, 36, "Goldie"),
         DropWriter::synchronet, "Marigold Finch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        KitDropInfo info;
        std::string error;
        ASSERT_TRUE(kit_parse_drop_file(DropFormat::door_sys, c.bytes, &info, &error, c.writer))
            << error;
        EXPECT_EQ(info.user_name, c.name);
    }
    // And the same person through ENiGMA's door32.sys: the same name, so one record.
    KitDropInfo door32;
    std::string error;
    ASSERT_TRUE(kit_parse_drop_file(
        DropFormat::door32,
        with_line(with_line(measured("enigma-0.5.0", "door32.sys"), 6, "Marigold Finch"), 7,
                  "Marigold"),
        &door32, &error))
        << error;
    EXPECT_EQ(door32.user_name, "Marigold");
}

// ENiGMA writes its user name up to the first blank as both first and last name.
TEST_F(DropFileTest, DorinfoNamesAreNotDoubled) {
    // The comparison of the two names ignores case and blanks at the end, and the spelling of the
    // first one is kept: "WRENFIELD" and "wrenfield " give "WRENFIELD". When one of the two is
    // empty the other stands alone, with no blank left before or after it.
    const struct {
        const char* first;
        const char* last;
        const char* name; // "" when refused
    } cases[] = {
        {"Wrenfield", "Wrenfield", "Wrenfield"},
        {"WRENFIELD", "wrenfield ", "WRENFIELD"},
        {"Jason", "Kessler", "Jason Kessler"},
        {"WIZARD", "", "WIZARD"}, // WWIV: the alias as the first name
        {"", "Kessler", "Kessler"},
        {"", "", ""},    // no name at all: refused
        {" ", "  ", ""}, // blanks are no name either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + "|" + c.last);
        const std::string bytes =
            make_lines(13, {{2, "Sysop"}, {3, "Sysop"}, {7, c.first}, {8, c.last}, {12, "30"}});
        KitDropInfo info;
        std::string error;
        // Kept in a variable and not asserted, because the table mixes files that must be read
        // with files that must be refused. An empty expected name marks the latter.
        const bool ok = kit_parse_drop_file(DropFormat::dorinfo, bytes, &info, &error);
        EXPECT_EQ(ok, c.name[0] != '\0') << error;
        if (ok) {
            EXPECT_EQ(info.user_name, c.name);
            EXPECT_EQ(info.sysop_name, "Sysop");
        } else {
            EXPECT_NE(error.find("no user name"), std::string::npos) << error;
        }
    }
    // A file cut before the name lines is refused with its reason.
    KitDropInfo info;
    std::string error;
    EXPECT_FALSE(
        kit_parse_drop_file(DropFormat::dorinfo, make_lines(7, {{7, "Wren"}}), &info, &error));
    EXPECT_NE(error.find("DORINFO"), std::string::npos) << error;
}

// WWIV's time fields in seconds are written back in seconds: the BBS reads back what is
// left, not a count of minutes it would take for seconds.
TEST_F(DropFileTest, WwivSecondsAreWrittenBackAsSeconds) {
    const struct {
        const char* file;
        DropFormat format;
    } cases[] = {{"door32.sys", DropFormat::door32}, {"pcboard.sys", DropFormat::pcboard}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = measured("wwiv-5.9.0", c.file);
        KitDropInfo info;
        std::string error;
        ASSERT_TRUE(kit_parse_drop_file(c.format, bytes, &info, &error, DropWriter::wwiv)) << error;
        // The parser records the unit it found, and the rewrite below is given that record.
        // Without it the rewrite has no way to tell from the bytes that the field counts seconds.
        EXPECT_TRUE(info.time_in_seconds);
        std::string out;
        // 100 minutes and 30.9 seconds left: 6030 whole seconds.
        ASSERT_TRUE(
            drop_rewrite_time_ms(c.format, bytes, 6'030'900, &out, &error, info.time_in_seconds))
            << error;
        KitDropInfo again;
        // Reads the result as the same writer's file: 6030 / 60 = 100.5, rounded down to 100. Read
        // without the hint, the 6030 would count as minutes and be beyond a day.
        ASSERT_TRUE(kit_parse_drop_file(c.format, out, &again, &error, DropWriter::wwiv)) << error;
        EXPECT_EQ(again.minutes_left, 100);
        if (c.format == DropFormat::door32) {
            // Looks for the number between two newlines, so it must be the whole line and not part
            // of a longer number. This works because the measured file ends its lines with LF
            // alone.
            EXPECT_NE(out.find("\n6030\n"), std::string::npos) << out;
        } else {
            // The size is checked with ASSERT before the bytes at 109 and 110 are read, and it
            // also shows that nothing was inserted.
            ASSERT_EQ(out.size(), bytes.size());
            // Low byte first: 6030 is 0x178E, stored as 8E 17. The casts to uint8_t keep 0x8E from
            // turning negative, and the shift binds tighter than the bitwise or.
            EXPECT_EQ(static_cast<uint8_t>(out[109]) | static_cast<uint8_t>(out[110]) << 8, 6030);
        }
    }
}

// The environment of the run, put back afterwards.
class Environment {
  public:
    using Values = std::vector<std::pair<const char*, const char*>>;
    // Clears the three names first, so that a test run from inside a BBS shell does not pick up
    // that BBS's own values. setenv copies the strings, so the pointers need to be valid only
    // during the constructor.
    explicit Environment(const Values& values) {
        for (const char* name : {"SBBSNODE", "SBBSNNUM", "WWIV_INSTANCE"})
            unsetenv(name);
        for (const auto& [name, value] : values)
            setenv(name, value, 1);
    }
    // Leaves the three names unset for what runs next. A test that sets another variable must add
    // its name to this list and to the one in the constructor, or the value stays set.
    ~Environment() {
        for (const char* name : {"SBBSNODE", "SBBSNNUM", "WWIV_INSTANCE"})
            unsetenv(name);
    }
};

TEST_F(DropDirTest, TheFileOfThisCallIsChosen) {
    // Taken once, so the ages in this test are exact relative to each other, however long the
    // steps between them take.
    const auto now = fs::file_time_type::clock::now();
    // Sets the time after writing, because writing resets it to the present. An age of 0 means
    // written just as the door starts, and writing over an existing file gives it a new age as
    // well.
    const auto write = [&](const char* name, const std::string& bytes, int age_seconds) {
        write_bytes(dir / name, bytes);
        fs::last_write_time(dir / name, now - std::chrono::seconds(age_seconds));
    };
    KitDropInfo info;
    std::string error;
    {
        // Synchronet: the entry run now wrote DOOR.SYS; DOOR32.SYS is from a run before.
        Environment env(Environment::Values{{"SBBSNODE", "/sbbs/node1/"}, {"SBBSNNUM", "1"}});
        write("DOOR32.SYS", measured("synchronet-3.22a", "DOOR32.SYS.stdio"), 40);
        write("DOOR.SYS", measured("synchronet-3.22a", "DOOR.SYS"), 0);
        ASSERT_TRUE(kit_find_drop_file({dir.string()}, 0, &info, &error)) << error;
        // DOOR32.SYS comes first in the order of names, but it is 40 seconds older, so under
        // Synchronet the newer file must win.
        EXPECT_EQ(info.format, DropFormat::door_sys);
        EXPECT_NE(info.choice.find("DOOR32.SYS 40 s older"), std::string::npos) << info.choice;
        // A file written just now gets no remark about its age; the choice text mentions only the
        // older file that was passed over.
        EXPECT_EQ(info.choice.find("before the door started"), std::string::npos);
        // Older than a few seconds: Synchronet writes the file as it starts the door, so
        // this is another call's (an entry that writes into the temporary directory runs
        // now): refused, never read.
        write("DOOR.SYS", measured("synchronet-3.22a", "DOOR.SYS"), 20);
        write("DOOR32.SYS", measured("synchronet-3.22a", "DOOR32.SYS.stdio"), 200);
        // Both files are too old here, 20 and 200 seconds. Taking the newer of the two would not
        // do, since it may belong to another caller.
        EXPECT_FALSE(kit_find_drop_file({dir.string()}, 0, &info, &error));
        EXPECT_NE(error.find("DOOR.SYS: written 20 s before the door started, but Synchronet"),
                  std::string::npos)
            << error;
        // Only a second apart, still the newest: Synchronet writes one file per run.
        write("DOOR32.SYS", measured("synchronet-3.22a", "DOOR32.SYS.stdio"), 0);
        write("DOOR.SYS", measured("synchronet-3.22a", "DOOR.SYS"), 1);
        ASSERT_TRUE(kit_find_drop_file({dir.string()}, 0, &info, &error)) << error;
        // One second is enough under Synchronet. The next block uses the same two ages without the
        // environment, where files this close count as written together.
        EXPECT_EQ(info.format, DropFormat::door32);
        EXPECT_EQ(info.user_name, "Zed Quill");
        // An entry set to lower-case names wrote door.sys now, beside an old DOOR.SYS.
        write("door.sys", measured("synchronet-3.22a", "DOOR.SYS"), 0);
        write("DOOR32.SYS", measured("synchronet-3.22a", "DOOR32.SYS.stdio"), 30);
        write("DOOR.SYS", measured("synchronet-3.22a", "DOOR.SYS"), 90);
        ASSERT_TRUE(kit_find_drop_file({dir.string()}, 0, &info, &error)) << error;
        // Needs a file system that tells the two spellings apart. The search must compare the
        // times of both and not stop at the capital spelling it meets first.
        EXPECT_EQ(info.path, (dir / "door.sys").string());
        // Removed so that the next block starts with just the two files it writes itself.
        fs::remove(dir / "door.sys");
    }
    {
        // A BBS that cannot be told: files written together, the first in the list.
        Environment env(Environment::Values{});
        write("DOOR32.SYS", measured("synchronet-3.22a", "DOOR32.SYS.stdio"), 0);
        write("DOOR.SYS", measured("synchronet-3.22a", "DOOR.SYS"), 1);
        ASSERT_TRUE(kit_find_drop_file({dir.string()}, 0, &info, &error)) << error;
        EXPECT_EQ(info.format, DropFormat::door32);
        EXPECT_NE(info.choice.find("written together with DOOR.SYS"), std::string::npos)
            << info.choice;
        // Both files go, because the WWIV block writes lower-case names and these would stand
        // beside them.
        fs::remove(dir / "DOOR.SYS");
        fs::remove(dir / "DOOR32.SYS");
    }
    {
        // WWIV: six files, equally new; its CHAIN.TXT, with the socket and node beside it.
        Environment env(Environment::Values{{"WWIV_INSTANCE", "1"}});
        for (const char* name :
             {"door32.sys", "door.sys", "dorinfo1.def", "pcboard.sys", "callinfo.bbs", "chain.txt"})
            write(name, measured("wwiv-5.9.0", name), 0);
        ASSERT_TRUE(kit_find_drop_file({dir.string()}, 0, &info, &error)) << error;
        // chain.txt is the last of the six to be written, but the ages are equal, so only the
        // writer known from the environment can make it the choice over door32.sys.
        EXPECT_EQ(info.format, DropFormat::chain_txt);
        EXPECT_EQ(info.user_name, "WIZARD");
        // CHAIN.TXT has neither a node nor a handle: parsed alone it gives -1 for both, as the
        // single-format cases show. These two values must come from the files beside it.
        EXPECT_EQ(info.node, 1);
        EXPECT_EQ(info.handle, 4);
        EXPECT_EQ(info.writer, DropWriter::wwiv);
    }
    // Ways in which a readable file may still belong to another call. The says text must be part
    // of the message, so the sysop learns which rule refused the file.
    const struct {
        const char* what;
        Environment::Values env;
        int age_seconds;
        const char* says;
    } refused[] = {
        {"left from an earlier call", {{"WWIV_INSTANCE", "1"}}, 6 * 60, "written 6 minutes before"},
        {"another node", {{"WWIV_INSTANCE", "12"}}, 0, "runs the door on node 12"},
        {"another BBS's", {{"SBBSNODE", "/sbbs/node1/"}}, 0, "written by WWIV (line 4)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // Made anew on each pass and destroyed at its end, so one row's variables are gone before
        // the next row sets its own.
        Environment env(c.env);
        for (const char* name :
             {"door32.sys", "door.sys", "dorinfo1.def", "pcboard.sys", "callinfo.bbs", "chain.txt"})
            write(name, measured("wwiv-5.9.0", name), c.age_seconds);
        EXPECT_FALSE(kit_find_drop_file({dir.string()}, 0, &info, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// ---------------------------------------------------------------- the search

// Elsewhere a file a minute or more old is still read, with a note: BBSes that write
// several files, or a sysop's hand-made one.
TEST_F(DropDirTest, AnOlderFileIsReadWithANoteWhereTheWriterIsNotSynchronet) {
    // No variables set, so the writer is unknown and the strict limit of a few seconds does not
    // apply.
    Environment env(Environment::Values{});
    write_bytes(dir / "DOOR.SYS", measured("enigma-0.5.0", "DOOR.SYS"));
    // 150 seconds are two and a half minutes, and the note must round down to 2.
    fs::last_write_time(dir / "DOOR.SYS",
                        fs::file_time_type::clock::now() - std::chrono::seconds(150));
    KitDropInfo info;
    std::string error;
    ASSERT_TRUE(kit_find_drop_file({dir.string()}, 0, &info, &error)) << error;
    EXPECT_NE(info.choice.find("written 2 minutes before the door started"), std::string::npos)
        << info.choice;
}

// Synchronet's entry set to place the drop file in the node's temporary directory, with
// -D%n: this call's file is found there, not the older one of another caller that an
// entry writing into the node directory left (20 s before).
TEST_F(DropDirTest, SynchronetsTemporaryDirectoryIsLookedAtWithTheNodeDirectory) {
    const fs::path node = dir / "node1";
    fs::create_directories(node / "temp");
    // Ends in a slash, like the other SBBSNODE values in these tests, so the search has to join
    // temp to it without depending on whether the slash is there.
    const std::string env_node = node.string() + "/";
    Environment env(Environment::Values{{"SBBSNODE", env_node.c_str()}, {"SBBSNNUM", "1"}});
    const std::string synchronet = measured("synchronet-3.22a", "DOOR.SYS");
    const auto now = fs::file_time_type::clock::now();
    write_bytes(node / "DOOR.SYS", synchronet); // Marta Okonkwo's, 20 s ago
    fs::last_write_time(node / "DOOR.SYS", now - std::chrono::seconds(20));
    std::string zed = synchronet;
    // Changes one letter and keeps the nine characters, so the files differ only in the caller's
    // name. That name then shows which of the two was read, independently of the reported path.
    zed.replace(zed.find("Zed Quill"), 9, "Zed Quilt");
    write_bytes(node / "temp" / "DOOR.SYS", zed);
    KitDropInfo info;
    std::string error;
    // The directory may be given as the node directory, with or without a slash at the end, or as
    // the temporary directory itself. All three must lead to the same file, with the path spelt
    // the same way.
    for (const std::string& d : {node.string(), node.string() + "/", (node / "temp").string()}) {
        SCOPED_TRACE(d);
        ASSERT_TRUE(kit_find_drop_file({d}, 0, &info, &error)) << error;
        EXPECT_EQ(info.path, (node / "temp" / "DOOR.SYS").string());
        EXPECT_EQ(info.user_name, "Zed Quilt");
    }
    // Without this call's file, the older one is refused, never read.
    fs::remove(node / "temp" / "DOOR.SYS");
    EXPECT_FALSE(kit_find_drop_file({node.string()}, 0, &info, &error));
    // The refusal must also tell the sysop what to change in the entry, namely to pass the
    // temporary directory with %g.
    EXPECT_NE(error.find("%g for the temporary directory"), std::string::npos) << error;
}

TEST_F(DropDirTest, FindsTheFileInTheDocumentedOrder) {
    const std::string door32 = fixture("door32-telnet-lf.sys");
    const std::string door_sys = fixture("door52-local-crlf.sys");
    const std::string dorinfo = fixture("dorinfo1-crlf.def");
    // The files are added step by step and stay in place, so each new one has to win over those
    // already there. Moving a step would change what the later ones prove.
    const fs::path first = dir / "first";
    const fs::path second = dir / "second";
    fs::create_directories(first);
    fs::create_directories(second);

    KitDropInfo info;
    std::string error;
    // Nothing anywhere.
    EXPECT_FALSE(kit_find_drop_file({first.string(), second.string()}, 1, &info, &error));
    EXPECT_NE(error.find("no drop file found"), std::string::npos) << error;
    // The message must list the directories that were searched, so that a wrong path can be seen
    // from it.
    EXPECT_NE(error.find(first.string()), std::string::npos) << error;

    // Lower-case names, as WWIV and Linux BBSes write them.
    write_bytes(second / "door.sys", door_sys);
    ASSERT_TRUE(kit_find_drop_file({first.string(), second.string()}, 1, &info, &error)) << error;
    EXPECT_EQ(info.format, DropFormat::door_sys);
    EXPECT_EQ(info.path, (second / "door.sys").string());

    // DOOR32.SYS is preferred in the same directory.
    write_bytes(second / "DOOR32.SYS", door32);
    ASSERT_TRUE(kit_find_drop_file({first.string(), second.string()}, 1, &info, &error));
    EXPECT_EQ(info.format, DropFormat::door32);

    // An earlier directory wins over a better format in a later one.
    write_bytes(first / "DORINFO1.DEF", dorinfo);
    ASSERT_TRUE(kit_find_drop_file({first.string(), second.string()}, 1, &info, &error));
    EXPECT_EQ(info.format, DropFormat::dorinfo);
    // DORINFO has no node line, so the 1 can only come from the call or the file name.
    EXPECT_EQ(info.node, 1);

    // DORINFOx for the node: letters from node 10 on; DORINFO1 stands in otherwise.
    write_bytes(first / "dorinfoc.def", make_lines(12, {{7, "Node"}, {8, "Twelve"}, {12, "5"}}));
    // Letters start with A for node 10, so node 12 is C. DORINFO1.DEF lies in the same directory,
    // and the file of the caller's own node must be preferred.
    ASSERT_TRUE(kit_find_drop_file({first.string()}, 12, &info, &error));
    EXPECT_EQ(info.user_name, "Node Twelve");
    EXPECT_EQ(info.node, 12);
    ASSERT_TRUE(kit_find_drop_file({first.string()}, 3, &info, &error));
    EXPECT_EQ(info.user_name, "Jason Kessler");
    EXPECT_EQ(info.node, 3);

    // A CustomFileName comes first of all.
    kit_settings.custom_file_name = "MyDrop.txt";
    // A custom file needs both settings, the name to look for and the meaning of its lines.
    kit_settings.custom_file_lines = {KitCustomField::user_name, KitCustomField::time_left};
    write_bytes(first / "mydrop.txt", "Custom Caller\n12\n");
    // The file is written as mydrop.txt while the setting says MyDrop.txt, so the name is matched
    // without regard to case. It must also win over the two DORINFO files in the same directory.
    ASSERT_TRUE(kit_find_drop_file({first.string()}, 1, &info, &error)) << error;
    EXPECT_EQ(info.format, DropFormat::custom);
    EXPECT_EQ(info.user_name, "Custom Caller");
}

// Nine digits and 26 letters cover nodes 1 to 35: 10 gives A and 35 gives Z. Numbers outside that
// range, with 0 and negative ones among them, fall back to DORINFO1.DEF and not to a character
// beyond Z.
TEST_F(DropDirTest, DorinfoNamesForNodes) {
    EXPECT_EQ(kit_drop_file_name(DropFormat::dorinfo, 1), "DORINFO1.DEF");
    EXPECT_EQ(kit_drop_file_name(DropFormat::dorinfo, 9), "DORINFO9.DEF");
    EXPECT_EQ(kit_drop_file_name(DropFormat::dorinfo, 10), "DORINFOA.DEF");
    EXPECT_EQ(kit_drop_file_name(DropFormat::dorinfo, 35), "DORINFOZ.DEF");
    EXPECT_EQ(kit_drop_file_name(DropFormat::dorinfo, 36), "DORINFO1.DEF");
    EXPECT_EQ(kit_drop_file_name(DropFormat::dorinfo, 0), "DORINFO1.DEF");
    EXPECT_EQ(kit_drop_file_name(DropFormat::dorinfo, -1), "DORINFO1.DEF");
}

// Nodes 10 and up: ENiGMA writes DORINFO0.DEF for node 10 and DORINFOa.DEF, DORINFOb.DEF
// ... for 11 and up; RemoteAccess and its kin DORINFOA.DEF for 10, DORINFOB.DEF for 11.
// Found by the node when it is known, and by the file's own name when it is not.
TEST_F(DropDirTest, DorinfoOfNodesTenAndUpIsFoundAsEachBbsNamesIt) {
    // The case of the letter decides only in comparison with the rest of the name. A small letter
    // in an otherwise capital name counts from a = 11, so DORINFOa.DEF is node 11 and DORINFOb.DEF
    // is 12. A name in one case counts from A = 10, so DORINFOA.DEF is 10 and dorinfob.def is 11.
    const struct {
        const char* file;
        int node;       // the node the door is told, 0 for none
        int found_node; // the node the door then runs as; 0 when not found
    } cases[] = {
        {"DORINFO0.DEF", 10, 10}, {"DORINFO0.DEF", 0, 10},  {"DORINFOa.DEF", 11, 11},
        {"DORINFOa.DEF", 0, 11},  {"DORINFOc.DEF", 13, 13}, {"DORINFOc.DEF", 0, 13},
        {"DORINFOA.DEF", 10, 10}, {"DORINFOA.DEF", 0, 10},  {"dorinfob.def", 11, 11},
        {"DORINFO7.DEF", 0, 7},   {"DORINFOa.DEF", 12, 0},  {"DORINFOA.DEF", 11, 0},
        {"DORINFOb.DEF", 11, 0}, // ENiGMA's node 12, not RemoteAccess's 11
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " node " + std::to_string(c.node));
        // A directory for each file and node, so a case that must find nothing cannot pick up the
        // file of another row.
        const fs::path node_dir = dir / (std::string(c.file) + std::to_string(c.node));
        fs::create_directories(node_dir);
        write_bytes(node_dir / c.file,
                    make_lines(13, {{7, "Wrenfield"}, {8, "Wrenfield"}, {12, "30"}}));
        KitDropInfo info;
        std::string error;
        const bool found = kit_find_drop_file({node_dir.string()}, c.node, &info, &error);
        // Zero in the table means that the search must fail: a file that belongs to another node
        // must not be taken, even if it is the only one there.
        EXPECT_EQ(found, c.found_node != 0) << error;
        if (found) {
            EXPECT_EQ(info.path, (node_dir / c.file).string());
            EXPECT_EQ(info.node, c.found_node);
            EXPECT_EQ(info.user_name, "Wrenfield");
        } else {
            EXPECT_NE(error.find("no drop file found"), std::string::npos) << error;
        }
    }
}

TEST_F(DropDirTest, AFileThatCannotBeUsedIsAnErrorNotAFallBack) {
    KitDropInfo info;
    std::string error;
    // A directory where DOOR32.SYS should be; a good DOOR.SYS beside it is not used.
    fs::create_directories(dir / "DOOR32.SYS");
    write_bytes(dir / "DOOR.SYS", fixture("door52-local-crlf.sys"));
    // Falling back to DOOR.SYS could start the door with the data of another call, so an unusable
    // first choice ends the search with an error that names it.
    EXPECT_FALSE(kit_find_drop_file({dir.string()}, 1, &info, &error));
    EXPECT_NE(error.find("DOOR32.SYS"), std::string::npos) << error;
    // fs::remove also deletes an empty directory. It must go, or the steps below would keep
    // failing on it and not on DOOR.SYS.
    fs::remove(dir / "DOOR32.SYS");

    // A damaged file: the error names it and says what is wrong.
    write_bytes(dir / "DOOR.SYS", "COM1:\r\n2400\r\n");
    EXPECT_FALSE(kit_find_drop_file({dir.string()}, 1, &info, &error));
    // The search adds the full path to the reason the parser gives. The parser itself sees only
    // bytes and could not name the file.
    EXPECT_NE(error.find((dir / "DOOR.SYS").string()), std::string::npos) << error;
    EXPECT_NE(error.find("2 lines"), std::string::npos) << error;

    // Too large to be a drop file.
    write_bytes(dir / "DOOR.SYS", std::string(KIT_DROP_FILE_MAX + 1, 'x'));
    // One byte over the limit, so the size alone must refuse it, with a message different from the
    // one for a damaged file.
    EXPECT_FALSE(kit_find_drop_file({dir.string()}, 1, &info, &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

TEST_F(DropDirTest, ExitinfoTakesMinutesAndLineFromTheDorinfoBesideIt) {
    write_bytes(dir / "EXITINFO.BBS", make_exitinfo(true, "Remote Caller", true, true, 90));
    KitDropInfo info;
    std::string error;
    ASSERT_TRUE(kit_find_drop_file({dir.string()}, 1, &info, &error)) << error;
    EXPECT_EQ(info.minutes_left, 90); // the call's limit, when no DORINFO is there
    // An empty companion path says that no second file was used, which also matters later, when
    // the time is written back.
    EXPECT_TRUE(info.companion_path.empty());

    write_bytes(dir / "DORINFO1.DEF", fixture("dorinfo1-crlf.def"));
    ASSERT_TRUE(kit_find_drop_file({dir.string()}, 1, &info, &error)) << error;
    // EXITINFO.BBS stays the main file and supplies the name and the AVATAR flag. The DORINFO
    // beside it adds what is absent or less exact there: 60 minutes left in place of the limit of
    // 90, the port and the system name.
    EXPECT_EQ(info.format, DropFormat::exitinfo);
    EXPECT_EQ(info.user_name, "Remote Caller");
    EXPECT_EQ(info.minutes_left, 60);
    EXPECT_EQ(info.port, 1);
    EXPECT_TRUE(info.avatar);
    EXPECT_EQ(info.system_name, "Planet Zod");
    EXPECT_EQ(info.companion_path, (dir / "DORINFO1.DEF").string());
}

// ---------------------------------------------------------------- into the control record

TEST_F(DropFileTest, ApplyFillsTheControlRecord) {
    KitDropInfo info;
    std::string error;
    ASSERT_TRUE(
        kit_parse_drop_file(DropFormat::chain_txt, fixture("chain-wwiv4-crlf.txt"), &info, &error));
    kit_apply_drop_info(info);
    // The record holds C character arrays, hence STREQ; EXPECT_EQ would compare addresses.
    EXPECT_STREQ(od_control.user_name, "ANTONIN ARTAUD");
    EXPECT_STREQ(od_control.user_real_name, "MARK S. ATKINSON");
    EXPECT_TRUE(od_control.user_ansi);
    EXPECT_FALSE(od_control.user_avatar);
    EXPECT_EQ(od_control.user_timelimit, 37);
    EXPECT_EQ(od_control.baud, 2400u);
    EXPECT_EQ(od_control.port, 0);
    EXPECT_STREQ(od_control.system_name, "//\\/\\aize BBS");
    EXPECT_STREQ(od_control.sysop_name, "The Doctor");
    // This format gives no handle, and the record must then say -1. Leaving the cleared record's 0
    // in place would point to standard input.
    EXPECT_EQ(od_control.socket_handle, -1);

    // The configuration's SystemName, FossilPort, Node and MaximumDoorTime win.
    od_control = od_control_t{};
    const char config[] = "SystemName Our Board\nFossilPort 2\nNode 4\nMaximumDoorTime 20\n";
    // The length leaves out the terminating NUL of the literal.
    kit_parse_config(config, sizeof config - 1);
    // Applies the same parsed file once more. The settings are consulted at this point, so the
    // configuration has to be read before the record is filled, not before the drop file is
    // parsed.
    kit_apply_drop_info(info);
    EXPECT_STREQ(od_control.system_name, "Our Board");
    // The configuration does not set this one, so the name from the drop file must still come
    // through.
    EXPECT_STREQ(od_control.sysop_name, "The Doctor");
    EXPECT_EQ(od_control.port, 2);
    EXPECT_EQ(od_control.od_node, 4);
    // The file allows 37 minutes and the configuration 20, so the smaller number counts.
    EXPECT_EQ(od_control.user_timelimit, 20);
}

TEST_F(DropFileTest, Door32HandleIsUsedOnlyWhenItIsASocket) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // A pipe gives a descriptor that is open but is not a socket. It separates a real socket check
    // from one that only asks whether the number is open.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    struct Case {
        int handle;
        int want;
    };
    // The socket comes first on purpose: the record is not cleared between rows, so the rows after
    // it also show that a rejected handle overwrites the former one with -1. The number 4000
    // stands for a descriptor that is not open.
    const Case cases[] = {{pair[0], pair[0]}, {pipe_fds[0], -1}, {-1, -1}, {4000, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        const std::string bytes = make_lines(
            11, {{1, "2"}, {2, std::to_string(c.handle)}, {6, "Name"}, {9, "30"}, {10, "1"}});
        KitDropInfo info;
        std::string error;
        ASSERT_TRUE(kit_parse_drop_file(DropFormat::door32, bytes, &info, &error)) << error;
        kit_apply_drop_info(info);
        EXPECT_EQ(od_control.socket_handle, c.want);
    }
    close(pair[0]);
    close(pair[1]);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// The order matters because the search takes the first directory that has a drop file. The empty
// string at the end stands for the current directory.
TEST_F(DropFileTest, SearchDirsAreInfoPathThenBbsDirThenHere) {
    std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", "/bbs/node3");
    kit_settings.bbs_dir = "/bbs";
    EXPECT_EQ(kit_drop_search_dirs(), (std::vector<std::string>{"/bbs/node3", "/bbs", ""}));
    od_control.info_path[0] = '\0';
    kit_settings.bbs_dir.clear();
    // Settings that are empty must be left out. Kept as empty strings they would name the current
    // directory two more times.
    EXPECT_EQ(kit_drop_search_dirs(), (std::vector<std::string>{""}));
}

// ---------------------------------------------------------------- write-back

// The bytes of a file with the given lines' contents replaced, line ends kept.
std::string with_lines(const std::string& bytes, const std::map<int, std::string>& lines) {
    std::string result;
    int n = 1;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = pos;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != 0x1A)
            ++end;
        const auto it = lines.find(n);
        result += it != lines.end() ? it->second : bytes.substr(pos, end - pos);
        // Steps over CR, LF or the pair, so CR LF counts as one line end. If neither follows, next
        // stays equal to end, which the check below takes as the sign that the text is over.
        std::size_t next = end;
        if (next < bytes.size() && bytes[next] == '\r')
            ++next;
        if (next < bytes.size() && bytes[next] == '\n')
            ++next;
        if (next == end) { // ^Z or the end
            result += bytes.substr(end);
            break;
        }
        // Copies the line end as it was found, so a file with mixed endings stays mixed.
        result += bytes.substr(end, next - end);
        pos = next;
        ++n;
    }
    return result;
}

TEST_F(DropDirTest, WriteBackChangesOnlyTheTimeFields) {
    kit_settings.custom_file_lines = {KitCustomField::user_name, KitCustomField::time_left,
                                      KitCustomField::ignore, KitCustomField::seconds_left};
    struct Case {
        const char* label;
        const char* name; // file name in the directory
        std::string bytes;
        std::map<int, std::string> want; // line -> new content, for 17 minutes
    };
    // 17 minutes are 1020 seconds, and a format with both fields must get both. The CHAIN.TXT
    // field keeps its ten columns and two decimals. The other rows guard what surrounds a number:
    // a missing final newline is not added, a ^Z stays, and so does text after the number.
    const Case cases[] = {
        {"DOOR.SYS 52, CR LF",
         "DOOR.SYS",
         fixture("door52-local-crlf.sys"),
         {{18, "1020"}, {19, "17"}}},
        {"DOOR.SYS 31, LF", "door.sys", fixture("door31-com4-lf.sys"), {{18, "1020"}, {19, "17"}}},
        {"DORINFO", "DORINFO1.DEF", fixture("dorinfo1-crlf.def"), {{12, "17"}}},
        {"DOOR32.SYS, LF", "door32.sys", fixture("door32-telnet-lf.sys"), {{9, "17"}}},
        {"DOOR32.SYS, no final newline",
         "DOOR32.SYS",
         fixture("door32-telnet-lf.sys").substr(0, 63),
         {{9, "17"}}},
        {"CHAIN.TXT keeps its column",
         "CHAIN.TXT",
         fixture("chain-wwiv4-crlf.txt"),
         {{16, "   1020.00"}}},
        {"SFDOORS.DAT with ^Z",
         "SFDOORS.DAT",
         make_lines(32, {{2, "Name"}, {3, "secretpw"}, {7, "42"}, {10, "TRUE"}}) + "\x1a",
         {{7, "17"}}},
        {"CALLINFO.BBS, text after the number stays",
         "CALLINFO.BBS",
         make_lines(35, {{1, "Name"}, {5, "42 min"}, {6, "COLOR"}}, "\n"),
         {{5, "17 min"}}},
        {"custom", "custom.drp", "Name\r\n42\r\nkeep\r\n2520\r\n", {{2, "17"}, {4, "1020"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path path = dir / c.name;
        write_bytes(path, c.bytes);
        // Cleared for the other rows, because a custom file is looked for before the known names
        // and the setting is global.
        kit_settings.custom_file_name = std::string(c.name) == "custom.drp" ? c.name : "";
        KitDropInfo info;
        std::string error;
        ASSERT_TRUE(kit_find_drop_file({dir.string()}, 1, &info, &error)) << error;
        // Makes sure that the row's own file was found before it is changed; the write-back goes
        // to the path in this record.
        ASSERT_EQ(info.path, path.string());
        ASSERT_TRUE(kit_write_back_time(info, 17, &error)) << error;
        const std::string after = read_bytes(path);
        // Compares the whole file, so a changed line end, a lost password line or an altered
        // neighbour fails as much as a wrong time.
        EXPECT_EQ(after, with_lines(c.bytes, c.want));
        KitDropInfo again;
        // Reads the new file with the same parser: a time written in the wrong unit would show up
        // here as something other than 17.
        ASSERT_TRUE(kit_parse_drop_file(info.format, after, &again, &error)) << error;
        EXPECT_EQ(again.minutes_left, 17);
        // The rows share one directory. A file left behind could be found first in the next row.
        fs::remove(path);
    }
}

TEST_F(DropDirTest, WriteBackOfBinaryFiles) {
    // PCBOARD.SYS: the two bytes at 109 and nothing else.
    const std::string pcboard = make_pcboard(144, 'Y', "14400", 42, '1');
    write_bytes(dir / "PCBOARD.SYS", pcboard);
    KitDropInfo info;
    std::string error;
    ASSERT_TRUE(kit_find_drop_file({dir.string()}, 1, &info, &error)) << error;
    // 300 was chosen because it needs both bytes, 2C 01, while the 42 in the file fits in one.
    // Writing only the low byte would leave 44 minutes.
    ASSERT_TRUE(kit_write_back_time(info, 300, &error)) << error;
    std::string want = pcboard;
    put_i16(want, 109, 300);
    EXPECT_EQ(read_bytes(dir / "PCBOARD.SYS"), want);
    fs::remove(dir / "PCBOARD.SYS");

    // EXITINFO.BBS stays as it is; its DORINFO gets the minutes.
    const std::string exitinfo = make_exitinfo(false, "Quick Caller", true, false, 90);
    const std::string dorinfo = fixture("dorinfo1-crlf.def");
    write_bytes(dir / "EXITINFO.BBS", exitinfo);
    write_bytes(dir / "dorinfo1.def", dorinfo);
    ASSERT_TRUE(kit_find_drop_file({dir.string()}, 1, &info, &error)) << error;
    ASSERT_TRUE(kit_write_back_time(info, 5, &error)) << error;
    // The limit in this record is not the time left, so it must not be touched, not even when a
    // time is written back for the call.
    EXPECT_EQ(read_bytes(dir / "EXITINFO.BBS"), exitinfo);
    EXPECT_EQ(read_bytes(dir / "dorinfo1.def"), with_lines(dorinfo, {{12, "5"}}));
}

TEST_F(DropDirTest, WriteBackFailsClearly) {
    KitDropInfo info;
    std::string error;
    // The record has not been through a search, so it names no file to write to. That must be an
    // ordinary error with a message.
    EXPECT_FALSE(kit_write_back_time(info, 5, &error));
    EXPECT_FALSE(error.empty());

    // The file went away, or lost the line that carries the time.
    write_bytes(dir / "DOOR32.SYS", fixture("door32-telnet-lf.sys"));
    ASSERT_TRUE(kit_find_drop_file({dir.string()}, 1, &info, &error));
    // Replaced between the search and the write-back, as a BBS might do while the door runs. The
    // write-back has to look at the file as it is now, not at what was parsed earlier.
    write_bytes(dir / "DOOR32.SYS", "2\n8\n");
    EXPECT_FALSE(kit_write_back_time(info, 5, &error));
    EXPECT_NE(error.find("line 9"), std::string::npos) << error;
    EXPECT_EQ(read_bytes(dir / "DOOR32.SYS"), "2\n8\n");
    fs::remove(dir / "DOOR32.SYS");
    // With the file gone, a new one must not be created in its place; the error has to name the
    // path.
    EXPECT_FALSE(kit_write_back_time(info, 5, &error));
    EXPECT_NE(error.find("DOOR32.SYS"), std::string::npos) << error;
}

} // namespace
