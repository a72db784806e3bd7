// --extract's runner; see extract.h. It reads top to bottom as the write's
// does; nothing goes into the output before the whole system is read.
#include "cli/extract.h"

#include <unistd.h>

#include "cli/console.h"
#include "cli/messages.h"
#include "cli/named.h"
#include "cli/refusal.h"
#include "cli/runner.h"
#include "formats/formats.h"
#include "forms/extract.h"
#include "forms/list.h"
#include "platform/files.h"
#include "platform/separate.h"

namespace bootlay {

namespace {

// The extract's state (runner.h says why it lies here).
Extraction extraction;

// An existing disk image, in any container the tool reads, is not
// replaced by a system file: the names were most likely swapped. Its
// status when refused, otherwise 0.
int check_extract_output(const char* name, const Options& options) {
    if (options.force || names_standard_output(name)) return 0;
    unsigned char head[Passage::max_piece];
    long long size = -1;
    const long n = read_existing_head(name, head, sizeof head, size);
    const ImageFormat* format = n < 0 ? nullptr : format_of(head, static_cast<std::size_t>(n), size);
    // A raw disk has nothing that tells it but its size.
    const NamedLayout* raw = n < 0 || format ? nullptr : raw_disk_of_size(known_layouts(), size);
    if (raw) {
        put_name(message_stream(), name);
        std::fprintf(message_stream(), message::raw_disk_size, raw->name, size);
        return fail(message::extract_onto_image);
    }
    if (!format) return 0;
    put_is_image(name, *format);
    return fail(message::extract_onto_image);
}

// A dry run's reading: the extract's, with no output, its boot area held
// as the image holds it. The outcome to report.
Outcome dry_run(const OpenFile& in, const Options& options) {
    Commit commit;
    if (!start_commit(commit, nullptr)) return Outcome::output_write;
    Positioned positioned;
    positioned.add(in.fd);
    Verdict verdict = {Outcome::output_write, false};
    if (confine_reading(commit, positioned)) {
        extraction.force = options.force;
        extraction.geometry = options.geometry;
        extraction.survey = true;
        Lister watch(extraction, options.layout, dry_run_boot_area(), false);
        verdict.outcome = extract_image(extraction, in.fd, read_buffer(in.fd), options.layout, options.type, &watch);
        watch.finish(verdict.outcome);
        ::close(in.fd);
    }
    return settle_commit(commit, verdict);
}

}  // namespace

int run_extract(char** names, const Options& options) {
    const char *infile = names[0], *cpmfile = names[1];
    // The system file alone goes down standard output when that is the output.
    if (names_standard_output(cpmfile)) messages_to_stderr();
    if (int status = refuse_guessed_layout(options, infile)) return status;
    // The diskdefs tell a raw disk the output must not replace, and the
    // layouts a refused disk fits.
    load_known_layouts();

    OpenFile in = open_input(infile);
    if (in.fd < 0) return refuse_input(in, message::bad_infile, infile);
    if (options.dry_run) {
        if (int status = look_at_output_name(cpmfile, {{&in}, 1}, message::bad_cpmfile)) return status;
        if (int status = check_extract_output(cpmfile, options)) return status;
        const Outcome outcome = dry_run(in, options);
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
    Commit commit;
    Outcome outcome = Outcome::output_write;
    if (start_commit(commit, &out)) {
        Positioned positioned;
        positioned.add(in.fd);
        positioned.add(out.fd);
        // The system file: the offset, then the system.
        positioned.output_bound = std::uint64_t{options.layout.start} + max_system_size;
        Verdict verdict = {Outcome::output_write, false};
        if (confine_reading(commit, positioned)) {
            extraction.force = options.force;
            extraction.geometry = options.geometry;
            extraction.survey = true;
            verdict.outcome = extract_image(extraction, in.fd, read_buffer(in.fd), options.layout, options.type);
            ::close(in.fd);
            verdict.keep = verdict.outcome == Outcome::done && empty_in_place(out) &&
                           write_system_file(out.fd, extraction, options.layout);
            if (verdict.outcome == Outcome::done && !verdict.keep) verdict.outcome = Outcome::output_write;
        }
        outcome = settle_commit(commit, verdict);
    }
    if (outcome != Outcome::done) return report_refused(outcome, extraction, options, infile, nullptr, cpmfile);
    return show_header(extraction);
}

}  // namespace bootlay
