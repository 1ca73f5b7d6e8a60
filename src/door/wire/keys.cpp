// Key sequences. Recognised: CSI (ESC [) and SS3 (ESC O) cursor and function keys in their
// xterm, VT220, rxvt and SyncTERM forms, modifiers ignored; the Linux console's ESC [ [ A
// to E for F1 to F5; ESC and a letter for Alt and that letter. Anything else that looks
// like a sequence (mouse or focus reports, answers to queries, unknown keys) is swallowed
// whole, so no stray bytes reach the game. The local keyboard also sends UTF-8
// characters, taken where code page 437 has them. A caller's line sends code page 437
// bytes, which pass as they are; there ESC and any printable byte is Alt and that byte,
// so that no sequence ever reaches the game as a key it plays.
#include "keys.h"

#include "cp437.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint32_t PARAM_LIMIT = 9999; // keeps a runaway parameter from overflowing

bool is_letter(uint8_t byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

uint16_t arrow_or_edit(uint8_t final_byte) {
    switch (final_byte) {
    case 'A':
        return KIT_KEY_UP;
    case 'B':
        return KIT_KEY_DOWN;
    case 'C':
        return KIT_KEY_RIGHT;
    case 'D':
        return KIT_KEY_LEFT;
    case 'H':
        return KIT_KEY_HOME;
    case 'F':
    case 'K': // SyncTERM
        return KIT_KEY_END;
    case '@': // SyncTERM
        return KIT_KEY_INSERT;
    case 'V': // SyncTERM
        return KIT_KEY_PGUP;
    case 'U': // SyncTERM
        return KIT_KEY_PGDN;
    case 'P':
        return KIT_KEY_F1;
    case 'Q':
        return KIT_KEY_F2;
    case 'R':
        return KIT_KEY_F3;
    case 'S':
        return KIT_KEY_F4;
    default:
        return KIT_KEY_NONE;
    }
}

// ESC [ n ~ as VT220 and xterm number their keys.
uint16_t tilde_key(uint32_t number) {
    switch (number) {
    case 1:
    case 7:
        return KIT_KEY_HOME;
    case 2:
        return KIT_KEY_INSERT;
    case 3:
        return KIT_KEY_DELETE;
    case 4:
    case 8:
        return KIT_KEY_END;
    case 5:
        return KIT_KEY_PGUP;
    case 6:
        return KIT_KEY_PGDN;
    case 11:
        return KIT_KEY_F1;
    case 12:
        return KIT_KEY_F2;
    case 13:
        return KIT_KEY_F3;
    case 14:
        return KIT_KEY_F4;
    case 15:
        return KIT_KEY_F5;
    case 17:
        return KIT_KEY_F6;
    case 18:
        return KIT_KEY_F7;
    case 19:
        return KIT_KEY_F8;
    case 20:
        return KIT_KEY_F9;
    case 21:
        return KIT_KEY_F10;
    case 23:
        return KIT_KEY_F11;
    case 24:
        return KIT_KEY_F12;
    default:
        return KIT_KEY_NONE;
    }
}

} // namespace

void KitKeyDecoder::reset() {
    state_ = State::ground;
    param_ = 0;
    in_first_param_ = true;
    private_ = false;
    seq_length_ = 0;
    code_point_ = 0;
    utf8_left_ = 0;
}

void KitKeyDecoder::emit(std::vector<KitKey>& keys, uint8_t ch, uint16_t extended) {
    keys.push_back(KitKey{ch, extended, !remote_});
}

void KitKeyDecoder::feed(const uint8_t* data, std::size_t size, int64_t now_ms,
                         std::vector<KitKey>& keys) {
    for (std::size_t i = 0; i < size; ++i)
        feed(data[i], now_ms, keys);
}

void KitKeyDecoder::tick(int64_t now_ms, std::vector<KitKey>& keys) {
    if (!pending() || now_ms < deadline_ms())
        return;
    if (state_ == State::escape)
        emit(keys, ESC);
    else if (state_ == State::ss3)
        emit(keys, 0, KIT_KEY_ALT + 'o');
    // A sequence or character cut short means nothing: dropped.
    reset();
}

void KitKeyDecoder::ground(uint8_t byte, int64_t now_ms, std::vector<KitKey>& keys) {
    started_ms_ = now_ms;
    if (byte == ESC) {
        state_ = State::escape;
        return;
    }
    // Terminals send DEL for Backspace; the PC keyboard sends BS.
    if (byte == 0x7F && !remote_) {
        emit(keys, 0x08);
        return;
    }
    if (byte < 0x80 || remote_) {
        emit(keys, byte);
        return;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        code_point_ = byte & 0x1F;
        utf8_left_ = 1;
        utf8_min_ = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        code_point_ = byte & 0x0F;
        utf8_left_ = 2;
        utf8_min_ = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        code_point_ = byte & 0x07;
        utf8_left_ = 3;
        utf8_min_ = 0x10000;
    } else {
        return; // not the start of a UTF-8 character
    }
    state_ = State::utf8;
}

void KitKeyDecoder::finish_csi(uint8_t final_byte, std::vector<KitKey>& keys) {
    if (private_)
        return; // a report from the terminal, not a key
    // ESC [ n ~, and rxvt's ESC [ n ^ (Ctrl) and ESC [ n @ (Ctrl and Shift).
    const bool numbered =
        final_byte == '~' || ((final_byte == '^' || final_byte == '@') && param_ > 0);
    uint16_t key = numbered ? tilde_key(param_) : arrow_or_edit(final_byte);
    if (key != KIT_KEY_NONE)
        emit(keys, 0, key);
}

void KitKeyDecoder::feed(uint8_t byte, int64_t now_ms, std::vector<KitKey>& keys) {
    // A byte that comes too late is not part of what came before it.
    tick(now_ms, keys);
    if (state_ != State::ground)
        started_ms_ = now_ms;
    if (seq_length_ < 255)
        ++seq_length_;

    switch (state_) {
    case State::ground:
        ground(byte, now_ms, keys);
        return;

    case State::escape:
        if (byte == '[') {
            state_ = State::csi;
            param_ = 0;
            in_first_param_ = true;
            private_ = false;
            seq_length_ = 2;
        } else if (byte == 'O') {
            state_ = State::ss3;
        } else if (is_letter(byte)) {
            reset();
            emit(keys, 0, static_cast<uint16_t>(KIT_KEY_ALT + (byte | 0x20)));
        } else if (remote_ && byte > 0x20 && byte < 0x7F) {
            // Alt and a digit or sign: nothing the game plays, and never the digit.
            reset();
            emit(keys, 0, static_cast<uint16_t>(KIT_KEY_ALT + byte));
        } else {
            // ESC and something else: the ESC key, then that byte on its own.
            reset();
            emit(keys, ESC);
            ground(byte, now_ms, keys);
        }
        return;

    case State::ss3:
        if (byte >= 0x40 && byte <= 0x7E) {
            reset();
            const uint16_t key = arrow_or_edit(byte);
            if (key != KIT_KEY_NONE)
                emit(keys, 0, key);
        } else if (byte >= 0x30 && byte <= 0x3F) {
            // Modifier digits of old xterms (ESC O 5 P): wait for the final byte.
        } else {
            reset();
            emit(keys, 0, KIT_KEY_ALT + 'o');
            ground(byte, now_ms, keys);
        }
        return;

    case State::csi:
        if (byte >= '0' && byte <= '9') {
            if (in_first_param_)
                param_ = param_ * 10 + (byte - '0') > PARAM_LIMIT ? PARAM_LIMIT
                                                                  : param_ * 10 + (byte - '0');
        } else if (byte == ';' || byte == ':') {
            in_first_param_ = false;
        } else if (byte >= 0x3C && byte <= 0x3F) {
            private_ = true;
        } else if (byte == '[' && seq_length_ == 3) {
            state_ = State::linux_fkey;
        } else if (byte == '$' && seq_length_ > 3) {
            // rxvt's Shift and a key (ESC [ 2 $): the key, its modifier ignored.
            finish_csi('~', keys);
            reset();
        } else if (byte >= 0x20 && byte <= 0x2F) {
            // intermediate bytes: part of the sequence, meaning nothing for keys
        } else if (byte >= 0x40 && byte <= 0x7E) {
            finish_csi(byte, keys);
            reset();
        } else {
            // A control or 8-bit byte cannot be inside a sequence: the sequence was cut
            // short; the byte stands on its own.
            reset();
            ground(byte, now_ms, keys);
        }
        return;

    case State::linux_fkey:
        reset();
        if (byte >= 'A' && byte <= 'E')
            emit(keys, 0, static_cast<uint16_t>(KIT_KEY_F1 + (byte - 'A')));
        else if (byte < 0x20 || byte >= 0x7F)
            ground(byte, now_ms, keys);
        return;

    case State::utf8:
        if ((byte & 0xC0) != 0x80) {
            reset();
            ground(byte, now_ms, keys);
            return;
        }
        code_point_ = (code_point_ << 6) | (byte & 0x3F);
        if (--utf8_left_ > 0)
            return;
        {
            const char32_t cp = code_point_;
            const bool valid = cp >= utf8_min_ && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
            reset();
            const int cp437 = valid ? kit_cp437_from_unicode(cp) : -1;
            if (cp437 >= 0)
                emit(keys, static_cast<uint8_t>(cp437));
        }
        return;
    }
}
