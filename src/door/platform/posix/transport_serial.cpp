// A serial port with a modem: /dev/ttyS<n>, n counted from 0 for COM1. Raw 8N1 at the
// given rate, RTS/CTS flow control, CLOCAL off so that the carrier detect line counts;
// carrier() reads DCD, hangup() drops DTR.
#include "transports.h"

#include "line_io.h"
#include "terminal_restore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Matches the rate exactly, with no rounding to a neighbour: 19200 yields B19200, while 14400
// returns false and leaves *speed untouched.
bool speed_for(uint32_t baud, speed_t* speed) {
    static const struct {
        uint32_t baud;
        speed_t speed;
    } rates[] = {{300, B300},      {600, B600},       {1200, B1200},     {2400, B2400},
                 {4800, B4800},    {9600, B9600},     {19200, B19200},   {38400, B38400},
                 {57600, B57600},  {115200, B115200}, {230400, B230400}, {460800, B460800},
                 {921600, B921600}};
    for (const auto& rate : rates) {
        if (rate.baud == baud) {
            *speed = rate.speed;
            return true;
        }
    }
    return false;
}

// Owns the open descriptor and its slot in the restore table. gone_ is a latch: nothing here sets
// it back to false, so a line once lost stays lost for this object.
class SerialTransport final : public KitTransport {
  public:
    SerialTransport(int fd, int slot, std::string device)
        : fd_(fd), slot_(slot), device_(std::move(device)) {}
    // The settings go back first, as tcsetattr and fcntl need the descriptor still open.
    ~SerialTransport() override {
        restore();
        ::close(fd_);
    }

    const char* name() const override { return device_.c_str(); }

    bool write(const uint8_t* data, std::size_t size) override {
        return kit_line_send(fd_, false, data, size, &gone_);
    }

    // A lost line returns true at once, so the caller does not sleep out its timeout on it.
    bool wait_input(int64_t timeout_ms) override { return gone_ || kit_line_wait(fd_, timeout_ms); }

    // Bytes become keys one for one, undecoded: ESC [ A arrives as three keys.
    bool read_keys(std::vector<KitKey>& keys) override {
        return kit_line_take(fd_, false, &gone_, [&](const uint8_t* data, std::size_t size) {
            for (std::size_t i = 0; i < size; ++i)
                keys.push_back(KitKey{data[i], KIT_KEY_NONE, false});
            return true;
        });
    }

    // A failed TIOCMGET counts as a lost carrier too. After the first loss the port is no longer
    // asked, so a DCD that rises again changes nothing.
    bool carrier() override {
        if (gone_)
            return false;
        int status = 0;
        if (ioctl(fd_, TIOCMGET, &status) != 0 || (status & TIOCM_CAR) == 0)
            gone_ = true;
        return !gone_;
    }

    // TIOCMBIC clears just the bits in the mask, so RTS keeps its state.
    void hangup() override {
        int dtr = TIOCM_DTR;
        ioctl(fd_, TIOCMBIC, &dtr);
        gone_ = true;
    }

    // Slot -1 makes a second call harmless, as when the destructor follows an explicit restore().
    void restore() override {
        kit_restore_release(slot_);
        slot_ = -1;
    }

  private:
    int fd_;
    int slot_;
    std::string device_;
    bool gone_ = false;
};

} // namespace

KitTransport* kit_open_serial(int port, uint32_t baud, std::string* error) {
    auto fail = [error](const std::string& reason) -> KitTransport* {
        if (error != nullptr)
            *error = reason;
        return nullptr;
    };
    if (port < 0 || port > 255)
        return fail("serial line: no port " + std::to_string(port));
    // Placeholder: speed_for overwrites it before any use.
    speed_t speed = B0;
    if (!speed_for(baud, &speed))
        return fail("serial line: unsupported rate " + std::to_string(baud));
    const std::string device = "/dev/ttyS" + std::to_string(port);
    // Non-blocking open: without it the open would wait for a carrier that may never come.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail("serial line: cannot open " + device + ": " + std::strerror(errno));
    kit_line_guard_install();
    // Must precede tcsetattr below, or the door's own settings would be saved as the ones to put
    // back.
    const int slot = kit_restore_save(fd);
    termios settings{};
    // Saving succeeds for a descriptor that is no terminal, so tcgetattr is the test that turns
    // such a device away.
    if (slot < 0 || tcgetattr(fd, &settings) != 0) {
        const std::string reason =
            "serial line: " + device + " is not a serial port: " + std::strerror(errno);
        // slot may be -1 here; the release ignores it.
        kit_restore_release(slot);
        ::close(fd);
        return fail(reason);
    }
    cfmakeraw(&settings);
    // No HUPCL: leaving the door must not drop the caller, who goes back to the BBS;
    // only hangup() drops DTR.
    settings.c_cflag &= ~(CLOCAL | HUPCL);
    settings.c_cflag |= CREAD | CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        const std::string reason =
            "serial line: cannot set up " + device + ": " + std::strerror(errno);
        kit_restore_release(slot);
        ::close(fd);
        return fail(reason);
    }
    // The transport now closes fd and releases slot; the caller owns the transport.
    return new SerialTransport(fd, slot, device);
}
