// League files: FTN addresses, the text of a file, and its HMAC-SHA256 signature.
#include "league.h"

#include "league_text.h"

#include "platform_crypto.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>

namespace {

// Turns league data into signed text and back, along with the small pieces that text is built
// from: addresses, months, decimal numbers and names. Encoding writes the headings, then the
// player, board or entry lines, and signs all of it as the last step. Decoding checks that
// signature before it looks at a single heading, then takes the lines apart with take_word and
// read_decimal. It fills a local record and hands it over only once the whole file has passed, so
// a refused file leaves the caller's record as it was.
constexpr const char* MAGIC = "TREVALLO LEAGUE 1";
// Two hex digits for each of the 32 bytes of a SHA-256 digest.
constexpr std::size_t HMAC_HEX = 64;

// The receiving side's bound, 1 to 40 bytes. Sent names are cut to the same length by clean_name,
// so a long name is shortened by the sender and not refused here.
bool name_ok(std::string_view name) {
    return !name.empty() && name.size() <= LEAGUE_MAX_NAME;
}

// Takes exactly seven characters: "2027-01" gives 2027 * 12 + 0 = 24324, while "2027-1" fails. On
// failure out keeps its old value.
bool read_month(std::string_view text, int* out) {
    long long year = 0, month = 0;
    // The length has to be tested first, since text[4] and both substr calls rely on it.
    if (text.size() != 7 || text[4] != '-' || !read_decimal(text.substr(0, 4), 1980, 9999, &year) ||
        !read_decimal(text.substr(5, 2), 1, 12, &month))
        return false;
    *out = league_month(static_cast<int>(year), static_cast<int>(month));
    return true;
}

// A line may hold printable ASCII and the upper half of code page 437, never a control
// byte (C0, DEL) or 0xFF.
bool line_bytes_ok(std::string_view line) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20, so the
    // cast comes before the comparisons.
    for (char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == 0xFF)
            return false;
    }
    return true;
}

// Returns an empty string when the digest cannot be made. decode_league_file checks the length of
// the result, so such a failure cannot pass for a matching signature.
std::string hmac_hex(const std::string& key, const char* data, std::size_t size) {
    unsigned char digest[KIT_SHA256_SIZE];
    if (!kit_hmac_sha256(key.data(), key.size(), data, size, digest))
        return {};
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    // High half first, in lower case: the byte 0xA7 becomes "a7".
    for (unsigned char byte : digest) {
        out += HEX[byte >> 4];
        out += HEX[byte & 0x0F];
    }
    return out;
}

// The name without control bytes, cut to the longest a name may be: what a sender puts
// into a file.
std::string clean_name(const std::string& name) {
    // league_printable leaves 0xFF alone, but line_bytes_ok on the receiving board would refuse
    // the whole file for one such byte, so it is replaced here as well.
    std::string out = league_printable(name, LEAGUE_MAX_NAME);
    for (char& c : out)
        if (static_cast<unsigned char>(c) == 0xFF)
            c = '?';
    return out;
}

} // namespace

// A whole decimal number, digits only (a leading '-' when negative is allowed), within
// [low, high].
bool read_decimal(std::string_view text, long long low, long long high, long long* out) {
    bool negative = false;
    // The sign is taken off only when the range reaches below zero. With low at 0, "-5" keeps its
    // '-' and fails in the digit loop.
    if (!text.empty() && text.front() == '-' && low < 0) {
        negative = true;
        text.remove_prefix(1);
    }
    // Empty text is no number, and 19 digits are as many as INT64_MAX has. Leading zeros count
    // towards the 19.
    if (text.empty() || text.size() > 19)
        return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // Tested before the multiplication, because signed overflow is undefined. The largest
        // value let through is 922337203685477579, which with a 9 appended makes
        // 9223372036854775799 and still fits.
        if (value > (INT64_MAX - 9) / 10)
            return false;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    // out is written only after this test, so callers that ignore a failure for a moment still
    // hold their starting value.
    if (value < low || value > high)
        return false;
    *out = value;
    return true;
}

// The first word of text and the rest after one blank.
std::string_view take_word(std::string_view* text) {
    // With no blank left, the word is all of the text and the rest becomes empty. Only one blank
    // is removed, so "1200 7 Red Fox" gives "1200", then "7", and leaves the name "Red Fox" whole.
    // Two blanks in a row give an empty word, which read_decimal refuses.
    const std::size_t blank = text->find(' ');
    std::string_view word = text->substr(0, blank);
    text->remove_prefix(blank == std::string_view::npos ? text->size() : blank + 1);
    return word;
}

std::string league_hmac_hex(const std::string& key, const std::string& text) {
    return hmac_hex(key, text.data(), text.size());
}

// For "2:5/7.3@net" the domain goes first, then zone 2, net 5, node 7 and point 3 are cut out. The
// zone starts at 1, the other numbers at 0, and all end at 32767. On failure out is unchanged.
bool parse_ftn_address(const std::string& text, Ftn_address* out) {
    std::string_view rest = text;
    if (const std::size_t at = rest.find('@'); at != std::string_view::npos)
        rest = rest.substr(0, at);
    const std::size_t colon = rest.find(':');
    const std::size_t slash = rest.find('/');
    // The order matters too: a slash before the colon would make the length of the net part below
    // wrap around.
    if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
        return false;
    std::string_view node = rest.substr(slash + 1);
    // An address without a point is the node itself, which is point 0. format_ftn_address leaves a
    // zero point out again, so both forms come back as the same text.
    std::string_view point = "0";
    if (const std::size_t dot = node.find('.'); dot != std::string_view::npos) {
        point = node.substr(dot + 1);
        node = node.substr(0, dot);
    }
    long long z = 0, n = 0, f = 0, p = 0;
    if (!read_decimal(rest.substr(0, colon), 1, 32767, &z) ||
        !read_decimal(rest.substr(colon + 1, slash - colon - 1), 0, 32767, &n) ||
        !read_decimal(node, 0, 32767, &f) || !read_decimal(point, 0, 32767, &p))
        return false;
    *out = Ftn_address{static_cast<int>(z), static_cast<int>(n), static_cast<int>(f),
                       static_cast<int>(p)};
    return true;
}

std::string format_ftn_address(const Ftn_address& a) {
    // Room for the worst case: four ints of 11 characters, three separators and the terminating
    // zero make 48.
    char text[48];
    if (a.point != 0)
        std::snprintf(text, sizeof text, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
    else
        std::snprintf(text, sizeof text, "%d:%d/%d", a.zone, a.net, a.node);
    return text;
}

int league_month(int year, int month) {
    // Months become consecutive numbers, so they can be compared and subtracted across a year's
    // end: December 2026 is 24323 and January 2027 is 24324.
    return year * 12 + month - 1;
}

std::string format_league_month(int month) {
    char text[16];
    // The reverse of league_month: 24324 / 12 is 2027, and 24324 % 12 + 1 is 1, giving "2027-01".
    std::snprintf(text, sizeof text, "%04d-%02d", month / 12, month % 12 + 1);
    return text;
}

// One byte in gives one byte out, so limit counts both. Bytes from 0x80 up pass unchanged.
std::string league_printable(const std::string& text, std::size_t limit) {
    std::string out;
    for (char ch : text) {
        if (out.size() >= limit)
            break;
        const auto c = static_cast<unsigned char>(ch);
        out += (c < 0x20 || c == 0x7F) ? '?' : ch;
    }
    return out;
}

// Writes whichever lists are filled without comparing them with is_table. The caller must fill
// only those of the file's kind, or decode_league_file will refuse the result.
std::string encode_league_file(const League_file_st& file, const std::string& key) {
    std::string text = MAGIC;
    text += '\n';
    auto line = [&](const std::string& s) {
        text += s;
        text += '\n';
    };
    line("league " + file.tag);
    line(std::string("kind ") + (file.is_table ? "table" : "part"));
    line("from " + format_ftn_address(file.from));
    line("board " + std::to_string(file.board));
    // An empty name would fail name_ok at the other end, so a '?' stands in for it. Board lines do
    // the same.
    line("name " + clean_name(file.board_name.empty() ? "?" : file.board_name));
    line("month " + format_league_month(file.month));
    line("seq " + std::to_string(file.seq));
    for (const League_player_st& p : file.players)
        line("p " + std::to_string(p.score) + " " + std::to_string(p.games) + " " +
             clean_name(p.name));
    for (const League_board_st& b : file.boards)
        line("b " + std::to_string(b.number) + " " + std::to_string(b.seq) + " " +
             format_ftn_address(b.address) + " " + clean_name(b.name.empty() ? "?" : b.name));
    for (const League_entry_st& e : file.entries)
        line("e " + format_league_month(e.month) + " " + std::to_string(e.board) + " " +
             std::to_string(e.score) + " " + std::to_string(e.games) + " " + clean_name(e.name));
    // The digest is computed before line() appends anything, so it covers the text up to and
    // including the newline before "hmac". decode_league_file signs the same range, up to
    // sig_start.
    line("hmac " + hmac_hex(key, text.data(), text.size()));
    return text;
}

// On success why is not touched. The reasons are fixed texts, which keeps the file's own bytes out
// of the log.
bool decode_league_file(const std::string& text, const std::string& key, League_file_st* out,
                        std::string* why) {
    auto fail = [&](const char* reason) {
        *why = reason;
        return false;
    };
    if (text.size() > LEAGUE_MAX_FILE)
        return fail("larger than a league file can be");
    // The signature first: nothing of a file that the league's key did not sign is read.
    if (text.empty() || text.back() != '\n')
        return fail("cut short (no signature line at its end)");
    // The search starts just before the final newline, so it finds the end of the line above the
    // signature. sig_start is then the first byte of the signature line, and also the length of
    // the signed text.
    const std::size_t last = text.rfind('\n', text.size() - 2);
    const std::size_t sig_start = last == std::string::npos ? 0 : last + 1;
    const std::string_view sig(text.data() + sig_start, text.size() - 1 - sig_start);
    // "hmac " is 5 bytes, so the line must be exactly 69. This makes the comparison of 64 digits
    // from offset 5 stay inside the text.
    if (sig.size() != 5 + HMAC_HEX || sig.substr(0, 5) != "hmac ")
        return fail("cut short or garbled (no signature line at its end)");
    const std::string expected = hmac_hex(key, text.data(), sig_start);
    if (expected.size() != HMAC_HEX || !kit_same_secret(expected.data(), sig.data() + 5, HMAC_HEX))
        return fail("signature does not match the league's key (forged, garbled, or another "
                    "league's key)");

    League_file_st file;
    std::set<std::string> seen;
    std::string_view body(text.data(), sig_start);
    bool first = true;
    while (!body.empty()) {
        // body ends just after a newline, so one is found on every pass and end + 1 never runs
        // past the end.
        const std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        body.remove_prefix(end + 1);
        if (!line_bytes_ok(line))
            return fail("control bytes in a line");
        if (first) {
            if (line != MAGIC)
                return fail("not a league file of this game's format");
            first = false;
            continue;
        }
        std::string_view rest = line;
        const std::string_view word = take_word(&rest);
        long long a = 0, b = 0, c = 0, d = 0;
        // These lines may repeat and are handled apart from the headings, which may appear once
        // each. What remains in rest after the numbers is the name, blanks included.
        if (word == "p" || word == "b" || word == "e") {
            if (word == "p") {
                if (!read_decimal(take_word(&rest), INT32_MIN, INT32_MAX, &a) ||
                    !read_decimal(take_word(&rest), 0, INT32_MAX, &b) || !name_ok(rest))
                    return fail("a garbled player line");
                file.players.push_back(
                    {std::string(rest), static_cast<int32_t>(a), static_cast<int32_t>(b)});
            } else if (word == "b") {
                Ftn_address address;
                if (!read_decimal(take_word(&rest), 1, LEAGUE_MAX_BOARDS, &a) ||
                    !read_decimal(take_word(&rest), 0, INT64_MAX, &b) ||
                    !parse_ftn_address(std::string(take_word(&rest)), &address) || !name_ok(rest))
                    return fail("a garbled board line");
                file.boards.push_back({static_cast<int>(a), b, address, std::string(rest)});
            } else {
                int month = 0;
                if (!read_month(take_word(&rest), &month) ||
                    !read_decimal(take_word(&rest), 1, LEAGUE_MAX_BOARDS, &a) ||
                    !read_decimal(take_word(&rest), INT32_MIN, INT32_MAX, &c) ||
                    !read_decimal(take_word(&rest), 0, INT32_MAX, &d) || !name_ok(rest))
                    return fail("a garbled entry line");
                file.entries.push_back({month, static_cast<int>(a), std::string(rest),
                                        static_cast<int32_t>(c), static_cast<int32_t>(d)});
            }
            // Checked after every line, so the lists stop growing one past their limit. For
            // entries the limit is 2 * 10 * 2 = 40.
            if (file.players.size() > LEAGUE_MAX_PLAYERS ||
                file.boards.size() > LEAGUE_MAX_BOARDS ||
                file.entries.size() > 2 * LEAGUE_TABLE_ROWS * 2)
                return fail("more lines than a league file has");
            continue;
        }
        const std::string key_word(word);
        // insert reports whether the word was new. Without this, a second heading would silently
        // replace the value of the first.
        if (!seen.insert(key_word).second)
            return fail("a heading given twice");
        bool ok = true;
        if (key_word == "league") {
            ok = !rest.empty() && rest.size() <= 8;
            for (char ch : rest)
                ok = ok && std::isalnum(static_cast<unsigned char>(ch));
            file.tag = std::string(rest);
        } else if (key_word == "kind") {
            ok = rest == "part" || rest == "table";
            file.is_table = rest == "table";
        } else if (key_word == "from") {
            ok = parse_ftn_address(std::string(rest), &file.from);
        } else if (key_word == "board") {
            ok = read_decimal(rest, 1, LEAGUE_MAX_BOARDS, &a);
            file.board = static_cast<int>(a);
        } else if (key_word == "name") {
            ok = name_ok(rest);
            file.board_name = std::string(rest);
        } else if (key_word == "month") {
            ok = read_month(rest, &file.month);
        } else if (key_word == "seq") {
            ok = read_decimal(rest, 0, INT64_MAX, &a);
            file.seq = a;
        } else {
            return fail("an unknown line");
        }
        if (!ok)
            return fail("a garbled heading");
    }
    // Headings may come in any order, so only now can a missing one be told from a late one. A
    // file holding nothing but its signature line also ends here.
    for (const char* heading : {"league", "kind", "from", "board", "name", "month", "seq"})
        if (seen.count(heading) == 0)
            return fail("a heading missing");
    // Waits until the end because the kind heading may follow the lines it governs.
    if (file.is_table ? !file.players.empty() : (!file.boards.empty() || !file.entries.empty()))
        return fail("lines of the wrong kind of file");
    *out = std::move(file);
    return true;
}

// Looser than league_file_name_ok: ".tlg" may stand anywhere, in any case, so a misnamed league
// file is still recognised as one. Names with a leading dot are passed over, which covers the
// temporary names league_write_file_at uses.
bool league_file_name_candidate(const std::string& name) {
    if (name.empty() || name.front() == '.')
        return false;
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(".tlg") != std::string::npos;
}

bool league_file_name_ok(const std::string& name) {
    // <tag>-<b|t><number>-<seq>.tlg, then perhaps .<digits> from the mailer, any case.
    std::size_t i = 0;
    // Steps over at most that many matching characters and returns how many there were. Both
    // helpers move the shared i, so the order of the calls below is the grammar itself.
    auto run = [&](auto test, std::size_t most) {
        std::size_t n = 0;
        while (i < name.size() && n < most && test(static_cast<unsigned char>(name[i]))) {
            ++i;
            ++n;
        }
        return n;
    };
    auto is_alnum = [](unsigned char c) { return std::isalnum(c) != 0; };
    auto is_digit = [](unsigned char c) { return std::isdigit(c) != 0; };
    auto expect = [&](const char* set) {
        // strchr also finds the terminating zero of set, so a zero byte within the name has to be
        // excluded separately.
        if (i < name.size() && std::strchr(set, name[i]) != nullptr && name[i] != '\0') {
            ++i;
            return true;
        }
        return false;
    };
    // "ABC-b12-345.tlg" passes: a tag of up to 8 characters, b or t, a number of up to 3 digits
    // and a sequence of up to 20.
    if (run(is_alnum, 8) == 0 || !expect("-") || !expect("bBtT") || run(is_digit, 3) == 0 ||
        !expect("-") || run(is_digit, 20) == 0 || !expect(".") || !expect("tT") || !expect("lL") ||
        !expect("gG"))
        return false;
    if (i == name.size())
        return true;
    // A mailer's suffix has one to four digits and must end the name: ".tlg.1" passes, ".tlg.1x"
    // does not.
    return expect(".") && run(is_digit, 4) > 0 && i == name.size();
}
