// The sysop's chat, as the caller sees it, and the personalities' status line, which only
// the local console shows.
#include "life_fixture.h"
#include "vterm_screen.h"
#include "time_limits.h"
#include "status_line.h"

#include <string>
#include <vector>

using namespace life;

namespace {

std::vector<std::string> hook_calls;

class SysopTest : public LifeTest {
  protected:
    void SetUp() override {
        LifeTest::SetUp();
        hook_calls.clear();
        od_control.od_cbefore_chat = [] { hook_calls.push_back("before chat"); };
        od_control.od_cafter_chat = [] { hook_calls.push_back("after chat"); };
        kit_settings.chat_sysop_colour = 15;
        kit_settings.chat_user_colour = 14;
    }
    void key(uint8_t ch, bool local) { line().script.push_back(KitKey{ch, KIT_KEY_NONE, local}); }
};

TEST_F(SysopTest, ChatSplitsTheScreenBetweenSysopAndCaller) {
    kit_limits_start(30);
    line().script.push_back(local_key(KIT_SYSOP_CHAT));
    key('H', true);
    key('y', false);
    key('i', true);
    key('o', false);
    key('\r', true);
    key('!', true);
    key('u', false);
    key(27, false); // ESC from the caller does not end the chat
    key(8, false);  // the caller rubs the 'u' out
    key(27, true);
    key('k', false);
    EXPECT_EQ(od_get_key(true), 'k');
    const std::vector<std::string> want = {"before chat", "after chat"};
    EXPECT_EQ(hook_calls, want);

    DecodedScreen screen(false);
    screen.feed(line().sent);
    EXPECT_EQ(screen.text(2, 1, 3), "Hi ") << screen.dump();
    EXPECT_EQ(screen.cell(2, 1).colour, 15);
    EXPECT_EQ(screen.text(3, 1, 2), "! ");
    EXPECT_EQ(screen.text(14, 1, 3), "yo ");
    EXPECT_EQ(screen.cell(14, 1).colour, 14);
    EXPECT_EQ(screen.cell(13, 1).ch, 196);
    EXPECT_EQ(screen.cell(13, 80).ch, 196);
    EXPECT_NE(screen.trimmed(1).find("ESC ends the chat"), std::string::npos);
    // The chat's keys are not the game's.
    EXPECT_FALSE(kit_key_waiting());
}

// A local console as far as the status line goes: it records what it was asked to show.
struct StatusLine final : KitTransport {
    std::string sent;
    std::vector<std::string> shown;
    const char* name() const override { return "status"; }
    bool write(const uint8_t* data, std::size_t size) override {
        sent.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool wait_input(int64_t) override { return false; }
    bool read_keys(std::vector<KitKey>&) override { return true; }
    bool carrier() override { return true; }
    void status_line(const char* text) override { shown.emplace_back(text); }
};

TEST_F(SysopTest, PersonalitiesByNameCaseIgnored) {
    for (const char* name : {"Standard", "remoteaccess", "WILDCAT", "PCBoard", "RemoteAccess"})
        EXPECT_TRUE(od_set_personality(name)) << name;
    for (const char* name : {"", "Remote", "Synchronet", "Wildcat!"})
        EXPECT_FALSE(od_set_personality(name)) << name;
}

TEST_F(SysopTest, StatusLineGoesOnlyToTheLocalConsole) {
    StatusLine console;
    kit_set_transport(&console);
    std::strcpy(od_control.user_name, "Jo Caller");
    od_control.od_node = 3;
    od_control.baud = 0;
    kit_limits_start(42);
    std::vector<std::string> lines;
    for (const char* name : {"Standard", "RemoteAccess", "Wildcat", "PCBoard"}) {
        ASSERT_TRUE(od_set_personality(name));
        kit_status_update();
        ASSERT_FALSE(console.shown.empty());
        const std::string& text = console.shown.back();
        EXPECT_NE(text.find("Jo Caller"), std::string::npos) << name << ": " << text;
        EXPECT_NE(text.find("42"), std::string::npos) << name << ": " << text;
        EXPECT_LE(text.size(), 80u) << name;
        lines.push_back(text);
    }
    // Each personality has its own look.
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j)
            EXPECT_NE(lines[i], lines[j]);
    // Redrawn only when something changed.
    const std::size_t drawn = console.shown.size();
    kit_status_update();
    EXPECT_EQ(console.shown.size(), drawn);
    kit_limits_adjust(1);
    kit_status_update();
    EXPECT_EQ(console.shown.size(), drawn + 1);
    EXPECT_NE(console.shown.back().find("43"), std::string::npos);
    // None of it went down the caller's line.
    kit_flush();
    EXPECT_EQ(console.sent.find("Jo Caller"), std::string::npos);
    kit_set_transport(&line());
}

} // namespace
