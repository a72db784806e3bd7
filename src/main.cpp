// bootlay: writes a CP/M system onto the boot area of an IMD floppy image.
// Every message goes to standard output, alone and without a line break.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "files.h"
#include "rewrite/rewrite.h"

namespace {

constexpr int status_failed = 1;
constexpr int status_no_header = -1;

// The name is printed as given, never used as a format.
int fail(const char* message, const char* name = nullptr) {
    std::fputs(message, stdout);
    if (name) std::fputs(name, stdout);
    return status_failed;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bootlay;
    if (argc < 4) return fail("Usage: bootlay infile.imd cpmfile.com outfile.imd");
    const char* infile = argv[1];
    const char* cpmfile = argv[2];
    const char* outfile = argv[3];

    OpenFile in = open_input(infile);
    if (in.fd < 0) return fail("Ogiltigt infilnamn ", infile);
    OpenFile sys = open_input(cpmfile);
    if (sys.fd < 0) return fail("Ogiltigt cpmfilnamn ", cpmfile);
    OpenFile out;
    switch (open_output(outfile, in, sys, out)) {
    case OutputOpen::ok: break;
    case OutputOpen::invalid: return fail("Ogiltigt utfilnamn ", outfile);
    case OutputOpen::truncate_failed: return fail("Write error ", outfile);
    }

    // One run per process: the buffer needs no allocation that could fail.
    static unsigned char buffer[Passage::buffer_size(Passage::default_block_size)];
    static Run run;
    run.image = Passage(in.fd, out.fd, buffer, Passage::default_block_size);
    run.system_fd = sys.fd;
    Outcome outcome = splice(run);
    if (outcome == Outcome::done) outcome = tail_copy(run);

    // What was passed on stays written, whatever ended the run.
    bool flushed = run.image.finish();
    ::close(in.fd);
    bool closed = ::close(out.fd) == 0;
    ::close(sys.fd);
    if (outcome == Outcome::done && !(flushed && closed)) outcome = Outcome::output_write;

    switch (outcome) {
    case Outcome::done: break;
    case Outcome::no_header: std::fputs("No header", stdout); return status_no_header;
    case Outcome::bad_layout:
        std::printf("Unsupported image layout at byte %llu",
                    static_cast<unsigned long long>(run.bad_offset));
        return status_failed;
    case Outcome::image_read: return fail("Read error ", infile);
    case Outcome::system_read: return fail("Read error ", cpmfile);
    case Outcome::output_write: return fail("Write error ", outfile);
    }

    TextSpan text = run.shown_text();
    std::fwrite(text.begin, 1, text.size, stdout);
    // A console that took none of it is a failure like any other write.
    return std::fflush(stdout) == 0 ? 0 : status_failed;
}
