// bootlay: writes a CP/M system onto the boot area of an IMD floppy image.
// Every message goes to standard output, alone and without a line break; to
// standard error instead when the output image is standard output.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "files.h"
#include "platform.h"
#include "rewrite/rewrite.h"

namespace {

constexpr int status_failed = 1;
constexpr int status_no_header = -1;

std::FILE* messages = stdout;

// One run per process. At namespace scope, not in main: a local static with
// a constructor would need the C++ runtime's guard, and loading that runtime
// costs more than most of a run.
bootlay::Run run;

// The name is printed as given, never used as a format.
int fail(const char* message, const char* name = nullptr) {
    std::fputs(message, messages);
    if (name) std::fputs(name, messages);
    return status_failed;
}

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

}  // namespace

int main(int argc, char** argv) {
    using namespace bootlay;
    prepare_process(argc, argv);
    if (argc < 4) return fail("Usage: bootlay infile.imd cpmfile.com outfile.imd");
    const char* infile = argv[1];
    const char* cpmfile = argv[2];
    const char* outfile = argv[3];

    OpenFile in = open_input(infile);
    if (in.fd < 0) return fail("Ogiltigt infilnamn ", infile);
    OpenFile sys = open_input(cpmfile);
    if (sys.fd < 0) return fail("Ogiltigt cpmfilnamn ", cpmfile);
    Output out;
    OutputOpen opened = open_output(outfile, in, sys, out);
    // The image alone goes down standard output when that is the output.
    if (is_standard_output(out)) messages = stderr;
    switch (opened) {
    case OutputOpen::ok: break;
    case OutputOpen::invalid: return fail("Ogiltigt utfilnamn ", outfile);
    case OutputOpen::failed: return fail("Write error ", outfile);
    }

    // One run per process: the buffer needs no allocation that could fail.
    static unsigned char buffer[Passage::buffer_size(Passage::default_block_size)];
    run.image = Passage(in.fd, out.fd, buffer, Passage::default_block_size);
    run.system_fd = sys.fd;
    Outcome outcome = splice(run);
    if (outcome == Outcome::done) outcome = tail_copy(run);

    // The output takes its name only whole: a run that ends any other way
    // leaves the name as it was. Too short a header still leaves an empty
    // output, as it always has.
    bool flushed = run.image.finish();
    ::close(in.fd);
    ::close(sys.fd);
    bool complete = outcome == Outcome::done || outcome == Outcome::no_header;
    if (complete && flushed) {
        if (!commit_output(out)) outcome = Outcome::output_write;
    } else {
        discard_output(out);
        if (complete) outcome = Outcome::output_write;
    }

    switch (outcome) {
    case Outcome::done: break;
    case Outcome::no_header: std::fputs("No header", messages); return status_no_header;
    case Outcome::bad_layout:
        std::fprintf(messages, "Unsupported image layout at byte %llu",
                     static_cast<unsigned long long>(run.bad_offset));
        return status_failed;
    case Outcome::image_read: return fail("Read error ", infile);
    case Outcome::system_read: return fail("Read error ", cpmfile);
    case Outcome::output_write: return fail("Write error ", outfile);
    }

    TextSpan text = run.shown_text();
    // A console that took none of it is a failure like any other write.
    return show_text(text.begin, text.size) ? 0 : status_failed;
}
