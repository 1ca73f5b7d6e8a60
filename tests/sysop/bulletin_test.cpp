// The bulletins from tables with hostile names (control bytes, markup, 0xFF, names of
// 40 characters): ANSI through libvterm and AVATAR through the tests' decoder show the
// hall of fame's cells, the HTML parses with every name escaped and no script, and the
// JSON parses back to the names.
#include "league.h"
#include "sysop.h"
#include "vterm_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

// Copies at most 40 bytes and adds no terminator. The record starts zeroed, so a shorter name is
// followed by NULs, while a 40 character name fills its space to the end.
File_st entry(const std::string& name, int32_t score) {
    File_st record{};
    std::memcpy(record.name, name.data(), std::min<std::size_t>(name.size(), 40));
    record.high_score = score;
    return record;
}

const std::string LONG_NAME(40, 'W');

struct Tables {
    File_st this_month[HIGH_SCORERS]{};
    File_st last_month[LAST_MONTH_HIGH_SCORERS]{};
};

// Scores fall from slot to slot, so the order of the slots is also the order the tests expect on
// the screen. The slots not set here stay zeroed and count as empty.
Tables hostile_tables() {
    Tables t;
    t.this_month[0] = entry("Frank Boyd", 9000);
    t.this_month[1] = entry("<script>alert(1)</script>", 8000);
    // The escape, form feed and two AVATAR command bytes would clear the screen or start a command
    // if they got through. The literal is split because B, a and d are hex digits: "\x19Bad" would
    // be read as one escape too large for a char.
    t.this_month[2] = entry("Esc\x1b[2J\x0c\x16\x19"
                            "Bad",
                            7000);
    // 0xFF is the byte that starts a telnet command. The tests expect both to come out as spaces.
    t.this_month[3] = entry("\xff\xffIAC", 6000);
    t.this_month[4] = entry(LONG_NAME, 5000);
    // Quotes, an ampersand and a backslash: the characters HTML and JSON have to escape between
    // them.
    t.this_month[5] = entry("Zed \"Q\" & \\ 'x'", 4000);
    t.this_month[6] = entry("\x80\x82t\x82", 3000); // CP437: Ç é t é
    t.this_month[7] = entry("X", 2000);             // one character: an empty slot
    t.last_month[0] = entry("Old Winner", 12000);
    t.last_month[2] = entry("Third", 10000); // the second is empty: no gap
    return t;
}

std::tm december() {
    std::tm when{};
    // tm counts years from 1900 and months from 0, so 126 and 11 stand for December 2026, the
    // "2026-12" looked for in the JSON.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    return when;
}

// What the hall of fame's cells hold, screen line by line: (line, column, text, colour).
struct Expect {
    int line;
    int column;
    std::string text;
    int colour;
};

const std::vector<Expect>& expected_cells() {
    static const std::vector<Expect> cells = {
        {5, 31, "Last Month's Winners", 15},
        {6, 19, std::string(43, '\xc4'), 7},
        {7, 18, "Old Winner", 12},
        {7, 29, std::string(30, '.'), 7},
        {7, 60, "12000", 9},
        {8, 18, "Third", 12},
        {8, 60, "10000", 9},
        {10, 34, "Top 10 Scores", 15},
        {12, 18, "Frank Boyd", 12},
        {12, 60, "9000", 9},
        {13, 18, "<script>alert(1)</script>", 12},
        {14, 18, "Esc?[2J???Bad", 12},
        {15, 18, "  IAC", 12},
        {16, 18, LONG_NAME + "  5000", 12}, // no dots: the score still in column 60
        {16, 60, "5000", 9},
        {17, 18, "Zed \"Q\" & \\ 'x'", 12},
        {18, 18, "\x80\x82t\x82", 12},
    };
    return cells;
}

// Walks the bytes as the emulation's commands: "" when only CR, LF and the commands the
// bulletin is spelled with occur (SGR in ANSI; attribute, blink and repeat in AVATAR),
// and no 0xFF, which a BBS line would take for a telnet command.
std::string stray_control(const std::string& bytes, bool avatar) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Tested before the printable range below, which would otherwise let 0xFF through.
        if (b == 0xFF)
            return "0xFF at " + std::to_string(i);
        if (b >= 0x20 || b == '\r' || b == '\n')
            continue;
        // A sequence is accepted when digits and semicolons lead to 'm'. For ESC [ 2 J the scan
        // stops at 'J', nothing is skipped, and the ESC is reported at the bottom of the loop as
        // control byte 27.
        if (!avatar && b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < bytes.size() &&
                   (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';'))
                ++j;
            if (j < bytes.size() && bytes[j] == 'm') {
                // Rests on the 'm'; the loop's own step moves past it.
                i = j;
                continue;
            }
        }
        // The attribute command carries one colour byte, which has to be skipped with it: colour
        // 12 is 0x0C and would be reported as a form feed.
        if (avatar && b == 0x16 && i + 2 < bytes.size() && bytes[i + 1] == 0x01) {
            i += 2;
            continue;
        }
        // Blink has no parameter, so just its second byte is skipped.
        if (avatar && b == 0x16 && i + 1 < bytes.size() && bytes[i + 1] == 0x02) {
            i += 1;
            continue;
        }
        // Repeat carries a character and a count. A count of 30 is 0x1E, itself below 0x20, so
        // both are stepped over.
        if (avatar && b == 0x19 && i + 2 < bytes.size()) {
            i += 2;
            continue;
        }
        // The first offender ends the walk, and its offset goes into the failure message.
        return "control byte " + std::to_string(b) + " at " + std::to_string(i);
    }
    return "";
}

TEST(Bulletin, AnsiAndAvatarShowTheHallOfFameCellForCell) {
    const Tables t = hostile_tables();
    // The two ANSI runs get the same bulletin and differ in the decoder alone, so a layout that
    // depends on how the right edge behaves fails in one of them.
    for (const auto terminal : {DecodedScreen::Terminal::LIBVTERM, DecodedScreen::Terminal::AVATAR,
                                DecodedScreen::Terminal::ANSI_SYS}) {
        // Picks the format of the bytes. ANSI_SYS is run by the tests' own decoder too, but is fed
        // ANSI.
        const bool avatar = terminal == DecodedScreen::Terminal::AVATAR;
        SCOPED_TRACE(avatar                                          ? "avatar"
                     : terminal == DecodedScreen::Terminal::LIBVTERM ? "ansi, libvterm"
                                                                     : "ansi, ANSI.SYS");
        const std::string bytes = make_bulletin(avatar ? BULLETIN_AVATAR : BULLETIN_ANSI,
                                                t.this_month, t.last_month, december());
        DecodedScreen screen(terminal);
        screen.feed(bytes);
        // The banner, as the game draws it: red, bright white, blue.
        EXPECT_EQ(screen.cell(1, 7).ch, 0xDE) << screen.dump();
        // IBM colour numbers, the same for both formats: cell() has already turned ANSI's red, 1,
        // into 4.
        EXPECT_EQ(screen.cell(1, 7).colour, 4);
        EXPECT_EQ(screen.cell(2, 7).colour, 15);
        EXPECT_EQ(screen.cell(3, 7).colour, 1);
        for (const Expect& e : expected_cells()) {
            SCOPED_TRACE(e.line);
            // The end column is included, hence the - 1: ten characters from column 18 end at 18 +
            // 10 - 1 = 27.
            EXPECT_EQ(screen.text(e.line, e.column, e.column + static_cast<int>(e.text.size()) - 1),
                      e.text)
                << screen.dump();
            // Looks at the colour of the first cell of the span, which is why the score on the
            // line of LONG_NAME has an entry of its own.
            EXPECT_EQ(screen.cell(e.line, e.column).colour, e.colour);
        }
        // The empty slot and the one-character name are not shown: nothing after line 18.
        for (int line = 19; line <= 25; ++line)
            EXPECT_EQ(screen.trimmed(line), "") << line << "\n" << screen.dump();
        // At most 24 lines: the cursor ends no lower than line 24, so nothing scrolled.
        EXPECT_LE(screen.cursor_line(), 24);
        // The screen alone can't show this: a decoder may swallow a command and leave the cells as
        // expected.
        EXPECT_EQ(stray_control(bytes, avatar), "");
    }
}

TEST(Bulletin, ATableWithoutLastMonthStartsAtLineFive) {
    Tables t;
    t.this_month[0] = entry("Only One", 100);
    DecodedScreen screen(DecodedScreen::Terminal::LIBVTERM);
    screen.feed(make_bulletin(BULLETIN_ANSI, t.this_month, t.last_month, december()));
    EXPECT_EQ(screen.text(5, 34, 46), "Top 10 Scores") << screen.dump();
    EXPECT_EQ(screen.text(7, 18, 25), "Only One");
    EXPECT_EQ(screen.trimmed(8), "");
}

// ---- HTML: a small strict reader. Every tag must be one of the page's own, properly
// nested; text holds no '<' or '>', and '&' only opens an entity.
struct Html {
    std::vector<std::string> cells; // text of each td, entities decoded
    std::vector<std::string> tags;
    std::string error;
};

// Knows the five entities listed and nothing else. A failure is written to *error and what was
// decoded so far is returned, so the caller has to look at the error and not at the text.
std::string decode_entities(const std::string& text, std::string* error) {
    static const std::map<std::string, std::string> entities = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"#39", "'"}};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            if (text[i] == '>' || text[i] == '<')
                *error = "raw markup character in text: " + text;
            out += text[i];
            continue;
        }
        // For "&lt;" with the & at i, end is i + 3 and the name between them is "lt". With no ';'
        // left, or a name not in the map, the & counts as bare.
        const std::size_t end = text.find(';', i);
        const auto it = end == std::string::npos ? entities.end()
                                                 : entities.find(text.substr(i + 1, end - i - 1));
        if (it == entities.end()) {
            *error = "bare & in text: " + text;
            return out;
        }
        out += it->second;
        // Rests on the ';', which the loop then steps over.
        i = end;
    }
    return out;
}

// Reads the page from left to right, with a stack of the open tags and the text gathered since the
// last tag. The first error stops the loop and stays in html.error; cells and tags then hold what
// came before it.
Html read_html(const std::string& page) {
    static const std::vector<std::string> allowed = {
        "html", "head", "meta", "title", "style", "body", "h1", "h2", "table", "tr", "th", "td"};
    Html html;
    std::vector<std::string> open;
    std::string text;
    // rfind with position 0 asks whether the page starts with the doctype, whose 15 characters are
    // then skipped.
    std::size_t i = page.rfind("<!DOCTYPE html>", 0) == 0 ? 15 : std::string::npos;
    if (i == std::string::npos) {
        html.error = "no doctype";
        return html;
    }
    while (i < page.size() && html.error.empty()) {
        if (page[i] != '<') {
            text += page[i++];
            continue;
        }
        const std::size_t end = page.find('>', i);
        if (end == std::string::npos) {
            html.error = "unclosed tag";
            break;
        }
        std::string tag = page.substr(i + 1, end - i - 1);
        const bool closing = !tag.empty() && tag[0] == '/';
        // Cuts the attributes off: "meta charset=..." gives "meta". With no space in the tag
        // find_first_of returns npos, and substr takes the rest, so "/td" gives "td"; taking 1
        // from npos still leaves a count far past the end.
        std::string name = tag.substr(closing ? 1 : 0, tag.find_first_of(" >") - (closing ? 1 : 0));
        // This is where a name written without escaping fails: its <script> would be read as a tag
        // and is not on the list.
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            html.error = "unexpected tag <" + tag + ">";
            break;
        }
        if (!open.empty() && open.back() == "style" && !(closing && name == "style")) {
            html.error = "tag inside the style";
            break;
        }
        if (closing) {
            // Only the innermost open tag may be closed, so "<tr><td></tr>" is an error.
            if (open.empty() || open.back() != name) {
                html.error = "</" + name + "> closes " + (open.empty() ? "nothing" : open.back());
                break;
            }
            // Text of a td is decoded and kept; text of other tags is decoded just for its errors.
            // The style is left out, since CSS may hold '>' and '&' by right.
            if (name == "td")
                html.cells.push_back(decode_entities(text, &html.error));
            else if (name != "style")
                decode_entities(text, &html.error);
            open.pop_back();
        } else {
            html.tags.push_back(name);
            // meta has no closing tag. On the stack it would make the next closing tag look
            // wrongly nested.
            if (name != "meta")
                open.push_back(name);
        }
        // Starting afresh at each tag keeps the blanks between rows and cells out of the next
        // cell's text.
        text.clear();
        i = end + 1;
    }
    if (html.error.empty() && !open.empty())
        html.error = "<" + open.back() + "> never closed";
    return html;
}

TEST(Bulletin, HtmlParsesAndEscapesEveryName) {
    const Tables t = hostile_tables();
    const std::string page = make_bulletin(BULLETIN_HTML, t.this_month, t.last_month, december());
    const Html html = read_html(page);
    ASSERT_EQ(html.error, "") << page;
    EXPECT_EQ(std::count(html.tags.begin(), html.tags.end(), "script"), 0);
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    // The names come back as they were shown in the game, in UTF-8.
    const std::vector<std::string> names = {
        "Old Winner", "Third",   "Frank Boyd",         "<script>alert(1)</script>", "Esc?[2J???Bad",
        "  IAC",      LONG_NAME, "Zed \"Q\" & \\ 'x'", "\xc3\x87\xc3\xa9t\xc3\xa9"};
    std::vector<std::string> shown;
    // A row has three cells with the name in the second, so the names are at 1, 4, 7 and so on.
    // The page puts last month's winners before this month's, as the screen does; the JSON has
    // them the other way round.
    for (std::size_t i = 1; i < html.cells.size(); i += 3)
        shown.push_back(html.cells[i]);
    EXPECT_EQ(shown, names) << page;
}

// ---- JSON: a small strict reader that gives back each "name" string.
struct Json {
    // Held by reference, so the text must outlive the reader. The methods share i: each starts
    // reading there and, when it succeeds, leaves it just past what it read.
    const std::string& s;
    std::size_t i = 0;
    std::vector<std::string> names;
    std::string error;

    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r'))
            ++i;
    }
    bool string(std::string* out) {
        // At the end of the text s[i] is the string's closing NUL, so this fails there too.
        if (s[i] != '"')
            return false;
        for (++i; i < s.size(); ++i) {
            // Unsigned, or the bytes of a UTF-8 character would be negative and fail the control
            // byte test below.
            const auto c = static_cast<unsigned char>(s[i]);
            if (c == '"') {
                ++i;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                const char e = s[++i];
                // The value is cut to one char, enough for code points below 0x80. The accented
                // letters in these tests are expected as UTF-8 bytes.
                if (e == 'u') {
                    *out += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
                    // Moves from the 'u' to the last of the four digits; the loop takes the step
                    // after it.
                    i += 4;
                } else if (std::strchr("\"\\/", e)) {
                    *out += e;
                } else {
                    return false;
                }
            } else {
                *out += static_cast<char>(c);
            }
        }
        return false;
    }
    // Reads one value of any supported kind and calls itself for what an object or array holds.
    // key is the member name the value belongs to, which is how a string knows it is a "name".
    bool value(const std::string& key) {
        blanks();
        if (i >= s.size())
            return false;
        if (s[i] == '{' || s[i] == '[') {
            const char close = s[i] == '{' ? '}' : ']';
            const bool object = s[i] == '{';
            ++i;
            blanks();
            if (s[i] == close) {
                ++i;
                return true;
            }
            for (;;) {
                // Stays empty in an array, so a string directly in an array is read but not
                // collected.
                std::string member;
                if (object) {
                    blanks();
                    if (!string(&member))
                        return false;
                    blanks();
                    if (s[i++] != ':')
                        return false;
                }
                if (!value(member))
                    return false;
                blanks();
                // A comma must be followed by another member: for "[1,]" the next value() finds no
                // digit at ']' and fails.
                if (s[i] == ',') {
                    ++i;
                    continue;
                }
                if (s[i] == close) {
                    ++i;
                    return true;
                }
                return false;
            }
        }
        if (s[i] == '"') {
            std::string text;
            if (!string(&text))
                return false;
            if (key == "name")
                names.push_back(text);
            return true;
        }
        // Whole numbers, as digits and '-'. true, false and null fail here because i does not
        // move.
        const std::size_t start = i;
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-'))
            ++i;
        return i > start;
    }
};

TEST(Bulletin, JsonParsesBackToTheNames) {
    const Tables t = hostile_tables();
    const std::string text = make_bulletin(BULLETIN_JSON, t.this_month, t.last_month, december());
    Json json{text, 0, {}, {}};
    ASSERT_TRUE(json.value("")) << text;
    json.blanks();
    // value() stops after the outermost bracket; this makes sure nothing but blanks follows it.
    EXPECT_EQ(json.i, text.size()) << text;
    // Names come back in UTF-8, with the control bytes replaced as on the screen, and this month's
    // before last month's.
    const std::vector<std::string> names = {
        "Frank Boyd",         "<script>alert(1)</script>", "Esc?[2J???Bad", "  IAC", LONG_NAME,
        "Zed \"Q\" & \\ 'x'", "\xc3\x87\xc3\xa9t\xc3\xa9", "Old Winner",    "Third"};
    EXPECT_EQ(json.names, names) << text;
    EXPECT_NE(text.find("\"month\": \"2026-12\""), std::string::npos);
}

// Upper, lower and mixed case are all taken; a name that is no format gives -1.
TEST(Bulletin, FormatNames) {
    EXPECT_EQ(bulletin_format_named("ANSI"), BULLETIN_ANSI);
    EXPECT_EQ(bulletin_format_named("avatar"), BULLETIN_AVATAR);
    EXPECT_EQ(bulletin_format_named("Json"), BULLETIN_JSON);
    EXPECT_EQ(bulletin_format_named("rip"), -1);
}

} // namespace

// The league's table as a bulletin: laid out as the league's page in the game (the name
// from column 6, the board from column 48, the score from column 69), with names and
// boards from other boards' files shown safely in every format.
TEST(Bulletin, TheLeaguesTableInEveryFormat) {
    League_table_st table;
    // league_month is given the month counted from 1, unlike tm_mon, where the same December is
    // 11.
    const int december_month = league_month(2026, 12);
    for (int board : {1, 2}) {
        League_file_st part;
        part.tag = "TEST";
        part.from = Ftn_address{21, 1, 100 + board, 0};
        part.board = board;
        part.board_name = board == 1 ? "First Board" : "<b>Second</b> & Co";
        part.month = december_month;
        part.seq = 1;
        part.players = {{board == 1 ? "Ann" : "Esc\x1b[2JBo", 900 - board * 100, 3}};
        ASSERT_TRUE(merge_league_part(&table, part));
    }
    for (const auto terminal :
         {DecodedScreen::Terminal::LIBVTERM, DecodedScreen::Terminal::AVATAR}) {
        const bool avatar = terminal == DecodedScreen::Terminal::AVATAR;
        SCOPED_TRACE(avatar ? "avatar" : "ansi");
        const std::string bytes =
            make_league_bulletin(avatar ? BULLETIN_AVATAR : BULLETIN_ANSI, table, december());
        DecodedScreen screen(terminal);
        screen.feed(bytes);
        EXPECT_EQ(screen.text(5, 30, 50), "League: Top 10 Scores") << screen.dump();
        // The space after the name is part of the check: it shows that nothing runs on from the
        // name.
        EXPECT_EQ(screen.text(7, 6, 9), "Ann ") << screen.dump();
        EXPECT_EQ(screen.cell(7, 6).colour, 12);
        EXPECT_EQ(screen.text(7, 48, 58), "First Board");
        EXPECT_EQ(screen.cell(7, 48).colour, 15);
        EXPECT_EQ(screen.text(7, 69, 71), "800");
        EXPECT_EQ(screen.text(8, 6, 15), "Esc?[2JBo ") << screen.dump();
        EXPECT_EQ(stray_control(bytes, avatar), "");
    }
    const std::string page = make_league_bulletin(BULLETIN_HTML, table, december());
    const Html html = read_html(page);
    ASSERT_EQ(html.error, "") << page;
    // Two rows of four cells, the board in the third: indexes 2 and 2 + 4 = 6. An ASSERT, because
    // the lines below would index past the end of a shorter list.
    ASSERT_EQ(html.cells.size(), 8u) << page;
    EXPECT_EQ(html.cells[2], "First Board");
    EXPECT_EQ(html.cells[6], "<b>Second</b> & Co");
    const std::string text = make_league_bulletin(BULLETIN_JSON, table, december());
    Json json{text, 0, {}, {}};
    ASSERT_TRUE(json.value("")) << text;
    EXPECT_EQ(json.names, (std::vector<std::string>{"Ann", "Esc?[2JBo"})) << text;
    // Markup characters stand as they are in JSON; escaping them is the HTML's affair.
    EXPECT_NE(text.find("\"board\": \"<b>Second</b> & Co\""), std::string::npos) << text;
}
