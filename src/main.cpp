// bootlay: writes a CP/M system onto the boot area of an IMD floppy image.
// Every message goes to standard output, alone and without a line break; to
// standard error instead when the output image is standard output.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "console.h"
#include "files.h"
#include "platform.h"
#include "rewrite/rewrite.h"
#include "sandbox.h"

namespace {

// One run per process. At namespace scope, not in main: a local static with
// a constructor would need the C++ runtime's guard, and loading that runtime
// costs more than most of a run.
bootlay::Run run;

}  // namespace

int main(int argc, char** argv) {
    using namespace bootlay;
    prepare_process(argc, argv);
    if (argc < 4) return fail("Usage: bootlay infile.imd cpmfile.com outfile.imd");
    const char* infile = argv[1];
    const char* cpmfile = argv[2];
    const char* outfile = argv[3];
    // The image alone goes down standard output when that is the output.
    if (names_standard_output(outfile)) messages_to_stderr();

    OpenFile in = open_input(infile);
    if (in.fd < 0) return fail("Ogiltigt infilnamn ", infile);
    OpenFile sys = open_input(cpmfile);
    if (sys.fd < 0) return fail("Ogiltigt cpmfilnamn ", cpmfile);
    Output out;
    OutputOpen opened = open_output(outfile, in, sys, out);
    if (is_standard_output(out)) messages_to_stderr();
    switch (opened) {
    case OutputOpen::ok: break;
    case OutputOpen::invalid: return fail("Ogiltigt utfilnamn ", outfile);
    case OutputOpen::failed: return fail("Write error ", outfile);
    }
    // Every file is open: from here on the run reads, writes and commits
    // those, and can reach nothing else.
    enter_sandbox(output_directory(out));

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
    case Outcome::no_header: std::fputs("No header", message_stream()); return status_no_header;
    case Outcome::bad_layout:
        std::fprintf(message_stream(), "Unsupported image layout at byte %llu",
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
