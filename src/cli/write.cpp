// The write's runner; see write.h. It reads top to bottom: the inputs
// opened, the output readied, the reader confined, the form run, the
// commit settled with its verdict, then what the run says.
#include "cli/write.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "cli/console.h"
#include "cli/messages.h"
#include "cli/named.h"
#include "cli/refusal.h"
#include "cli/runner.h"
#include "cli/system_file.h"
#include "core/passage.h"
#include "cli/system_from.h"
#include "core/sysio.h"
#include "formats/formats.h"
#include "forms/list.h"
#include "platform/files.h"
#include "platform/separate.h"

namespace bootlay {

namespace {

// The write's state (runner.h says why it lies here).
Run run;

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
    const bool short_copy = fit.short_copy && options.layout_given && !options.offset_given;
    if (!(fit.boot_copy && !options.offset_given) && fit.unwritten == 0 && !short_copy) return;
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
    if (short_copy) {
        std::fputs(message::warning_lead, stderr);
        put_name(stderr, name);
        std::fprintf(stderr, message::short_copy_warning, static_cast<unsigned long long>(fit.length),
                     static_cast<unsigned long long>(boot_area_size(layout)));
    }
    if (fit.unwritten > 0) {
        const unsigned long long end = std::uint64_t{layout.start} + layout.system_size;
        std::fputs(message::warning_lead, stderr);
        put_name(stderr, name);
        std::fprintf(stderr, message::unwritten_warning, static_cast<unsigned long long>(fit.unwritten), end,
                     unsigned{layout.start}, end - 1);
    }
}

// A system file that is a disk image: a container by its content, or a raw
// disk by its size (a diskdef's whole disk, or a usual count of tracks of
// the layout's last boot track), longer than any system. The names were
// most likely put in the wrong order; the image itself given as its own
// system file is taken as it always was: told by the two files' identity
// where the platform knows it, so that the image is read by the confined
// reading alone, else by its length and first bytes. Its status when
// refused.
int check_system_is_image(const char* image, const OpenFile& in, const OpenFile& system, const char* name,
                          const Options& options) {
    if (options.force) return 0;
    const int fd = system.fd;
    const long long size = sys_file_size(fd);
    if (size < 0) return 0;  // a pipe: not looked at
    unsigned char head[Passage::max_piece], image_head[Passage::max_piece];
    const long n = read_at(fd, head, sizeof head, 0);
    if (n < 0) return 0;  // the write says why it cannot read it
    if (in.ino != 0) {
        if (in.dev == system.dev && in.ino == system.ino) return 0;
    } else {
        // The image is looked at by its name: its descriptor is read once, from its start.
        long long image_size = -1;
        if (read_existing_head(image, image_head, sizeof image_head, image_size) == n && image_size == size &&
            std::memcmp(head, image_head, static_cast<std::size_t>(n)) == 0)
            return 0;
    }
    if (const ImageFormat* format = format_of(head, static_cast<std::size_t>(n), size)) {
        put_is_image(name, *format);
        return fail(message::system_is_image);
    }
    const Layout& layout = options.layout;
    if (static_cast<unsigned long long>(size) <= std::uint64_t{layout.start} + max_system_size) return 0;
    if (const NamedLayout* raw = raw_disk_of_size(known_layouts(), size)) {
        put_name(message_stream(), name);
        std::fprintf(message_stream(), message::raw_disk_size, raw->name, size);
        return fail(message::system_is_image);
    }
    const BootTrack& last = layout.tracks[layout.track_count - 1];
    const unsigned long long track = std::uint64_t{last.sectors} * sector_size(last.size_code);
    constexpr unsigned usual_tracks[] = {35, 40, 70, 77, 80, 154, 160};
    for (unsigned tracks : usual_tracks)
        if (track * tracks == static_cast<unsigned long long>(size)) {
            put_name(message_stream(), name);
            std::fprintf(message_stream(), message::raw_tracks_size, tracks, unsigned{last.sectors},
                         static_cast<unsigned>(sector_size(last.size_code)), size);
            return fail(message::system_is_image);
        }
    return 0;
}

// The largest output the write can make of an image of this size, for the
// reader's file size limit. A container of fixed sectors keeps its length,
// but for its boot tracks' bytes at most (a copy given with a layout); an
// IMD image, which the write stores with every compressed record whole,
// may grow to a 8192-byte sector for each two bytes it holds. A
// conversion, or an image of no size told (a pipe), is not bounded so.
unsigned long long largest_write(const OpenFile& in, const Options& options, const Conversion* to) {
    // Only the sandbox takes it; a look at the head on Windows would move
    // the file's position from under the reading.
    if (!sandbox_built_in || to) return 0;
    const off_t size = sys_file_size(in.fd);
    if (size <= 0) return 0;
    unsigned char head[Passage::max_piece];
    const long n = read_at(in.fd, head, sizeof head, 0);
    const ImageFormat* format =
        options.type ? options.type : n < 0 ? nullptr : format_of(head, static_cast<std::size_t>(n), size);
    const unsigned long long whole =
        static_cast<unsigned long long>(size) + boot_area_size(options.layout) + max_system_size;
    if (format && format != &fallback_format()) return whole;
    constexpr unsigned long long largest_sector = 8192;
    return whole + static_cast<unsigned long long>(size) / 2 * largest_sector;
}

// The run's settings, before the reading starts.
void prepare_run(const char* outfile, const Options& options) {
    run.force = options.force;
    run.geometry = options.geometry;
    run.output_named = format_of_extension(outfile);
    run.survey = true;
    run.diskdef = resolved_diskdef();
}

// The write, once the reader is confined: with --system-from, the system
// is first read from the source disk into memory.
Outcome write_confined(const OpenFile& in, const OpenFile& sys, int out, const Options& options,
                       const Conversion* to, DiskVisitor* watch = nullptr) {
    HeldSystem held = {nullptr, 0};
    if (options.form == Form::system_from)
        if (Outcome o = read_source_system(sys.fd, options, held); o != Outcome::done) return o;
    return write_image(run, {in.fd, sys.fd, out, held.bytes ? &held : nullptr}, to ? read_buffer(in.fd) : image_buffer(), options.layout,
                       options.type, to, watch);
}

// A refused run, told by whichever disk refused it.
int refused(Outcome outcome, const Options& options, const char* infile, const char* cpmfile, const char* outfile) {
    if (options.form == Form::system_from && source_refused()) return report_source_refused(outcome, options);
    return report_refused(outcome, run, options, infile, cpmfile, outfile);
}

// A dry run's reading: the image read as the write reads it, with no
// output, its boot area held as the write would make it. The outcome to
// report.
Outcome dry_run(const OpenFile& in, const OpenFile& sys, const char* outfile, const Options& options,
                const Conversion* to) {
    Commit commit;
    if (!start_commit(commit, nullptr)) return Outcome::output_write;
    Positioned positioned;
    positioned.add(in.fd);
    if (sys.fd >= 0) positioned.add(sys.fd);
    Verdict verdict = {Outcome::output_write, false};
    if (confine_reading(commit, positioned)) {
        prepare_run(outfile, options);
        Lister watch(run, options.layout, dry_run_boot_area(), true);
        // The disk alone has no boot area to hold.
        verdict.outcome = write_confined(in, sys, -1, options, to, sys.fd >= 0 ? &watch : nullptr);
        if (sys.fd >= 0) watch.finish(verdict.outcome);
        ::close(in.fd);
        if (sys.fd >= 0) ::close(sys.fd);
    }
    return settle_commit(commit, verdict);
}

}  // namespace

int run_write(char** names, const Options& options, const Conversion* to) {
    // With --system-from, the system's name is the source disk's.
    const bool from_disk = options.form == Form::system_from;
    // A conversion of two names converts the disk alone, with no system.
    const bool alone = to && !from_disk && options.names == 2;
    const char *infile = names[0], *cpmfile = from_disk ? options.system_from : alone ? nullptr : names[1];
    const char* outfile = names[from_disk || alone ? 1 : 2];
    // The image alone goes down standard output when that is the output:
    // told from the name, so that no message goes into it.
    if (names_standard_output(outfile)) messages_to_stderr();
    if (int status = refuse_guessed_layout(options, infile)) return status;
    // The diskdefs the disk's files are read under, before any image is
    // opened; the disk alone has no system to land on a file.
    if (!alone) load_known_layouts();

    OpenFile in = open_input(infile);
    if (in.fd < 0) return refuse_input(in, message::bad_infile, infile);
    OpenFile sys;
    SystemFileFit fit{};
    if (!alone) {
        sys = open_input(cpmfile);
        if (sys.fd < 0) return refuse_input(sys, from_disk ? message::bad_infile : message::bad_cpmfile, cpmfile);
        // A source disk's system is its boot area's, not a file's length.
        fit = from_disk ? source_system_fit(options) : system_file_fit(sys_file_size(sys.fd), options.layout);
        if (int status = from_disk ? 0 : check_system_file(fit, cpmfile, options)) return status;
        if (int status = from_disk ? 0 : check_system_is_image(infile, in, sys, cpmfile, options)) return status;
    }
    const Inputs inputs = {{&in, &sys}, alone ? 1 : 2};
    if (options.dry_run) {
        // Nothing is made: the output's name is only looked at.
        if (int status = look_at_output_name(outfile, inputs, message::bad_outfile)) return status;
        const Outcome outcome = dry_run(in, sys, outfile, options, to);
        if (outcome != Outcome::done) return refused(outcome, options, infile, cpmfile, outfile);
        const int status = alone ? show_dry_run_alone(run, outfile) : show_dry_run(run, options.layout, outfile);
        if (!alone) warn_system_file(fit, cpmfile, options, run);
        note_forced_cut(run);
        return status;
    }

    Output out;
    out.empty_late = true;
    if (int status = ready_output(outfile, inputs, out, message::bad_outfile)) return status;
    Commit commit;
    Outcome outcome = Outcome::output_write;
    if (start_commit(commit, &out)) {
        Positioned positioned;
        positioned.add(in.fd);
        if (!alone) positioned.add(sys.fd);
        positioned.add(out.fd);
        positioned.output_bound = largest_write(in, options, to);
        Verdict verdict = {Outcome::output_write, false};
        if (confine_reading(commit, positioned)) {
            // A file written in place is emptied as its first byte is
            // written, once the reading is confined and the boot area
            // checked: a sandbox that cannot be had, or a refusal before
            // then, leaves it as it was.
            if (empty_before_writing(out)) {
                prepare_run(outfile, options);
                verdict.outcome = write_confined(in, sys, out.fd, options, to);
            }
            ::close(in.fd);
            if (!alone) ::close(sys.fd);
            // The output takes its name only whole: a run that ends any
            // other way, too short a header among them, leaves the name as
            // it was.
            verdict.keep = verdict.outcome == Outcome::done;
        }
        outcome = settle_commit(commit, verdict);
    }
    if (outcome != Outcome::done) return refused(outcome, options, infile, cpmfile, outfile);
    const int status = show_header(run);
    if (!alone) warn_system_file(fit, cpmfile, options, run);
    note_forced_cut(run);
    return status;
}

}  // namespace bootlay
