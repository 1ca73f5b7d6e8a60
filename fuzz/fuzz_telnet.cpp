// Fuzzes the telnet command layer with whatever a peer might send, cut into pieces at
// the places the input itself chooses. Besides the sanitizers it checks that the caller's
// data never grows beyond the input (commands only ever shrink it) and that answers to
// the peer stay bounded, so a hostile peer cannot make the door flood its own line.
#include "telnet.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    KitTelnetParser parser;
    std::vector<uint8_t> caller_data;
    std::vector<uint8_t> to_peer;
    parser.offer(to_peer);
    to_peer.clear();
    // The first byte chooses how the rest is cut into reads.
    const std::size_t piece = 1 + data[0] % 17;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t n = at + piece <= size ? piece : size - at;
        parser.feed(data + at, n, caller_data, to_peer);
    }
    if (caller_data.size() > size || to_peer.size() > 3 * size + 64 * 1024)
        std::abort();
    std::vector<uint8_t> escaped;
    KitTelnetParser::escape(caller_data.data(), caller_data.size(), escaped);
    if (escaped.size() > 2 * caller_data.size())
        std::abort();
    return 0;
}
