// A refusal told; see refusal.h. Every message goes to standard output,
// alone and without a line break; to standard error instead when the
// output is standard output.
#include "cli/refusal.h"

#include <cstdio>

#include "cli/console.h"
#include "cli/messages.h"
#include "formats/formats.h"
#include "forms/list.h"
#include "named/file_survey.h"
#include "platform/system_error.h"

namespace bootlay {

namespace {

// On a terminal, a refused image gets a second line on standard error: what
// the refused byte holds, what the layout wants there, and where to look.
// Scripts read standard output, whose one message stays as it was.
void account(Outcome outcome, const Refusal& refusal, const Layout& layout) {
    // Two gates: the outcome has to be one of the two that point at a place in the image, and
    // standard error has to be a terminal. With standard error sent to a file or a pipe, nothing
    // is added.
    if ((outcome != Outcome::bad_layout && outcome != Outcome::unreadable) || !is_terminal(stderr)) return;
    begin_note();
    std::fputs(message::account_lead, stderr);
    if (outcome == Outcome::unreadable)
        std::fputs(message::account_unreadable, stderr);
    else if (refusal.kind == Refusal::Kind::misfit)
        describe_misfit(stderr, refusal.misfit, layout);
    else if (refusal.broken.at_end)
        std::fprintf(stderr, message::account_ends, refusal.broken.unfinished);
    else
        std::fprintf(stderr, message::account_broken, unsigned{refusal.broken.byte});
    // Whichever branch ran, the line ends with this same text, so each branch above supplies just
    // the middle part.
    std::fputs(message::account_list, stderr);
}

// A directory where the system would go: where, what is there, what to do.
int report_directory(const DirectorySeen& seen) {
    // Fetched once, so that all the pieces of the message go to one stream, whether that is
    // standard output or standard error.
    std::FILE* to = message_stream();
    std::fputs(seen.diskdef ? message::file_lead : message::directory_lead, to);
    // A disk position is given as cylinder.head, such as 1.0, when the reading could work one out;
    // otherwise the plain track number stands in its place.
    if (seen.located)
        std::fprintf(to, "%u.%u", seen.cylinder, seen.head);
    else
        std::fprintf(to, "%llu", static_cast<unsigned long long>(seen.track));
    std::fprintf(to, "%s%u%s", message::directory_sector, seen.sector, message::directory_holds);
    // Two limits: the count of files found may be larger than the number of names stored, so the
    // loop also stops at directory_names_kept and does not read past the kept names.
    for (std::size_t i = 0; i < seen.files && i < directory_names_kept; ++i) {
        if (i > 0) std::fputs(message::directory_names_between, to);
        put_name(to, seen.names[i]);
    }
    // A non-null diskdef means the directory was read by that definition, so the message names it;
    // the lead chosen at the top of the function turns on the same test.
    if (seen.diskdef) {
        std::fputs(message::file_as_read, to);
        put_name(to, seen.diskdef);
        std::fputs(message::file_as_read_end, to);
    }
    return fail(message::directory_check);
}

// "NAME is an EDSK image, not raw".
int contradicted(const Reading& reading, const char* image) {
    // Both reading.refusal.content_format and reading.format are followed without a test, so a
    // reading that ends in contradicted_type must have set the two of them.
    put_is_image(image, *reading.refusal.content_format);
    std::fputs(message::contradicted_not, message_stream());
    std::fputs(reading.format->name, message_stream());
    return status_failed;
}

// report_unconverted indexes this table by the value of Why. The count holds as long as rates is
// the last enumerator, so a new reason goes before it, with its message at the same position in
// the table.
static_assert(sizeof message::unconvertible_why / sizeof *message::unconvertible_why ==
                  static_cast<std::size_t>(Unconverted::Why::rates) + 1,
              "a message for every reason a disk cannot go over");

// Where an image ends inside a track or its header, as the listing says it.
void ends_inside(char* text, std::size_t size, const Unconverted& u) {
    // Inside a header just the offset is told. Inside a track the cylinder and head are told too,
    // with how much of the track was got and how much it should have.
    if (u.header)
        std::snprintf(text, size, message::ends_inside_header, static_cast<unsigned long long>(u.at));
    else
        std::snprintf(text, size, message::ends_inside_track, static_cast<unsigned long long>(u.at), u.cylinder,
                      u.head, u.got, u.of);
}

// "Cannot write the disk as CONTAINER: ...", for --to.
int report_unconverted(const Unconverted& u, const ImageFormat* to, TrackOrder order) {
    // This reason has no entry to print from the table here: its message is put together from
    // three parts, and the last gives the status.
    if (u.why == Unconverted::Why::ends_inside) {
        char where[128];
        ends_inside(where, sizeof where, u);
        std::fprintf(message_stream(), message::unconvertible_lead, to ? to->display_name : "");
        fail(where);
        return fail(message::ends_inside_force);
    }
    // Left empty when u.sector is negative, so the %s it fills in the message below prints nothing
    // for a reason that concerns a whole track.
    char sector[32] = "";
    if (u.sector >= 0) std::snprintf(sector, sizeof sector, message::unconvertible_sector, u.sector);
    char text[320];
    // snprintf returns the length the full text needs, which may be more than the buffer holds. If
    // n is 100, a detail is added at text + 100 with 220 bytes of room; if n is 400, the text is
    // already cut at 319 characters, and the used < sizeof text tests keep the subtraction from
    // wrapping round.
    const int n = std::snprintf(text, sizeof text, message::unconvertible, to ? to->display_name : "", u.cylinder,
                                u.head, sector, message::unconvertible_why[static_cast<int>(u.why)]);
    const std::size_t used = n > 0 ? static_cast<std::size_t>(n) : sizeof text;
    // This and the three additions after it all write at the same offset, and used is not moved
    // on. That works because each tests for a different u.why, so at most one runs. An addition
    // that could join another would have to advance used.
    if (u.why == Unconverted::Why::no_room && u.rate > 0 && used < sizeof text)
        std::snprintf(text + used, sizeof text - used, message::no_room_at, u.rate, u.rpm);
    if (u.why == Unconverted::Why::piped && used < sizeof text)
        std::snprintf(text + used, sizeof text - used, message::piped_order,
                      message::track_orders[static_cast<int>(order)]);
    if (u.why == Unconverted::Why::past_last && used < sizeof text)
        std::snprintf(text + used, sizeof text - used, message::past_last_limit, u.limit);
    if (u.why == Unconverted::Why::number && used < sizeof text)
        std::snprintf(text + used, sizeof text - used, message::number_places, u.first, u.last);
    return fail(text);
}

}  // namespace

void note_forced_cut(const Reading& r) {
    if (!r.converted_short) return;
    const Unconverted& u = r.short_before;
    std::FILE* to = begin_note();
    // Other reasons are told by cylinder and head; an image that ends inside a track or header
    // also has an exact place, which ends_inside words as it does for the refusal.
    if (u.why != Unconverted::Why::ends_inside) {
        std::fprintf(to, message::converted_short, u.cylinder, u.head);
        return;
    }
    char where[128];
    ends_inside(where, sizeof where, u);
    std::fprintf(to, "bootlay: %s%s", where, message::ends_inside_converted);
}

// The status is status_failed whatever fail returns, and the reason is put after the message.
int failed_with_reason(const char* message, const char* name) {
    fail(message, name);
    put_reason(name);
    return status_failed;
}

int refuse_input(const OpenFile& file, const char* bad_name, const char* name) {
    return failed_with_reason(file.short_of_resources ? message::read_error : bad_name, name);
}

int refuse_guessed_layout(const Options& options, const char* image) {
    // The refusal is left for a --type that records no geometry, given with neither a layout nor a
    // geometry. The null test on options.type has to come before records_geometry, which takes the
    // format by reference.
    if (options.layout_given || options.geometry.given() || !options.type || records_geometry(*options.type)) return 0;
    fail(message::no_geometry, image);
    return fail(message::no_geometry_end);
}

void put_is_image(const char* name, const ImageFormat& format) {
    put_name(message_stream(), name);
    std::fputs(message::contradicted_is, message_stream());
    std::fputs(format.title, message_stream());
}

int report(Outcome outcome, const Reading& reading, const Options& options, const char* image, const char* system,
           const char* output) {
    const std::uint64_t at = reading.refusal.at;
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when an Outcome is added. Messages of several parts are made by calling fail repeatedly,
    // which works because it adds no line break; the last call's status is returned.
    switch (outcome) {
    case Outcome::done:
    case Outcome::enough: break;
    case Outcome::no_header: fail(message::no_header); return status_no_header;
    case Outcome::unknown_format: return fail(message::unknown_format, image);
    case Outcome::read_only:
        fail(reading.format->display_name);
        fail(message::read_only_format, image);
        fail(message::read_only_to);
        fail(fallback_format().display_name);
        return fail(message::read_only_end);
    case Outcome::bad_layout: return fail_at(message::unsupported_layout, at);
    case Outcome::unreadable: return fail_at(message::unreadable_sector, at);
    case Outcome::image_read: return failed_with_reason(message::read_error, image);
    case Outcome::system_read: return failed_with_reason(message::read_error, system);
    case Outcome::no_system:
        fail(message::no_system, system);
        return fail_at(message::no_system_ends, options.layout.start);
    case Outcome::output_write: return failed_with_reason(message::write_error, output);
    case Outcome::contradicted_type: return contradicted(reading, image);
    case Outcome::write_protected:
        put_name(message_stream(), image);
        return fail(message::write_protected);
    case Outcome::kept_cells: return fail_at(message::kept_cells, at);
    // options.to comes first because with --to the output's container differs from the image's.
    // With neither known, the name is left empty.
    case Outcome::misnamed: {
        // The container the output is in: the one --to names, or the image's own.
        const ImageFormat* container = options.to ? options.to : reading.format;
        fail(message::misnamed, output);
        fail(message::misnamed_other, container ? container->display_name : "");
        return fail(message::misnamed_end);
    }
    case Outcome::unconvertible: return report_unconverted(reading.refusal.unconverted, options.to, options.geometry.order);
    case Outcome::directory: return report_directory(reading.refusal.directory);
    case Outcome::blank_system: {
        // The ending is formatted into text first, then printed after the lead that names the
        // file. A null system means the boot area is the image's own, so the message names the
        // image and leaves out the start offset.
        char text[160];
        if (system) {
            std::snprintf(text, sizeof text, message::blank_system_from, unsigned{options.layout.start},
                          unsigned{reading.refusal.blank_byte});
            fail(message::no_system, system);
        } else {
            std::snprintf(text, sizeof text, message::blank_boot_area, unsigned{reading.refusal.blank_byte});
            fail(message::no_system_on, image);
        }
        return fail(text);
    }
    }
    // Reached from done and enough, which print nothing.
    return 0;
}

void hint_format(Outcome outcome, const Reading& reading, const char* image, const Options& options) {
    if (outcome != Outcome::bad_layout && outcome != Outcome::no_header && outcome != Outcome::unknown_format)
        return;
    const Refusal& seen = reading.refusal;
    // Formats are compared by address, so each must exist as one object. With --type raw on a
    // recognised EDSK image this branch speaks; when the content agrees with the type, or was
    // recognised with no type given, neither branch does.
    if (options.type && seen.content_format && seen.content_format != options.type) {
        std::FILE* to = begin_note();
        std::fputs("bootlay: ", to);
        put_name(to, image);
        std::fprintf(to, message::in_another_format, seen.content_format->name, options.type->name);
    } else if (!seen.content_format && raw_could_hold(options.type, seen.input_size, options.layout)) {
        std::FILE* to = begin_note();
        std::fputs("bootlay: ", to);
        put_name(to, image);
        std::fputs(message::maybe_raw, to);
    }
}

// A disk that does not fit the layout but fits a known one, as the survey
// read its tracks: the hint names it, a diskdef's whose directory reads
// sound on the disk first.
void hint_fitting_layout(Outcome outcome, const Reading& reading) {
    if (outcome != Outcome::bad_layout || reading.refusal.kind != Refusal::Kind::misfit) return;
    TrackShape shapes[max_boot_tracks];
    const FileSurvey& survey = file_survey();
    const std::size_t count = survey.shapes(shapes, max_boot_tracks);
    TrackLook looks[max_boot_tracks];  // nothing looked at: the survey's directories decide
    const NamedLayout* best = nullptr;
    // Stops at the first sound diskdef that fits, so the survey's order decides between several.
    for (std::size_t i = 0; i < survey.sound() && !best; ++i)
        if (named_layout_fits(survey.diskdef(i), shapes, looks, count)) best = &survey.diskdef(i);
    const KnownLayouts& known = known_layouts();
    // When best is set it stands in for the first entry: it has already passed the same fit test,
    // so the first pass prints it and returns. Otherwise the known layouts are tried in order. A
    // count of 0 means no track was read, and then nothing is named.
    for (std::size_t i = 0; i < known.count && count > 0; ++i) {
        const NamedLayout& e = best ? *best : known.entries[i];
        if (!named_layout_fits(e, shapes, looks, count)) continue;
        std::FILE* to = begin_note();
        std::fputs(message::fits_hint, to);
        put_name(to, e.name);
        std::fputs(message::fits_hint_give, to);
        put_name(to, e.name);
        std::fputc('\n', to);
        return;
    }
}

int report_refused(Outcome outcome, const Reading& reading, const Options& options, const char* image,
                   const char* system, const char* output) {
    int status = report(outcome, reading, options, image, system, output);
    // The message has no line break and may still sit in the stream's buffer. Without this flush,
    // the notes on standard error could appear before the message they explain.
    std::fflush(message_stream());
    account(outcome, reading.refusal, options.layout);
    hint_format(outcome, reading, image, options);
    hint_fitting_layout(outcome, reading);
    if (outcome == Outcome::write_protected) std::fputs(message::write_protected_hint, begin_note());
    return status;
}

int report_source(Outcome outcome, const Reading& reading, const Options& options, const char* image) {
    // Of two disks, the message says which it is about.
    if (outcome == Outcome::bad_layout || outcome == Outcome::unreadable || outcome == Outcome::no_header ||
        outcome == Outcome::kept_cells) {
        put_name(message_stream(), image);
        std::fputs(message::source_lead, message_stream());
    }
    // The null system and output mean this form has no such files; a blank_system outcome is
    // therefore worded as the boot area of IMAGE itself.
    int status = report(outcome, reading, options, image, nullptr, nullptr);
    std::fflush(message_stream());
    account(outcome, reading.refusal, options.layout);
    return status;
}

}  // namespace bootlay
