// UTF-8 as the tool checks text from an image or the command line.
#pragma once

#include <cstddef>

namespace bootlay {

// How many bytes at p make one valid UTF-8 sequence; 0 when the byte there
// starts none (a lone continuation byte, a cut, overlong or surrogate
// sequence, a byte past U+10FFFF, Latin-1 or CP437 text).
inline std::size_t utf8_length(const unsigned char* p, std::size_t left) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;   // overlong below
        if (c == 0xED) high = 0x9F;  // surrogates above
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;   // overlong below
        if (c == 0xF4) high = 0x8F;  // past U+10FFFF above
    } else {
        return 0;
    }
    if (left < n || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

// How many bytes at p a terminal is shown as \xNN (escaped), or as they are
// (kept): a valid UTF-8 sequence is shown, but a C1 control (U+0080..
// U+009F, as C2 80..C2 9F), which a terminal would act on; C0 controls but
// line breaks and tabs, and DEL, are escaped; so is every byte that is not
// part of a valid sequence. A carriage return is kept only before a line
// feed, as a line break: alone it would take the terminal back to the start
// of the line, and what follows would cover what was shown there. Text so
// shown is shown the same again.
struct TerminalShown {
    std::size_t escaped, kept;
};
inline TerminalShown terminal_shown(const unsigned char* p, std::size_t left) {
    unsigned char c = p[0];
    if (c == '\r') return left > 1 && p[1] == '\n' ? TerminalShown{0, 1} : TerminalShown{1, 0};
    if (c < 0x20) return c == '\t' || c == '\n' ? TerminalShown{0, 1} : TerminalShown{1, 0};
    if (c == 0x7F) return {1, 0};
    std::size_t n = utf8_length(p, left);
    if (n == 0) return {1, 0};
    if (c == 0xC2 && p[1] <= 0x9F) return {2, 0};
    return {0, n};
}

// The byte as a terminal is shown it escaped: \xNN, four characters at out.
inline void escape_for_terminal(unsigned char byte, char* out) {
    constexpr char hex[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'x';
    out[2] = hex[byte >> 4];
    out[3] = hex[byte & 0xF];
}

}  // namespace bootlay
