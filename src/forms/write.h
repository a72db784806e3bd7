// The write: the system put into the boot area's sectors by the image's own
// format, everything else carried over. One entry, write_image, which the
// executable, the tests and the fuzzer all call, for a conversion (--to)
// too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/disk.h"
#include "core/layout.h"
#include "named/named_layouts.h"
#include "core/reading.h"
#include "core/system_source.h"
#include "formats/formats.h"

namespace bootlay {

// Short system files are padded as CP/M pads an unwritten sector.
constexpr unsigned char system_filler = 0xE5;

// The state of a write: the reading, and the container the output's name
// names (format_of_extension), which must be the output's unless forced.
struct Run : Reading {
    const ImageFormat* output_named = nullptr;
    // Whether the image is first read whole under the known diskdefs
    // (forms/survey.h), and refused, as directory, where the system would
    // land on a live file or a directory; under `diskdef` alone (the
    // layout's own) where its directory reads sound.
    bool survey = false;
    const NamedLayout* diskdef = nullptr;
    bool surveyed = false;  // what the survey found is known
};

// A system already in memory, as another disk's boot area gave it: its
// byte 0 is the system's first, wherever the layout starts it in a file.
struct HeldSystem {
    const unsigned char* bytes;
    std::size_t size;
};

struct WriteFiles {
    int image;   // read in one pass
    int system;  // read at offsets; not read when `held` is given
    int output;  // written in one pass
    const HeldSystem* held = nullptr;
};

// Writes the image with the system in its boot area to the output, through
// the buffer: the header and every track in file order, the layout's boot
// tracks checked against it. read_only, with nothing written, for an image
// in a format that is only read. no_system, before anything is read, when the
// system file ends at or before the layout's offset. The output is complete
// only on done, and everything passed on is then written; on any other
// outcome it holds only the whole blocks written before the refusal: none
// while the image's header and boot tracks, as written, fit one block.
// An image no format recognises is written as the format the write falls
// back to. A sector that gets the system and holds a CP/M directory
// (core/directory.h) is refused, as directory, before its piece goes over
// it, unless Reading::force. An output of -1 writes nothing: every check,
// no output (a dry run). The watcher, when given, is told what the reading
// tells the write's checks. misnamed, before anything is read past the
// first piece, when run.output_named is another container than the
// output's and run.force is not set.
//
// With `to` (--to), the conversion (convert_image, forms/convert.h), which
// this hands it to: write_image is defined beside it.
struct Conversion {
    const ImageFormat* to;
    Synthesis made;
    Reading* target;
    Buffer buffer;
};
Outcome write_image(Run& run, const WriteFiles& files, Buffer buffer, const Layout& layout, const ImageFormat* type,
                    const Conversion* to = nullptr, DiskVisitor* watcher = nullptr);

// What the write and the conversion share.

// The system's pieces as the system file holds them, or the system held
// in memory: a piece from `from` in the system is the file's bytes from
// the layout's offset on (the held system's from its first), padded with
// filler where it ends; system_read when the file cannot be read there.
class SystemFile final : public SystemSource {
public:
    SystemFile(const WriteFiles& files, std::uint32_t start)
        : fd_(files.system), start_(start), held_(files.held) {}
    Outcome fill(std::uint32_t from, unsigned char* to, std::size_t size) override;
    // The count of the system's bytes from `from` put in `to`, short where
    // the system ends; -1 when the file cannot be read.
    long read(std::uint32_t from, unsigned char* to, std::size_t size) const;

private:
    const int fd_;
    const std::uint32_t start_;
    const HeldSystem* const held_;
};

// The first steps: the image read through the buffer into `output` (-1:
// nowhere yet), the system file checked (no_system when it ends before the
// system starts, so that the boot area would hold filler alone;
// blank_system when it is one byte throughout, unless forced), the disk's
// files surveyed where Run::survey asks, the image's format picked
// (Run::format).
Outcome start_write(Run& run, const WriteFiles& files, Buffer buffer, const Layout& layout, const ImageFormat* type,
                    int output);

// Once started: the image written in its own container.
// A conversion into the image's own container (--to) passes `protected_too`
// false: it only reads the image, and the copy keeps the header's flag.
Outcome write_in_place(Run& run, const WriteFiles& files, const Layout& layout, DiskVisitor* watcher,
                       bool protected_too = true);

// An output named as another container than `output` is, once the image's
// header has shown what it is.
Outcome misnamed(const Run& run, const ImageFormat* output);

// A system that would land on a live file or a directory, as the survey
// read the disk (Run::survey).
Outcome over_files(Run& run, const Layout& layout);

}  // namespace bootlay
