// The terminal services driven by arbitrary operations, with an oracle: after the script,
// the bytes the kit sent are decoded by the tests' own terminal (ANSI.SYS-style or AVATAR)
// and must show exactly what the kit's screen model holds. The input also supplies the
// keys that od_input_str reads. Links only the terminal sources; the line is a string.
#include "avatar_decoder.h"
#include "encoder_plan.h"
#include "kit.h"
#include "terminal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

od_control_t od_control{};

namespace {

std::string sent;
const uint8_t* input = nullptr;
std::size_t input_left = 0;

int next_byte() {
    if (input_left == 0)
        return -1;
    --input_left;
    return *input++;
}

uint8_t take(uint8_t fallback = 0) {
    int b = next_byte();
    return b < 0 ? fallback : static_cast<uint8_t>(b);
}

} // namespace

// The kit's output buffer and key source, as the terminal services see them.
void kit_out(const void* data, std::size_t size) {
    sent.append(static_cast<const char*>(data), size);
}
void kit_out_byte(uint8_t byte) {
    sent.push_back(static_cast<char>(byte));
}
bool kit_flush() {
    kit_terminal_sync();
    return true;
}
char od_get_key(bool) {
    // Keys come from the input; when it runs out, Enter ends any line being read.
    int b = next_byte();
    return b < 0 ? '\r' : static_cast<char>(b);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    input = data;
    input_left = size;
    sent.clear();
    const uint8_t mode = take();
    const bool avatar = (mode & 1) != 0;
    od_control.user_avatar = avatar;
    od_control.user_ansi = true;
    od_control.od_full_colour = (mode & 2) != 0;
    od_control.od_full_put = (mode & 4) != 0;
    for (int i = 0; i < 6; ++i)
        od_control.od_box_chars[i] = static_cast<uint8_t>(0xC0 + i);
    kit_terminal_start();
    od_emulate('\f');

    std::vector<void*> windows;
    std::vector<uint8_t> snapshot(OD_SCREEN_BUFFER_SIZE);
    od_save_screen(snapshot.data());
    int operations = 0;
    while (input_left > 0 && operations++ < 200) {
        switch (take() % 12) {
        case 0: {
            char text[256];
            std::size_t length = take() % sizeof text;
            std::size_t n = 0;
            while (n < length && input_left > 0)
                text[n++] = static_cast<char>(take());
            text[n] = '\0';
            od_printf("%s", text);
            break;
        }
        case 1: {
            int line = static_cast<int8_t>(take());
            int column = static_cast<int8_t>(take());
            od_set_cursor(line, column);
            break;
        }
        case 2:
            od_set_attrib(static_cast<int>(take()) | (take() & 1 ? -512 : 0));
            break;
        case 3:
            od_clr_line();
            break;
        case 4:
            od_repeat(static_cast<char>(take()), take());
            break;
        case 5:
            od_emulate(static_cast<char>(take()));
            break;
        case 6: {
            int left = take() % 90, top = take() % 30, right = take() % 90, bottom = take() % 30;
            void* window =
                od_window_create(left, top, right, bottom, "t\x1b", take(), take(), take(), 0);
            if (window != nullptr)
                windows.push_back(window);
            break;
        }
        case 7:
            if (!windows.empty()) {
                std::size_t which = take() % windows.size();
                od_window_remove(windows[which]); // out of order is allowed too
                windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(which));
            }
            break;
        case 8:
            od_save_screen(snapshot.data());
            break;
        case 9: {
            // A snapshot with a few bytes changed: damaged buffers must be safe too.
            std::vector<uint8_t> damaged = snapshot;
            int changes = take() % 4;
            for (int i = 0; i < changes; ++i) {
                uint16_t at = static_cast<uint16_t>(take() | (take() << 8));
                damaged[at % damaged.size()] = take();
            }
            od_restore_screen(damaged.data());
            break;
        }
        case 10: {
            char buffer[64];
            int max_length = take() % 70 - 3; // up to 66, and some below zero
            if (max_length > 63)
                max_length = 63;
            od_input_str(buffer, max_length, take(), take());
            if (std::strlen(buffer) > static_cast<std::size_t>(max_length < 0 ? 0 : max_length))
                std::abort();
            break;
        }
        default:
            od_disp_str("name\x01\x1b[2J");
            break;
        }
        // Now and then the output goes out, as when the door waits for a key: the
        // terminal is taken through many differences, not only the last.
        if (take() % 2 == 0)
            kit_terminal_sync();
    }
    kit_terminal_sync();

    AvatarDecoder terminal(!avatar);
    terminal.feed(sent);
    const ScreenModel& model = kit_screen();
    for (int l = 1; l <= 25; ++l)
        for (int c = 1; c <= 80; ++c) {
            if (l == 25 && c == 80)
                continue; // never written: it would scroll a DOS-style terminal
            // A blank shows only its background, so that is all it must match.
            const ScreenModelCell shown{static_cast<uint8_t>(terminal.ch(l, c)),
                                        static_cast<uint8_t>(terminal.colour(l, c))};
            if (!paint_looks_same(shown, model.cell(l, c))) {
                std::fprintf(stderr, "cell %d,%d: model %02X/%02X, terminal %02X/%02X\n", l, c,
                             model.cell(l, c).ch, model.cell(l, c).colour, terminal.ch(l, c),
                             terminal.colour(l, c));
                std::abort();
            }
        }
    if (!model.pending_wrap() && (terminal.cursor_line() != model.cursor_line() ||
                                  terminal.cursor_column() != model.cursor_column())) {
        std::fprintf(stderr, "cursor: model %d,%d, terminal %d,%d\n", model.cursor_line(),
                     model.cursor_column(), terminal.cursor_line(), terminal.cursor_column());
        std::abort();
    }
    return 0;
}
