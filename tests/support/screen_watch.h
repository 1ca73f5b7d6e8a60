// When a text came into view on the caller's screen. The door sends only what changes, so
// a text that is already on the screen is not sent again: tests that wait for a prompt or
// a message watch the decoded screen, write by write, instead of searching the bytes.
//
// A text is shown by a write when, after it, a line holds the text and the write changed
// that line, and either the text is new there or only blanks follow it (a prompt shown
// again over the caller's typing).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ShownText {
    std::size_t write; // index of the write that showed it
    std::size_t end;   // bytes sent up to the end of that write
    int line;          // where
    std::string text;  // that line, trailing blanks removed
};

// write_ends: the offset at which each write ended, in order. line 0: any line.
std::vector<ShownText> when_shown(bool avatar, const std::string& bytes,
                                  const std::vector<std::size_t>& write_ends,
                                  const std::string& marker, int line = 0);
