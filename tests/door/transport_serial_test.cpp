// The serial line can only be tried lightly here: no modem is attached. What it must do
// without one is refuse clearly.
#include "transports.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SerialTransport, RefusesClearly) {
    const struct {
        int port;
        uint32_t baud;
        const char* reason;
    } cases[] = {
        {200, 9600, "cannot open /dev/ttyS200"},
        {-1, 9600, "no port -1"},
        {256, 9600, "no port 256"},
        {0, 12345, "unsupported rate 12345"},
        {0, 0, "unsupported rate 0"},
    };
    for (const auto& c : cases) {
        std::string error;
        KitTransport* line = kit_open_serial(c.port, c.baud, &error);
        EXPECT_EQ(line, nullptr);
        delete line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace
