// The local console on Windows (-L): the sysop's console window as the caller's screen
// and keyboard. The encoder's ANSI sequences go to the console with its virtual terminal
// processing on (Windows 10 and later); every other byte is shown as its PC glyph, the
// card suits and the other control-byte glyphs included, by writing it as Unicode. Keys
// come from the console's input records: letters and digits as typed (through code page
// 437), the arrows, Home, End, Insert, Delete, the page keys and F1 to F10 as the kit's
// extended keys, Alt with a letter as the sysop's keys. The console's modes and code
// pages are put back on every way out, and the status line sits on line 26 when the
// window has room below the door's 25 lines.
#include "transports.h"

#include "cp437.h"
#include "wake.h"

#include <algorithm>
#include <string>

namespace {

constexpr int SCREEN_ROWS = 25;
constexpr uint8_t ESC = 0x1B;
constexpr std::size_t SEQUENCE_LIMIT = 64;

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef DISABLE_NEWLINE_AUTO_RETURN
#define DISABLE_NEWLINE_AUTO_RETURN 0x0008
#endif

// What the door found, put back by every exit (also from the atexit handler, should
// something end the process without the transport's restore).
struct Saved {
    bool saved = false;
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
    DWORD in_mode = 0;
    DWORD out_mode = 0;
    UINT input_cp = 0;
    UINT output_cp = 0;
} saved;

void put_back() {
    if (!saved.saved)
        return;
    const char farewell[] = "\x1b[0m\x1b[r\x1b[?25h";
    DWORD written = 0;
    WriteConsoleA(saved.out, farewell, sizeof farewell - 1, &written, nullptr);
    SetConsoleMode(saved.in, saved.in_mode);
    SetConsoleMode(saved.out, saved.out_mode);
    if (saved.input_cp != 0)
        SetConsoleCP(saved.input_cp);
    if (saved.output_cp != 0)
        SetConsoleOutputCP(saved.output_cp);
    saved.saved = false;
}

uint16_t extended_of(WORD key) {
    switch (key) {
    case VK_UP:
        return KIT_KEY_UP;
    case VK_DOWN:
        return KIT_KEY_DOWN;
    case VK_LEFT:
        return KIT_KEY_LEFT;
    case VK_RIGHT:
        return KIT_KEY_RIGHT;
    case VK_HOME:
        return KIT_KEY_HOME;
    case VK_END:
        return KIT_KEY_END;
    case VK_INSERT:
        return KIT_KEY_INSERT;
    case VK_DELETE:
        return KIT_KEY_DELETE;
    case VK_PRIOR:
        return KIT_KEY_PGUP;
    case VK_NEXT:
        return KIT_KEY_PGDN;
    default:
        if (key >= VK_F1 && key <= VK_F10)
            return static_cast<uint16_t>(KIT_KEY_F1 + (key - VK_F1));
        return KIT_KEY_NONE;
    }
}

class ConsoleTransport final : public KitTransport {
  public:
    ~ConsoleTransport() override { restore(); }

    bool open(std::string* error) {
        in_ = GetStdHandle(STD_INPUT_HANDLE);
        out_ = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD in_mode = 0;
        DWORD out_mode = 0;
        if (!GetConsoleMode(in_, &in_mode) || !GetConsoleMode(out_, &out_mode)) {
            if (error != nullptr)
                *error = "local console: standard input and output are not a console window";
            return false;
        }
        saved = Saved{true, in_, out_, in_mode, out_mode, GetConsoleCP(), GetConsoleOutputCP()};
        atexit(put_back);
        // Raw keys: no line editing, no echo, Ctrl-C as a console event (the kit's own
        // ending) rather than a key.
        SetConsoleMode(in_, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT);
        if (!SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                      DISABLE_NEWLINE_AUTO_RETURN) &&
            !SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            put_back();
            if (error != nullptr)
                *error = "local console: this console shows no ANSI colours (Windows 10 or later "
                         "is needed)";
            return false;
        }
        SetConsoleCP(437);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(out_, &info))
            rows_ = info.srWindow.Bottom - info.srWindow.Top + 1;
        if (rows_ > SCREEN_ROWS)
            send_text("\x1b[1;25r"); // the door's screen scrolls within lines 1 to 25
        return true;
    }

    const char* name() const override { return "console"; }

    bool write(const uint8_t* data, std::size_t size) override {
        std::wstring out;
        out.reserve(size);
        for (std::size_t i = 0; i < size; ++i)
            put(data[i], out);
        return send(out);
    }

    bool wait_input(int64_t timeout_ms) override {
        const DWORD woke = kit_win32_wait_input(in_, timeout_ms);
        return woke == WAIT_OBJECT_0 || woke == WAIT_OBJECT_0 + 1;
    }

    bool read_keys(std::vector<KitKey>& keys) override {
        for (int round = 0; round < 16; ++round) {
            DWORD waiting = 0;
            if (!GetNumberOfConsoleInputEvents(in_, &waiting) || waiting == 0)
                break;
            INPUT_RECORD records[64];
            DWORD got = 0;
            if (!ReadConsoleInputW(in_, records, 64, &got) || got == 0)
                break;
            for (DWORD i = 0; i < got; ++i)
                take(records[i], keys);
        }
        return true;
    }

    bool carrier() override { return true; }

    void restore() override { put_back(); }

    void status_line(const char* text) override {
        if (rows_ <= SCREEN_ROWS || text == nullptr)
            return;
        std::wstring out = L"\x1b"
                           L"7\x1b[26;1H\x1b[0;30;47m";
        for (const char* p = text; *p != '\0'; ++p)
            out.push_back(static_cast<wchar_t>(kit_cp437_unicode[static_cast<uint8_t>(*p)]));
        out += L"\x1b[K\x1b[0m\x1b"
               L"8";
        send(out);
    }

  private:
    void take(const INPUT_RECORD& record, std::vector<KitKey>& keys) {
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
            return;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        const bool alt = (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
        const wchar_t ch = key.uChar.UnicodeChar;
        for (WORD n = 0; n < std::max<WORD>(key.wRepeatCount, 1); ++n) {
            if (const uint16_t extended = extended_of(key.wVirtualKeyCode); extended != 0) {
                keys.push_back(KitKey{0, extended, true});
            } else if (alt && ((ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z'))) {
                keys.push_back(KitKey{0, static_cast<uint16_t>(KIT_KEY_ALT + (ch | 0x20)), true});
            } else if (alt && key.wVirtualKeyCode >= 'A' && key.wVirtualKeyCode <= 'Z') {
                keys.push_back(KitKey{
                    0, static_cast<uint16_t>(KIT_KEY_ALT + (key.wVirtualKeyCode | 0x20)), true});
            } else if (ch != 0) {
                const int byte = ch < 0x80 ? ch : kit_cp437_from_unicode(ch);
                if (byte >= 0)
                    keys.push_back(KitKey{static_cast<uint8_t>(byte), KIT_KEY_NONE, true});
            }
        }
    }

    // Sequences pass unchanged; CR, LF, BS and BEL act; every other byte is its glyph.
    void put(uint8_t byte, std::wstring& out) {
        switch (state_) {
        case State::text:
            if (byte == ESC) {
                state_ = State::escape;
                length_ = 1;
                out.push_back(L'\x1b');
            } else if (byte == '\r' || byte == '\n' || byte == '\b' || byte == 7) {
                out.push_back(static_cast<wchar_t>(byte));
            } else {
                out.push_back(static_cast<wchar_t>(kit_cp437_unicode[byte]));
            }
            return;
        case State::escape:
            out.push_back(static_cast<wchar_t>(byte));
            state_ = byte == '[' ? State::csi : State::text;
            return;
        case State::csi:
            out.push_back(static_cast<wchar_t>(byte));
            if ((byte >= 0x40 && byte <= 0x7E) || ++length_ > SEQUENCE_LIMIT)
                state_ = State::text;
            return;
        }
    }

    void send_text(const char* text) {
        DWORD written = 0;
        WriteConsoleA(out_, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    }

    bool send(const std::wstring& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 4096));
            if (!WriteConsoleW(out_, text.data() + done, chunk, &written, nullptr) || written == 0)
                return false;
            done += written;
        }
        return true;
    }

    enum class State { text, escape, csi };
    State state_ = State::text;
    std::size_t length_ = 0;
    HANDLE in_ = INVALID_HANDLE_VALUE;
    HANDLE out_ = INVALID_HANDLE_VALUE;
    int rows_ = SCREEN_ROWS;
};

} // namespace

KitTransport* kit_open_console(std::string* error) {
    auto* console = new ConsoleTransport();
    if (!console->open(error)) {
        delete console;
        return nullptr;
    }
    return console;
}
