// Shared by the start-up, exit and limits tests: a scratch directory that the test runs
// in (the door's data files and log land there), and the door's state put back to what
// it is when the program starts.
#pragma once

#include "config.h"
#include "globals.h"
#include "kit.h"
#include "exits.h"
#include "log.h"
#include "signals.h"
#include "test_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace life {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The text of one log line after its stamp ("2026-12-22 10:30:00 [node 2] text"); an
// empty text for a line without the stamp (the header, blank lines).
inline std::string log_text(const std::string& line) {
    const bool stamped =
        line.size() > 20 && std::isdigit(static_cast<unsigned char>(line[0])) && line[4] == '-';
    const std::size_t end = stamped ? line.find("] ", 20) : std::string::npos;
    return end == std::string::npos ? std::string() : line.substr(end + 2);
}

// A 31-line DOOR.SYS as a remote caller's BBS writes it.
inline std::string door_sys(const std::string& name, int minutes, const std::string& graphics,
                            const std::string& password = "Sw0rdf1sh") {
    const std::string lines[] = {"COM1:",
                                 "38400",
                                 "8",
                                 "2",
                                 "38400",
                                 "Y",
                                 "N",
                                 "Y",
                                 "Y",
                                 name,
                                 "Town",
                                 "",
                                 "",
                                 password,
                                 "20",
                                 "5",
                                 "12-01-26",
                                 std::to_string(minutes * 60),
                                 std::to_string(minutes),
                                 graphics,
                                 "24",
                                 "N",
                                 "1",
                                 "1",
                                 "01/01/99",
                                 "7",
                                 "Z",
                                 "0",
                                 "0",
                                 "0",
                                 "9999"};
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

// Every game-wide variable and the kit's control record as at program start.
inline void reset_program_state() {
    od_control = od_control_t{};
    od_control.port = -1;
    od_control.socket_handle = -1;
    kit_settings_reset();
    Default_starting_score = 0;
    Row_bonus = 500;
    Min_correct = 4;
    const int16_t bonus[BONUS_PERCENTAGES] = {0, 0, 10, 20, 20, 30, 50, 100};
    std::memcpy(Bonus_payoff_percentage, bonus, sizeof bonus);
    Adopted_by_name[0] = '\0';
    Display_adopted_message = 0;
    std::strcpy(Personality, "RemoteAccess");
    Current_score = Current_bet = 0;
    Card_index = Num_correct = Bonus_index = 0;
    std::memset(swapped, 0, sizeof swapped);
    Game_completed = Player_has_high_score = 0;
    std::memset(&Player, 0, sizeof Player);
    std::memset(High_scorer, 0, sizeof High_scorer);
    std::memset(Last_month_high_scorer, 0, sizeof Last_month_high_scorer);
    Current_foreground = 15;
    Current_background = 0;
    Current_prompt[0] = '\0';
}

// A fresh directory to run in, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        char pattern[] = "/tmp/trevallo-life-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = made;
        old_ = fs::current_path();
        fs::current_path(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::current_path(old_, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path file(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& text) const {
        write_text(file(name), text);
    }
    std::string read(const std::string& name) const { return read_text(file(name)); }
    bool has(const std::string& name) const { return fs::exists(file(name)); }
    // The door's log, one entry per line, without the time stamps.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(read(KIT_DEFAULT_LOG_NAME));
        std::string line;
        while (std::getline(in, line))
            if (const std::string text = log_text(line); !text.empty())
                lines.push_back(text);
        return lines;
    }
    std::string log() const { return read(KIT_DEFAULT_LOG_NAME); }

  private:
    fs::path path_;
    fs::path old_;
};

// A test of the door's life: runs in a scratch directory on a memory line.
class LifeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        dir = std::make_unique<ScratchDir>();
        session = std::make_unique<TestSession>();
    }
    void TearDown() override {
        session.reset();
        kit_session_reset();
        kit_log_close();
        kit_signals_restore();
        dir.reset();
        reset_program_state();
    }

    // Runs what, which must end the door; returns the errorlevel.
    template <typename F> int exit_level(F&& what) {
        try {
            what();
        } catch (const KitExit& exit) {
            kit_flush();
            return exit.errorlevel;
        }
        ADD_FAILURE() << "the door did not end";
        return -1;
    }

    TestClock& clock() { return session->clock; }
    MemoryTransport& line() { return session->line; }

    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<TestSession> session;
};

inline KitKey local_key(uint16_t extended, uint8_t ch = 0) {
    return KitKey{ch, extended, true};
}

} // namespace life
