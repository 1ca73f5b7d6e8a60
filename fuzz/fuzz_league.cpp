// Fuzzes the league's readers: any bytes as the lines of a league file (signed here with
// the league's key, so that the reader behind the signature is reached), as a stored
// table and as a name in the inbound. Besides the sanitizers it checks what the rest of
// the door is promised: what a file gives has no control bytes, names fit their field,
// numbers are in range, and a file read back and written again reads the same.
#include "league.h"
#include "league_io.h"

#include <cstdlib>
#include <string>

// The stored table's file functions, not used by the readers.
bool league_read_own_file(const char*, std::string*) {
    return false;
}
bool league_write_own_file(const char*, const char*, const std::string&) {
    return false;
}

namespace {

const std::string KEY = "the fuzzer's league key";

void check_text(const std::string& text, std::size_t limit) {
    if (text.empty() || text.size() > limit)
        std::abort();
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);

    League_file_st file;
    std::string why;
    const std::string text = body + "hmac " + league_hmac_hex(KEY, body) + "\n";
    if (decode_league_file(text, KEY, &file, &why)) {
        check_text(file.board_name, LEAGUE_MAX_NAME);
        for (const League_player_st& p : file.players) {
            check_text(p.name, LEAGUE_MAX_NAME);
            if (p.games < 0)
                std::abort();
        }
        for (const League_entry_st& e : file.entries)
            if (e.board < 1 || e.board > LEAGUE_MAX_BOARDS || e.games < 0)
                std::abort();
        League_file_st again;
        if (!decode_league_file(encode_league_file(file, KEY), KEY, &again, &why) ||
            again.players.size() != file.players.size() ||
            again.entries.size() != file.entries.size())
            std::abort();
        League_table_st table;
        if (file.is_table)
            merge_league_table(&table, file);
        else
            merge_league_part(&table, file);
        League_table_st back;
        decode_stored_league_table(encode_stored_league_table(table), &back);
        if (encode_stored_league_table(back) != encode_stored_league_table(table))
            std::abort();
    }
    for (char c : why)
        if (static_cast<unsigned char>(c) < 0x20)
            std::abort();

    League_table_st stored;
    decode_stored_league_table(body, &stored);
    for (const auto& [key, value] : stored.entries)
        check_text(std::get<2>(key), LEAGUE_MAX_NAME);

    if (size < 256)
        league_file_name_ok(body);
    return 0;
}
