// Moving bytes over a line's descriptor without ever blocking for ever: what every
// transport shares. A line that is gone (end of file, EIO, EPIPE, a reset connection, no
// progress within the write timeout) is reported as gone, never as an error to crash on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <poll.h>
#include <vector>

enum class LineRead { data, nothing, gone };

// Reads what is there now, up to capacity bytes, without waiting.
LineRead kit_line_read(int fd, bool socket, uint8_t* buffer, std::size_t capacity,
                       std::size_t* got);
// Writes all of data; waits while the line is full, but gives up once the write has
// taken the write timeout in all, or at once while the line is full and a signal has
// asked the door to end. False when the line is gone.
bool kit_line_write(int fd, bool socket, const uint8_t* data, std::size_t size);
// The same for a transport that remembers that its line has gone: nothing is sent once
// *gone is set, and a failed write sets it. True while the line is there.
bool kit_line_send(int fd, bool socket, const uint8_t* data, std::size_t size, bool* gone);
// Takes in what the line holds now, without waiting, handing each piece to take as it
// comes; at most 16 reads, so that a flood of input cannot keep the kit's heartbeat here
// for ever. take returns false to stop early. Nothing is read once *gone is set, and a
// line found gone sets it. True while the line is there.
bool kit_line_take(int fd, bool socket, bool* gone,
                   const std::function<bool(const uint8_t* data, std::size_t size)>& take);
// Waits up to timeout_ms (real time) for input on fd. True when there is input or the
// line has ended (the next read tells which); false on timeout or an interrupting signal.
// The wait also ends, returning true, when a descriptor of the wake source is ready.
bool kit_line_wait(int fd, int64_t timeout_ms);
// Other descriptors every wait for a line also wakes for (the sysop's console socket), so
// that they are served as promptly as the line without waking the door any more often.
// The source appends them, with the events wanted, before each wait; nullptr for none.
// After the wait, the source is told what each of its descriptors showed (report, when
// given, with the same list), so that it asks the system for nothing that is not there.
using KitWakeSource = void (*)(std::vector<pollfd>& fds);
using KitWakeReport = void (*)(const std::vector<pollfd>& fds);
void kit_line_set_wake_source(KitWakeSource source, KitWakeReport report = nullptr);
// Adds O_NONBLOCK to fd's flags. False when fd is not open.
bool kit_line_nonblocking(int fd);
// Real monotonic milliseconds (the write timeout is real time, whatever the kit's clock).
int64_t kit_line_now_ms();
