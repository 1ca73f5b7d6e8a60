// Fuzzes the door's side of the sysop's console protocol: the message parser and the
// checks on each request, with the bytes arriving in pieces whose sizes come from the
// input. Holds the parser to its framing: the messages it gives, written out again, are
// exactly the bytes it used, no payload is over the cap, nothing comes after the stream
// broke, and every request it lets through has the shape its kind needs.
#include "console_protocol.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte: how many bytes each piece holds (1 to 64).
    const std::size_t step = (data[0] & 0x3F) + 1;
    ++data;
    --size;

    KitConsoleParser parser(KIT_CONSOLE_MAX_FROM_CONSOLE);
    std::string reframed;
    std::size_t used_total = 0;
    for (std::size_t start = 0; start < size && !parser.broken(); start += step) {
        const std::size_t piece = std::min(step, size - start);
        std::size_t at = 0;
        while (at < piece) {
            KitConsoleParser::Message m{};
            bool complete = false;
            const std::size_t used = parser.take(data + start + at, piece - at, &m, &complete);
            at += used;
            used_total += used;
            if (parser.broken()) {
                if (complete)
                    std::abort();
                break;
            }
            if (used == 0)
                std::abort(); // no progress on input that is there
            if (!complete)
                continue;
            if (m.size > KIT_CONSOLE_MAX_FROM_CONSOLE)
                std::abort();
            kit_console_append(reframed, m.type, m.payload, m.size, KIT_CONSOLE_MAX_FROM_CONSOLE);
            const KitConsoleRequest request = kit_console_request(m);
            switch (request.kind) {
            case KitConsoleRequest::Kind::hello:
                if (m.type != KIT_CONSOLE_HELLO || m.size < 2)
                    std::abort();
                break;
            case KitConsoleRequest::Kind::function:
                if (m.type != KIT_CONSOLE_FUNCTION || m.size != 1)
                    std::abort();
                break;
            case KitConsoleRequest::Kind::keys:
                if (m.type != KIT_CONSOLE_KEYS || request.keys.size() != m.size)
                    std::abort();
                break;
            case KitConsoleRequest::Kind::none:
                break;
            }
        }
    }
    // Without a break, the bytes used are the messages given plus the one under way.
    if (!parser.broken()) {
        if (reframed.size() > used_total ||
            std::string(reinterpret_cast<const char*>(data), reframed.size()) != reframed)
            std::abort();
        if (!parser.partway() && reframed.size() != used_total)
            std::abort();
    }
    // INFO is what a console decodes; any payload is read safely.
    KitConsoleInfo info;
    if (kit_console_parse_info(data, size, &info) && info.caller.size() > KIT_CONSOLE_MAX_TEXT)
        std::abort();
    return 0;
}
