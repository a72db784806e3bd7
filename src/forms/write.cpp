// The write; see write.h. What each sector becomes is the format's to say;
// which sectors get which piece, and what the pieces hold, is said here and
// in core/boot_area.h.
#include "forms/write.h"

#include <cstring>

#include "core/disk.h"
#include "formats/formats.h"

namespace bootlay {

Outcome SystemFile::fill(std::uint32_t from, unsigned char* to, std::size_t size) {
    long got = read_at(fd_, to, size, start_ + std::uint64_t{from});
    if (got < 0) return Outcome::system_read;
    std::memset(to + got, system_filler, size - static_cast<std::size_t>(got));
    return Outcome::done;
}

namespace {

Outcome convert(Run& run, const WriteFiles& files, const Layout& layout, const Conversion& to) {
    Reading& target = *to.target;
    target.image = Passage(-1, files.output, to.buffer.bytes, to.buffer.block_size);
    target.format = to.to;
    target.text_size = 0;
    if (!to.to->write_disk) return Outcome::read_only;
    Outcome outcome = run.format->read_header(run);
    if (outcome == Outcome::done) outcome = to.to->write_disk(run, layout, run.system, to.made, target);
    if (outcome == Outcome::done && !target.image.finish()) outcome = Outcome::output_write;
    return outcome;
}

}  // namespace

Outcome write_image(Run& run, const WriteFiles& files, Buffer buffer, const Layout& layout, const ImageFormat* type,
                    const Conversion* to) {
    // A conversion's output is the target's: the image is only read.
    run.image = Passage(files.image, to ? -1 : files.output, buffer.bytes, buffer.block_size);
    run.system.open(files.system, layout.start);
    // A system file that ends before the system starts would fill the boot
    // area with filler alone: refused before anything is read or written.
    unsigned char first = 0;
    long got = read_at(files.system, &first, 1, layout.start);
    if (got < 0) return Outcome::system_read;
    if (got == 0) return Outcome::no_system;
    // A format that is only read is refused before a byte goes out.
    Outcome outcome = pick_format(run, {type, true});
    if (outcome == Outcome::done && to && to->to == run.format) {
        run.image.output_to(files.output);
        to = nullptr;
    }
    if (outcome == Outcome::done && to) return convert(run, files, layout, *to);
    if (outcome == Outcome::done)
        outcome = run.format->write_tracks ? run.format->read_header(run) : Outcome::read_only;
    if (outcome == Outcome::done) {
        RefusingMisfits checks(run);
        outcome = run.format->write_tracks(run, layout, run.system, checks);
    }
    // Only a whole output is flushed: what a refused write left pending
    // (the passage writes whole blocks only) never reaches the output.
    if (outcome == Outcome::done && !run.image.finish()) outcome = Outcome::output_write;
    return outcome;
}

}  // namespace bootlay
