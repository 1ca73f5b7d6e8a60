// The configuration file: the line rules, the kit's own keywords, what is handed on to
// the game, and files that are odd, damaged or missing.
#include "config.h"
#include "kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shared by record_line and the tests. It lives outside the fixture because the callback is given
// only a keyword and its options, with nothing that could point back to a test object.
std::vector<std::pair<std::string, std::string>> handed_on;

// Stands in for the game's own handler. Both texts are copied into strings during the call, so the
// tests can look at them after the parser has returned.
void record_line(char* keyword, char* options) {
    handed_on.emplace_back(keyword, options);
}

// The parser writes its results into the globals kit_settings and od_control, so each test has to
// start from a known state and leave none behind.
class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit_settings_reset();
        od_control = od_control_t{};
        // Has to come after the line above: assigning a fresh od_control_t would wipe the handler
        // again.
        od_control.od_config_function = record_line;
        handed_on.clear();
    }
    void TearDown() override { kit_settings_reset(); }

    // The length is passed along with the pointer, so texts with NUL bytes inside reach the parser
    // whole.
    static void parse(const std::string& text) { kit_parse_config(text.data(), text.size()); }
};

// Later tests lean on these values: a refused number must leave the timeout at 300, a refused
// colour must leave 14, and -1 shows that no Node line was taken.
TEST_F(ConfigTest, DefaultsAreDocumented) {
    EXPECT_EQ(kit_settings.node, -1);
    EXPECT_EQ(kit_settings.inactivity_timeout, 300);
    EXPECT_EQ(kit_settings.maximum_door_time, 0);
    EXPECT_EQ(kit_settings.fossil_port, -1);
    EXPECT_EQ(kit_settings.locked_bps, 0u);
    EXPECT_FALSE(kit_settings.disable_logging);
    EXPECT_FALSE(kit_settings.use_real_name);
    EXPECT_EQ(kit_settings.chat_user_colour, 14);
    EXPECT_EQ(kit_settings.chat_sysop_colour, 15);
    EXPECT_TRUE(kit_settings.custom_file_name.empty());
    EXPECT_TRUE(kit_settings.custom_file_lines.empty());
}

TEST_F(ConfigTest, LineRules) {
    parse("; a comment line\n"
          "\n"
          "   \t  \n"
          "node 5\n"                         // lower-case keyword
          "SystemName   The Board  ; ours\n" // comment after the value, blanks trimmed
          "SYSOPNAME\tSome Sysop\n"          // tab between keyword and value
          "InactivityTimeout 60\n"
          "inactivitytimeout 120\n"       // the later line wins
          "DisableLogging\n"              // a keyword without value
          "startingamount 1000 ; money\n" // the game's: handed on in capitals
          "BONUS7 5\n");
    EXPECT_EQ(kit_settings.node, 5);
    // The node and the names are stored twice, in the kit's settings and in the control structure
    // the game reads. Both copies have to agree.
    EXPECT_EQ(od_control.od_node, 5);
    EXPECT_EQ(kit_settings.system_name, "The Board");
    EXPECT_STREQ(od_control.system_name, "The Board");
    EXPECT_STREQ(od_control.sysop_name, "Some Sysop");
    EXPECT_EQ(kit_settings.inactivity_timeout, 120);
    EXPECT_TRUE(kit_settings.disable_logging);
    // The whole list is compared, order included, so a kit keyword that slipped through to the
    // game would fail here as well.
    const std::vector<std::pair<std::string, std::string>> want = {{"STARTINGAMOUNT", "1000"},
                                                                   {"BONUS7", "5"}};
    EXPECT_EQ(handed_on, want);
}

TEST_F(ConfigTest, KitKeywordsAreNotHandedOn) {
    // Several keywords come without a value, such as TuesdayPagingHours. They still count as the
    // kit's own and, as the last check shows, cause no note.
    parse("Node 2\nBBSDir /bbs\nDoorDir /doors/trevallo\nLogFileName door.log\n"
          "DisableLogging\nMondayPagingHours 9:00 17:00\nSundayPagingHours 0:00 0:00\n"
          "MaximumDoorTime 30\nSysopName S\nSystemName B\nSwappingDisable\nSwappingDir /tmp\n"
          "SwappingNoEMS\nLockedBPS 38400\nFossilPort 1\nCustomFileName x\n"
          "CustomFileLine USERNAME\nInactivityTimeout 10\nPageDuration 10\n"
          "ChatUserColour 1\nChatSysopColour 2\nFileListTitleColour 3\nFileListNameColour 3\n"
          "FileListSizeColour 3\nFileListDescriptionColour 3\nFileListOfflineColour 3\n"
          "Personality RemoteAccess\nUseRealName\nTuesdayPagingHours\nWednesdayPagingHours\n"
          "ThursdayPagingHours\nFridayPagingHours\nSaturdayPagingHours\n");
    EXPECT_TRUE(handed_on.empty());
    EXPECT_EQ(kit_settings.bbs_dir, "/bbs");
    EXPECT_EQ(kit_settings.door_dir, "/doors/trevallo");
    EXPECT_EQ(kit_settings.log_file_name, "door.log");
    EXPECT_EQ(kit_settings.maximum_door_time, 30);
    EXPECT_EQ(kit_settings.locked_bps, 38400u);
    EXPECT_EQ(kit_settings.fossil_port, 1);
    EXPECT_EQ(od_control.port, 1);
    EXPECT_EQ(kit_settings.custom_file_name, "x");
    EXPECT_EQ(kit_settings.inactivity_timeout, 10);
    EXPECT_EQ(kit_settings.chat_user_colour, 1);
    EXPECT_EQ(kit_settings.chat_sysop_colour, 2);
    EXPECT_EQ(kit_settings.personality, "RemoteAccess");
    EXPECT_TRUE(kit_settings.use_real_name);
    // The text after << is evaluated only when the check fails, which means there is at least one
    // note, so notes[0] exists by then.
    EXPECT_TRUE(kit_settings.notes.empty()) << kit_settings.notes[0];
}

TEST_F(ConfigTest, KeywordsHandedOnAreCutTo32Characters) {
    // 40 letters go in and 32 capitals come out. The cut shortens only the keyword; the value
    // after it still arrives complete.
    const std::string keyword(40, 'k');
    parse(keyword + " value\n");
    ASSERT_EQ(handed_on.size(), 1u);
    EXPECT_EQ(handed_on[0].first, std::string(32, 'K'));
    EXPECT_EQ(handed_on[0].second, "value");
    // A keyword that is a kit keyword with more after it is not the kit keyword.
    handed_on.clear();
    parse("NodeX 3\n");
    ASSERT_EQ(handed_on.size(), 1u);
    EXPECT_EQ(handed_on[0].first, "NODEX");
    EXPECT_EQ(kit_settings.node, -1);
}

TEST_F(ConfigTest, NoHandlerMeansUnknownLinesAreDropped) {
    // Undoes what SetUp installed. The unknown line comes first, so reaching node 3 shows that
    // parsing goes on past a line nobody takes.
    od_control.od_config_function = nullptr;
    parse("STARTINGAMOUNT 5\nNode 3\n");
    EXPECT_EQ(kit_settings.node, 3);
}

TEST_F(ConfigTest, TenKilobyteLineIsCutAndTheNextLineStillCounts) {
    const std::string value(10 * 1024, 'v');
    parse("ADOPTEDBY " + value + "\nNode 7\nSystemName " + value + "\n");
    ASSERT_EQ(handed_on.size(), 1u);
    EXPECT_EQ(handed_on[0].first, "ADOPTEDBY");
    // The limit covers the whole line: "ADOPTEDBY " takes 10 characters of it, so the value keeps
    // KIT_CONFIG_MAX_LINE less 10.
    EXPECT_EQ(handed_on[0].second.size(), KIT_CONFIG_MAX_LINE - std::string("ADOPTEDBY ").size());
    EXPECT_EQ(kit_settings.node, 7);
    // A second, tighter limit applies to the name: of the characters that survive the line cut, 40
    // are kept, the same in both copies.
    EXPECT_EQ(kit_settings.system_name, std::string(40, 'v'));
    EXPECT_STREQ(od_control.system_name, std::string(40, 'v').c_str());
    ASSERT_FALSE(kit_settings.notes.empty());
    EXPECT_NE(kit_settings.notes[0].find("line 1"), std::string::npos) << kit_settings.notes[0];
}

TEST_F(ConfigTest, FilesFromDosAndOddBytes) {
    struct Case {
        const char* label;
        std::string text;
        int node;                          // Node's value after the text
        std::vector<std::string> keywords; // handed on, in order
    };
    // Texts with a NUL inside are joined from pieces or given an explicit length, because a string
    // built from a plain literal would stop at the first NUL. In the row where ^Z ends the text,
    // Node stays 3 and BBB is never handed on.
    const Case cases[] = {
        {"CR LF", "Node 3\r\nAAA 1\r\n", 3, {"AAA"}},
        {"lone CR", "Node 3\rAAA 1\r", 3, {"AAA"}},
        {"no final newline", "AAA 1\nNode 3", 3, {"AAA"}},
        {"^Z at the end", "Node 3\r\nAAA 1\r\n\x1a", 3, {"AAA"}},
        {"^Z ends the text", "Node 3\r\n\x1aNode 4\r\nBBB 2\r\n", 3, {}},
        {"NUL bytes count as blanks",
         std::string("Node") + '\0' + "3\nAAA" + '\0' + '\0' + "1\n",
         3,
         {"AAA"}},
        {"only a NUL", std::string("\0", 1), -1, {}},
        {"binary junk", std::string("\xff\xfe\x01\x02 \x80\n", 7), -1, {"\xff\xfe\x01\x02"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The framework calls SetUp once per test, not once per row. Without this call the node
        // and the keywords of one row would carry over into the next.
        SetUp();
        parse(c.text);
        EXPECT_EQ(kit_settings.node, c.node);
        std::vector<std::string> keywords;
        for (const auto& line : handed_on)
            keywords.push_back(line.first);
        EXPECT_EQ(keywords, c.keywords);
    }
    // The option text handed on ends at a NUL no more: NUL became a blank.
    SetUp();
    // 19 counts every byte: 10 for "ADOPTEDBY ", 3 for "Our", the NUL, 4 for "Club" and the
    // newline.
    parse(std::string("ADOPTEDBY Our\0Club\n", 19));
    ASSERT_EQ(handed_on.size(), 1u);
    EXPECT_EQ(handed_on[0].second, "Our Club");
}

TEST_F(ConfigTest, NumbersOutOfRangeAreClampedAndWordsIgnored) {
    struct Case {
        const char* line;
        // A pointer to member lets one table check different int settings of kit_settings.
        int KitSettings::*member;
        int want;
        bool noted;
    };
    // Three outcomes: a number out of range moves to the nearest limit (999999 becomes 86400), a
    // number with a tail keeps its leading digits (45s becomes 45), and a word or nothing leaves
    // the default 300. "Node -1" gives 0, so a file cannot write the unset value -1.
    const Case cases[] = {
        {"InactivityTimeout 999999", &KitSettings::inactivity_timeout, 86400, true},
        {"InactivityTimeout -5", &KitSettings::inactivity_timeout, 0, true},
        {"InactivityTimeout 0", &KitSettings::inactivity_timeout, 0, false},
        {"InactivityTimeout 45s", &KitSettings::inactivity_timeout, 45, true},
        {"MaximumDoorTime 1e9", &KitSettings::maximum_door_time, 1, true},
        {"MaximumDoorTime  20 ", &KitSettings::maximum_door_time, 20, false},
        {"InactivityTimeout soon", &KitSettings::inactivity_timeout, 300, true},
        {"InactivityTimeout", &KitSettings::inactivity_timeout, 300, true},
        {"MaximumDoorTime 99999999999999999999999", &KitSettings::maximum_door_time, 1440, true},
        {"MaximumDoorTime -99999999999999999999999", &KitSettings::maximum_door_time, 0, true},
        {"Node 40000", &KitSettings::node, 32767, true},
        {"Node -1", &KitSettings::node, 0, true},
        {"FossilPort 300", &KitSettings::fossil_port, 255, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        parse(std::string(c.line) + "\n");
        EXPECT_EQ(kit_settings.*c.member, c.want);
        // Checked both ways: a changed or refused value must leave a note, and a good one, even
        // with extra blanks around it, must not.
        EXPECT_EQ(!kit_settings.notes.empty(), c.noted);
    }
    SetUp();
    parse("LockedBPS 99999999999\n");
    EXPECT_EQ(kit_settings.locked_bps, 4000000u);
}

TEST_F(ConfigTest, ANumberThatDoesNotReadWholeSaysTheRestWasIgnored) {
    parse("MaximumDoorTime 1e9\n");
    // 1 is within range, so the ignored tail is the only thing to report. The note repeats the
    // line as written, then the number used.
    ASSERT_EQ(kit_settings.notes.size(), 1u);
    EXPECT_EQ(kit_settings.notes[0],
              "configuration line 1: MaximumDoorTime 1e9: read as 1, the rest (\"e9\") ignored");
}

TEST_F(ConfigTest, ChatColours) {
    struct Case {
        const char* value;
        int want; // -1: refused, the default stays
    };
    // The low four bits are the text colour, the next three the background, the top bit flashing.
    // "yellow on red" is 14 + 4 * 16 = 0x4E; the flashing row adds up to 0xFB. A plain number is
    // clamped to one byte, so 300 gives 255.
    const Case cases[] = {
        {"12", 12},
        {"bright white on blue", 0x1F},
        {"Bright Yellow", 14},
        {"yellow on red", 0x4E},
        {"red black", 4},
        {"flashing bright cyan on grey", 0x80 | 0x0B | 0x70},
        {"300", 255},
        {"purple", -1},
        {"blue on red on green", -1},
        {"bright", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SetUp();
        parse(std::string("ChatUserColour ") + c.value + "\n");
        EXPECT_EQ(kit_settings.chat_user_colour, c.want < 0 ? 14 : c.want);
    }
}

TEST_F(ConfigTest, CustomFileLayout) {
    parse("CustomFileName /bbs/node1/CALLER.TXT\n"
          "CustomFileLine USERNAME\n"
          "customfileline timeleft\n"
          "CustomFileLine SOMETHING ELSE\n" // unknown: still a line of its own
          "CustomFileLine ANSI\n");
    EXPECT_EQ(kit_settings.custom_file_name, "/bbs/node1/CALLER.TXT");
    const std::vector<KitCustomField> want = {KitCustomField::user_name, KitCustomField::time_left,
                                              KitCustomField::ignore, KitCustomField::ansi};
    EXPECT_EQ(kit_settings.custom_file_lines, want);
    ASSERT_EQ(kit_settings.notes.size(), 1u);
    EXPECT_NE(kit_settings.notes[0].find("SOMETHING"), std::string::npos);

    // More lines than a custom file may have are refused.
    SetUp();
    std::string many;
    // Five more than the limit; the size must stop exactly at KIT_CUSTOM_MAX_LINES.
    for (std::size_t i = 0; i < KIT_CUSTOM_MAX_LINES + 5; ++i)
        many += "CustomFileLine IGNORE\n";
    parse(many);
    EXPECT_EQ(kit_settings.custom_file_lines.size(), KIT_CUSTOM_MAX_LINES);
}

TEST_F(ConfigTest, UseRealNameValues) {
    // The bare keyword means yes, while a word that is not understood means no. The last row turns
    // the setting on first, so it shows that a later "off" really clears it.
    const std::pair<const char*, bool> cases[] = {
        {"UseRealName", true},
        {"UseRealName Yes", true},
        {"UseRealName on", true},
        {"UseRealName No", false},
        {"UseRealName 0", false},
        {"UseRealName maybe", false},
        {"UseRealName\nUseRealName off", false},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        SetUp();
        parse(std::string(text) + "\n");
        EXPECT_EQ(kit_settings.use_real_name, want);
    }
}

TEST_F(ConfigTest, NamesForTheCallerLoseControlBytes) {
    parse("SystemName \x1b[2JBoard\x07\n");
    // ESC and BEL each become one question mark. The "[2J" stays as ordinary text, since without
    // its ESC it no longer clears a screen.
    EXPECT_STREQ(od_control.system_name, "?[2JBoard?");
    // No value: the drop file's name stays in force.
    SetUp();
    // Plays the part of a name read earlier from a drop file. It is set after SetUp, which would
    // have emptied it.
    std::snprintf(od_control.system_name, sizeof od_control.system_name, "%s", "From drop");
    parse("SystemName\n");
    EXPECT_STREQ(od_control.system_name, "From drop");
    EXPECT_TRUE(kit_settings.system_name.empty());
}

TEST_F(ConfigTest, NotesAreBounded) {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "Node x\n";
    parse(text);
    // 1000 bad lines would otherwise give 1000 notes; a damaged file must not make the list grow
    // with its length.
    EXPECT_LE(kit_settings.notes.size(), 33u);
}

TEST_F(ConfigTest, ReadingTheFile) {
    char pattern[] = "/tmp/config_test.XXXXXX";
    // mkdtemp writes the final name into pattern itself, so the array must be writable and dir can
    // be built only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;

    // A missing file returns false without a note, so running with no configuration file is not
    // reported as trouble.
    EXPECT_FALSE(kit_read_config((dir / "missing.cfg").c_str()));
    EXPECT_TRUE(kit_settings.notes.empty());
    EXPECT_FALSE(kit_read_config(""));
    EXPECT_FALSE(kit_read_config(nullptr));

    EXPECT_FALSE(kit_read_config(dir.c_str())); // a directory: there, but not readable
    // One note in total: the directory caused it, and the empty and null names before it added
    // none.
    EXPECT_EQ(kit_settings.notes.size(), 1u);

    {
        // Binary mode keeps the CR LF pairs and the ^Z as written. The inner block closes the
        // stream, so everything is on disk before the file is read.
        std::ofstream out(dir / "trevallo.cfg", std::ios::binary);
        out << "Node 9\r\nSTARTINGAMOUNT 250\r\n\x1a";
    }
    EXPECT_TRUE(kit_read_config((dir / "trevallo.cfg").c_str()));
    EXPECT_EQ(kit_settings.node, 9);
    // Exactly one line: the closing ^Z must not be handed on as a keyword of its own.
    ASSERT_EQ(handed_on.size(), 1u);
    EXPECT_EQ(handed_on[0].first, "STARTINGAMOUNT");

    fs::remove_all(dir);
}

} // namespace
