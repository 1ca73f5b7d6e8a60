// The caller's line on Windows: the WinSock socket the BBS hands over in DOOR32.SYS
// (line 2) or on the command line, inherited by the door.
//
// Real Windows accepts the inherited handle in every WinSock call. Wine's ws2_32 knows
// only the sockets created in the same process and answers WSAENOTSOCK for the inherited
// one; duplicating it into the door's own process (WSADuplicateSocket to our process id,
// then WSASocket with the protocol information) gives a socket that works there too.
// Only the handle's low 32 bits matter between a 32-bit and a 64-bit process.
//
// As on Linux, the door sends no telnet command of its own: on a BBS's relay a command
// would reach the caller as visible bytes, and on the caller's own connection the options
// are already what the BBS made them. On the caller's own connection telnet commands are
// stripped from input and 0xFF doubled on output; on a relay bytes pass as they are.
//
// Waits for input wait on an event the socket signals (data or the connection's end) and
// on the door's wake-up event, so that a hang-up or a console event is seen at once, and
// the idle door wakes no more often than the kit asks.
#include "signals.h"
#include "transports.h"

#include "telnet.h"
#include "wake.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int64_t DEFAULT_WRITE_TIMEOUT_MS = 30'000;
int64_t write_timeout_ms = DEFAULT_WRITE_TIMEOUT_MS;
// How long one wait for a full line may last before the deadline and the flags are looked
// at again.
constexpr int64_t WRITE_SLICE_MS = 100;

bool winsock_started = false;

bool start_winsock() {
    if (winsock_started)
        return true;
    WSADATA data{};
    winsock_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    return winsock_started;
}

SOCKET socket_of(int handle) {
    // A handle is a kernel handle value: its low 32 bits are the whole of it.
    return static_cast<SOCKET>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}

bool is_stream_socket(SOCKET s) {
    int type = 0;
    int size = sizeof type;
    return getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0 &&
           type == SOCK_STREAM;
}

// The inherited socket as a socket this process's WinSock takes: itself where WinSock
// knows it, else its duplicate. INVALID_SOCKET when the handle is no stream socket;
// *duplicated says whether the result is a new socket of the door's own.
SOCKET adopt(int handle, bool* duplicated, std::string* why) {
    *duplicated = false;
    if (handle < 0) {
        *why = "no handle";
        return INVALID_SOCKET;
    }
    if (!start_winsock()) {
        *why = "WinSock cannot be started";
        return INVALID_SOCKET;
    }
    const SOCKET inherited = socket_of(handle);
    if (is_stream_socket(inherited))
        return inherited;
    const int refused = WSAGetLastError();
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(inherited, GetCurrentProcessId(), &info) != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "handle %d is not an open socket (WinSock error %d)",
                      handle, refused != 0 ? refused : WSAGetLastError());
        *why = text;
        return INVALID_SOCKET;
    }
    const SOCKET copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                   &info, 0, WSA_FLAG_OVERLAPPED);
    if (copy == INVALID_SOCKET || !is_stream_socket(copy)) {
        char text[96];
        std::snprintf(text, sizeof text, "handle %d: its duplicate is no stream socket (%d)",
                      handle, WSAGetLastError());
        *why = text;
        if (copy != INVALID_SOCKET)
            closesocket(copy);
        return INVALID_SOCKET;
    }
    *duplicated = true;
    return copy;
}

bool is_gone_error(int error) {
    return error != WSAEWOULDBLOCK && error != WSAEINTR && error != WSAEINPROGRESS;
}

class SocketTransport final : public KitTransport {
  public:
    SocketTransport(SOCKET s, KitSocketLine kind)
        : socket_(s), telnet_(kind == KitSocketLine::telnet) {}

    ~SocketTransport() override {
        if (event_ != WSA_INVALID_EVENT) {
            WSAEventSelect(socket_, nullptr, 0);
            WSACloseEvent(event_);
        }
        closesocket(socket_);
    }

    bool start(std::string* error) {
        // The event select also makes the socket non-blocking, which the reads and writes
        // below rely on.
        event_ = WSACreateEvent();
        if (event_ == WSA_INVALID_EVENT ||
            WSAEventSelect(socket_, event_, FD_READ | FD_CLOSE) != 0) {
            if (error != nullptr)
                *error = "socket line: cannot wait on the socket (WinSock error " +
                         std::to_string(WSAGetLastError()) + ")";
            return false;
        }
        return true;
    }

    const char* name() const override { return telnet_ ? "telnet" : "relay"; }

    bool write(const uint8_t* data, std::size_t size) override {
        if (gone_)
            return false;
        if (!telnet_)
            return send_all(data, size);
        out_.clear();
        KitTelnetParser::escape(data, size, out_);
        return send_all(out_.data(), out_.size());
    }

    bool wait_input(int64_t timeout_ms) override {
        if (gone_ || kit_signal_terminate || kit_signal_hangup)
            return true;
        const DWORD woke = kit_win32_wait_input(event_, timeout_ms);
        if (woke == WAIT_OBJECT_0) {
            WSANETWORKEVENTS seen{};
            WSAEnumNetworkEvents(socket_, event_, &seen); // resets the event
            return true;
        }
        return woke == WAIT_OBJECT_0 + 1;
    }

    bool read_keys(std::vector<KitKey>& keys) override {
        char buffer[1024];
        // At most 16 reads, so that a flood of input cannot hold the heartbeat here.
        for (int round = 0; round < 16 && !gone_; ++round) {
            const int n = recv(socket_, buffer, sizeof buffer, 0);
            if (n == 0) {
                gone_ = true; // the other end has closed
                break;
            }
            if (n == SOCKET_ERROR) {
                if (is_gone_error(WSAGetLastError()))
                    gone_ = true;
                break;
            }
            take(reinterpret_cast<const uint8_t*>(buffer), static_cast<std::size_t>(n), keys);
        }
        return !gone_;
    }

    bool carrier() override { return !gone_; }

    void hangup() override {
        shutdown(socket_, SD_BOTH);
        gone_ = true;
    }

  private:
    void take(const uint8_t* data, std::size_t size, std::vector<KitKey>& keys) {
        data_.clear();
        if (telnet_) {
            // The parser's answers to the peer are dropped: the BBS has negotiated.
            answers_.clear();
            parser_.feed(data, size, data_, answers_);
        } else {
            // Enter comes as CR, CR LF or CR NUL depending on the client: one CR.
            for (std::size_t i = 0; i < size; ++i) {
                const bool after_cr = after_cr_;
                after_cr_ = data[i] == '\r';
                if (!(after_cr && (data[i] == '\n' || data[i] == 0)))
                    data_.push_back(data[i]);
            }
        }
        for (uint8_t byte : data_)
            keys.push_back(KitKey{byte, KIT_KEY_NONE, false});
    }

    // Sends all of data; waits while the line is full, but gives up once the write has
    // taken the write timeout in all (on the kit's clock and in real time), or at once
    // while the line is full and the door has been asked to end.
    bool send_all(const uint8_t* data, std::size_t size) {
        KitClock& clock = kit_clock();
        const int64_t kit_deadline = clock.monotonic_ms() + write_timeout_ms;
        const int64_t real_deadline = static_cast<int64_t>(GetTickCount64()) + write_timeout_ms;
        while (size > 0) {
            const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
            const int n = send(socket_, reinterpret_cast<const char*>(data), chunk, 0);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n == SOCKET_ERROR && is_gone_error(WSAGetLastError())) {
                gone_ = true;
                return false;
            }
            if (kit_signal_terminate || kit_signal_hangup) {
                gone_ = true;
                return false;
            }
            const int64_t left = std::min(kit_deadline - clock.monotonic_ms(),
                                          real_deadline - static_cast<int64_t>(GetTickCount64()));
            if (left <= 0) {
                gone_ = true; // the line has not taken the data in time: treat it as gone
                return false;
            }
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(socket_, &writable);
            fd_set failed;
            FD_ZERO(&failed);
            FD_SET(socket_, &failed);
            const int64_t slice = std::min<int64_t>(left, WRITE_SLICE_MS);
            timeval wait{0, static_cast<long>(slice * 1000)};
            if (select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(socket_, &failed)) {
                gone_ = true;
                return false;
            }
        }
        return true;
    }

    SOCKET socket_;
    bool telnet_;
    WSAEVENT event_ = WSA_INVALID_EVENT;
    bool after_cr_ = false;
    bool gone_ = false;
    KitTelnetParser parser_;
    std::vector<uint8_t> out_;
    std::vector<uint8_t> data_;
    std::vector<uint8_t> answers_;
};

} // namespace

void kit_set_line_write_timeout(int64_t ms) {
    write_timeout_ms = ms > 0 ? ms : DEFAULT_WRITE_TIMEOUT_MS;
}

bool kit_is_socket(int fd) {
    bool duplicated = false;
    std::string why;
    const SOCKET s = adopt(fd, &duplicated, &why);
    if (s != INVALID_SOCKET && duplicated)
        closesocket(s);
    return s != INVALID_SOCKET;
}

KitTransport* kit_open_socket(int fd, KitSocketLine kind, std::string* error) {
    bool duplicated = false;
    std::string why;
    const SOCKET s = adopt(fd, &duplicated, &why);
    if (s == INVALID_SOCKET) {
        if (error != nullptr)
            *error = "socket line: " + why;
        return nullptr;
    }
    auto* line = new SocketTransport(s, kind);
    if (!line->start(error)) {
        delete line;
        return nullptr;
    }
    return line;
}

KitTransport* kit_open_telnet(int fd, std::string* error) {
    return kit_open_socket(fd, KitSocketLine::telnet, error);
}

KitTransport* kit_open_serial(int port, uint32_t, std::string* error) {
    if (error != nullptr)
        *error = "serial port COM" + std::to_string(port + 1) +
                 ": the Windows door reaches its caller only on a DOOR32.SYS socket or locally";
    return nullptr;
}

KitTransport* kit_open_stdio(std::string* error) {
    if (error != nullptr)
        *error = "the Windows door needs the caller's socket handle (DOOR32.SYS line 2, or -H "
                 "on the command line), or -L for local play";
    return nullptr;
}
