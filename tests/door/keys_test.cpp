// The local keyboard decoder: sequences of the common terminals, the ESC timeout pinned
// with explicit times, and garbage that must leave the decoder able to decode again.
#include "keys.h"

#include "caller_key_sequences.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

KitKey plain(uint8_t ch) {
    return KitKey{ch, KIT_KEY_NONE, true};
}
KitKey ext(uint16_t key) {
    return KitKey{0, key, true};
}
KitKey alt(char letter) {
    return ext(static_cast<uint16_t>(KIT_KEY_ALT + letter));
}

std::string show(const std::vector<KitKey>& keys) {
    std::string out;
    for (const KitKey& k : keys) {
        out += '{';
        out += std::to_string(k.ch);
        out += ',';
        out += std::to_string(k.extended);
        out += k.local ? ",L}" : ",R}";
    }
    return out;
}

bool same(const std::vector<KitKey>& a, const std::vector<KitKey>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].ch != b[i].ch || a[i].extended != b[i].extended || a[i].local != b[i].local)
            return false;
    }
    return true;
}

// All bytes at one moment, then enough time for anything held back to come out.
std::vector<KitKey> decode(const std::string& bytes) {
    KitKeyDecoder decoder;
    std::vector<KitKey> keys;
    for (unsigned char c : bytes)
        decoder.feed(c, 1000, keys);
    decoder.tick(1000 + KIT_ESC_TIMEOUT_MS, keys);
    EXPECT_FALSE(decoder.pending());
    return keys;
}

TEST(KeyDecoder, SequencesOfCommonTerminals) {
    const struct {
        const char* bytes;
        std::vector<KitKey> keys;
    } cases[] = {
        {"\x1b[A", {ext(KIT_KEY_UP)}},
        {"\x1b[B", {ext(KIT_KEY_DOWN)}},
        {"\x1b[C", {ext(KIT_KEY_RIGHT)}},
        {"\x1b[D", {ext(KIT_KEY_LEFT)}},
        {"\x1bOA", {ext(KIT_KEY_UP)}}, // application cursor mode
        {"\x1bOD", {ext(KIT_KEY_LEFT)}},
        {"\x1b[1;5A", {ext(KIT_KEY_UP)}}, // Ctrl+Up: modifiers do not matter
        {"\x1b[H", {ext(KIT_KEY_HOME)}},
        {"\x1b[F", {ext(KIT_KEY_END)}},
        {"\x1bOH", {ext(KIT_KEY_HOME)}},
        {"\x1bOF", {ext(KIT_KEY_END)}},
        {"\x1b[1~", {ext(KIT_KEY_HOME)}},
        {"\x1b[7~", {ext(KIT_KEY_HOME)}}, // rxvt
        {"\x1b[2~", {ext(KIT_KEY_INSERT)}},
        {"\x1b[3~", {ext(KIT_KEY_DELETE)}},
        {"\x1b[3;2~", {ext(KIT_KEY_DELETE)}},
        {"\x1b[4~", {ext(KIT_KEY_END)}},
        {"\x1b[8~", {ext(KIT_KEY_END)}},
        {"\x1b[5~", {ext(KIT_KEY_PGUP)}},
        {"\x1b[6~", {ext(KIT_KEY_PGDN)}},
        {"\x1bOP", {ext(KIT_KEY_F1)}},
        {"\x1bOQ", {ext(KIT_KEY_F2)}},
        {"\x1bOR", {ext(KIT_KEY_F3)}},
        {"\x1bOS", {ext(KIT_KEY_F4)}},
        {"\x1b[1;2P", {ext(KIT_KEY_F1)}},
        {"\x1b[11~", {ext(KIT_KEY_F1)}},
        {"\x1b[14~", {ext(KIT_KEY_F4)}},
        {"\x1b[15~", {ext(KIT_KEY_F5)}},
        {"\x1b[17~", {ext(KIT_KEY_F6)}},
        {"\x1b[18~", {ext(KIT_KEY_F7)}},
        {"\x1b[19~", {ext(KIT_KEY_F8)}},
        {"\x1b[20~", {ext(KIT_KEY_F9)}},
        {"\x1b[21~", {ext(KIT_KEY_F10)}},
        {"\x1b[23~", {ext(KIT_KEY_F11)}},
        {"\x1b[24;2~", {ext(KIT_KEY_F12)}},
        {"\x1b[K", {ext(KIT_KEY_END)}}, // SyncTERM
        {"\x1b[V", {ext(KIT_KEY_PGUP)}},
        {"\x1b[U", {ext(KIT_KEY_PGDN)}},
        {"\x1b[@", {ext(KIT_KEY_INSERT)}},
        {"\x1b[5$", {ext(KIT_KEY_PGUP)}}, // rxvt's Shift
        {"\x1b[6^", {ext(KIT_KEY_PGDN)}}, // rxvt's Ctrl
        {"\x1b[[A", {ext(KIT_KEY_F1)}},   // Linux console
        {"\x1b[[E", {ext(KIT_KEY_F5)}},
        {"\x1bx", {alt('x')}},
        {"\x1bH", {alt('h')}}, // Alt+Shift+H is still Alt+H
        {"\x1b\x1b[A", {plain(0x1B), ext(KIT_KEY_UP)}},
        {"\x1b"
         "1",
         {plain(0x1B), plain('1')}},
        {"\x1b\r", {plain(0x1B), plain('\r')}},
        {"a\r", {plain('a'), plain('\r')}},
        {"\x7f", {plain(0x08)}}, // the terminal's Backspace is the PC's BS
        {"\x03", {plain(0x03)}},
        {"\xc3\xa9", {plain(0x82)}},     // é typed on a UTF-8 keyboard
        {"\xe2\x99\xa5", {plain(0x03)}}, // ♥
        {"\xe2\x82\xac", {}},            // € has no byte in code page 437
        {"\xc0\xaf", {}},                // an overlong form is not a character
        {"\xed\xa0\x80", {}},            // nor a surrogate
        {"\x1b[99~", {}},                // unknown keys, reports and pastes are swallowed
        {"\x1b[?1;2c", {}},
        {"\x1b[<0;10;5M", {}},
        {"\x1b[I", {}},
        {"\x1b[200~", {}},
        {"\x1b[12345678901234567890~x", {plain('x')}},
        {"\x1b[1\x1b[B", {ext(KIT_KEY_DOWN)}}, // an ESC cuts the sequence before it short
        {"\x1b[1\r", {plain('\r')}},
    };
    for (const auto& c : cases) {
        const std::vector<KitKey> got = decode(c.bytes);
        EXPECT_TRUE(same(got, c.keys)) << "bytes " << ::testing::PrintToString(std::string(c.bytes))
                                       << " gave " << show(got) << " not " << show(c.keys);
    }
}

TEST(KeyDecoder, LoneEscapeIsTimedWithTheClock) {
    KitKeyDecoder decoder;
    std::vector<KitKey> keys;
    decoder.feed(0x1B, 1000, keys);
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.deadline_ms(), 1000 + KIT_ESC_TIMEOUT_MS);
    decoder.tick(1000 + KIT_ESC_TIMEOUT_MS - 1, keys);
    EXPECT_TRUE(keys.empty());
    decoder.tick(1000 + KIT_ESC_TIMEOUT_MS, keys);
    EXPECT_TRUE(same(keys, {plain(0x1B)})) << show(keys);
    EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoder, TheNextByteJoinsOnlyWithinTheTimeout) {
    const int64_t t = KIT_ESC_TIMEOUT_MS;
    const struct {
        const char* bytes;
        std::vector<int64_t> times; // arrival of each byte
        std::vector<KitKey> keys;
    } cases[] = {
        {"\x1bx", {0, t - 1}, {alt('x')}},
        {"\x1bx", {0, t}, {plain(0x1B), plain('x')}},
        {"\x1b[A", {0, t - 1, 2 * t - 2}, {ext(KIT_KEY_UP)}}, // each byte close to the last
        {"\x1b[A", {0, 1, t + 1}, {plain('A')}}, // the rest of a sequence cut short is lost
        {"\x1bOP", {0, 1, 2}, {ext(KIT_KEY_F1)}},
        {"\x1bO", {0, 1}, {alt('o')}}, // Alt+O, once nothing follows in time
        {"\x1bOx", {0, 1, t + 2}, {alt('o'), plain('x')}},
        {"\x1b\x1b", {0, t}, {plain(0x1B), plain(0x1B)}},
        {"\xc3\xa9", {0, t}, {}}, // a character cut short is dropped, the tail too
    };
    for (const auto& c : cases) {
        KitKeyDecoder decoder;
        std::vector<KitKey> keys;
        const std::string bytes = c.bytes;
        ASSERT_EQ(bytes.size(), c.times.size());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            decoder.feed(static_cast<uint8_t>(bytes[i]), 5000 + c.times[i], keys);
        decoder.tick(5000 + c.times.back() + t, keys);
        EXPECT_TRUE(same(keys, c.keys))
            << ::testing::PrintToString(bytes) << " gave " << show(keys) << " not " << show(c.keys);
        EXPECT_FALSE(decoder.pending());
    }
}

// After anything at all, the decoder still decodes: the state machine has no corner it
// cannot leave.
void expect_sound(KitKeyDecoder& decoder, int64_t& now) {
    std::vector<KitKey> keys;
    now += 10 * KIT_ESC_TIMEOUT_MS;
    decoder.tick(now, keys);
    ASSERT_FALSE(decoder.pending());
    keys.clear();
    for (unsigned char c : std::string("\x1b[Aq\x1bx"))
        decoder.feed(c, now, keys);
    EXPECT_TRUE(same(keys, {ext(KIT_KEY_UP), plain('q'), alt('x')})) << show(keys);
}

bool valid(const KitKey& key) {
    if (!key.local)
        return false;
    if (key.extended == KIT_KEY_NONE)
        return key.ch != 0x7F;
    if (key.ch != 0)
        return false;
    return (key.extended >= KIT_KEY_UP && key.extended <= KIT_KEY_F12) ||
           (key.extended >= KIT_KEY_ALT + 'a' && key.extended <= KIT_KEY_ALT + 'z');
}

TEST(KeyDecoder, GarbageLeavesTheStateSound) {
    std::mt19937 random(20261222);
    KitKeyDecoder decoder;
    int64_t now = 0;
    std::vector<KitKey> keys;
    // Random bytes, biased towards the ones that start or shape sequences.
    const std::string alphabet = "\x1b[O;~0123456789ABCDHFPQRS?<\x7f\xc3\xe2\xff\x80\r";
    for (int i = 0; i < 200'000; ++i) {
        const uint32_t r = random();
        const uint8_t byte = (r & 1) ? static_cast<uint8_t>(r >> 8)
                                     : static_cast<uint8_t>(alphabet[(r >> 8) % alphabet.size()]);
        now += (r >> 24) % 4 == 0 ? static_cast<int64_t>((r >> 16) % 120) : 0;
        decoder.feed(byte, now, keys);
        if (i % 997 == 0)
            decoder.tick(now, keys);
    }
    for (const KitKey& key : keys)
        ASSERT_TRUE(valid(key)) << show({key});
    expect_sound(decoder, now);

    keys.clear();
    decoder.feed(reinterpret_cast<const uint8_t*>(std::string(10'000, '\xff').data()), 10'000, now,
                 keys);
    EXPECT_TRUE(keys.empty()) << "0xFF is no key";
    expect_sound(decoder, now);

    // A parameter run that never ends, then the final byte.
    keys.clear();
    decoder.feed(0x1B, now, keys);
    decoder.feed('[', now, keys);
    for (int i = 0; i < 100'000; ++i)
        decoder.feed('9', now, keys);
    decoder.feed('A', now, keys);
    EXPECT_TRUE(same(keys, {ext(KIT_KEY_UP)})) << show(keys);
    expect_sound(decoder, now);

    // Every sequence of the table cut at every point, then left to time out.
    for (const std::string seq : {"\x1b[1;5A", "\x1b[21~", "\x1b[[E", "\x1bOP", "\xe2\x99\xa5"}) {
        for (std::size_t cut = 1; cut < seq.size(); ++cut) {
            keys.clear();
            decoder.feed(reinterpret_cast<const uint8_t*>(seq.data()), cut, now, keys);
            expect_sound(decoder, now);
        }
    }
}

// The caller's line: code page 437 bytes as they come, every key the caller's (never the
// sysop's), and every sequence a terminal sends taken whole, with a timeout long enough
// for a sequence that a BBS or the network split.
std::vector<KitKey> decode_caller(const std::string& bytes) {
    KitKeyDecoder decoder(KitKeySource::caller_line);
    std::vector<KitKey> keys;
    for (unsigned char c : bytes)
        decoder.feed(c, 1000, keys);
    decoder.tick(1000 + KIT_REMOTE_ESC_TIMEOUT_MS, keys);
    EXPECT_FALSE(decoder.pending());
    return keys;
}

TEST(CallerKeyDecoder, NoSequenceIsAKeyOfTheGame) {
    for (const CallerKeySequence& seq : caller_key_sequences()) {
        SCOPED_TRACE(seq.key);
        // Alone, and between keys the caller typed: the keys around it stay as typed.
        const std::vector<KitKey> alone = decode_caller(seq.bytes);
        EXPECT_LE(alone.size(), 1u) << show(alone);
        for (const KitKey& key : alone) {
            EXPECT_NE(key.extended, KIT_KEY_NONE) << show(alone);
            EXPECT_FALSE(key.local) << "a caller's key taken for the sysop's";
        }
        std::vector<KitKey> around = decode_caller("5" + seq.bytes + "\r");
        ASSERT_EQ(around.size(), alone.size() + 2) << show(around);
        EXPECT_EQ(around.front().ch, '5');
        EXPECT_EQ(around.back().ch, '\r');
        EXPECT_EQ(around.back().extended, KIT_KEY_NONE);
    }
}

TEST(CallerKeyDecoder, BytesPassAsTheCallerSentThem) {
    const KitKey remote_esc{0x1B, KIT_KEY_NONE, false};
    // Code page 437 bytes and DEL are the caller's own; UTF-8 is not decoded on the line.
    const std::vector<KitKey> keys = decode_caller("\x82\xc3\xa9\x7f\x03\x1b\x1b[A");
    const std::vector<KitKey> want = {{0x82, KIT_KEY_NONE, false}, {0xC3, KIT_KEY_NONE, false},
                                      {0xA9, KIT_KEY_NONE, false}, {0x7F, KIT_KEY_NONE, false},
                                      {0x03, KIT_KEY_NONE, false}, remote_esc,
                                      {0, KIT_KEY_UP, false}};
    EXPECT_TRUE(same(keys, want)) << show(keys);
    // Alt and a digit is no digit.
    EXPECT_TRUE(same(decode_caller("\x1b"
                                   "5"),
                     {{0, KIT_KEY_ALT + '5', false}}));
}

TEST(CallerKeyDecoder, LoneEscapeWaitsOnlyItsTimeout) {
    const int64_t t = KIT_REMOTE_ESC_TIMEOUT_MS;
    EXPECT_GT(t, KIT_ESC_TIMEOUT_MS);
    EXPECT_LE(t, 250) << "a caller would notice the wait for a lone ESC";
    KitKeyDecoder decoder(KitKeySource::caller_line);
    std::vector<KitKey> keys;
    decoder.feed(0x1B, 1000, keys);
    EXPECT_EQ(decoder.deadline_ms(), 1000 + t);
    decoder.tick(1000 + t - 1, keys);
    EXPECT_TRUE(keys.empty());
    decoder.tick(1000 + t, keys);
    EXPECT_TRUE(same(keys, {{0x1B, KIT_KEY_NONE, false}})) << show(keys);
    // A sequence split in two pieces a little apart is still one key; ESC and a letter
    // typed after the timeout are two.
    keys.clear();
    decoder.feed(0x1B, 2000, keys);
    decoder.feed('[', 2000 + t - 1, keys);
    decoder.feed('H', 2000 + 2 * t - 2, keys);
    decoder.feed(0x1B, 3000, keys);
    decoder.feed('h', 3000 + t, keys);
    EXPECT_TRUE(same(
        keys, {{0, KIT_KEY_HOME, false}, {0x1B, KIT_KEY_NONE, false}, {'h', KIT_KEY_NONE, false}}))
        << show(keys);
}

} // namespace
