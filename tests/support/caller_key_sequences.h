// What callers' terminals send for the keys that are not a character: xterm, VT220, rxvt,
// the Linux console and SyncTERM, with and without modifiers, and Alt with a key. None of
// them is a key of the game, wherever the caller presses it.
#pragma once

#include <string>
#include <vector>

// Pairs a readable key name with the exact bytes a terminal sends for it, and hands the whole list
// out through one function. A test can loop over the list, feed in the bytes and use the name to
// say which key failed. Every entry begins with ESC, but the lengths and endings differ, so the
// list also exercises how a reader finds the end of a sequence.
struct CallerKeySequence {
    const char* key;
    std::string bytes;
};

// Being inline, the function can be included by several source files, which then share one list.
inline const std::vector<CallerKeySequence>& caller_key_sequences() {
    // Built on the first call. Some entries are there to be awkward: Alt+O is also the start of
    // the application mode keys, and the Linux console's F1 has a second '[' (0x5B), itself in the
    // range of final bytes, so stopping there would leave a stray 'A'. Alt+1 is written as two
    // literals because a hex escape takes in every hex digit after it, and \x1b1 would be read as
    // one number.
    static const std::vector<CallerKeySequence> all = {
        {"Up", "\x1b[A"},
        {"Down", "\x1b[B"},
        {"Right", "\x1b[C"},
        {"Left", "\x1b[D"},
        {"Up, application mode", "\x1bOA"},
        {"Left, application mode", "\x1bOD"},
        {"Ctrl+Up", "\x1b[1;5A"},
        {"Shift+Right", "\x1b[1;2C"},
        {"Home", "\x1b[H"},
        {"Home, application mode", "\x1bOH"},
        {"Home, VT220", "\x1b[1~"},
        {"Home, rxvt", "\x1b[7~"},
        {"Ctrl+Home", "\x1b[1;5H"},
        {"End", "\x1b[F"},
        {"End, application mode", "\x1bOF"},
        {"End, VT220", "\x1b[4~"},
        {"End, rxvt", "\x1b[8~"},
        {"End, SyncTERM", "\x1b[K"},
        {"Insert", "\x1b[2~"},
        {"Insert, SyncTERM", "\x1b[@"},
        {"Delete", "\x1b[3~"},
        {"Shift+Delete", "\x1b[3;2~"},
        {"PgUp", "\x1b[5~"},
        {"PgDn", "\x1b[6~"},
        {"PgUp, SyncTERM", "\x1b[V"},
        {"PgDn, SyncTERM", "\x1b[U"},
        {"Shift+PgUp, rxvt", "\x1b[5$"},
        {"Ctrl+PgDn, rxvt", "\x1b[6^"},
        {"F1", "\x1bOP"},
        {"F2", "\x1bOQ"},
        {"F3", "\x1bOR"},
        {"F4", "\x1bOS"},
        {"Shift+F1, old xterm", "\x1bO2P"},
        {"Ctrl+F3", "\x1b[1;5R"},
        {"F1, VT220", "\x1b[11~"},
        {"F4, VT220", "\x1b[14~"},
        {"F5", "\x1b[15~"},
        {"F5, SyncTERM", "\x1bOt"},
        {"F6", "\x1b[17~"},
        {"F7", "\x1b[18~"},
        {"F8", "\x1b[19~"},
        {"F9", "\x1b[20~"},
        {"F10", "\x1b[21~"},
        {"F11", "\x1b[23~"},
        {"F12", "\x1b[24~"},
        {"Ctrl+F12", "\x1b[24;5~"},
        {"F1, Linux console", "\x1b[[A"},
        {"F5, Linux console", "\x1b[[E"},
        {"Shift+Tab", "\x1b[Z"},
        {"Keypad 5", "\x1b[E"},
        {"Keypad Enter, application mode", "\x1bOM"},
        {"Keypad 7, application mode", "\x1bOw"},
        {"Alt+H", "\x1bh"},
        {"Alt+L", "\x1bl"},
        {"Alt+R", "\x1br"},
        {"Alt+Q", "\x1bq"},
        {"Alt+Shift+H", "\x1bH"},
        {"Alt+Y", "\x1by"},
        {"Alt+N", "\x1bn"},
        {"Alt+1", "\x1b"
                  "1"},
        {"Alt+?", "\x1b?"},
        {"Alt+O", "\x1bO"},
        {"Focus in", "\x1b[I"},
        {"Cursor position report", "\x1b[24;80R"},
        {"Device attributes", "\x1b[?1;2c"},
        {"Mouse report", "\x1b[<0;10;5M"},
        {"Paste start", "\x1b[200~"},
    };
    // The reference stays valid after the call, as the list is static.
    return all;
}
