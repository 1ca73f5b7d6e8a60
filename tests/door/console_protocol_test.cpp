// The sysop's console protocol: framing in pieces of any size, the cap on lengths, and the
// checks on what a console asks.
#include "console_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Owns a copy of one parsed message. KitConsoleParser::Message holds only a pointer and a size, so
// the bytes are copied before the parser is fed again.
struct Seen {
    uint8_t type;
    std::string payload;
};

// Feeds bytes in pieces of step; the messages that came out.
std::vector<Seen> parse(KitConsoleParser& parser, const std::string& bytes, std::size_t step) {
    std::vector<Seen> seen;
    for (std::size_t start = 0; start < bytes.size(); start += step) {
        const std::string piece = bytes.substr(start, step);
        std::size_t at = 0;
        while (at < piece.size() && !parser.broken()) {
            KitConsoleParser::Message m{};
            bool complete = false;
            // A single call may stop short of the piece's end, since it reports at most one
            // message. The return value is the number of bytes used, and the loop offers the rest
            // again.
            at += parser.take(reinterpret_cast<const uint8_t*>(piece.data()) + at,
                              piece.size() - at, &m, &complete);
            if (complete)
                seen.push_back(
                    Seen{m.type, std::string(reinterpret_cast<const char*>(m.payload), m.size)});
        }
    }
    return seen;
}

TEST(ConsoleProtocol, MessagesComeOutWholeHoweverTheBytesArrive) {
    std::string stream;
    kit_console_append(stream, KIT_CONSOLE_KEYS, std::string("abc"));
    kit_console_append(stream, KIT_CONSOLE_FUNCTION, std::string(""));
    // The longest payload accepted: 256 is 0x0100, so both length bytes matter.
    kit_console_append(stream, KIT_CONSOLE_KEYS, std::string(256, 'z'));
    // With three header bytes per message, step 1 splits every header, 2 parts the two length
    // bytes, 5 ends inside "abc", and the full size delivers all three messages in one piece.
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{5}, stream.size()}) {
        KitConsoleParser parser(KIT_CONSOLE_MAX_FROM_CONSOLE);
        const std::vector<Seen> seen = parse(parser, stream, step);
        ASSERT_EQ(seen.size(), 3u) << step;
        EXPECT_EQ(seen[0].payload, "abc");
        EXPECT_EQ(seen[1].type, KIT_CONSOLE_FUNCTION);
        EXPECT_EQ(seen[1].payload, "");
        EXPECT_EQ(seen[2].payload, std::string(256, 'z'));
        EXPECT_FALSE(parser.partway());
        EXPECT_FALSE(parser.broken());
    }
}

TEST(ConsoleProtocol, LengthOverTheCapBreaksTheStreamForGood) {
    KitConsoleParser parser(KIT_CONSOLE_MAX_FROM_CONSOLE);
    std::string stream("K\x01\x01", 3); // 257 bytes announced
    // More than the 257 bytes announced, so a parser that accepted the length would have a whole
    // message to return.
    stream += std::string(300, 'x');
    kit_console_append(stream, KIT_CONSOLE_KEYS, std::string("after"));
    EXPECT_TRUE(parse(parser, stream, 7).empty());
    EXPECT_TRUE(parser.broken());

    KitConsoleParser cut(KIT_CONSOLE_MAX_FROM_CONSOLE);
    // The length is sent high byte first: 00 05 announces five bytes and only two follow, so the
    // parser is left waiting, not broken. The literal is split because \x05ab would be read as one
    // hex escape, and the explicit 5 keeps the zero byte.
    EXPECT_TRUE(parse(cut,
                      std::string("K\x00\x05"
                                  "ab",
                                  5),
                      1)
                    .empty());
    EXPECT_TRUE(cut.partway());
}

TEST(ConsoleProtocol, RequestsAreChecked) {
    struct Case {
        uint8_t type;
        std::string payload;
        KitConsoleRequest::Kind kind;
    };
    using Kind = KitConsoleRequest::Kind;
    // A hello needs at least two bytes, a function exactly one, while keys may be empty or contain
    // a zero byte.
    const Case cases[] = {
        {KIT_CONSOLE_HELLO, std::string("\x01\x02", 2), Kind::hello},
        {KIT_CONSOLE_HELLO, std::string("\x01\x02more", 6), Kind::hello}, // a later version's
        {KIT_CONSOLE_HELLO, std::string("\x01", 1), Kind::none},
        {KIT_CONSOLE_FUNCTION, "C", Kind::function},
        {KIT_CONSOLE_FUNCTION, "", Kind::none},
        {KIT_CONSOLE_FUNCTION, "CH", Kind::none},
        {KIT_CONSOLE_KEYS, "", Kind::keys},
        {KIT_CONSOLE_KEYS, std::string("\x00\x1b", 2), Kind::keys},
        {KIT_CONSOLE_SCREEN, "xx", Kind::none}, // the door's messages are not requests
        {'?', "x", Kind::none},
    };
    for (const Case& c : cases) {
        // The message points into the case's own string, which must outlive it.
        const KitConsoleParser::Message m{
            c.type, reinterpret_cast<const uint8_t*>(c.payload.data()), c.payload.size()};
        const KitConsoleRequest request = kit_console_request(m);
        EXPECT_EQ(request.kind, c.kind) << c.type << " " << c.payload.size();
        if (request.kind == Kind::keys) {
            EXPECT_EQ(request.keys, c.payload);
        }
    }
}

TEST(ConsoleProtocol, InfoRoundTripsAndShortInfoIsRefused) {
    KitConsoleInfo info;
    // Too big for one byte: cut to eight bits, 300 would come back as 44.
    info.node = 300;
    info.minutes_left = 1234;
    info.started = 1'797'000'000;
    info.attached = true;
    info.caller = "Rita";
    const std::string payload = kit_console_info_payload(info);
    KitConsoleInfo back;
    ASSERT_TRUE(kit_console_parse_info(reinterpret_cast<const uint8_t*>(payload.data()),
                                       payload.size(), &back));
    EXPECT_EQ(back.node, 300);
    EXPECT_EQ(back.minutes_left, 1234);
    EXPECT_EQ(back.started, 1'797'000'000);
    EXPECT_TRUE(back.attached);
    EXPECT_EQ(back.caller, "Rita");
    // The full payload is still in memory, so the refusal has to come from the size passed.
    EXPECT_FALSE(
        kit_console_parse_info(reinterpret_cast<const uint8_t*>(payload.data()), 13, &back));
}

} // namespace
