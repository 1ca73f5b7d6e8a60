// The hall of fame as bulletins: the screen the caller sees behind the F key, laid out
// the same way, for a BBS to show in its menus (CP437 ANSI or AVATAR/0, at most 80 by
// 24, so that it never scrolls a 25-line screen) and for web sites (plain text, a
// standalone HTML page, JSON; all three UTF-8).
//
// Names come from the data files, which any node wrote from a drop file: in ANSI and
// AVATAR every control byte of a name is shown as '?' (as the game shows it) so that it
// cannot steer the terminal, and 0xFF, a telnet command byte on many BBS lines, as the
// blank it shows; in HTML every name is escaped, and in JSON quoted as JSON quotes.
#include "sysop.h"

#include "league.h"

#include "block_text.h"
#include "cp437.h"
#include "trevallo.h"
#include "version.h"
#include "platform_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr int LINES = 24;
constexpr int COLUMNS = 80;
constexpr std::size_t NAME_LENGTH = 40;
constexpr int ENTRY_COLUMN = 18;

constexpr uint8_t RED = 4, BLUE = 1, LIGHT_GREY = 7, BRIGHT_WHITE = 15, BRIGHT_RED = 12,
                  BRIGHT_BLUE = 9;

const char* const MONTH_NAMES[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

std::size_t name_length(const File_st& entry) {
    return strnlen(entry.name, NAME_LENGTH);
}

// As the hall of fame has it: a name of one character is an empty slot.
bool filled(const File_st& entry) {
    return name_length(entry) > 1;
}

// A name's bytes as they may be shown: control bytes as '?', 0xFF as a blank.
std::string shown_name(const File_st& entry) {
    std::string name(entry.name, name_length(entry));
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
        else if (byte == 0xFF)
            c = ' ';
    }
    return name;
}

std::string utf8_of_cp437(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        char glyph[4];
        const std::size_t n = kit_cp437_to_utf8(static_cast<uint8_t>(c), glyph);
        out.append(glyph, n);
    }
    return out;
}

// ---- The screen, cell by cell

struct Cell {
    uint8_t ch = ' ';
    uint8_t colour = LIGHT_GREY;
};

struct Grid {
    Cell cells[LINES][COLUMNS];
    int used_lines = 0;

    void put(int line, int column, const std::string& bytes, uint8_t colour) {
        if (line < 1 || line > LINES)
            return;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const int c = column + static_cast<int>(i);
            if (c < 1 || c > COLUMNS)
                break;
            cells[line - 1][c - 1] = {static_cast<uint8_t>(bytes[i]), colour};
        }
        if (line > used_lines)
            used_lines = line;
    }
    void centred(int line, const std::string& bytes, uint8_t colour) {
        put(line, (COLUMNS - static_cast<int>(bytes.size())) / 2 + 1, bytes, colour);
    }
    // The last column a line shows anything in (a glyph, or a blank on a background).
    int line_end(int line) const {
        for (int c = COLUMNS; c >= 1; --c) {
            const Cell& cell = cells[line - 1][c - 1];
            if (cell.ch != ' ' || (cell.colour >> 4) != 0)
                return c;
        }
        return 0;
    }
};

std::string cp437(const char* utf8) {
    char out[256];
    cp437_from_utf8(utf8, out, sizeof out);
    std::string text = out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void heading(Grid* grid, int line, const char* title) {
    grid->centred(line, title, BRIGHT_WHITE);
    grid->centred(line + 1, cp437(Hall_of_fame_rule), LIGHT_GREY);
}

// One line of a table as a bulletin shows it: the name as it may be shown (CP437, no
// control byte), the board it was played on (league tables only) and the score.
struct Row {
    std::string name;
    std::string board;
    long score = 0;
};

// What a bulletin shows: the board's own hall of fame, or the league's.
struct Tables {
    bool league = false;
    std::vector<Row> last_month;
    std::vector<Row> this_month;
};

std::vector<Row> rows_of(const File_st* entries, int count) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i)
        if (filled(entries[i]))
            rows.push_back({shown_name(entries[i]), "", static_cast<long>(entries[i].high_score)});
    return rows;
}

Tables board_tables(const File_st* this_month, const File_st* last_month) {
    Tables tables;
    // Last month's winners are shown only when the first place is taken, as in the game.
    if (filled(last_month[0]))
        tables.last_month = rows_of(last_month, LAST_MONTH_HIGH_SCORERS);
    tables.this_month = rows_of(this_month, HIGH_SCORERS);
    return tables;
}

// The game's own lines: the name from column 18 in bright red, dots to the 40th place,
// the score in bright blue. The league's put the name from column 6 and the board (20
// columns from column 48, bright white) before the score, as its page in the game does.
void entry_line(Grid* grid, int line, const Row& row, bool league) {
    constexpr int LEAGUE_NAME_COLUMN = 6;
    constexpr std::size_t BOARD_WIDTH = 20;
    const int column = league ? LEAGUE_NAME_COLUMN : ENTRY_COLUMN;
    grid->put(line, column, row.name + " ", BRIGHT_RED);
    const int dots_at = column + static_cast<int>(row.name.size()) + 1;
    grid->put(line, dots_at, std::string(NAME_LENGTH - row.name.size(), '.'), LIGHT_GREY);
    int score_at = column + static_cast<int>(NAME_LENGTH) + 1;
    if (league) {
        std::string board = row.board.substr(0, BOARD_WIDTH);
        board.resize(BOARD_WIDTH, ' ');
        grid->put(line, score_at + 1, board, BRIGHT_WHITE);
        score_at += static_cast<int>(BOARD_WIDTH) + 1;
    }
    grid->put(line, score_at, std::string(" ") + std::to_string(row.score), BRIGHT_BLUE);
}

// The hall of fame screen: the banner, last month's winners when there are any, and this
// month's ten, exactly where the game puts them.
Grid hall_of_fame(const Tables& tables) {
    Grid grid;
    const uint8_t banner_colours[3] = {RED, BRIGHT_WHITE, BLUE};
    for (int i = 0; i < 3; ++i)
        grid.put(i + 1, 1, cp437(Hall_of_fame_banner[i]), banner_colours[i]);
    int line = 5;
    if (!tables.last_month.empty()) {
        heading(&grid, line,
                tables.league ? "League: Last Month's Winners" : "Last Month's Winners");
        line += 2;
        for (const Row& row : tables.last_month)
            entry_line(&grid, line++, row, tables.league);
        ++line;
    }
    heading(&grid, line, tables.league ? "League: Top 10 Scores" : "Top 10 Scores");
    line += 2;
    for (const Row& row : tables.this_month)
        entry_line(&grid, line++, row, tables.league);
    return grid;
}

// ANSI: one SGR that sets the whole attribute (reset, brightness, blink, foreground,
// background), so that no terminal's idea of the previous one matters.
std::string ansi_attribute(uint8_t colour) {
    static const int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string sgr = "\x1b[0";
    if (colour & 0x08)
        sgr += ";1";
    if (colour & 0x80)
        sgr += ";5";
    sgr += ";3";
    sgr += std::to_string(ANSI_COLOUR[colour & 7]);
    sgr += ";4";
    sgr += std::to_string(ANSI_COLOUR[(colour >> 4) & 7]);
    sgr += "m";
    return sgr;
}

std::string avatar_attribute(uint8_t colour) {
    // ^V^A takes the attribute's low seven bits; blink is ^V^B.
    std::string out = "\x16\x01";
    out += static_cast<char>(colour & 0x7F);
    if (colour & 0x80)
        out += "\x16\x02";
    return out;
}

// The lines one after another, each ended by CR LF, each cell's attribute set where it
// changes. AVATAR sends a run of four or more equal cells as one repeat (^Y).
std::string spell(const Grid& grid, bool avatar) {
    std::string out;
    uint8_t current = LIGHT_GREY;
    out += avatar ? avatar_attribute(current) : ansi_attribute(current);
    for (int line = 1; line <= grid.used_lines; ++line) {
        const int end = grid.line_end(line);
        for (int c = 1; c <= end;) {
            const Cell& cell = grid.cells[line - 1][c - 1];
            if (cell.colour != current) {
                current = cell.colour;
                out += avatar ? avatar_attribute(current) : ansi_attribute(current);
            }
            int run = 1;
            while (avatar && c + run <= end && run < 255 &&
                   grid.cells[line - 1][c - 1 + run].ch == cell.ch &&
                   grid.cells[line - 1][c - 1 + run].colour == cell.colour)
                ++run;
            if (avatar && run >= 4) {
                out += '\x19';
                out += static_cast<char>(cell.ch);
                out += static_cast<char>(run);
                c += run;
                continue;
            }
            out += static_cast<char>(cell.ch);
            ++c;
        }
        out += "\r\n";
    }
    out += avatar ? avatar_attribute(LIGHT_GREY) : ansi_attribute(LIGHT_GREY);
    return out;
}

std::string month_title(const std::tm& month) {
    const int m = month.tm_mon >= 0 && month.tm_mon < 12 ? month.tm_mon : 0;
    return std::string(MONTH_NAMES[m]) + " " + std::to_string(month.tm_year + 1900);
}

// Plain text: the same lines without colours or the block banner, in UTF-8.
std::string page_title(const Tables& tables, const std::tm& month) {
    return std::string(tables.league ? "Trevallo League" : "Trevallo Hall of Fame") + ", " +
           month_title(month);
}

std::string plain_text(const Tables& tables, const std::tm& month) {
    const Grid grid = hall_of_fame(tables);
    std::string out = page_title(tables, month) + "\n";
    for (int line = 4; line <= grid.used_lines; ++line) {
        std::string bytes;
        const int end = grid.line_end(line);
        for (int c = 1; c <= end; ++c)
            bytes += static_cast<char>(grid.cells[line - 1][c - 1].ch);
        out += utf8_of_cp437(bytes) + "\n";
    }
    return out;
}

std::string html_escaped(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string html_table(const char* title, const std::vector<Row>& rows, bool league) {
    std::string out = "<h2>" + html_escaped(title) + "</h2>\n<table>\n<tr><th>#</th><th>Name</th>" +
                      (league ? "<th>Board</th>" : "") + "<th>Score</th></tr>\n";
    int rank = 0;
    for (const Row& row : rows) {
        out += std::string("<tr><td>") + std::to_string(++rank) + "</td><td>" +
               html_escaped(utf8_of_cp437(row.name)) + "</td><td>";
        if (league)
            out += html_escaped(utf8_of_cp437(row.board)) + "</td><td>";
        out += std::to_string(row.score) + "</td></tr>\n";
    }
    return out + "</table>\n";
}

std::string html_page(const Tables& tables, const std::tm& month) {
    const std::string title = page_title(tables, month);
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      // Nothing but the page's own style: no script, no other resource.
                      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; style-src 'unsafe-inline'\">\n"
                      "<title>" +
                      html_escaped(title) +
                      "</title>\n<style>\n"
                      "body { background: #000; color: #aaa; font-family: monospace; }\n"
                      "h1 { color: #fff; } h2 { color: #fff; font-size: 1.1em; }\n"
                      "td:nth-child(2) { color: #f55; } td:last-child { color: #55f; "
                      "text-align: right; }\n"
                      "</style>\n</head>\n<body>\n<h1>" +
                      html_escaped(title) + "</h1>\n";
    if (!tables.last_month.empty())
        out += html_table("Last Month's Winners", tables.last_month, tables.league);
    out += html_table("Top 10 Scores", tables.this_month, tables.league);
    return out + "</body>\n</html>\n";
}

std::string json_string(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_list(const std::vector<Row>& rows, bool league) {
    std::string out = "[";
    int rank = 0;
    for (const Row& row : rows) {
        if (rank > 0)
            out += ",";
        out += std::string("\n    {\"rank\": ") + std::to_string(++rank) +
               ", \"name\": " + json_string(utf8_of_cp437(row.name));
        if (league)
            out += ", \"board\": " + json_string(utf8_of_cp437(row.board));
        out += ", \"score\": " + std::to_string(row.score) + "}";
    }
    return out + (rank > 0 ? "\n  ]" : "]");
}

std::string json_document(const Tables& tables, const std::tm& month) {
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d", month.tm_year + 1900, month.tm_mon + 1);
    return std::string("{\n  \"game\": \"Trevallo\",\n  \"version\": \"") + TREVALLO_VERSION +
           "\",\n" + (tables.league ? "  \"table\": \"league\",\n" : "") + "  \"month\": \"" +
           when + "\",\n  \"this_month\": " + json_list(tables.this_month, tables.league) +
           ",\n  \"last_month\": " + json_list(tables.last_month, tables.league) + "\n}\n";
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int bulletin_format_named(const char* name) {
    static const char* const NAMES[] = {"ansi", "avatar", "text", "html", "json"};
    for (int i = 0; i < 5; ++i)
        if (strcasecmp(name, NAMES[i]) == 0)
            return i;
    return -1;
}

namespace {

std::string bulletin_of(Bulletin_format format, const Tables& tables, const std::tm& month) {
    switch (format) {
    case BULLETIN_ANSI:
        return spell(hall_of_fame(tables), false);
    case BULLETIN_AVATAR:
        return spell(hall_of_fame(tables), true);
    case BULLETIN_TEXT:
        return plain_text(tables, month);
    case BULLETIN_HTML:
        return html_page(tables, month);
    case BULLETIN_JSON:
        return json_document(tables, month);
    }
    return {};
}

// A league row: its name and board as the league's page shows them, control bytes as
// '?'.
std::vector<Row> league_rows(const League_table_st& table,
                             const std::vector<League_entry_st>& top) {
    std::vector<Row> rows;
    for (const League_entry_st& entry : top) {
        Row row;
        row.name = league_printable(entry.name, LEAGUE_MAX_NAME);
        row.board = league_printable(league_board_name(table, entry.board), 20);
        row.score = static_cast<long>(entry.score);
        rows.push_back(row);
    }
    return rows;
}

} // namespace

std::string make_bulletin(Bulletin_format format, const File_st* this_month,
                          const File_st* last_month, const std::tm& month) {
    return bulletin_of(format, board_tables(this_month, last_month), month);
}

std::string make_league_bulletin(Bulletin_format format, const League_table_st& table,
                                 const std::tm& month) {
    const int now = league_month(month.tm_year + 1900, month.tm_mon + 1);
    Tables tables;
    tables.league = true;
    tables.last_month = league_rows(table, league_top(table, now - 1, LAST_MONTH_HIGH_SCORERS));
    tables.this_month = league_rows(table, league_top(table, now, HIGH_SCORERS));
    return bulletin_of(format, tables, month);
}

bool write_bulletin_file(const char* path, const std::string& bytes, std::string* error) {
    Kit_file_info info{};
    if (kit_file_status_in(KIT_CURRENT_DIR, path, &info) == 0 && S_ISDIR(info.st_mode)) {
        *error = std::string(path) + " is a directory";
        return false;
    }
    // A new file of its own beside the old one (O_EXCL: nothing in its place is followed
    // or reused), filled and flushed, then renamed over the old name, which replaces a
    // link there rather than writing through it.
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = std::string(path) + ": can't write beside it: " + std::strerror(errno);
        return false;
    }
    // A bulletin is for the BBS and the web server to read, whoever they run as.
    bool ok = kit_file_set_mode(fd, 0644) == 0 && write_all(fd, bytes) && kit_file_sync(fd) == 0;
    const int saved_errno = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && kit_file_replace(KIT_CURRENT_DIR, temp.c_str(), KIT_CURRENT_DIR, path) == 0)
        return true;
    *error = std::string(path) + ": " + std::strerror(ok ? errno : saved_errno);
    kit_file_remove_in(KIT_CURRENT_DIR, temp.c_str());
    return false;
}
