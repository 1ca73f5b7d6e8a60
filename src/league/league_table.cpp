// The league table: merging parts and tables into it, its ranking, and its copy on disk.
#include "league.h"

#include "league_io.h"
#include "league_text.h"

#include <algorithm>
#include <string_view>

namespace {

// Keeps a league table as two maps, boards by number and players' entries by month, board and
// name, and turns it into line-based text and back. Parts, whole tables and stored lines all enter
// through raise_board and raise_entry, which only move values forward, so merging the same input
// twice changes nothing further. Decoding empties the table first, so load before merging, then
// save. Ranking and board naming only read the maps.
constexpr const char* STORED_MAGIC = "TREVALLO LEAGUE TABLE 1";

// Score and games rise separately, so one entry can mix two sources: a stored (500, 3) met by
// (400, 5) becomes (500, 5) and counts as a change. The first sight of a key is stored as it
// comes, even with a negative score.
bool raise_entry(League_table_st* table, int month, int board, const std::string& name,
                 int32_t score, int32_t games) {
    const auto key = std::make_tuple(month, board, name);
    auto found = table->entries.find(key);
    if (found == table->entries.end()) {
        table->entries.emplace(key, std::make_pair(score, games));
        return true;
    }
    bool changed = false;
    if (score > found->second.first) {
        found->second.first = score;
        changed = true;
    }
    if (games > found->second.second) {
        found->second.second = games;
        changed = true;
    }
    return changed;
}

// The board's name of its latest file; of two files with one number, the smaller name,
// so that the order they come in does not matter.
bool raise_board(League_table_st* table, const League_board_st& board) {
    auto found = table->boards.find(board.number);
    if (found == table->boards.end()) {
        table->boards.emplace(board.number, board);
        return true;
    }
    League_board_st& known = found->second;
    // A higher seq wins whatever the name, so a renamed board takes its new name: at seq 7 "Beta"
    // does not displace "Alpha", at seq 8 it does.
    if (board.seq > known.seq || (board.seq == known.seq && board.name < known.name)) {
        const bool changed =
            board.name != known.name || !(board.address == known.address) || board.seq != known.seq;
        known = board;
        return changed;
    }
    return false;
}

} // namespace

bool merge_league_part(League_table_st* table, const League_file_st& part) {
    bool changed = raise_board(table, {part.board, part.seq, part.from, part.board_name});
    // The |= still makes the call once changed is true; a short-circuiting || would skip the
    // remaining players.
    for (const League_player_st& p : part.players)
        changed |= raise_entry(table, part.month, part.board, p.name, p.score, p.games);
    return changed;
}

bool merge_league_table(League_table_st* table, const League_file_st& file) {
    bool changed = false;
    for (const League_board_st& b : file.boards)
        changed |= raise_board(table, b);
    for (const League_entry_st& e : file.entries)
        changed |= raise_entry(table, e.month, e.board, e.name, e.score, e.games);
    return changed;
}

void prune_league_table(League_table_st* table, int first_month) {
    for (auto it = table->entries.begin(); it != table->entries.end();) {
        // Entries of first_month itself stay. Boards are not pruned, so a board keeps its name and
        // seq after its last entry is gone.
        if (std::get<0>(it->first) < first_month)
            it = table->entries.erase(it);
        else
            ++it;
    }
}

std::vector<League_entry_st> league_top(const League_table_st& table, int month, int count) {
    std::vector<League_entry_st> rows;
    for (const auto& [key, value] : table.entries)
        if (std::get<0>(key) == month && std::get<2>(key).size() > 1)
            rows.push_back({month, std::get<1>(key), std::get<2>(key), value.first, value.second});
    // Board and name are unique within a month, so no two rows tie completely and the unstable
    // std::sort gives one fixed order: of two scores of 900, board 3 comes before board 5.
    std::sort(rows.begin(), rows.end(), [](const League_entry_st& a, const League_entry_st& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.board != b.board)
            return a.board < b.board;
        return a.name < b.name;
    });
    // Count must not be negative: the cast would make it huge and nothing would be cut.
    if (rows.size() > static_cast<std::size_t>(count))
        rows.resize(static_cast<std::size_t>(count));
    return rows;
}

std::string league_board_name(const League_table_st& table, int board) {
    const auto found = table.boards.find(board);
    // Entries can arrive for a board that has no record of its own; board 7 is then shown as
    // "Board 7".
    if (found != table.boards.end() && !found->second.name.empty())
        return found->second.name;
    return "Board " + std::to_string(board);
}

std::string encode_stored_league_table(const League_table_st& table) {
    std::string text = STORED_MAGIC;
    text += '\n';
    // The name goes last because it may hold blanks: the reader takes the fixed words first and
    // keeps the rest as the name.
    for (const auto& [number, b] : table.boards)
        text += "b " + std::to_string(number) + " " + std::to_string(b.seq) + " " +
                format_ftn_address(b.address) + " " + league_printable(b.name, LEAGUE_MAX_NAME) +
                "\n";
    for (const auto& [key, value] : table.entries)
        text += "e " + format_league_month(std::get<0>(key)) + " " +
                std::to_string(std::get<1>(key)) + " " + std::to_string(value.first) + " " +
                std::to_string(value.second) + " " +
                league_printable(std::get<2>(key), LEAGUE_MAX_NAME) + "\n";
    return text;
}

// The door wrote the file itself, but it lies in a directory others may write to: a line
// that is not as the door writes it is left out.
void decode_stored_league_table(const std::string& text, League_table_st* table) {
    *table = League_table_st{};
    std::string_view body = text;
    const std::size_t first_end = body.find('\n');
    // Any other first line leaves the table empty, and load_league_table still returns true. The
    // magic line alone, even without a newline, is a valid empty table.
    if (body.substr(0, first_end) != STORED_MAGIC)
        return;
    body.remove_prefix(first_end == std::string_view::npos ? body.size() : first_end + 1);
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
        bool clean = true;
        // The cast lets bytes from 0x80 up pass where char is signed. A carriage return fails, so
        // lines ending in CR LF are dropped.
        for (char ch : line)
            clean = clean && static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F;
        if (!clean)
            continue;
        std::string_view rest = line;
        const std::string_view word = take_word(&rest);
        long long a = 0, b = 0, c = 0, d = 0, year = 0, mon = 0;
        if (word == "b") {
            Ftn_address address;
            // Each take_word consumes a word, so these checks must stay in the order the fields
            // are written.
            if (read_decimal(take_word(&rest), 1, LEAGUE_MAX_BOARDS, &a) &&
                read_decimal(take_word(&rest), 0, INT64_MAX, &b) &&
                parse_ftn_address(std::string(take_word(&rest)), &address) && !rest.empty() &&
                rest.size() <= LEAGUE_MAX_NAME)
                raise_board(table, {static_cast<int>(a), b, address, std::string(rest)});
        } else if (word == "e") {
            const std::string_view month = take_word(&rest);
            // For "2024-05" the year is the first four characters and the month those after the
            // dash. The 32-bit limits on score and games keep the casts below lossless.
            if (month.size() == 7 && month[4] == '-' &&
                read_decimal(month.substr(0, 4), 1980, 9999, &year) &&
                read_decimal(month.substr(5), 1, 12, &mon) &&
                read_decimal(take_word(&rest), 1, LEAGUE_MAX_BOARDS, &a) &&
                read_decimal(take_word(&rest), INT32_MIN, INT32_MAX, &c) &&
                read_decimal(take_word(&rest), 0, INT32_MAX, &d) && !rest.empty() &&
                rest.size() <= LEAGUE_MAX_NAME)
                raise_entry(table, league_month(static_cast<int>(year), static_cast<int>(mon)),
                            static_cast<int>(a), std::string(rest), static_cast<int32_t>(c),
                            static_cast<int32_t>(d));
        }
    }
}

bool load_league_table(League_table_st* table) {
    std::string text;
    *table = League_table_st{};
    // On failure the caller is left with the table already emptied, not its former contents.
    if (!league_read_own_file(LEAGUE_TABLE_FILE, &text))
        return false;
    decode_stored_league_table(text, table);
    return true;
}

bool save_league_table(const League_table_st& table) {
    return league_write_own_file(LEAGUE_DIRECTORY, "table.txt", encode_stored_league_table(table));
}
