// --list's runner; see list.h. Every image is opened first, the reader
// confined, then each image listed in turn.
#include "cli/list.h"

#include <cstdio>
#include <unistd.h>

#include "cli/console.h"
#include "cli/messages.h"
#include "cli/named.h"
#include "cli/refusal.h"
#include "cli/runner.h"
#include "formats/formats.h"
#include "forms/list.h"
#include "forms/list_json.h"
#include "forms/list_svg.h"
#include "platform/files.h"
#include "platform/separate.h"
#include "platform/system_error.h"

namespace bootlay {

namespace {

// The list's state (runner.h says why it lies here): the reading of each
// image in turn.
Reading listing;

// Several images are each opened before any is read: once reading starts,
// the process can open nothing more.
constexpr int max_listed = 1024;
OpenFile listed[max_listed];
// Why each that could not be opened could not, for its message's reason.
SystemError listed_error[max_listed];

// The worse of two exit statuses, as the shell sees them.
int worse(int a, int b) { return (b & 0xFF) > (a & 0xFF) ? b : a; }

// Starts the list of one image, opened: its header, in the state of the list.
Outcome read_listed_header(const OpenFile& opened, const Options& options) {
    const Buffer buffer = read_buffer(opened.fd);
    listing.start(Passage(opened.fd, -1, buffer.bytes, buffer.block_size));
    listing.force = options.force;
    listing.geometry = options.geometry;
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
    if (header_read) outcome = json_list_tracks(listing, options.layout, stdout, options.layout_given || options.geometry.given());
    ::close(opened.fd);
    int status = report(outcome, listing, options, infile, nullptr, nullptr);
    end_line();
    const bool at = outcome == Outcome::bad_layout || outcome == Outcome::unreadable;
    json_close_image(stdout, header_read, json_error_kind(outcome), status, at, listing.refusal.at);
    return status;
}

// Draws one image as an SVG document on standard output; a refusal's
// message goes to standard error, and an image whose tracks cannot be
// reached is not drawn.
int list_one_svg(const OpenFile& opened, const char* infile, const Options& options) {
    if (opened.fd < 0) return refuse_input(opened, message::bad_infile, infile);
    Outcome outcome = read_listed_header(opened, options);
    if (outcome == Outcome::done) outcome = svg_list_tracks(listing, options.layout, stdout, infile, options.layout_given);
    ::close(opened.fd);
    int status = report(outcome, listing, options, infile, nullptr, nullptr);
    hint_format(outcome, listing, infile, options);
    end_line();
    return status;
}

// Lists one image, opened (fd -1: not opened, as `opened` tells).
int list_one(const OpenFile& opened, const char* infile, const Options& options) {
    if (options.json) return list_one_json(opened, infile, options);
    if (options.svg) return list_one_svg(opened, infile, options);
    if (opened.fd < 0) return refuse_input(opened, message::bad_infile, infile);
    Outcome outcome = read_listed_header(opened, options);
    if (outcome == Outcome::done) {
        show_listed_header(listing);
        outcome = list_tracks(listing, options.layout, message_stream(), options.layout_given || options.geometry.given());
    }
    ::close(opened.fd);
    int status = report(outcome, listing, options, infile, nullptr, nullptr);
    hint_format(outcome, listing, infile, options);
    return status;
}

// Every image in turn, confined: what is found is shown as it goes; the
// worst status.
int list_all(char** names, int count, const Options& options) {
    int status = 0;
    for (int i = 0; i < count; ++i) {
        if (count > 1 && !options.json && !options.svg) {
            if (i > 0) std::fputc('\n', message_stream());
            put_name(message_stream(), names[i]);
            std::fputs(message::listed_name_after, message_stream());
        }
        OpenFile none;
        none.short_of_resources = true;
        if (i < max_listed && listed[i].fd < 0) note_again(listed_error[i]);
        int one = list_one(i < max_listed ? listed[i] : none, names[i], options);
        // A message has no line break; the next image's name needs one.
        if (one != 0 && count > 1 && !options.json && !options.svg) end_line();
        status = worse(status, one);
    }
    return status;
}

}  // namespace

int run_list(char** names, const Options& options) {
    // Standard output holds the documents alone.
    if (options.json || options.svg) messages_to_stderr();
    // The list names the known layouts the disk fits: they are read before
    // any image is opened.
    load_known_layouts();
    const int count = options.names;
    Positioned positioned;
    for (int i = 0; i < count && i < max_listed; ++i) {
        positioned.add((listed[i] = open_input(names[i])).fd);
        listed_error[i] = noted_system_error();
    }
    // No file is made: nothing to reach but the images and the console,
    // and the list reads nothing it could not read confined.
    Commit commit;
    int status = 0;
    Verdict verdict = {Outcome::output_write, false};
    if (start_commit(commit, nullptr) && confine_reading(commit, positioned)) {
        status = list_all(names, count, options);
        verdict.outcome = Outcome::done;
    }
    if (settle_commit(commit, verdict) == Outcome::output_write)
        return failed_with_reason(message::write_error, names[0]);
    // A listing that did not reach its reader is a failure like any other;
    // the documents go to standard output, whatever takes the messages.
    std::FILE* listed_to = options.json || options.svg ? stdout : message_stream();
    if (finish_output(listed_to) != 0) return status_failed;
    return status;
}

}  // namespace bootlay
