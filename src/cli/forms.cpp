// The table of forms and each form's runner; see forms.h. Every message
// goes to standard output, alone and without a line break; to standard
// error instead when the output is standard output.
#include "cli/forms.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "cli/console.h"
#include "cli/messages.h"
#include "core/extract.h"
#include "core/list.h"
#include "core/write.h"
#include "formats/formats.h"
#include "platform/files.h"
#include "platform/sandbox.h"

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
    case Outcome::no_header: std::fputs(message::no_header, message_stream()); return status_no_header;
    case Outcome::unknown_format: return fail(message::unknown_format, image);
    case Outcome::read_only:
        fail(message::teledisk_read_only, image);
        return fail(message::teledisk_read_only_end);
    case Outcome::bad_layout: return fail_at(message::unsupported_layout, reading.bad_offset);
    case Outcome::unreadable: return fail_at(message::unreadable_sector, reading.bad_offset);
    case Outcome::image_read: return fail(message::read_error, image);
    case Outcome::system_read: return fail(message::read_error, system);
    case Outcome::output_write: return fail(message::write_error, output);
    }
    return 0;
}

// The shown text header, once the form has done its work.
int show_header(const Reading& reading) {
    TextSpan text = reading.shown_text();
    // A console that took none of it is a failure like any other write.
    return show_text(text.begin, text.size) ? 0 : status_failed;
}

// Opens the output a form writes, refused as `refusal` names it; then,
// with every file open, the run can reach nothing else. 0 when ready,
// otherwise the status of the message printed.
int ready_output(const char* name, const OpenFile& a, const OpenFile& b, Output& out, const char* refusal) {
    OutputOpen opened = open_output(name, a, b, out);
    // The messages left standard output when the name told it; also when
    // only the opened file tells it.
    if (is_standard_output(out)) messages_to_stderr();
    switch (opened) {
    case OutputOpen::ok: break;
    case OutputOpen::invalid: return fail(refusal, name);
    case OutputOpen::failed: return fail(message::write_error, name);
    }
    enter_sandbox(output_directory(out));
    return 0;
}


int write_form(char** names, const Options& options) {
    const char *infile = names[0], *cpmfile = names[1], *outfile = names[2];
    // The image alone goes down standard output when that is the output:
    // told from the name, so that no message goes into it.
    if (names_standard_output(outfile)) messages_to_stderr();
    OpenFile in = open_input(infile);
    if (in.fd < 0) return fail(message::bad_infile, infile);
    OpenFile sys = open_input(cpmfile);
    if (sys.fd < 0) return fail(message::bad_cpmfile, cpmfile);
    Output out;
    if (int status = ready_output(outfile, in, sys, out, message::bad_outfile)) return status;

        // An image in no format known is read as IMD, as it always was.
    Outcome outcome = write_image(run, {in.fd, sys.fd, out.fd}, {buffer, block_size}, options.layout,
                                  {options.type, format_named("imd")});
    ::close(in.fd);
    ::close(sys.fd);
    // The output takes its name only whole: a run that ends any other way
    // leaves the name as it was. Too short a header still leaves an empty
    // output, as it always has.
    if (outcome == Outcome::done || outcome == Outcome::no_header) {
        if (!commit_output(out)) outcome = Outcome::output_write;
    } else {
        discard_output(out);
    }
    if (outcome != Outcome::done) return report(outcome, run, infile, cpmfile, outfile);
    return show_header(run);
}

int extract_form(char** names, const Options& options) {
    const char *infile = names[0], *cpmfile = names[1];
    // The system file alone goes down standard output when that is the output.
    if (names_standard_output(cpmfile)) messages_to_stderr();
    OpenFile in = open_input(infile);
    if (in.fd < 0) return fail(message::bad_infile, infile);
    Output out;
    // A file written in place is emptied only once the system is read whole.
    out.empty_late = true;
    if (int status = ready_output(cpmfile, in, in, out, message::bad_cpmfile)) return status;

    Outcome outcome = extract_image(extraction, in.fd, {buffer, block_size}, options.layout, {options.type, nullptr});
    ::close(in.fd);
    // Nothing goes into the output before the whole system is read.
    bool written = outcome == Outcome::done && empty_in_place(out) && write_system_file(out.fd, extraction, options.layout);
    if (written) {
        if (!commit_output(out)) outcome = Outcome::output_write;
    } else {
        discard_output(out);
        if (outcome == Outcome::done) outcome = Outcome::output_write;
    }
    if (outcome != Outcome::done) return report(outcome, extraction, infile, nullptr, cpmfile);
    return show_header(extraction);
}

int list_form(char** names, const Options& options) {
    const char* infile = names[0];
    OpenFile in = open_input(infile);
    if (in.fd < 0) return fail(message::bad_infile, infile);
    // No file is made: nothing to reach but the image and the console.
    enter_sandbox(-1);
    listing.image = Passage(in.fd, -1, buffer, block_size);
    Outcome outcome = read_header(listing, {options.type, nullptr});
    if (outcome == Outcome::done) {
        TextSpan text = listing.shown_text();
        if (text.size > 0) {
            show_text(text.begin, text.size);
            if (text.begin[text.size - 1] != '\n') std::fputc('\n', message_stream());
            std::fputc('\n', message_stream());
        }
        outcome = list_tracks(listing, options.layout, message_stream());
    }
    ::close(in.fd);
    int status = report(outcome, listing, infile, nullptr, nullptr);
    // A listing that did not reach its reader is a failure like any other.
    if (std::fflush(message_stream()) != 0 || std::ferror(message_stream())) return status_failed;
    return status;
}

const FormSpec form_table[] = {
    {Form::write, nullptr, nullptr, message::usage_write, 3, write_form},
    {Form::extract, "--extract", "-x", message::usage_extract, 2, extract_form},
    {Form::list, "--list", "-l", message::usage_list, 1, list_form},
};

}  // namespace

const FormSpec& form_spec(Form form) {
    for (const FormSpec& f : form_table)
        if (f.form == form) return f;
    return form_table[0];
}

const FormSpec* form_picked_by(const char* option) {
    for (const FormSpec& f : form_table)
        if (f.long_option && (std::strcmp(option, f.long_option) == 0 || std::strcmp(option, f.short_option) == 0))
            return &f;
    return nullptr;
}

}  // namespace bootlay
