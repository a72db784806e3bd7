// Messages and the shown text header; see console.h.
#include "cli/console.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/system_error.h"
#include "core/utf8.h"

namespace bootlay {

namespace {

std::FILE* messages = stdout;
// A message has been put on `messages` and no line break after it.
bool line_open = false;

}  // namespace

std::FILE* message_stream() { return messages; }
void messages_to_stderr() { messages = stderr; }

// The name is printed as given, never used as a format; a terminal is shown
// it as it is shown the text header, so that a name cannot send it escape
// sequences either.
int fail(const char* message, const char* name) {
    line_open = true;
    std::fputs(message, messages);
    if (name) put_name(messages, name);
    return status_failed;
}

void put_name(std::FILE* to, const char* name) {
    put_text(to, reinterpret_cast<const unsigned char*>(name), std::strlen(name));
}

namespace {

// Told once, before the run is confined: a terminal on standard output or
// error is then reached through the sandbox's gate, which the reader's
// descriptor leads to instead (platform/sandbox.h).
int stdout_terminal = -1, stderr_terminal = -1;

}  // namespace

bool is_terminal(std::FILE* stream) {
    if (stream == stdout && stdout_terminal >= 0) return stdout_terminal == 1;
    if (stream == stderr && stderr_terminal >= 0) return stderr_terminal == 1;
    return ::isatty(::fileno(stream)) != 0;
}

int fail_at(const char* message, unsigned long long offset) {
    line_open = true;
    std::fprintf(messages, "%s%llu", message, offset);
    return status_failed;
}

namespace {

// Told once, before the run is confined: its reader may not call fstat.
int output_is_error = -1;

bool same_file(std::FILE* a, std::FILE* b) {
    if (a == b) return true;
    struct stat sa, sb;
    // Windows gives no file an inode number: there it cannot be told.
    return ::fstat(::fileno(a), &sa) == 0 && ::fstat(::fileno(b), &sb) == 0 && sa.st_ino != 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void look_at_streams() {
    output_is_error = same_file(stdout, stderr);
    stdout_terminal = ::isatty(STDOUT_FILENO) != 0;
    stderr_terminal = ::isatty(STDERR_FILENO) != 0;
}

std::FILE* begin_note() {
    std::fflush(messages);
    if (line_open) {
        if (is_terminal(messages)) {
            std::fputc('\n', messages);
            std::fflush(messages);
            line_open = false;
        } else if (messages == stderr || output_is_error == 1) {
            // Into the same file, but on standard error: standard output
            // keeps the bytes it always had.
            std::fputc('\n', stderr);
            line_open = false;
        }
    }
    return stderr;
}

void put_reason(const char* name) {
    const char* reason = system_error_text();
    if (!reason) return;
    std::FILE* to = begin_note();
    std::fputs("bootlay: ", to);
    put_name(to, name);
    std::fprintf(to, ": %s\n", reason);
}

void end_line() {
    if (line_open) std::fputc('\n', messages);
    line_open = false;
}

void end_message() {
    if (line_open && is_terminal(messages)) std::fputc('\n', messages);
    line_open = false;
}

int print_out(const char* text) {
    std::fputs(text, stdout);
    return finish_output(stdout);
}

int finish_output(std::FILE* to) {
    errno = 0;
    const bool flushed = std::fflush(to) == 0;
    if (flushed && !std::ferror(to)) return 0;
    // The reason is the flush's: a failure whose bytes stdio has let go
    // leaves none to give.
    if (!flushed && errno != 0) {
        note_system_error(errno);
        put_reason(to == stderr ? "standard error" : "standard output");
    }
    return status_failed;
}

// The text comes from the image or the command line: a terminal is shown it
// by UTF-8 sequence, its control characters and every byte outside a valid
// sequence as \xNN, so that neither can send it escape sequences; a pipe or
// a file gets the bytes as they are.
namespace {

// A header in a console's code page, as UTF-8.
unsigned char decoded[3 * 16384];

bool valid_utf8(const unsigned char* p, std::size_t size) {
    for (std::size_t i = 0, n = 0; i < size; i += n)
        if ((n = utf8_length(p + i, size - i)) == 0) return false;
    return true;
}

}  // namespace

void put_text(std::FILE* to, const unsigned char* bytes, std::size_t size) {
    if (!is_terminal(to)) {
        std::fwrite(bytes, 1, size, to);
        return;
    }
    // Text that is not UTF-8 is what a console of another code page shows
    // as its own characters (CP437 from DOS tools), where there is one.
    if (!valid_utf8(bytes, size)) {
        if (std::size_t n = console_code_page_text(to, bytes, size, decoded, sizeof decoded)) {
            bytes = decoded;
            size = n;
        }
    }
    char shown[1024];
    std::size_t used = 0;
    for (std::size_t i = 0; i < size;) {
        // Room for the longest either way: two escaped bytes, or four kept.
        if (used > sizeof shown - 8) {
            std::fwrite(shown, 1, used, to);
            used = 0;
        }
        TerminalShown s = terminal_shown(bytes + i, size - i);
        for (; s.kept > 0; --s.kept) shown[used++] = static_cast<char>(bytes[i++]);
        for (; s.escaped > 0; --s.escaped, ++i, used += 4) escape_for_terminal(bytes[i], shown + used);
    }
    std::fwrite(shown, 1, used, to);
}

bool show_text(const unsigned char* bytes, std::size_t size) {
    put_text(messages, bytes, size);
    return std::fflush(messages) == 0;
}

}  // namespace bootlay
