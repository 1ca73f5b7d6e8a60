// Time limits on the kit's clock: the minutes counting down, time used up (3), the
// inactivity timeout (4), the notices going to the time-message hook instead of the
// screen, and the sysop's keys that end the call or change its time.
#include "life_fixture.h"
#include "exits.h"
#include "time_limits.h"

#include <vector>

using namespace life;

namespace {

std::vector<KitTimeNotice> notices;
void record_notice() {
    notices.push_back(kit_last_time_notice());
}

int hook_runs = 0;
void count_exit() {
    ++hook_runs;
}

class LimitsTest : public LifeTest {
  protected:
    void SetUp() override {
        LifeTest::SetUp();
        notices.clear();
        hook_runs = 0;
        od_control.od_time_msg_func = record_notice;
        od_control.od_before_exit = count_exit;
    }
    // Waits for keys that never come until the door ends.
    int wait_for_ever() {
        return exit_level([] {
            for (;;)
                od_get_key(true);
        });
    }
};

TEST_F(LimitsTest, MinutesCountDownAsTimePasses) {
    kit_settings.inactivity_timeout = 0;
    kit_limits_start(10);
    EXPECT_EQ(od_control.user_timelimit, 10);
    delay(59'000);
    EXPECT_EQ(od_control.user_timelimit, 10);
    delay(1'500);
    EXPECT_EQ(od_control.user_timelimit, 9);
    delay(5 * 60'000);
    EXPECT_EQ(od_control.user_timelimit, 4);
}

TEST_F(LimitsTest, TimeUsedUpEndsWithThreeAfterTheNotices) {
    kit_settings.inactivity_timeout = 0;
    kit_limits_start(5);
    const int64_t started = clock().now_ms;
    EXPECT_EQ(wait_for_ever(), 3);
    const int64_t took = clock().now_ms - started;
    EXPECT_GE(took, 5 * 60'000);
    EXPECT_LE(took, 5 * 60'000 + 500);
    EXPECT_EQ(hook_runs, 1);
    const std::vector<KitTimeNotice> want = {KitTimeNotice::time_warning,
                                             KitTimeNotice::time_warning,
                                             KitTimeNotice::time_warning, KitTimeNotice::time_up};
    EXPECT_EQ(notices, want);
    // The hook stands in for the screen: nothing of the notices reached the caller.
    EXPECT_EQ(line().sent.find("minute"), std::string::npos);
    EXPECT_EQ(dir->log_lines().back(), "Exit: time used up, errorlevel 3");
}

TEST_F(LimitsTest, WithoutAHookTheNoticesAreShown) {
    od_control.od_time_msg_func = nullptr;
    kit_settings.inactivity_timeout = 0;
    kit_limits_start(2);
    EXPECT_EQ(wait_for_ever(), 3);
    EXPECT_NE(line().sent.find("Only 2 minutes left."), std::string::npos);
    EXPECT_NE(line().sent.find("Your time is used up."), std::string::npos);
}

TEST_F(LimitsTest, TheProgramsOwnChangeOfTheMinutesCounts) {
    kit_settings.inactivity_timeout = 0;
    kit_limits_start(60);
    // The program gives time by setting the member, as door programs do.
    od_control.user_timelimit = 1;
    EXPECT_EQ(wait_for_ever(), 3);
    EXPECT_LE(clock().now_ms - 1'000'000, 60'000 + 500);
}

TEST_F(LimitsTest, InactivityEndsWithFourAfterAWarning) {
    kit_settings.inactivity_timeout = 300;
    kit_limits_start(60);
    const int64_t started = clock().now_ms;
    EXPECT_EQ(wait_for_ever(), 4);
    const int64_t took = clock().now_ms - started;
    EXPECT_GE(took, 300'000);
    EXPECT_LE(took, 300'500);
    const std::vector<KitTimeNotice> want = {KitTimeNotice::inactivity_warning,
                                             KitTimeNotice::inactivity_timeout};
    EXPECT_EQ(notices, want);
    EXPECT_EQ(dir->log_lines().back(), "Exit: inactivity, errorlevel 4");
}

TEST_F(LimitsTest, AKeyRestartsTheInactivityTimer) {
    kit_settings.inactivity_timeout = 120;
    kit_limits_start(60);
    const int64_t started = clock().now_ms;
    delay(100'000);
    line().type("a");
    EXPECT_EQ(od_get_key(true), 'a');
    EXPECT_EQ(wait_for_ever(), 4);
    const int64_t took = clock().now_ms - started;
    EXPECT_GE(took, 220'000);
    EXPECT_LE(took, 220'500);
}

TEST_F(LimitsTest, PausesOnTheWayOutDoNotEndTheCallAgain) {
    kit_settings.inactivity_timeout = 0;
    kit_limits_start(1);
    // A farewell that pauses long after the time is up.
    od_control.od_before_exit = [] {
        ++hook_runs;
        delay(5'000);
    };
    EXPECT_EQ(wait_for_ever(), 3);
    EXPECT_EQ(hook_runs, 1);
}

// The sysop's keys come only from the local keyboard.
TEST_F(LimitsTest, SysopKeysChangeTheTime) {
    kit_settings.inactivity_timeout = 0;
    kit_limits_start(10);
    line().script.push_back(local_key(KIT_SYSOP_MORE_TIME));
    line().script.push_back(local_key(KIT_SYSOP_MORE_TIME));
    line().script.push_back(local_key(KIT_SYSOP_LESS_TIME));
    // From the caller's side an arrow is no sysop key.
    line().script.push_back(KitKey{0, KIT_SYSOP_MORE_TIME, false});
    line().type("k");
    EXPECT_EQ(od_get_key(true), 'k');
    EXPECT_EQ(od_control.user_timelimit, 11);
}

TEST_F(LimitsTest, SysopEndsTheCall) {
    struct Case {
        uint16_t key;
        int errorlevel;
        bool hung_up;
        const char* log;
    };
    const Case cases[] = {
        {KIT_SYSOP_HANGUP, 2, true, "Exit: the sysop hung up, errorlevel 2, hung up"},
        {KIT_SYSOP_RETURN, 5, false,
         "Exit: the sysop sent the caller back to the BBS, errorlevel 5"},
    };
    for (const Case& c : cases) {
        kit_session_reset();
        kit_set_transport(&line());
        line().hung_up = false;
        line().connected = true;
        hook_runs = 0;
        kit_limits_start(10);
        line().script.push_back(local_key(c.key));
        EXPECT_EQ(wait_for_ever(), c.errorlevel);
        EXPECT_EQ(hook_runs, 1);
        EXPECT_EQ(line().hung_up, c.hung_up);
        EXPECT_EQ(dir->log_lines().back(), c.log);
    }
}

// What the sysop is told becomes of the caller: on a BBS's line the door cannot hang up,
// and BBSes that ignore errorlevels keep the caller connected.
TEST_F(LimitsTest, TheSysopIsToldWhatTheBbsDoesAfterAHangUp) {
    EXPECT_EQ(kit_exit_outcome(0), "");
    EXPECT_EQ(kit_exit_outcome(3), "");
    EXPECT_NE(kit_exit_outcome(2).find("cannot drop the BBS's line"), std::string::npos);
    EXPECT_NE(kit_exit_outcome(2).find("still connected"), std::string::npos);
    EXPECT_EQ(kit_exit_outcome(5), "the caller goes back to the BBS, still connected");
}

TEST_F(LimitsTest, RemoteAltKeysAreNotSysopKeys) {
    kit_limits_start(10);
    line().script.push_back(KitKey{0, KIT_SYSOP_HANGUP, false});
    line().type("z");
    EXPECT_EQ(od_get_key(true), 'z');
    EXPECT_EQ(hook_runs, 0);
}

TEST_F(LimitsTest, SysopKeysDuringTheExitAreIgnored) {
    kit_limits_start(10);
    od_control.od_before_exit = [] {
        ++hook_runs;
        delay(1'000);
    };
    // Alt-H reaches the kit while the exit hook pauses: the exit in progress goes on.
    line().script.push_back(KitKey{'q', KIT_KEY_NONE, false});
    EXPECT_EQ(od_get_key(true), 'q');
    line().script.push_back(local_key(KIT_SYSOP_HANGUP));
    EXPECT_EQ(exit_level([] { od_exit(0, false); }), 0);
    EXPECT_EQ(hook_runs, 1);
    EXPECT_FALSE(line().hung_up);
}

} // namespace
