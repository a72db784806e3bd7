// Messages and the shown text header; see console.h.
#include "console.h"

#include <unistd.h>

namespace bootlay {

namespace {

std::FILE* messages = stdout;

// A byte a terminal would act on rather than show: C0 controls but line
// breaks and tabs, DEL, and C1 controls, alone or as UTF-8 (U+0080..U+009F).
// The rest of UTF-8, and other high bytes, are left to the terminal.
std::size_t control_length(const unsigned char* p, std::size_t left) {
    unsigned char c = p[0];
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
    if (c == 0x7F || (c >= 0x80 && c <= 0x9F)) return 1;
    if (c == 0xC2 && left >= 2 && p[1] >= 0x80 && p[1] <= 0x9F) return 2;
    return 0;
}

}  // namespace

std::FILE* message_stream() { return messages; }
void messages_to_stderr() { messages = stderr; }

// The name is printed as given, never used as a format.
int fail(const char* message, const char* name) {
    std::fputs(message, messages);
    if (name) std::fputs(name, messages);
    return status_failed;
}

// Shows the image's text header where the messages go. The text comes from
// the image: a terminal is shown its control characters as \xNN, so that an
// image cannot send it escape sequences; a pipe or a file gets the bytes as
// they are.
bool show_text(const unsigned char* bytes, std::size_t size) {
    if (!::isatty(::fileno(messages))) {
        std::fwrite(bytes, 1, size, messages);
        return std::fflush(messages) == 0;
    }
    char shown[1024];
    std::size_t used = 0;
    for (std::size_t i = 0; i < size;) {
        if (used > sizeof shown - 8) {
            std::fwrite(shown, 1, used, messages);
            used = 0;
        }
        std::size_t n = control_length(bytes + i, size - i);
        if (n == 0) {
            shown[used++] = static_cast<char>(bytes[i++]);
            continue;
        }
        for (; n > 0; --n, ++i) {
            static const char hex[] = "0123456789abcdef";
            shown[used++] = '\\';
            shown[used++] = 'x';
            shown[used++] = hex[bytes[i] >> 4];
            shown[used++] = hex[bytes[i] & 0xF];
        }
    }
    std::fwrite(shown, 1, used, messages);
    return std::fflush(messages) == 0;
}

}  // namespace bootlay
