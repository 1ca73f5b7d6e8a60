// The sysop's console protocol: what a door and a sysop's console (trevallo --sysop) say
// to each other over the node's UNIX-domain socket. Shared by both sides; pure, so that
// the parsers can be tested and fuzzed without a socket.
//
// Every message is a type byte, a payload length (two bytes, most significant first) and
// that many payload bytes. Each side caps the length it accepts: a longer one means the
// stream cannot be trusted, and the connection is dropped. Message types a side does not
// know are skipped, so that a later version can add some. Numbers are unsigned and most
// significant byte first; texts are code page 437 bytes, without a terminating zero.
//
// The console opens with HELLO; the door answers with INFO (and, for an attach, the whole
// screen and the status line) or with REFUSED, and then sends what changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint8_t KIT_CONSOLE_VERSION = 1;
constexpr std::size_t KIT_CONSOLE_HEADER_SIZE = 3;
// The longest payload each side accepts from the other.
constexpr std::size_t KIT_CONSOLE_MAX_FROM_CONSOLE = 256;
constexpr std::size_t KIT_CONSOLE_MAX_FROM_DOOR = 8192;
// The longest text in INFO, NOTICE, REFUSED, BYE and STATUS.
constexpr std::size_t KIT_CONSOLE_MAX_TEXT = 200;

enum KitConsoleType : uint8_t {
    // From the console.
    KIT_CONSOLE_HELLO = 'H',    // version, purpose (KitConsolePurpose)
    KIT_CONSOLE_FUNCTION = 'F', // one sysop function (KitConsoleFunction)
    KIT_CONSOLE_KEYS = 'K',     // bytes the sysop typed: the sysop's side of a chat
    // From the door.
    KIT_CONSOLE_INFO = 'I',    // version, node (2), minutes left (2), start (8, Unix time),
                               // console attached (1), caller's name
    KIT_CONSOLE_REFUSED = 'X', // why the console is not taken; the door then closes
    KIT_CONSOLE_SCREEN = 'S',  // cursor line, column, then 2000 cells (character, colour)
                               // line by line
    KIT_CONSOLE_CELLS = 'C',   // line, column, then cells (character, colour) from there on,
                               // all on that line
    KIT_CONSOLE_CURSOR = 'P',  // cursor line, column
    KIT_CONSOLE_STATUS = 'L',  // the status line's text
    KIT_CONSOLE_NOTICE = 'N',  // a note for the sysop (a key that does nothing here)
    KIT_CONSOLE_BYE = 'B',     // the door ends; the reason
};

enum KitConsolePurpose : uint8_t {
    KIT_CONSOLE_QUERY = 1,  // INFO only: for the list of nodes
    KIT_CONSOLE_ATTACH = 2, // watch the caller's screen and use the sysop's keys
};

// The sysop's functions, as the console sends them.
enum KitConsoleFunction : uint8_t {
    KIT_CONSOLE_CHAT = 'C',
    KIT_CONSOLE_HANGUP = 'H',
    KIT_CONSOLE_RETURN = 'R',
    KIT_CONSOLE_MORE_TIME = '+',
    KIT_CONSOLE_LESS_TIME = '-',
    KIT_CONSOLE_SHELL = 'J', // refused: the shell is for the door's local console only
};

// Cuts a byte stream into messages. Feed it whatever arrives, in pieces of any size.
class KitConsoleParser {
  public:
    explicit KitConsoleParser(std::size_t max_payload) : max_payload_(max_payload) {}

    struct Message {
        uint8_t type;
        const uint8_t* payload; // valid until the next feed
        std::size_t size;
    };
    // Takes bytes from data, up to the end of the next complete message. Returns the
    // number of bytes used; *message is set (and *complete true) when one is complete.
    // Once a length over the cap has come, broken() is true and nothing more is used.
    std::size_t take(const uint8_t* data, std::size_t size, Message* message, bool* complete);
    bool broken() const { return broken_; }
    // True while a message has begun but is not complete.
    bool partway() const { return have_ > 0; }
    void reset();

  private:
    std::size_t max_payload_;
    uint8_t header_[KIT_CONSOLE_HEADER_SIZE] = {};
    std::size_t have_ = 0; // bytes of the current message so far, header included
    std::size_t want_ = 0; // payload length, once the header is complete
    std::string payload_;
    bool broken_ = false;
};

// Appends one message to out. A payload longer than the cap is cut to it.
void kit_console_append(std::string& out, uint8_t type, const void* payload, std::size_t size,
                        std::size_t max_payload = KIT_CONSOLE_MAX_FROM_DOOR);
inline void kit_console_append(std::string& out, uint8_t type, const std::string& payload) {
    kit_console_append(out, type, payload.data(), payload.size());
}

// What a console's message asks of the door, checked.
struct KitConsoleRequest {
    enum class Kind { none, hello, function, keys };
    Kind kind = Kind::none; // none: not a request this version knows, or malformed
    uint8_t version = 0;
    uint8_t purpose = 0;
    uint8_t function = 0;
    std::string keys;
};
KitConsoleRequest kit_console_request(const KitConsoleParser::Message& message);

// INFO, as both sides see it.
struct KitConsoleInfo {
    uint8_t version = KIT_CONSOLE_VERSION;
    int node = 0;
    int minutes_left = 0;
    int64_t started = 0; // Unix time the call began in the door
    bool attached = false;
    std::string caller;
};
std::string kit_console_info_payload(const KitConsoleInfo& info);
// False when the payload is too short to be INFO.
bool kit_console_parse_info(const uint8_t* payload, std::size_t size, KitConsoleInfo* info);
