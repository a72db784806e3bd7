// Runs the forms, through the passage the executable uses, on an image and
// a system file taken from the fuzzer's data:
//   2 bytes (little endian): system file length L, cut to what follows
//   L bytes: the system file; the rest: the input image
// The write with the default layout is checked against the fixture's
// independent account of what the output must be, or where the image must
// be refused. Then the write, the extract and the list run with a layout
// made from the image's own first tracks (so that it often fits), with
// pieces and an offset that vary with the data, and must agree with one
// another: the extract refuses where the write does, gives back what the
// write put there, and the list breaks only at a byte the format forbids.
// DSK and EDSK images, told by their signatures, are checked for agreement
// of the same kind instead (see check_dsk).
// The same image is then read as D88, as raw and as HFE, with the same
// checks of agreement (see check_other_format).
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "fixture.h"
#include "formats/d88/d88.h"
#include "formats/formats.h"
#include "memory_run.h"
#include "td0_fixture.h"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bootlay_fuzz: %s\n", what);
        std::abort();
    }
}

using bootlay::Outcome;
using fixture::Bytes;

// Whether a format other than IMD recognises the image: then the IMD
// checks below do not hold for it.
bool another_format(const Bytes& image) {
    for (const bootlay::ImageFormat* const* known = bootlay::known_formats; *known; ++known) {
        const bootlay::ImageFormat* f = *known;
        if (f != bootlay::format_named("imd") && f->recognise(image.data(), std::min<std::size_t>(image.size(), 1024),
                                          static_cast<std::int64_t>(image.size())))
            return true;
    }
    return false;
}

// An archive: the write refuses it, and the IMD checks do not hold.
bool is_teledisk(const Bytes& image) {
    return bootlay::format_named("td0")->recognise(image.data(), std::min<std::size_t>(image.size(), 1024),
                                                   static_cast<std::int64_t>(image.size()));
}

// The write as the model knows it: the model has no directory look, nor
// the refusal of a system of one byte throughout, so a write refused for
// either is made again with --force, which must then be what the model
// says. The extracts are forced alike: a blank boot area is given back.
fixture::MemoryRun write_modelled(const Bytes& image, const Bytes& system, std::size_t block,
                                  const bootlay::Layout& layout = bootlay::default_layout(),
                                  const bootlay::ImageFormat* type = nullptr) {
    fixture::MemoryRun r = fixture::rewrite_in_memory(image, system, block, layout, type);
    if (r.outcome != Outcome::directory && r.outcome != Outcome::blank_system) return r;
    return fixture::rewrite_in_memory(image, system, block, layout, type, true);
}

void check_default_write(const Bytes& image, const Bytes& system, std::size_t block) {
    fixture::MemoryRun r = write_modelled(image, system, block);
    require(r.finished, "writing to a memory file failed");

    // A system file that holds none of the system is refused before the
    // image is read.
    if (system.size() <= 2048) {
        require(r.outcome == Outcome::no_system && r.output.empty(), "took a system file of no system");
        return;
    }
    switch (r.outcome) {
    case Outcome::no_header:
        require(image.size() < 65, "no header for a whole header block");
        require(r.output.empty(), "wrote something without a header");
        break;
    case Outcome::done: {
        require(image.size() >= 65, "accepted an image without a header block");
        const fixture::Verdict expected = fixture::write_verdict(image, system, fixture::default_layout());
        require(expected.kind == fixture::Verdict::Kind::accepted, "accepted a bad image");
        // Grown boot records make the output longer, never shorter.
        require(r.output.size() >= image.size(), "output shorter than the input");
        require(r.output == expected.output, "output differs");
        require(r.shown == Bytes(expected.shown.begin(), expected.shown.end()), "shows another text header");
        break;
    }
    case Outcome::bad_layout: {
        const fixture::Verdict expected = fixture::write_verdict(image, system, fixture::default_layout());
        require(expected.kind == fixture::Verdict::Kind::bad_layout, "refused a well-formed image");
        require(r.bad_offset == expected.at, "refused at the wrong offset");
        require(r.bad_offset <= image.size(), "offset outside the image");
        break;
    }
    case Outcome::read_only:
        require(is_teledisk(image), "refused as read only, not an archive");
        require(r.output.empty(), "wrote something of an archive");
        break;
    default: require(false, "an I/O failure on memory files");
    }
}

// A layout of the image's first tracks as their headers give them, as far
// as they can be found, with USED and OFFSET from the seed; the default
// when there is none. Written out as the option spells it, so that the
// parser is run too.
bootlay::Layout layout_for(const Bytes& image, unsigned seed) {
    std::string spelling;
    std::size_t pos = 0, system = 0;
    while (pos < image.size() && image[pos] != 0x1A) ++pos;
    ++pos;
    for (unsigned t = 0; t < 4 && pos + 5 <= image.size(); ++t) {
        unsigned char head = image[pos + 2], count = image[pos + 3], code = image[pos + 4];
        if (count == 0 || code > 6) break;
        std::size_t size = std::size_t{128} << code;
        unsigned used = (seed >> (2 * t)) % 4 == 0 ? 0 : count;
        if ((seed >> (2 * t)) % 4 == 1) used = count / 2;
        if (system + used * size > 65536) used = static_cast<unsigned>((65536 - system) / size);
        system += used * size;
        spelling += (t ? "," : "") + std::to_string(count) + "x" + std::to_string(size) + ":" + std::to_string(used);
        pos += 5 + count * (1 + ((head & 0x80) != 0) + ((head & 0x40) != 0));
        for (unsigned i = 0; i < count && pos < image.size(); ++i) {
            unsigned char type = image[pos];
            pos += type == 0 || type > 8 ? 1 : type % 2 ? 1 + size : 2;
        }
    }
    const char* offsets[] = {"@0", "@2048", "@0x80", "@65535"};
    spelling += offsets[(seed >> 8) % 4];
    bootlay::Layout l = bootlay::default_layout();
    if (!spelling.empty() && spelling[0] != '@' && bootlay::parse_layout(spelling.c_str(), l)) {
        char again[bootlay::layout_text_max];
        bootlay::format_layout(l, again);
        bootlay::Layout back;
        require(bootlay::parse_layout(again, back) && back.system_size == l.system_size &&
                    back.start == l.start && back.pieces == l.pieces,
                "a layout written out reads back as another");
        return l;
    }
    return bootlay::default_layout();
}

void check_forms_agree(const Bytes& image, Bytes system, std::size_t block, unsigned seed) {
    const bootlay::Layout l = layout_for(image, seed);
    fixture::MemoryRun w = write_modelled(image, system, block, l);
    if (system.size() <= l.start) {
        require(w.outcome == Outcome::no_system && w.output.empty(), "write: took a system file of no system");
        // The forms are compared with a system file that holds a byte of it.
        system.resize(l.start + 1, 0xE5);
        w = write_modelled(image, system, block, l);
    }
    fixture::MemoryRun e = fixture::extract_in_memory(image, l, block, nullptr, true);
    fixture::MemoryList list = fixture::list_in_memory(image, l, block);
    require(w.finished && e.finished, "writing to a memory file failed");
    require(list.svg_outcome == list.outcome, "the picture reads the disk otherwise than the list");

    const bool short_image = image.size() < 65;
    require((w.outcome == Outcome::no_header) == short_image, "write: no header");
    require((e.outcome == Outcome::no_header) == short_image, "extract: no header");
    require((list.outcome == Outcome::no_header) == short_image, "list: no header");
    if (short_image || is_teledisk(image)) return;
    // The write reads any image as IMD; the others refuse one without its
    // signature before reading it.
    if (std::memcmp(image.data(), "IMD ", 4) != 0) {
        require(e.outcome == Outcome::unknown_format && e.output.empty(), "extract: read an unknown format");
        require(list.outcome == Outcome::unknown_format && list.text.empty(), "list: read an unknown format");
        return;
    }
    require(e.shown == w.shown, "extract shows another text header");

    switch (e.outcome) {
    case Outcome::bad_layout:
        // The boot area is read the same way: the write stops there too.
        require(w.outcome == Outcome::bad_layout && w.bad_offset == e.bad_offset,
                "extract refused where the write did not");
        break;
    case Outcome::unreadable:
        require(e.bad_offset < image.size() && image[e.bad_offset] == 0x00, "unreadable, not a data-less record");
        require(w.outcome == Outcome::done || (w.outcome == Outcome::bad_layout && w.bad_offset > e.bad_offset),
                "write refused inside the boot area the extract read");
        break;
    case Outcome::done:
        require(e.output.size() == l.start + l.system_size, "system file of another size");
        require(w.outcome == Outcome::done || w.outcome == Outcome::bad_layout, "write failed");
        break;
    default: require(false, "extract: an I/O failure on memory files");
    }

    if (w.outcome == Outcome::done) {
        // What the write put there comes back.
        fixture::MemoryRun back = fixture::extract_in_memory(w.output, l, block, nullptr, true);
        require(back.outcome == Outcome::done, "the write's output is not extracted");
        Bytes want(l.start, 0);
        for (std::size_t i = l.start; i < l.start + l.system_size; ++i)
            want.push_back(i < system.size() ? system[i] : 0xE5);
        require(back.output == want, "extract does not give back what the write put there");
        require(list.outcome == Outcome::done, "list refused an image the write took");
    }
    switch (list.outcome) {
    case Outcome::done: {
        bool fits = list.text.find("\nBoot area fits the layout") != std::string::npos;
        bool unreadable = list.text.find(" is unreadable (byte ") != std::string::npos;
        // An extract stopped by an unreadable piece has not read on to
        // tell whether the rest fits.
        if (e.outcome == Outcome::done) require(fits && !unreadable, "list: does not fit, extract: does");
        if (e.outcome == Outcome::bad_layout) require(!fits, "list: fits, extract: refused");
        if (e.outcome == Outcome::unreadable && fits)
            require(list.text.find(" is unreadable (byte " + std::to_string(e.bad_offset) + ")") !=
                        std::string::npos,
                    "list names another unreadable piece");
        break;
    }
    case Outcome::bad_layout:
        require(list.bad_offset <= image.size(), "list: offset outside the image");
        require(list.bad_offset == image.size() || image[list.bad_offset] > 6,
                "list broke at a byte the format allows");
        require(list.text.find("\nBoot area") == std::string::npos, "a summary for a broken image");
        break;
    default: require(false, "list: an I/O failure on memory files");
    }
}

// DSK and EDSK, told by their signatures as the tool tells them: the
// forms must agree with one another (the write and the extract read the
// boot area alike), a write keeps the image's size, gives back its system
// to the extract, and gives the same bytes when run on its own output.
bool dsk_signature(const Bytes& image) {
    return (image.size() >= 8 && std::memcmp(image.data(), "MV - CPC", 8) == 0) ||
           (image.size() >= 21 && std::memcmp(image.data(), "EXTENDED CPC DSK File", 21) == 0);
}

// The first track's geometry as its track information gives it (so that
// the layout often fits), whole or in part, once or twice; or a layout of
// the data's choosing.
bootlay::Layout dsk_layout(const Bytes& image, unsigned seed) {
    std::string spelling;
    if (image.size() > 256 + 0x15 && image[256 + 0x15] > 0 && image[256 + 0x14] <= 6) {
        const std::string track = std::to_string(image[256 + 0x15]) + "x" +
                                  std::to_string(std::size_t{128} << image[256 + 0x14]);
        const std::string used = seed % 3 == 0 ? ":" + std::to_string(image[256 + 0x15] / 2) : "";
        spelling = track + used + (seed & 4 ? "," + track : "") + (seed & 8 ? "@0" : "");
    } else {
        const char* layouts[] = {"18x128,9x512,9x512:2", "9x512,9x512:4@0", "9x512:0,9x512@0x100", "26x128"};
        spelling = layouts[seed % 4];
    }
    bootlay::Layout l = bootlay::default_layout();
    if (!bootlay::parse_layout(spelling.c_str(), l)) return bootlay::default_layout();
    return l;
}

void check_dsk(const Bytes& image, Bytes system, std::size_t block, unsigned seed) {
    const bootlay::Layout l = dsk_layout(image, seed);
    fixture::MemoryRun w = write_modelled(image, system, block, l);
    if (system.size() <= l.start) {
        require(w.outcome == Outcome::no_system && w.output.empty(), "dsk write: took a system file of no system");
        system.resize(l.start + 1, 0xE5);
        w = write_modelled(image, system, block, l);
    }
    fixture::MemoryRun e = fixture::extract_in_memory(image, l, block, nullptr, true);
    fixture::MemoryList list = fixture::list_in_memory(image, l, block);
    require(w.finished && e.finished, "writing to a memory file failed");
    require(list.svg_outcome == list.outcome, "the picture reads the disk otherwise than the list");
    const bool short_image = image.size() < 256;
    require((w.outcome == Outcome::no_header) == short_image, "dsk write: no header");
    require((e.outcome == Outcome::no_header) == short_image, "dsk extract: no header");
    require((list.outcome == Outcome::no_header) == short_image, "dsk list: no header");
    if (short_image) return;
    for (const fixture::MemoryRun* r : {&w, &e})
        require(r->outcome == Outcome::done || r->outcome == Outcome::bad_layout ||
                    r->outcome == Outcome::unreadable,
                "dsk: an I/O failure on memory files");
    require(w.bad_offset <= image.size() && e.bad_offset <= image.size() && list.bad_offset <= image.size(),
            "dsk: offset outside the image");
    require(e.shown == w.shown, "dsk: the extract shows another header");

    // The boot area is read alike: a refusal of one is the other's, but
    // for a sector stored whole without data, which the write takes and
    // the extract stops at, before it reads on (a later track missing from
    // an EDSK is then refused by the write at its size table entry, which
    // lies before that sector).
    if (e.outcome == Outcome::done) require(w.outcome == Outcome::done, "dsk: the write refused what the extract took");
    if (e.outcome == Outcome::bad_layout)
        require(w.outcome == Outcome::bad_layout && w.bad_offset == e.bad_offset, "dsk: refused by the extract alone");
    if (w.outcome == Outcome::bad_layout)
        require((e.outcome == Outcome::bad_layout && e.bad_offset == w.bad_offset) || e.outcome == Outcome::unreadable,
                "dsk: refused by the write alone");
    if (w.outcome == Outcome::unreadable)
        require(e.outcome == Outcome::unreadable && e.bad_offset <= w.bad_offset, "dsk: unreadable to the write alone");

    switch (list.outcome) {
    case Outcome::done:
        if (e.outcome == Outcome::done)
            require(list.text.find("\nBoot area fits the layout.\n") != std::string::npos, "dsk list: does not fit");
        if (e.outcome == Outcome::bad_layout)
            require(list.text.find("\nBoot area fits the layout") == std::string::npos, "dsk list: fits");
        break;
    case Outcome::bad_layout:
        require(list.text.find("\nBoot area") == std::string::npos, "dsk list: a summary for a broken image");
        break;
    default: require(false, "dsk list: an I/O failure on memory files");
    }

    if (w.outcome != Outcome::done) return;
    require(w.output.size() == image.size(), "dsk: the write changed the image's size");
    fixture::MemoryRun back = fixture::extract_in_memory(w.output, l, block, nullptr, true);
    require(back.outcome == Outcome::done, "dsk: the write's output is not extracted");
    Bytes want(l.start, 0);
    for (std::size_t i = l.start; i < l.start + l.system_size; ++i)
        want.push_back(i < system.size() ? system[i] : 0xE5);
    require(back.output == want, "dsk: extract does not give back what the write put there");
    fixture::MemoryRun again = write_modelled(w.output, system, block, l);
    require(again.outcome == Outcome::done && again.output == w.output, "dsk: a second write changed the output");
}

// A layout for the image read as D88 or raw: the first tracks that the D88
// table and sector headers name, as far as they can be found, else one of
// a few, with USED and OFFSET from the seed.
bootlay::Layout other_layout(const Bytes& image, unsigned seed) {
    auto u16 = [&](std::size_t at) { return image[at] | static_cast<unsigned>(image[at + 1]) << 8; };
    std::string spelling;
    std::size_t system = 0;
    for (unsigned t = 0, entry = 0; t < 3 && image.size() >= 0x2B0; ++t) {
        std::size_t start = 0;
        for (; entry < 164 && start == 0; ++entry) start = u16(0x20 + 4 * entry) | u16(0x22 + 4 * entry) << 16;
        if (start == 0 || start + 16 > image.size()) break;
        unsigned count = u16(start + 4), code = image[start + 3];
        if (count == 0 || count > 255 || code > 6) break;
        std::size_t size = std::size_t{128} << code;
        unsigned used = (seed >> (2 * t)) % 3 == 0 ? count / 2 : count;
        if (system + used * size > 65536) used = static_cast<unsigned>((65536 - system) / size);
        system += used * size;
        spelling += (t ? "," : "") + std::to_string(count) + "x" + std::to_string(size) + ":" + std::to_string(used);
    }
    const char* others[] = {"18x128,9x512,9x512:2", "2x128", "3x256:1,1x1024", "26x128:0,26x128:5"};
    if (spelling.empty() || system == 0) spelling = others[seed % 4];
    bootlay::Layout l = bootlay::default_layout();
    return bootlay::parse_layout((spelling + "@" + std::to_string((seed >> 8) % 300)).c_str(), l)
               ? l
               : bootlay::default_layout();
}

// The image read as D88, raw or HFE, named as --type does and forced past
// what the content says of its format. The forms read
// the boot area alike: the extract and the write refuse at the same byte
// or both take the image; the write changes no length and its output
// gives the system back (and is its own output once more); a raw image's
// write is worked out here apart from the tool.
void check_other_format(const char* name, const Bytes& image, Bytes system, std::size_t block, unsigned seed) {
    const bootlay::ImageFormat* type = bootlay::format_named(name);
    require(type != nullptr, "no such format");
    const bool raw = std::strcmp(name, "raw") == 0;
    const bootlay::Layout l = other_layout(image, seed);
    fixture::MemoryRun w = fixture::rewrite_in_memory(image, system, block, l, type, true);
    if (system.size() <= l.start) {
        require(w.outcome == Outcome::no_system && w.output.empty(), "write: took a system file of no system");
        system.resize(l.start + 1, 0xE5);
        w = fixture::rewrite_in_memory(image, system, block, l, type, true);
    }
    fixture::MemoryRun e = fixture::extract_in_memory(image, l, block, type, true);
    fixture::MemoryList list = fixture::list_in_memory(image, l, block, type, true);
    require(w.finished && e.finished, "writing to a memory file failed");
    require(list.svg_outcome == list.outcome, "the picture reads the disk otherwise than the list");
    if (e.outcome == Outcome::no_header || w.outcome == Outcome::no_header || list.outcome == Outcome::no_header) {
        require(!raw && image.size() < bootlay::d88::short_header_size, "no header for a whole header");
        require(e.outcome == w.outcome && list.outcome == w.outcome && w.output.empty(), "no header: the forms differ");
        return;
    }
    // What only HFE's write refuses: an image that says it is write-protected
    // (before anything is read past the header), and version 3's opcodes
    // among a system sector's cells (which the extract reads through).
    if (w.outcome == Outcome::write_protected || w.outcome == Outcome::kept_cells) {
        require(std::strcmp(name, "hfe") == 0, "a refusal of HFE's alone for another format");
        require(w.outcome == Outcome::kept_cells || w.output.empty(), "write-protected: written");
        return;
    }
    require(e.outcome == w.outcome, "the write and the extract end differently");
    switch (e.outcome) {
    case Outcome::done: break;
    case Outcome::bad_layout:
    case Outcome::unreadable:
        require(!raw || e.outcome == Outcome::bad_layout, "raw: an unreadable sector");
        require(w.bad_offset == e.bad_offset && e.bad_offset <= image.size(), "refused at another byte");
        break;
    default: require(false, "an I/O failure on memory files");
    }
    require(list.outcome == Outcome::done || (!raw && list.outcome == Outcome::bad_layout), "list: a failure");
    if (list.outcome == Outcome::bad_layout) require(list.bad_offset <= image.size(), "list: offset outside the image");
    if (list.outcome == Outcome::done) {
        bool fits = list.text.find("\nBoot area fits the layout") != std::string::npos;
        if (e.outcome == Outcome::done) require(fits, "list: does not fit, extract: does");
        if (e.outcome == Outcome::bad_layout) require(!fits, "list: fits, extract: refused");
    }
    if (w.outcome != Outcome::done) return;
    require(w.output.size() == image.size(), "the write changed the length");
    Bytes want(l.start, 0);
    for (std::size_t i = l.start; i < l.start + l.system_size; ++i) want.push_back(i < system.size() ? system[i] : 0xE5);
    fixture::MemoryRun back = fixture::extract_in_memory(w.output, l, block, type, true);
    require(back.outcome == Outcome::done && back.output == want, "extract does not give back what the write put there");
    fixture::MemoryRun again = fixture::rewrite_in_memory(w.output, system, block, l, type, true);
    require(again.outcome == Outcome::done && again.output == w.output, "a second write changed the output");
    if (raw) {
        Bytes expected = image;
        std::size_t pos = 0;
        for (std::size_t t = 0; t < l.track_count; ++t) {
            const bootlay::BootTrack& bt = l.tracks[t];
            const std::size_t size = std::size_t{128} << bt.size_code;
            for (std::size_t s = 0; s < bt.sectors; ++s, pos += size)
                if (s < bt.used)
                    std::copy_n(want.begin() + static_cast<std::ptrdiff_t>(l.start + bt.system_offset + s * size), size,
                                expected.begin() + static_cast<std::ptrdiff_t>(pos));
        }
        require(w.output == expected, "raw: output differs");
    }
}

// The layout of a TeleDisk archive's first tracks as far as the stored
// stream shows them, with USED from the seed.
bootlay::Layout td0_layout(const Bytes& a, unsigned seed) {
    std::string spelling;
    std::size_t at = 12, system = 0;
    if (a[7] & 0x80 && at + 4 <= a.size()) at += 10 + (a[at + 2] | std::size_t{a[at + 3]} << 8);
    for (unsigned t = 0; t < 3 && at + 10 <= a.size() && a[at] != 0xFF && a[at] > 0; ++t) {
        const unsigned count = a[at], code = a[at + 7];
        if (code > 6) break;
        const std::size_t size = std::size_t{128} << code;
        unsigned used = (seed >> (2 * t)) % 3 == 0 ? count : count / 2;
        if (system + used * size > 65536) used = static_cast<unsigned>((65536 - system) / size);
        system += used * size;
        spelling += (t ? "," : "") + std::to_string(count) + "x" + std::to_string(size) + ":" + std::to_string(used);
        break;  // the next track's place needs the data blocks decoded
    }
    bootlay::Layout l = bootlay::default_layout();
    if (!spelling.empty()) bootlay::parse_layout((spelling + "@0").c_str(), l);
    return l;
}

// The write refuses an archive with nothing written; the extract and the
// list agree where they stop; a stored stream and the same stream through
// the test tree's coder are read alike.
void check_teledisk(const Bytes& stream, unsigned char flags, unsigned seed) {
    Bytes a = {'T', 'D', 0, 0, 21, 2, 0, static_cast<unsigned char>(flags & 2 ? 0x80 : 0), 0, 1, 0, 0};
    const bool compressed = flags & 1;
    if (compressed) a[0] = 't', a[1] = 'd';
    td0_fixture::fix_header_crc(a);
    a.insert(a.end(), stream.begin(), stream.end());
    const Bytes system = fixture::system_file(4000);
    fixture::MemoryRun w = write_modelled(a, system, 1024);
    require(w.outcome == Outcome::read_only && w.output.empty(), "the write of an archive");

    const bootlay::Layout l = flags & 4 ? td0_layout(a, seed) : bootlay::default_layout();
    fixture::MemoryRun e = fixture::extract_in_memory(a, l, 1024 + seed % 3000, nullptr, true);
    fixture::MemoryList list = fixture::list_in_memory(a, l, 1024 + seed % 5000);
    // A compressed stream decodes to at most 60 bytes a bit.
    const std::uint64_t bound = compressed ? 12 + 480 * std::uint64_t{stream.size()} : a.size();
    const bool fits = list.text.find("\nBoot area fits the layout") != std::string::npos;
    switch (e.outcome) {
    case Outcome::done:
        require(e.output.size() == l.start + l.system_size, "system file of another size");
        require(list.outcome != Outcome::done || fits, "list: does not fit, extract: does");
        break;
    case Outcome::bad_layout:
        require(e.bad_offset <= bound, "extract: offset past the stream");
        require(list.outcome == Outcome::bad_layout ? list.bad_offset >= e.bad_offset : !fits,
                "list read on where the extract refused");
        break;
    case Outcome::unreadable:
        require(e.bad_offset < bound, "unreadable: offset past the stream");
        break;
    default: require(false, "extract: an I/O failure on memory files");
    }
    require(list.outcome == Outcome::done || list.outcome == Outcome::bad_layout, "list: an I/O failure");
    require(list.outcome != Outcome::bad_layout || list.bad_offset <= bound, "list: offset past the stream");
    if (compressed || stream.size() > 20000) return;

    // The same stream compressed: read alike, but where the stream is cut
    // (the coder's last byte may decode to more).
    Bytes c = td0_fixture::compress(a);
    fixture::MemoryRun ce = fixture::extract_in_memory(c, l, bootlay::Passage::default_block_size, nullptr, true);
    fixture::MemoryList cl = fixture::list_in_memory(c, l);
    if (e.outcome == Outcome::done) require(ce.outcome == Outcome::done && ce.output == e.output, "compressed: another system");
    if (e.outcome != Outcome::done && e.bad_offset < a.size())
        require(ce.outcome == e.outcome && ce.bad_offset == e.bad_offset, "compressed: refused elsewhere");
    if (list.outcome == Outcome::done) require(cl.outcome == Outcome::done && cl.text == list.text, "compressed: another list");
}

// The image, read as its content says, written into every container --to
// makes: where the write takes it, each conversion is refused only as a
// conversion may be, and its output gives back the system the write put
// in.
void check_conversions(const Bytes& image, const Bytes& system, std::size_t block) {
    const fixture::MemoryRun w = fixture::rewrite_in_memory(image, system, block);
    for (const bootlay::ImageFormat* const* f = bootlay::known_formats; *f; ++f) {
        if (!(*f)->create) continue;
        const fixture::MemoryRun c = fixture::convert_in_memory(image, system, **f, block);
        require(c.finished, "convert: writing to a memory file failed");
        // Where the write refuses the image a conversion may not: the
        // formats' writes refuse sectors a conversion stores whole.
        if (w.outcome != Outcome::done) continue;
        require(c.outcome == Outcome::done || c.outcome == Outcome::unconvertible ||
                    (c.outcome == Outcome::bad_layout && c.bad_offset <= image.size()),
                "convert: refused as no conversion may be");
        if (c.outcome != Outcome::done) continue;
        const bootlay::Layout l = bootlay::default_layout();
        Bytes want(l.start, 0);
        for (std::size_t i = l.start; i < l.start + l.system_size; ++i) want.push_back(i < system.size() ? system[i] : 0xE5);
        // Forced: a raw output whose first sector holds the signature of
        // another container is refused by content otherwise, as it should be.
        const fixture::MemoryRun back = fixture::extract_in_memory(c.output, l, block, *f, true);
        require(back.outcome == Outcome::done && back.output == want,
                "convert: the output does not give back the system the write put in");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t sys_len = data[0] | static_cast<std::size_t>(data[1]) << 8;
    if (sys_len > size - 2) sys_len = size - 2;
    Bytes system(data + 2, data + 2 + sys_len);
    Bytes image(data + 2 + sys_len, data + size);
    if (image.size() >= 2 && image[0] == 0xD0) {
        check_teledisk(Bytes(image.begin() + 2, image.end()), image[1], static_cast<unsigned>(size * 2654435761u));
        return 0;
    }

    // Small blocks of sizes that vary with the input, so that pieces
    // straddle blocks and the wrap at every alignment.
    const std::size_t block = bootlay::Passage::max_piece + (size * 7919) % 4096;
    if (dsk_signature(image)) {
        check_dsk(image, system, block, static_cast<unsigned>(size * 2654435761u) ^ data[0]);
    } else if (!another_format(image)) {
        check_default_write(image, system, block);
        check_forms_agree(image, system, block, static_cast<unsigned>(size * 2654435761u) ^ data[0]);
    }
    check_other_format("d88", image, system, block, static_cast<unsigned>(size * 40503u) ^ data[0]);
    check_other_format("raw", image, system, block, static_cast<unsigned>(size * 40503u) ^ data[0]);
    check_other_format("hfe", image, system, block, static_cast<unsigned>(size * 40503u) ^ data[0]);
    check_conversions(image, system, block);
    return 0;
}
