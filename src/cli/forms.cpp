// The front end of each form; see forms.h. Every message goes to standard
// output, alone and without a line break; to standard error instead when
// the output is standard output.
#include "cli/forms.h"

#include <cstdio>
#include <unistd.h>

#include "cli/console.h"
#include "platform/files.h"
#include "core/extract.h"
#include "core/list.h"
#include "core/write.h"
#include "platform/separate.h"

namespace bootlay {

namespace {

// One form runs per process, so its state and the passage's buffer need no
// allocation that could fail. At namespace scope, not in a function: a
// local static with a constructor would need the C++ runtime's guard, and
// loading that runtime costs more than most of a run.
constexpr std::size_t block_size = Passage::default_block_size;
unsigned char buffer[Passage::buffer_size(block_size)];
Run run;
Extraction extraction;
Reading listing;

// The message for an outcome other than done, naming the file it concerns.
int report(Outcome outcome, const Reading& reading, const char* image, const char* system,
           const char* output) {
    switch (outcome) {
    case Outcome::done: break;
    case Outcome::no_header: std::fputs("No header", message_stream()); return status_no_header;
    case Outcome::bad_layout:
        std::fprintf(message_stream(), "Unsupported image layout at byte %llu",
                     static_cast<unsigned long long>(reading.bad_offset));
        return status_failed;
    case Outcome::unreadable:
        std::fprintf(message_stream(), "Unreadable sector at byte %llu",
                     static_cast<unsigned long long>(reading.bad_offset));
        return status_failed;
    case Outcome::image_read: return fail("Read error ", image);
    case Outcome::system_read: return fail("Read error ", system);
    case Outcome::output_write: return fail("Write error ", output);
    }
    return 0;
}

// The shown text header, once the form has done its work.
int show_header(const Reading& reading) {
    TextSpan text = reading.shown_text();
    // A console that took none of it is a failure like any other write.
    return show_text(text.begin, text.size) ? 0 : status_failed;
}

// Opens the output a form writes, refused as `refusal` names it. 0 when
// ready, otherwise the status of the message printed.
int ready_output(const char* name, const OpenFile& a, const OpenFile& b, Output& out, const char* refusal) {
    OutputOpen opened = open_output(name, a, b, out);
    // The messages left standard output when the name told it; also when
    // only the opened file tells it.
    if (is_standard_output(out)) messages_to_stderr();
    switch (opened) {
    case OutputOpen::ok: break;
    case OutputOpen::invalid: return fail(refusal, name);
    case OutputOpen::failed: return fail("Write error ", name);
    }
    return 0;
}

// What a form's reading works on, besides its state above.
struct Opened {
    const Layout& layout;
    int image_fd;
    int system_fd;
    Output* out;
};

// The write's reading. The output takes its name only whole: a run that
// ends any other way leaves the name as it was. Too short a header still
// leaves an empty output, as it always has.
Verdict read_for_write(void* form) {
    const Opened& f = *static_cast<const Opened*>(form);
    Outcome outcome = splice(run, f.layout);
    if (outcome == Outcome::done) outcome = tail_copy(run);
    bool flushed = run.image.finish();
    ::close(f.image_fd);
    ::close(f.system_fd);
    bool complete = outcome == Outcome::done || outcome == Outcome::no_header;
    if (complete && flushed) return {outcome, true};
    return {complete ? Outcome::output_write : outcome, false};
}

// The extract's reading: nothing goes into the output before the whole
// system is read.
Verdict read_for_extract(void* form) {
    const Opened& f = *static_cast<const Opened*>(form);
    Outcome outcome = extract(extraction, f.layout);
    ::close(f.image_fd);
    if (outcome == Outcome::done && empty_in_place(*f.out) && write_system_file(f.out->fd, extraction, f.layout))
        return {outcome, true};
    return {outcome == Outcome::done ? Outcome::output_write : outcome, false};
}

// The list's reading, which shows what it finds as it goes.
Verdict read_for_list(void* form) {
    const Opened& f = *static_cast<const Opened*>(form);
    Outcome outcome = read_text_header(listing);
    if (outcome == Outcome::done) {
        TextSpan text = listing.shown_text();
        if (text.size > 0) {
            show_text(text.begin, text.size);
            if (text.begin[text.size - 1] != '\n') std::fputc('\n', message_stream());
            std::fputc('\n', message_stream());
        }
        outcome = list_tracks(listing, f.layout, message_stream());
    }
    ::close(f.image_fd);
    return {outcome, false};
}

}  // namespace

int write_form(const char* infile, const char* cpmfile, const char* outfile, const Layout& layout) {
    // The image alone goes down standard output when that is the output:
    // told from the name, so that no message goes into it.
    if (names_standard_output(outfile)) messages_to_stderr();
    OpenFile in = open_input(infile);
    if (in.fd < 0) return fail("Ogiltigt infilnamn ", infile);
    OpenFile sys = open_input(cpmfile);
    if (sys.fd < 0) return fail("Ogiltigt cpmfilnamn ", cpmfile);
    Output out;
    if (int status = ready_output(outfile, in, sys, out, "Ogiltigt utfilnamn ")) return status;

    run.image = Passage(in.fd, out.fd, buffer, block_size);
    run.system_fd = sys.fd;
    Opened opened = {layout, in.fd, sys.fd, &out};
    Outcome outcome = read_apart(&out, read_for_write, &opened);
    if (outcome != Outcome::done) return report(outcome, run, infile, cpmfile, outfile);
    return show_header(run);
}

int extract_form(const char* infile, const char* cpmfile, const Layout& layout) {
    // The system file alone goes down standard output when that is the output.
    if (names_standard_output(cpmfile)) messages_to_stderr();
    OpenFile in = open_input(infile);
    if (in.fd < 0) return fail("Ogiltigt infilnamn ", infile);
    Output out;
    // A file written in place is emptied only once the system is read whole.
    out.empty_late = true;
    if (int status = ready_output(cpmfile, in, in, out, "Ogiltigt cpmfilnamn ")) return status;

    extraction.image = Passage(in.fd, -1, buffer, block_size);
    Opened opened = {layout, in.fd, -1, &out};
    Outcome outcome = read_apart(&out, read_for_extract, &opened);
    if (outcome != Outcome::done) return report(outcome, extraction, infile, nullptr, cpmfile);
    return show_header(extraction);
}

int list_form(const char* infile, const Layout& layout) {
    OpenFile in = open_input(infile);
    if (in.fd < 0) return fail("Ogiltigt infilnamn ", infile);
    listing.image = Passage(in.fd, -1, buffer, block_size);
    // No file is made: nothing to reach but the image and the console.
    Opened opened = {layout, in.fd, -1, nullptr};
    Outcome outcome = read_apart(nullptr, read_for_list, &opened);
    int status = report(outcome, listing, infile, nullptr, nullptr);
    // A listing that did not reach its reader is a failure like any other.
    if (std::fflush(message_stream()) != 0 || std::ferror(message_stream())) return status_failed;
    return status;
}

}  // namespace bootlay
