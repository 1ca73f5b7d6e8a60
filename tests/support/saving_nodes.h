// What the multi-node save tests and the save benchmark both need: a line with no caller
// on it, and a player file of stored callers to save into. Header only, since it uses
// the game's records (the tests' support library does not link the game).
#pragma once

#include "globals.h"
#include "kit.h"
#include "records.h"

#include <cstdint>
#include <cstdio>
#include <poll.h>
#include <string>
#include <vector>

// A line with no caller on it: the kit's pauses sleep on the real clock.
struct QuietLine final : KitTransport {
    const char* name() const override { return "quiet"; }
    bool write(const uint8_t*, std::size_t) override { return true; }
    bool wait_input(int64_t timeout_ms) override {
        if (timeout_ms > 0)
            poll(nullptr, 0, static_cast<int>(timeout_ms));
        return false;
    }
    bool read_keys(std::vector<KitKey>&) override { return true; }
    bool carrier() override { return true; }
};

// The name of stored caller index in stored_players' file.
inline std::string stored_caller_name(int index) {
    return "Stored Caller " + std::to_string(index);
}

// A player file of records callers, each with a high score of 500 and 5 games.
inline std::string stored_players(int records) {
    std::string out;
    out.reserve(static_cast<std::size_t>(records) * FILE_RECORD_SIZE);
    uint8_t bytes[FILE_RECORD_SIZE];
    for (int i = 0; i < records; ++i) {
        File_st record{};
        std::snprintf(record.name, sizeof record.name, "%s", stored_caller_name(i).c_str());
        record.high_score = 500;
        record.today_games = 5;
        record.total_games = 5;
        record_to_bytes(record, bytes);
        out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    return out;
}
