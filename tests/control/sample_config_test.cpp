// The sample configuration that is installed for the sysop to copy: taken as it is, it
// changes nothing; every keyword of the kit and the game is in it; and each setting it
// shows commented out is understood once the ";" is taken away.
#include "life_fixture.h"
#include "init.h"
#include "league.h"
#include "log.h"

#include <regex>
#include <string>

#ifndef TREVALLO_SAMPLE_CONFIG
#error "TREVALLO_SAMPLE_CONFIG must name doc/trevallo.cfg"
#endif

using namespace life;

namespace {

// Each test starts from the fixture's clean state with the sample's text in memory. Passing it
// through read(), as it stands or edited, then lets the test look at the globals that the parser
// filled.
class SampleConfigTest : public LifeTest {
  protected:
    // The base SetUp has to run first: it blanks od_control, which would wipe the hook set below,
    // and moves into the scratch directory, so a relative sample path would be looked up there.
    void SetUp() override {
        LifeTest::SetUp();
        sample = read_text(TREVALLO_SAMPLE_CONFIG);
        // read_text gives an empty string for a file it cannot open, so a wrong path stops the
        // test here, before its body runs.
        ASSERT_FALSE(sample.empty());
        od_control.od_config_function = custom_line_function;
    }
    // The fixture's own reset does not touch League, so without this call the league switched on
    // by one test would still be there for the next.
    void TearDown() override {
        league_settings_reset();
        LifeTest::TearDown();
    }
    void read(const std::string& text) {
        kit_parse_config(text.data(), text.size());
        kit_log_release(); // the game's own notes go to the log
        // Each note the parser leaves becomes a failure of its own, so one run lists them all and
        // the checks after it still run.
        for (const std::string& note : kit_settings.notes)
            ADD_FAILURE() << "note: " << note;
    }
    std::string sample;
};

TEST_F(SampleConfigTest, AsItIsEverySettingKeepsItsDefault) {
    read(sample);
    // A freshly built KitSettings supplies the expected values, so a changed kit default needs no
    // edit here. The game's values further down are literals and do.
    const KitSettings defaults;
    EXPECT_EQ(kit_settings.node, defaults.node);
    EXPECT_EQ(kit_settings.bbs_dir, defaults.bbs_dir);
    EXPECT_EQ(kit_settings.door_dir, defaults.door_dir);
    EXPECT_EQ(kit_settings.log_file_name, defaults.log_file_name);
    EXPECT_EQ(kit_settings.disable_logging, defaults.disable_logging);
    EXPECT_EQ(kit_settings.maximum_door_time, defaults.maximum_door_time);
    EXPECT_EQ(kit_settings.sysop_name, defaults.sysop_name);
    EXPECT_EQ(kit_settings.system_name, defaults.system_name);
    EXPECT_EQ(kit_settings.locked_bps, defaults.locked_bps);
    EXPECT_EQ(kit_settings.fossil_port, defaults.fossil_port);
    EXPECT_EQ(kit_settings.inactivity_timeout, defaults.inactivity_timeout);
    EXPECT_EQ(kit_settings.personality, defaults.personality);
    EXPECT_EQ(kit_settings.chat_user_colour, defaults.chat_user_colour);
    EXPECT_EQ(kit_settings.chat_sysop_colour, defaults.chat_sysop_colour);
    EXPECT_EQ(kit_settings.custom_file_name, defaults.custom_file_name);
    EXPECT_TRUE(kit_settings.custom_file_lines.empty());
    EXPECT_EQ(kit_settings.use_real_name, defaults.use_real_name);

    // The fixture sets this to 0, so the 200 comes from reading the sample; the values below must
    // still be what the fixture set.
    EXPECT_EQ(Default_starting_score, 200); // what start-up makes of 0
    EXPECT_EQ(Row_bonus, 500);
    EXPECT_EQ(Min_correct, 4);
    const int16_t bonus[BONUS_PERCENTAGES] = {0, 0, 10, 20, 20, 30, 50, 100};
    for (int i = 0; i < BONUS_PERCENTAGES; ++i)
        EXPECT_EQ(Bonus_payoff_percentage[i], bonus[i]) << i;
    EXPECT_EQ(Display_adopted_message, 0);
    EXPECT_FALSE(od_control.od_force_local);
    // -1 means no port was set; 0 is a real port number, which the switched-on sample selects.
    EXPECT_EQ(od_control.port, -1);
    EXPECT_EQ(od_control.od_com_address, 0);
    EXPECT_EQ(od_control.od_com_irq, 0);
    EXPECT_FALSE(League.any_keyword); // in no league
    // log_lines() skips the header and blank lines, so a log holding nothing else also passes.
    EXPECT_EQ(dir->log_lines().size(), 0u) << dir->log();
}

TEST_F(SampleConfigTest, EveryKeywordIsThere) {
    // Kept by hand: a new keyword is looked for only once it is added here.
    const char* const keywords[] = {
        // The kit's.
        "Node", "BBSDir", "DataDir", "DoorDir", "LogFileName", "DisableLogging",
        "SundayPagingHours", "MondayPagingHours", "TuesdayPagingHours", "WednesdayPagingHours",
        "ThursdayPagingHours", "FridayPagingHours", "SaturdayPagingHours", "MaximumDoorTime",
        "SysopName", "SystemName", "SwappingDisable", "SwappingDir", "SwappingNoEMS", "LockedBPS",
        "FossilPort", "CustomFileName", "CustomFileLine", "InactivityTimeout", "PageDuration",
        "ChatUserColour", "ChatSysopColour", "FileListTitleColour", "FileListNameColour",
        "FileListSizeColour", "FileListDescriptionColour", "FileListOfflineColour", "Personality",
        "UseRealName",
        // The game's.
        "STARTINGAMOUNT", "ROWBONUS", "BONUSROUNDCORRECT", "BONUS1", "BONUS2", "BONUS3", "BONUS4",
        "BONUS5", "BONUS6", "ADOPTEDBY", "LOCAL", "PORT", "ADDRESS", "IRQ",
        // The league's.
        "LeagueTag", "LeagueAddress", "LeagueNumber", "LeagueCoordinator", "LeagueOutbound",
        "LeagueOutboundType", "LeagueInbound", "LeagueKeyFile", "LeagueKey", "LeagueName",
        "LeagueCutoff", "LeagueMember"};
    // ";Node 1" and "Node 1" both count, but "; Node 1" is prose. The space or newline required
    // after the word keeps "LeagueKeyFile" from passing for "LeagueKey".
    for (const char* keyword : keywords) {
        // At the start of a line, set or commented out, as a whole word.
        const std::regex line("(^|\n);?" + std::string(keyword) + "( |\n)");
        EXPECT_TRUE(std::regex_search(sample, line)) << keyword;
    }
}

// The pattern needs a letter right after the ";", so ";Node 1" turns into "Node 1" while "; text"
// stays a comment. $1 puts back the newline that the match consumed.
TEST_F(SampleConfigTest, EveryCommentedOutSettingIsUnderstood) {
    // ";Keyword value" lines are settings to switch on; "; text" lines are comments.
    const std::string switched_on =
        std::regex_replace(sample, std::regex("(^|\n);([A-Za-z])"), "$1$2");
    // If nothing was switched on, the checks below would be testing the plain sample again.
    ASSERT_NE(switched_on, sample);
    read(switched_on);
    // The expected values from here on are the ones the sample shows commented out, so changing an
    // example there means changing it here.
    EXPECT_EQ(kit_settings.node, 1);
    // CustomFileLine adds an entry each time it appears instead of replacing the last one.
    EXPECT_EQ(kit_settings.custom_file_lines.size(), 3u);
    EXPECT_EQ(Display_adopted_message, 1);
    EXPECT_EQ(od_control.port, 0);
    EXPECT_EQ(od_control.od_com_address, 0x3F8);
    EXPECT_EQ(od_control.od_com_irq, 4);
    EXPECT_TRUE(kit_settings.disable_logging);
    std::string why;
    EXPECT_TRUE(league_ready(&why)) << why;
    EXPECT_EQ(League.members.size(), 1u);
    EXPECT_EQ(dir->log_lines().size(), 0u) << dir->log();
}

} // namespace
