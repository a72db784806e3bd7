// The write; see write.h. What each sector becomes is the format's to say;
// which sectors get which piece, and what the pieces hold, is said here and
// in core/boot_area.h.
#include "forms/write.h"

#include <cstring>

#include "core/directory.h"
#include "core/disk.h"
#include "named/file_survey.h"
#include "forms/write_protection.h"
#include "formats/formats.h"
#include "forms/survey.h"

namespace bootlay {

namespace {

// The write's checks as the disk is read: where it fails the layout, and
// every sector that gets a piece looked at for a directory before the
// piece goes over it.
class WriteChecks : public RefusingMisfits {
public:
    WriteChecks(Run& run, DiskVisitor* watcher) : RefusingMisfits(run, watcher) {}

    Outcome track(const Track& t) override {
        track_ = t;
        return RefusingMisfits::track(t);
    }

    Outcome sector(const SectorPart& s) override {
        if (Outcome o = RefusingMisfits::sector(s); o != Outcome::done) return o;
        // --force writes over a directory too.
        if (s.piece == no_piece || reading_.force) return Outcome::done;
        if (s.from == 0) look_.start();
        switch (s.state.content) {
        case Content::none: return Outcome::done;
        case Content::fill:
            if (s.from == 0 && s.count > 0) look_.fill(s.fill);
            break;
        case Content::data: look_.bytes(s.bytes, s.count); break;
        }
        if (!s.whole() || !look_.directory()) return Outcome::done;
        return refuse_directory(reading_, s.at, track_, s.number, look_);
    }

private:
    Track track_;
    DirectoryLook look_;
};

// A system that is one byte throughout as it would be written (its bytes
// padded with filler): a blank disk's boot area saved by mistake, or the
// wrong file; system_read when it cannot be read.
Outcome blank_system(Run& run, const SystemFile& system, const Layout& layout) {
    unsigned char part[4096];
    unsigned char first = 0;
    for (std::uint32_t at = 0; at < layout.system_size;) {
        const std::size_t n = layout.system_size - at < sizeof part ? layout.system_size - at : sizeof part;
        const long got = system.read(at, part, n);
        if (got < 0) return Outcome::system_read;
        std::memset(part + got, system_filler, n - static_cast<std::size_t>(got));
        if (at == 0) first = part[0];
        for (std::size_t i = 0; i < n; ++i)
            if (part[i] != first) return Outcome::done;
        at += static_cast<std::uint32_t>(n);
    }
    run.refusal.blank_byte = first;
    return Outcome::blank_system;
}

}  // namespace

long SystemFile::read(std::uint32_t from, unsigned char* to, std::size_t size) const {
    if (!held_) return read_at(fd_, to, size, start_ + std::uint64_t{from});
    if (from >= held_->size) return 0;
    const std::size_t n = held_->size - from < size ? held_->size - from : size;
    std::memcpy(to, held_->bytes + from, n);
    return static_cast<long>(n);
}

Outcome SystemFile::fill(std::uint32_t from, unsigned char* to, std::size_t size) {
    long got = read(from, to, size);
    if (got < 0) return Outcome::system_read;
    std::memset(to + got, system_filler, size - static_cast<std::size_t>(got));
    return Outcome::done;
}

Outcome misnamed(const Run& run, const ImageFormat* output) {
    return run.output_named && !run.force && run.output_named != output ? Outcome::misnamed : Outcome::done;
}

Outcome over_files(Run& run, const Layout& layout) {
    if (!run.surveyed || run.force || !file_survey().conflict(layout, run.diskdef, &run.refusal.directory))
        return Outcome::done;
    run.refusal.kind = Refusal::Kind::directory;
    return Outcome::directory;
}

Outcome start_write(Run& run, const WriteFiles& files, Buffer buffer, const Layout& layout, const ImageFormat* type,
                    int output) {
    run.start(Passage(files.image, output, buffer.bytes, buffer.block_size));
    // A conversion of the disk alone has no system to check, nor any file
    // it could land on.
    if (files.system < 0) {
        run.surveyed = false;
        return pick_format(run, {type, true});
    }
    // A system file that ends before the system starts would fill the boot
    // area with filler alone: refused before anything is read or written.
    const SystemFile system(files, layout.start);
    unsigned char first = 0;
    long got = system.read(0, &first, 1);
    if (got < 0) return Outcome::system_read;
    if (got == 0) return Outcome::no_system;
    if (!run.force)
        if (Outcome o = blank_system(run, system, layout); o != Outcome::done) return o;
    run.surveyed = false;
    if (run.survey && !run.force)
        if (Outcome o = survey_image(files.image, buffer, layout, type, run.geometry, run.surveyed); o != Outcome::done)
            return o;
    return pick_format(run, {type, true});
}

Outcome write_in_place(Run& run, const WriteFiles& files, const Layout& layout, DiskVisitor* watcher,
                       bool protected_too) {
    // A format that is only read is refused before a byte goes out.
    Outcome outcome = run.format->write_tracks ? run.format->read_header(run) : Outcome::read_only;
    if (outcome == Outcome::done) outcome = check_type(run);
    if (outcome == Outcome::done && protected_too) outcome = check_write_protection(run);
    if (outcome == Outcome::done) outcome = misnamed(run, run.format);
    if (outcome == Outcome::done) outcome = over_files(run, layout);
    if (outcome == Outcome::done) {
        WriteChecks checks(run, watcher);
        SystemFile system(files, layout.start);
        outcome = run.format->write_tracks(run, layout, system, checks);
    }
    // Only a whole output is flushed: what a refused write left pending
    // (the passage writes whole blocks only) never reaches the output.
    if (outcome == Outcome::done && !run.image.finish()) outcome = Outcome::output_write;
    return outcome;
}

}  // namespace bootlay
