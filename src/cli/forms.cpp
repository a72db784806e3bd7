// The table of forms and each form's runner; see forms.h. Every message
// goes to standard output, alone and without a line break; to standard
// error instead when the output is standard output.
#include "cli/forms.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "cli/console.h"
#include "cli/messages.h"
#include "cli/named.h"
#include "core/sysio.h"
#include "cli/system_file.h"
#include "forms/extract.h"
#include "forms/list.h"
#include "forms/list_json.h"
#include "forms/write.h"
#include "formats/formats.h"
#include "formats/raw/format.h"
#include "core/sysio.h"
#include "platform/files.h"
#include "platform/separate.h"
#include "platform/system_error.h"

namespace bootlay {

namespace {

// One form runs per process, so its state and the passage's buffer need no
// allocation that could fail. At namespace scope, not in a function: a
// local static with a constructor would need the C++ runtime's guard, and
// loading that runtime costs more than most of a run.
constexpr std::size_t block_size = Passage::default_block_size;
unsigned char buffer[Passage::buffer_size(block_size)];
// A conversion's output goes through a passage of its own.
constexpr std::size_t converted_block_size = 64 * 1024;
unsigned char converted_buffer[Passage::buffer_size(converted_block_size)];
Reading converted;
Run run;
Extraction extraction;
Reading listing;

// On a terminal, a refused image gets a second line on standard error: what
// the refused byte holds, what the layout wants there, and where to look.
// Scripts read standard output, whose one message stays as it was.
void account(Outcome outcome, const Reading& reading, const Layout& layout) {
    if ((outcome != Outcome::bad_layout && outcome != Outcome::unreadable) || !is_terminal(stderr)) return;
    begin_note();
    std::fputs(message::account_lead, stderr);
    if (outcome == Outcome::unreadable)
        std::fputs(message::account_unreadable, stderr);
    else if (reading.misfit_seen)
        describe_misfit(stderr, reading.misfit, layout);
    else if (reading.broken.at_end)
        std::fprintf(stderr, message::account_ends, reading.broken.unfinished);
    else
        std::fprintf(stderr, message::account_broken, unsigned{reading.broken.byte});
    std::fputs(message::account_list, stderr);
}

// A directory where the system would go: where, what is there, what to do.
int report_directory(const DirectorySeen& seen) {
    std::FILE* to = message_stream();
    std::fputs(message::directory_lead, to);
    if (seen.located)
        std::fprintf(to, "%u.%u", seen.cylinder, seen.head);
    else
        std::fprintf(to, "%llu", static_cast<unsigned long long>(seen.track));
    std::fprintf(to, "%s%u%s", message::directory_sector, seen.sector, message::directory_holds);
    for (std::size_t i = 0; i < seen.files && i < directory_names_kept; ++i) {
        if (i > 0) std::fputs(message::directory_names_between, to);
        put_name(to, seen.names[i]);
    }
    return fail(message::directory_check);
}

// A refusal the system is the cause of: the message, then the system's
// reason on standard error.
int failed_with_reason(const char* message, const char* name) {
    fail(message, name);
    put_reason(name);
    return status_failed;
}

// What an image refused for its format holds, told by its content: looked
// at only then, before its descriptor is closed, for the hint that follows
// the message.
struct Seen {
    bool looked = false;
    const ImageFormat* format = nullptr;
    std::int64_t size = -1;
};
Seen seen;

void look_at_refused(int fd, Outcome outcome) {
    seen = Seen{};
    if (outcome != Outcome::bad_layout && outcome != Outcome::no_header && outcome != Outcome::unknown_format)
        return;
    unsigned char head[Passage::max_piece];
    long n = read_at(fd, head, sizeof head, 0);
    if (n < 0) return;  // a pipe: what it held has gone by
    seen.looked = true;
    seen.size = sys_file_size(fd);
    seen.format = format_of(head, static_cast<std::size_t>(n), seen.size);
}

// The hint after a refused image: the format it is in, when --type named
// another; --type raw, when it is in none and could be a raw disk.
void hint_format(const char* image, const Options& options) {
    if (!seen.looked) return;
    if (options.type && seen.format && seen.format != options.type) {
        std::FILE* to = begin_note();
        std::fputs("bootlay: ", to);
        put_name(to, image);
        std::fprintf(to, message::in_another_format, seen.format->name, options.type->name);
    } else if (!seen.format && options.type != &raw::format && raw::could_hold(seen.size, options.layout)) {
        std::FILE* to = begin_note();
        std::fputs("bootlay: ", to);
        put_name(to, image);
        std::fputs(message::maybe_raw, to);
    }
}

// "NAME is an EDSK image".
void put_is_image(const char* name, const ImageFormat& format) {
    put_name(message_stream(), name);
    std::fputs(message::contradicted_is, message_stream());
    for (const message::FormatTitle& t : message::format_titles)
        if (std::strcmp(t.type, format.name) == 0) return (void)std::fputs(t.title, message_stream());
    std::fprintf(message_stream(), "a %s image", format.display_name);
}

// "NAME is an EDSK image, not raw".
int contradicted(const Reading& reading, const char* image) {
    put_is_image(image, *reading.content_format);
    std::fputs(message::contradicted_not, message_stream());
    std::fputs(reading.format->name, message_stream());
    return status_failed;
}

// The message for an outcome other than done, naming the file it concerns.
int report(Outcome outcome, const Reading& reading, const Layout& layout, const char* image, const char* system,
           const char* output) {
    switch (outcome) {
    case Outcome::done: break;
    case Outcome::no_header: fail(message::no_header); return status_no_header;
    case Outcome::unknown_format: return fail(message::unknown_format, image);
    case Outcome::read_only:
        fail(reading.format->display_name);
        fail(message::read_only_format, image);
        fail(message::read_only_to);
        fail(fallback_format().display_name);
        return fail(message::read_only_end);
    case Outcome::bad_layout: return fail_at(message::unsupported_layout, reading.bad_offset);
    case Outcome::unreadable: return fail_at(message::unreadable_sector, reading.bad_offset);
    case Outcome::image_read: return failed_with_reason(message::read_error, image);
    case Outcome::system_read: return failed_with_reason(message::read_error, system);
    case Outcome::no_system:
        fail(message::no_system, system);
        return fail_at(message::no_system_ends, layout.start);
    case Outcome::output_write: return failed_with_reason(message::write_error, output);
    case Outcome::contradicted_type: return contradicted(reading, image);
    case Outcome::write_protected:
        put_name(message_stream(), image);
        return fail(message::write_protected);
    case Outcome::kept_cells: return fail_at(message::kept_cells, reading.bad_offset);
    case Outcome::misnamed: {
        const ImageFormat* container = converted.format ? converted.format : reading.format;
        fail(message::misnamed, output);
        fail(message::misnamed_other, container ? container->display_name : "");
        return fail(message::misnamed_end);
    }
    case Outcome::unconvertible: {
        const Unconverted& u = reading.unconverted;
        char sector[32] = "";
        if (u.sector >= 0) std::snprintf(sector, sizeof sector, message::unconvertible_sector, u.sector);
        char text[160];
        std::snprintf(text, sizeof text, message::unconvertible, converted.format ? converted.format->display_name : "",
                      u.cylinder, u.head, sector, message::unconvertible_why[static_cast<int>(u.why)]);
        return fail(text);
    }
    case Outcome::directory: return report_directory(reading.directory);
    }
    return 0;
}

// The message for a refused write or extract, and on a terminal its second
// line.
int report_refused(Outcome outcome, const Reading& reading, const Options& options, const char* image,
                   const char* system, const char* output) {
    int status = report(outcome, reading, options.layout, image, system, output);
    std::fflush(message_stream());
    account(outcome, reading, options.layout);
    hint_format(image, options);
    return status;
}

// An input that could not be opened: its name is bad, unless the system
// was short of descriptors or memory.
int refuse_input(const OpenFile& file, const char* bad_name, const char* name) {
    return failed_with_reason(file.short_of_resources ? message::read_error : bad_name, name);
}

// A format that records no geometry is written and read back only by a
// layout given: any layout would seem to fit it. 0 when there is one,
// otherwise the status of the message printed.
int refuse_guessed_layout(const Options& options, const char* image) {
    if (options.layout_given || !options.type || records_geometry(*options.type)) return 0;
    fail(message::no_geometry, image);
    return fail(message::no_geometry_end);
}

// The shown text header as the list shows it, on lines of its own and a
// blank line after it.
void show_listed_header(const Reading& reading) {
    TextSpan text = reading.shown_text();
    if (text.size == 0) return;
    show_text(text.begin, text.size);
    if (text.begin[text.size - 1] != '\n') std::fputc('\n', message_stream());
    std::fputc('\n', message_stream());
}

// A dry run that found nothing to refuse: the header, the boot area as the
// reading held it, and that nothing was written.
int show_dry_run(const Reading& reading, const Layout& layout, const char* output) {
    show_listed_header(reading);
    put_boot_area(message_stream(), layout);
    std::fputs(message::dry_run_done, message_stream());
    put_name(message_stream(), output);
    std::fputc('\n', message_stream());
    return finish_output(message_stream());
}

// The shown text header, once the form has done its work.
int show_header(const Reading& reading) {
    TextSpan text = reading.shown_text();
    // A console that took none of it is a failure like any other write.
    if (!show_text(text.begin, text.size)) return status_failed;
    // On a terminal the text ends its line, lest the prompt run on after it.
    if (text.size > 0 && text.begin[text.size - 1] != '\n' && is_terminal(message_stream()))
        std::fputc('\n', message_stream());
    return 0;
}

// Opens the output a form writes, refused as `refusal` names it. 0 when
// ready, otherwise the status of the message printed.
int ready_output(const char* name, const Inputs& inputs, Output& out, const char* refusal) {
    OutputOpen opened = open_output(name, inputs, out);
    // The messages left standard output when the name told it; also when
    // only the opened file tells it.
    if (is_standard_output(out)) messages_to_stderr();
    switch (opened) {
    case OutputOpen::ok: break;
    case OutputOpen::invalid: return failed_with_reason(refusal, name);
    case OutputOpen::failed: return failed_with_reason(message::write_error, name);
    }
    return 0;
}

// A dry run's output: refused as ready_output would refuse it, nothing
// made. 0 when it would be taken, otherwise the status of the message.
int look_at_output_name(const char* name, const Inputs& inputs, const char* refusal) {
    switch (look_at_output(name, inputs)) {
    case OutputOpen::ok: break;
    case OutputOpen::invalid: return fail(refusal, name);
    case OutputOpen::failed: return fail(message::write_error, name);
    }
    return 0;
}

// What a form's reading works on, besides its state above: it runs apart
// from the code that names the output (platform/separate.h), and reaches
// only descriptors already open.
struct Opened {
    const Options& options;
    int image_fd;
    int system_fd;
    Output* out;
    const char* out_name;
};

// The write's reading. The output takes its name only whole: a run that
// ends any other way, too short a header among them, leaves the name as it
// was.
Verdict read_for_write(void* form) {
    const Opened& f = *static_cast<const Opened*>(form);
    run.force = f.options.force;
    // A file written in place is emptied here, once the reading is
    // confined: a sandbox that cannot be had leaves it as it was.
    if (!empty_in_place(*f.out)) {
        ::close(f.image_fd);
        ::close(f.system_fd);
        return {Outcome::output_write, false};
    }
    run.output_named = format_of_extension(f.out_name);
    converted.format = f.options.to;
    const Conversion to = {f.options.to, f.options.made, &converted, {converted_buffer, converted_block_size}};
    Outcome outcome = write_image(run, {f.image_fd, f.system_fd, f.out->fd}, {buffer, block_size},
                                  f.options.layout, f.options.type, f.options.to ? &to : nullptr);
    look_at_refused(f.image_fd, outcome);
    ::close(f.image_fd);
    ::close(f.system_fd);
    return {outcome, outcome == Outcome::done};
}

// The extract's reading: nothing goes into the output before the whole
// system is read.
Verdict read_for_extract(void* form) {
    const Opened& f = *static_cast<const Opened*>(form);
    extraction.force = f.options.force;
    Outcome outcome = extract_image(extraction, f.image_fd, {buffer, block_size}, f.options.layout, f.options.type);
    look_at_refused(f.image_fd, outcome);
    ::close(f.image_fd);
    if (outcome == Outcome::done && empty_in_place(*f.out) && write_system_file(f.out->fd, extraction, f.options.layout))
        return {outcome, true};
    return {outcome == Outcome::done ? Outcome::output_write : outcome, false};
}

// A dry run's reading: the write's, with no output, its boot area held for
// the listing; or the extract's.
Outcome dry_write(void* form, DiskVisitor& watcher) {
    const Opened& f = *static_cast<const Opened*>(form);
    run.output_named = format_of_extension(f.out_name);
    converted.format = f.options.to;
    const Conversion to = {f.options.to, f.options.made, &converted, {converted_buffer, converted_block_size}};
    return write_image(run, {f.image_fd, f.system_fd, -1}, {buffer, block_size}, f.options.layout, f.options.type,
                       f.options.to ? &to : nullptr, &watcher);
}

Outcome dry_extract(void* form, DiskVisitor& watcher) {
    const Opened& f = *static_cast<const Opened*>(form);
    return extract_image(extraction, f.image_fd, {buffer, block_size}, f.options.layout, f.options.type, &watcher);
}

Verdict read_for_dry_run(void* form) {
    const Opened& f = *static_cast<const Opened*>(form);
    const bool write = f.options.form == Form::write;
    Reading& reading = write ? static_cast<Reading&>(run) : extraction;
    reading.force = f.options.force;
    Outcome outcome = hold_boot_area(reading, f.options.layout, write, write ? dry_write : dry_extract, form);
    look_at_refused(f.image_fd, outcome);
    ::close(f.image_fd);
    if (f.system_fd >= 0) ::close(f.system_fd);
    return {outcome, false};
}

// The system file's length against the layout: refused (its status) when
// it is a copy of the boot tracks given with a layout but no offset.
int check_system_file(const SystemFileFit& fit, const char* name, const Options& options) {
    if (!fit.boot_copy || !options.layout_given || options.offset_given || options.force) return 0;
    put_name(message_stream(), name);
    std::fprintf(message_stream(), "%s%llu%s", message::boot_copy,
                 static_cast<unsigned long long>(boot_area_size(options.layout)), message::boot_copy_advice);
    return status_failed;
}

// Once the system is written: a warning on standard error for each thing
// the system file's length says.
void warn_system_file(const SystemFileFit& fit, const char* name, const Options& options, const Reading& reading) {
    const Layout& layout = options.layout;
    if (!(fit.boot_copy && !options.offset_given) && fit.unwritten == 0) return;
    // The shown text has no line break at its end: when it reached this
    // stream, the warnings start a line of their own.
    TextSpan text = reading.shown_text();
    if (text.size > 0 && text.begin[text.size - 1] != '\n' && (message_stream() == stderr || is_terminal(stdout)))
        std::fputc('\n', stderr);
    if (fit.boot_copy && !options.offset_given) {
        std::fputs(message::warning_lead, stderr);
        put_name(stderr, name);
        std::fprintf(stderr, message::boot_copy_warning, static_cast<unsigned long long>(boot_area_size(layout)),
                     unsigned{layout.start});
    }
    if (fit.unwritten > 0) {
        const unsigned long long end = std::uint64_t{layout.start} + layout.system_size;
        std::fputs(message::warning_lead, stderr);
        put_name(stderr, name);
        std::fprintf(stderr, message::unwritten_warning, static_cast<unsigned long long>(fit.unwritten), end,
                     unsigned{layout.start}, end - 1);
    }
}

int write_form(char** names, const Options& options) {
    const char *infile = names[0], *cpmfile = names[1], *outfile = names[2];
    // The image alone goes down standard output when that is the output:
    // told from the name, so that no message goes into it.
    if (names_standard_output(outfile)) messages_to_stderr();
    if (int status = refuse_guessed_layout(options, infile)) return status;
    OpenFile in = open_input(infile);
    if (in.fd < 0) return refuse_input(in, message::bad_infile, infile);
    OpenFile sys = open_input(cpmfile);
    if (sys.fd < 0) return refuse_input(sys, message::bad_cpmfile, cpmfile);
    const SystemFileFit fit = system_file_fit(sys_file_size(sys.fd), options.layout);
    if (int status = check_system_file(fit, cpmfile, options)) return status;
    if (options.dry_run) {
        // Nothing is made: the output's name is only looked at.
        if (int status = look_at_output_name(outfile, {{&in, &sys}, 2}, message::bad_outfile)) return status;
        Opened opened = {options, in.fd, sys.fd, nullptr, outfile};
        Positioned positioned;
        positioned.add(in.fd);
        positioned.add(sys.fd);
        Outcome outcome = read_apart(nullptr, positioned, read_for_dry_run, &opened);
        if (outcome != Outcome::done) return report_refused(outcome, run, options, infile, cpmfile, outfile);
        const int status = show_dry_run(run, options.layout, outfile);
        warn_system_file(fit, cpmfile, options, run);
        return status;
    }
    Output out;
    out.empty_late = true;
    if (int status = ready_output(outfile, {{&in, &sys}, 2}, out, message::bad_outfile)) return status;

    Opened opened = {options, in.fd, sys.fd, &out, outfile};
    Positioned positioned;
    positioned.add(in.fd);
    positioned.add(sys.fd);
    positioned.add(out.fd);
    Outcome outcome = read_apart(&out, positioned, read_for_write, &opened);
    if (outcome != Outcome::done) return report_refused(outcome, run, options, infile, cpmfile, outfile);
    const int status = show_header(run);
    warn_system_file(fit, cpmfile, options, run);
    return status;
}

// An existing disk image, in any container the tool reads, is not
// replaced by a system file: the names were most likely swapped. Its
// status when refused, otherwise 0.
int check_extract_output(const char* name, const Options& options) {
    if (options.force || names_standard_output(name)) return 0;
    unsigned char head[Passage::max_piece];
    long long size = -1;
    const long n = read_existing_head(name, head, sizeof head, size);
    const ImageFormat* format = n < 0 ? nullptr : format_of(head, static_cast<std::size_t>(n), size);
    if (!format) return 0;
    put_is_image(name, *format);
    return fail(message::extract_onto_image);
}

int extract_form(char** names, const Options& options) {
    const char *infile = names[0], *cpmfile = names[1];
    // The system file alone goes down standard output when that is the output.
    if (names_standard_output(cpmfile)) messages_to_stderr();
    if (int status = refuse_guessed_layout(options, infile)) return status;
    OpenFile in = open_input(infile);
    if (in.fd < 0) return refuse_input(in, message::bad_infile, infile);
    if (options.dry_run) {
        if (int status = look_at_output_name(cpmfile, {{&in}, 1}, message::bad_cpmfile)) return status;
        if (int status = check_extract_output(cpmfile, options)) return status;
        Opened opened = {options, in.fd, -1, nullptr, cpmfile};
        Positioned positioned;
        positioned.add(in.fd);
        Outcome outcome = read_apart(nullptr, positioned, read_for_dry_run, &opened);
        if (outcome != Outcome::done) return report_refused(outcome, extraction, options, infile, nullptr, cpmfile);
        return show_dry_run(extraction, options.layout, cpmfile);
    }
    Output out;
    // A file written in place is emptied only once the system is read whole.
    out.empty_late = true;
    if (int status = ready_output(cpmfile, {{&in}, 1}, out, message::bad_cpmfile)) return status;
    // Looked at once the name is known to be no input: it still holds
    // what it held, which is then left as it was.
    if (int status = is_standard_output(out) ? 0 : check_extract_output(cpmfile, options)) {
        discard_output(out);
        return status;
    }

    Opened opened = {options, in.fd, -1, &out, cpmfile};
    Positioned positioned;
    positioned.add(in.fd);
    positioned.add(out.fd);
    Outcome outcome = read_apart(&out, positioned, read_for_extract, &opened);
    if (outcome != Outcome::done)
        return report_refused(outcome, extraction, options, infile, nullptr, cpmfile);
    return show_header(extraction);
}

// Starts the list of one image, opened: its header, in the state of the list.
Outcome read_listed_header(const OpenFile& opened, const Options& options) {
    listing.image = Passage(opened.fd, -1, buffer, block_size);
    listing.format = nullptr;
    listing.text_size = 0;
    listing.bad_offset = 0;
    listing.force = options.force;
    return read_header(listing, {options.type, false});
}

// Lists one image as a JSON document on standard output; the message of a
// refusal goes to standard error, on a line of its own, as the document's
// "error" names it.
int list_one_json(const OpenFile& opened, const char* infile, const Options& options) {
    json_open_image(stdout, infile);
    if (opened.fd < 0) {
        int status = refuse_input(opened, message::bad_infile, infile);
        end_line();
        json_close_image(stdout, false, opened.short_of_resources ? "read_error" : "bad_infile", status, false, 0);
        return status;
    }
    Outcome outcome = read_listed_header(opened, options);
    const bool header_read = outcome == Outcome::done;
    if (header_read) outcome = json_list_tracks(listing, options.layout, stdout, options.layout_given);
    ::close(opened.fd);
    int status = report(outcome, listing, options.layout, infile, nullptr, nullptr);
    end_line();
    const bool at = outcome == Outcome::bad_layout || outcome == Outcome::unreadable;
    json_close_image(stdout, header_read, json_error_kind(outcome), status, at, listing.bad_offset);
    return status;
}

// Lists one image, opened as fd (-1: not opened, as `opened` tells).
int list_one(const OpenFile& opened, const char* infile, const Options& options) {
    if (options.json) return list_one_json(opened, infile, options);
    if (opened.fd < 0) return refuse_input(opened, message::bad_infile, infile);
    Outcome outcome = read_listed_header(opened, options);
    if (outcome == Outcome::done) {
        show_listed_header(listing);
        outcome = list_tracks(listing, options.layout, message_stream(), options.layout_given);
    }
    look_at_refused(opened.fd, outcome);
    ::close(opened.fd);
    int status = report(outcome, listing, options.layout, infile, nullptr, nullptr);
    hint_format(infile, options);
    return status;
}

// Several images are each opened before any is read: once reading starts,
// the process can open nothing more.
constexpr int max_listed = 1024;
OpenFile listed[max_listed];
// Why each that could not be opened could not, for its message's reason.
SystemError listed_error[max_listed];

// The worse of two exit statuses, as the shell sees them.
int worse(int a, int b) { return (b & 0xFF) > (a & 0xFF) ? b : a; }

// The list's reading, of every image in turn: it shows what it finds as it
// goes, and keeps the worst status.
struct Listed {
    char** names;
    int count;
    const Options& options;
    int status;
};

Verdict read_for_list(void* form) {
    Listed& l = *static_cast<Listed*>(form);
    for (int i = 0; i < l.count; ++i) {
        if (l.count > 1 && !l.options.json) {
            if (i > 0) std::fputc('\n', message_stream());
            put_name(message_stream(), l.names[i]);
            std::fputs(message::listed_name_after, message_stream());
        }
        OpenFile none;
        none.short_of_resources = true;
        if (i < max_listed && listed[i].fd < 0) note_again(listed_error[i]);
        int one = list_one(i < max_listed ? listed[i] : none, l.names[i], l.options);
        // A message has no line break; the next image's name needs one.
        if (one != 0 && l.count > 1 && !l.options.json) end_line();
        l.status = worse(l.status, one);
    }
    return {Outcome::done, false};
}

int list_form(char** names, const Options& options) {
    // The list names the known layouts the disk fits: they are read before
    // any image is opened.
    // Standard output holds the documents alone.
    if (options.json) messages_to_stderr();
    load_known_layouts();
    const int count = options.names;
    Positioned positioned;
    for (int i = 0; i < count; ++i) {
        if (i < max_listed) {
            positioned.add((listed[i] = open_input(names[i])).fd);
            listed_error[i] = noted_system_error();
        }
    }
    // No file is made: nothing to reach but the images and the console.
    Listed listing_of = {names, count, options, 0};
    // The list reads nothing it could not read confined.
    if (read_apart(nullptr, positioned, read_for_list, &listing_of) == Outcome::output_write)
        return failed_with_reason(message::write_error, names[0]);
    // A listing that did not reach its reader is a failure like any other;
    // the documents go to standard output, whatever takes the messages.
    std::FILE* listed_to = options.json ? stdout : message_stream();
    if (finish_output(listed_to) != 0) return status_failed;
    return listing_of.status;
}

const FormSpec form_table[] = {
    {Form::write, nullptr, nullptr, message::usage_write, 3, 0, write_form},
    {Form::extract, "--extract", "-x", message::usage_extract, 2, 2, extract_form},
    {Form::list, "--list", "-l", message::usage_list, 1, 0, list_form},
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
