// The D88 module: one header check for the guess and every form, one walk
// of the tracks. A sector's number is stored beside its data, so a boot
// track's sectors get their pieces only once all of its numbers are seen:
// a boot track that gets any is read whole into a buffer first, then handed
// over (and, for the write, put back with its pieces and its marks
// cleared). Nothing in a D88 image changes size, so after the boot tracks
// the write is a straight copy.
#include "formats/d88/row.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/boot_area.h"
#include "core/format_state.h"
#include "core/sector.h"
#include "core/sector_parts.h"
#include "core/walk.h"
#include "formats/d88/d88.h"
#include "formats/d88/create.h"

namespace bootlay::d88 {

namespace {

// The largest boot track held whole: the largest system in one track, and
// every sector's header. The reading's state holds it.
constexpr std::size_t max_held_track = max_system_size + max_track_sectors * sector_header_size;
struct Held {
    unsigned char bytes[max_held_track];
};

struct Header {
    std::uint32_t disk_size = 0;
    std::size_t size = 0;    // where the first track starts
    std::size_t tracks = 0;  // stored tracks, in file (and table) order
    std::uint32_t start[table_entries] = {};
    unsigned char entry[table_entries] = {};  // each one's entry in the table
    bool high = false;  // 2HD media: every track at 500k
};

// Checks the header in its first n bytes (all there are, when fewer than
// header_size): done, no_header when even the shorter table is not there
// (no D88 image is shorter), or
// bad_layout at `bad`. Offsets rise in file order, each track after the one
// before, all inside the disk.
Outcome parse_header(const unsigned char* h, std::size_t n, Header& out, std::uint64_t& bad) {
    if (n < short_header_size) return Outcome::no_header;
    out = Header{};
    out.disk_size = u32(h + disk_size_field);
    out.high = h[media_field] == media_2hd;
    bad = disk_size_field;
    if (out.disk_size < short_header_size) return Outcome::bad_layout;
    std::uint32_t prev = 0;
    for (std::size_t i = 0; i < table_entries; ++i) {
        const std::size_t at = table_field + 4 * i;
        if ((out.size && at >= out.size) || (!out.size && at >= out.disk_size)) break;
        if (at + 4 > n) {
            bad = n;
            return Outcome::bad_layout;
        }
        const std::uint32_t e = u32(h + at);
        if (e == 0) continue;
        bad = at;
        if (!out.size) {
            if ((e != short_header_size && e != header_size) || e < at + 4) return Outcome::bad_layout;
            out.size = e;
        } else if (e <= prev) {
            return Outcome::bad_layout;
        }
        if (e >= out.disk_size) return Outcome::bad_layout;
        out.start[out.tracks] = e;
        out.entry[out.tracks] = static_cast<unsigned char>(i);
        ++out.tracks;
        prev = e;
    }
    if (!out.size) {
        // No track: the disk is its header alone.
        out.size = out.disk_size < header_size ? short_header_size : header_size;
        bad = disk_size_field;
        if (out.disk_size != out.size) return Outcome::bad_layout;
        if (n < out.size) {
            bad = n;
            return Outcome::bad_layout;
        }
    }
    return Outcome::done;
}

bool recognise(const unsigned char* head, std::size_t n, std::int64_t file_size) {
    Header h;
    std::uint64_t bad = 0;
    return file_size >= 0 && n >= header_fields && u32(head + disk_size_field) == static_cast<std::uint64_t>(file_size) &&
           parse_header(head, n, h, bad) == Outcome::done;
}

// A header that parse_header refused at `bad`: at its byte, or where the
// image ends before the header does.
Outcome refuse_header(Reading& r, const unsigned char* h, std::size_t n, std::uint64_t bad) {
    return bad < n ? refuse_at_byte(r, bad, h[bad]) : refuse_at_end(r, bad, "its header");
}

// Checks the header and keeps its name and write protection to be shown;
// leaves it in the passage for the walk to read again.
Outcome read_header(Reading& r) {
    std::size_t n = 0;
    const unsigned char* h = r.image.next(header_size, n);
    if (!h) return passage_fault(r);
    Header header;
    std::uint64_t bad = 0;
    Outcome o = parse_header(h, n, header, bad);
    if (o == Outcome::bad_layout) return refuse_header(r, h, n, bad);
    if (o != Outcome::done) return o;
    r.text_size = 0;
    const void* end = std::memchr(h + name_field, 0, name_size);
    const std::size_t name = end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - h) : name_size;
    r.show("Disk name: ", 11);
    r.show(reinterpret_cast<const char*>(h + name_field), name);
    char line[48];
    const unsigned char p = h[protect_field];
    r.write_protected = p == protected_on;
    // Its last line ends with a line break, as every header text does.
    int len = p == 0 ? std::snprintf(line, sizeof line, "\nWrite protection: off\n")
              : p == protected_on ? std::snprintf(line, sizeof line, "\nWrite protection: on\n")
                                  : std::snprintf(line, sizeof line, "\nWrite protection: 0x%02x\n", unsigned{p});
    r.show(line, static_cast<std::size_t>(len));
    return Outcome::done;
}

// A single-density track of 2HD media is FM at 500k (an 8-inch disk's),
// not the 250k a 2D disk's is; and a double-density one is MFM at 500k,
// high, since many writers of PC-98 images mark every MFM sector of a 2HD
// disk 0x00.
void name_density(unsigned char d, bool high, char (&mode)[16]) {
    if (d == density_single && high)
        std::snprintf(mode, sizeof mode, "500k FM");
    else if (d == density_double && high)
        std::snprintf(mode, sizeof mode, "high");
    else if (d == density_double)
        std::snprintf(mode, sizeof mode, "double");
    else if (d == density_single)
        std::snprintf(mode, sizeof mode, "single");
    else if (d == density_high)
        std::snprintf(mode, sizeof mode, "high");
    else
        std::snprintf(mode, sizeof mode, "density 0x%02x", unsigned{d});
}

SectorState state_of(const unsigned char* h) {
    SectorState s;
    s.content = u16(h + data_size_field) ? Content::data : Content::none;
    s.deleted = h[deleted_field] != 0 || h[status_field] == status_deleted;
    s.data_error = h[status_field] != status_normal && h[status_field] != status_deleted;
    return s;
}

class Walk final : private FormatWalk {
public:
    Walk(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent,
         SystemSource* system = nullptr)
        : FormatWalk(reading, layout, visitor, extent, system) {}

    Outcome tracks() {
        const Extent extent = extent_;
        std::size_t n = 0;
        const unsigned char* h = r_.image.next(header_size, n);
        if (!h) return passage_fault(r_);
        std::uint64_t bad = 0;
        if (Outcome o = parse_header(h, n, header_, bad); o != Outcome::done)
            return o == Outcome::bad_layout ? refuse_header(r_, h, n, bad) : o;
        r_.image.pass(header_.size);
        for (std::size_t t = 0; t < header_.tracks; ++t) {
            if (t >= layout_.track_count && (system_ || extent == Extent::boot_tracks)) return rest(extent);
            if (Outcome o = absent(t); o != Outcome::done) return o;
            bool ended = false;
            if (Outcome o = track(t, ended); o != Outcome::done || ended) return o;
        }
        if (Outcome o = boot_.ended(r_.image.offset(), header_.tracks); o != Outcome::done) return o;
        return rest(extent);
    }

private:
    // What follows the tracks the walk reads: for the write, everything
    // after the boot tracks, copied straight; for the list, what follows
    // the disk.
    Outcome rest(Extent extent) {
        if (extent == Extent::boot_tracks && !system_) return Outcome::done;
        const std::uint64_t at = r_.image.offset();
        std::uint64_t done = 0;
        if (!r_.image.skip(~std::uint64_t{0}, done)) return passage_fault(r_);
        return system_ || done == 0 ? Outcome::done : visitor_.rest(at, done);
    }

    // The boot area's tracks are the table's first entries in the disk's
    // order: 2C+H on a disk with a second side (any odd entry), 2C on one
    // without. One of them absent (entry 0) is a track with no sectors, a
    // misfit as it is in any container, not a reason to take the next
    // track in its place. Stored track t is the t-th until the first gap.
    Outcome absent(std::size_t t) {
        if (t >= layout_.track_count) return Outcome::done;
        bool two_sided = false;
        for (std::size_t i = 0; i < header_.tracks; ++i) two_sided = two_sided || header_.entry[i] % 2 != 0;
        const std::size_t entry = two_sided ? t : 2 * t;
        if (header_.entry[t] == entry) return Outcome::done;
        const BootTrack* boot = boot_.wanted(t);
        if (!boot) return Outcome::done;
        Track view;
        view.at = table_field + 4 * entry;
        view.index = t;
        view.whole = true;
        view.cylinder = static_cast<unsigned>(entry / 2);
        view.head = static_cast<unsigned>(entry % 2);
        if (Outcome o = boot_.check_count(boot, t, view.at, 0); o != Outcome::done) return o;
        return visitor_.track(view);
    }

    // Refused where a track's end is given: the next track's entry, or the
    // disk's size, whose first byte is the low byte of the number.
    Outcome refuse_end_field(std::size_t t) {
        if (t + 1 < header_.tracks)
            return refuse_at_byte(r_, table_field + 4 * header_.entry[t + 1], header_.start[t + 1] & 0xFF);
        return refuse_at_byte(r_, disk_size_field, header_.disk_size & 0xFF);
    }

    // Refused at the count of the track's first sector header, which the
    // track's extent or its sectors belie.
    Outcome refuse_count(std::uint64_t start) { return refuse_at_byte(r_, start + count_field, count_ & 0xFF); }

    // A sector header at h (the image's byte `at`): refused at the first
    // field that disagrees with its track or runs past the track's end. A
    // track that gets no piece may hold sectors of several sizes, each
    // header giving its own; a boot track's are all of the layout's.
    Outcome check_sector(const unsigned char* h, std::uint64_t at, std::uint64_t end, std::size_t& data,
                         bool one_size = true) {
        const unsigned char code = h[size_code_field];
        if (one_size ? code != size_code_ : code > max_size_code)
            return refuse_at_byte(r_, at + size_code_field, code);
        if (u16(h + count_field) != count_) return refuse_at_byte(r_, at + count_field, h[count_field]);
        data = u16(h + data_size_field);
        if ((data != 0 && data != sector_size(code)) || at + sector_header_size + data > end)
            return refuse_at_byte(r_, at + data_size_field, h[data_size_field]);
        return Outcome::done;
    }

    Outcome track(std::size_t t, bool& ended) {
        const std::uint64_t start = r_.image.offset();
        const std::uint64_t end = t + 1 < header_.tracks ? header_.start[t + 1] : header_.disk_size;
        const std::uint64_t extent = end - start;
        if (extent < sector_header_size) return refuse_end_field(t);
        const BootTrack* boot = boot_.wanted(t);
        Track view;
        view.at = start;
        view.index = t;
        std::size_t n = 0;
        const unsigned char* h = r_.image.next(sector_header_size, n);
        if (!h) return passage_fault(r_);
        if (n == 0) {
            // The table gives this track a place inside the disk's size;
            // the image ends before it.
            ended = true;
            const unsigned entry = header_.entry[t];
            if (Outcome o = visitor_.ends_before(start, entry / 2, entry % 2); o != Outcome::done) return o;
            return boot_.ended(start, t);
        }
        if (n < sector_header_size) {
            ended = true;
            if (Outcome o = visitor_.track(view); o != Outcome::done) return o;
            r_.image.pass(n);
            return boot_.ended(start + n, t);
        }
        const unsigned char code = h[size_code_field];
        const std::uint32_t count = u16(h + count_field);
        if (Outcome o = boot_.check_size_code(boot, t, start + size_code_field, code); o != Outcome::done) return o;
        if (code > max_size_code) return refuse_at_byte(r_, start + size_code_field, code);
        if (Outcome o = boot_.check_count(boot, t, start + count_field, count); o != Outcome::done) return o;
        size_code_ = code;
        count_ = count;
        sector_ = sector_size(code);
        const bool pieces = boot && boot->used > 0;
        if (count == 0 || count > max_track_sectors || extent < count * sector_header_size ||
            extent > count * (sector_header_size + (pieces ? sector_ : sector_size(max_size_code))))
            return refuse_count(start);
        view.whole = true;
        view.cylinder = header_.entry[t] / 2u;
        view.head = header_.entry[t] % 2u;
        name_density(h[density_field], header_.high, view.mode);
        view.count = count;
        view.size_code = code;
        view.boot = boot;
        if (Outcome o = visitor_.track(view); o != Outcome::done) return o;
        if (boot && boot->used > 0) return held_track(t, *boot, start, end, h[0], ended);
        return streamed_track(t, start, end, ended);
    }

    // A track whose sectors get no piece, handed over as it is read.
    Outcome streamed_track(std::size_t t, std::uint64_t start, std::uint64_t end, bool& ended) {
        for (std::size_t i = 0; i < count_; ++i) {
            const std::uint64_t at = r_.image.offset();
            if (at + sector_header_size > end) return refuse_count(start);
            std::size_t n = 0;
            unsigned char* h = r_.image.next(sector_header_size, n);
            if (!h) return passage_fault(r_);
            if (n < sector_header_size) {
                r_.image.pass(n);
                ended = true;
                return boot_.ended(at + n, t);
            }
            std::size_t data = 0;
            if (Outcome o = check_sector(h, at, end, data, false); o != Outcome::done) return o;
            SectorPart part;
            part.at = at;
            part.stored = i;
            part.number = h[number_field];
            part.id = true;
            part.id_cylinder = h[0];
            part.id_head = h[1];
            part.state = state_of(h);
            part.size = data;
            part.sector = sector_size(h[size_code_field]);
            r_.image.pass(sector_header_size);
            Outcome o = hand_parts(r_, visitor_, part, [this](const unsigned char*, std::size_t bytes) {
                r_.image.pass(bytes);
                return Outcome::done;
            });
            if (o != Outcome::done) return o;
            if (part.from < part.size) {
                ended = true;
                return boot_.ended(r_.image.offset(), t);
            }
        }
        if (r_.image.offset() != end) return refuse_count(start);
        return Outcome::done;
    }

    // A boot track that gets pieces: read whole, its sectors checked and
    // numbered, then handed over with their pieces. One the image cuts
    // short, or that breaks the format, is handed over as far as it is
    // sound, with no pieces: which sectors get them is not known.
    Outcome held_track(std::size_t t, const BootTrack& boot, std::uint64_t start, std::uint64_t end,
                       unsigned char first, bool& ended) {
        const std::size_t extent = static_cast<std::size_t>(end - start);
        if (extent > max_held_track) return refuse_at_byte(r_, start, first);
        unsigned char* const held = make_state<Held>(r_).bytes;
        std::size_t got = 0;
        while (got < extent) {
            const std::size_t want = std::min(extent - got, Passage::max_piece);
            std::size_t n = 0;
            const unsigned char* p = r_.image.next(want, n);
            if (!p) return passage_fault(r_);
            std::memcpy(held + got, p, n);
            got += n;
            if (system_) {
                if (!r_.image.drop(n)) return passage_fault(r_);
            } else {
                r_.image.pass(n);
            }
            if (n < want) break;
        }

        std::size_t pos = 0, sound = 0;
        std::uint64_t bad = 0;
        bool broken = false, cut = false;
        for (std::size_t i = 0; i < count_; ++i) {
            const std::uint64_t at = start + pos;
            if (pos + sector_header_size > extent) {
                broken = true;
                bad = start + count_field;
                break;
            }
            if (pos + sector_header_size > got) {
                cut = true;
                break;
            }
            std::size_t data = 0;
            if (check_sector(held + pos, at, end, data) != Outcome::done) {
                broken = true;
                bad = r_.refusal.at;
                break;
            }
            sectors_[i] = {pos, data};
            pieces_.number(i, held[pos + number_field]);
            if (pos + sector_header_size + data > got) {
                cut = true;
                break;
            }
            sound = i + 1;
            pos += sector_header_size + data;
        }
        if (!broken && !cut && pos != extent) {
            broken = true;
            bad = start + count_field;
        }
        const bool whole = !broken && !cut;
        if (whole) pieces_.assign(boot, count_, sector_);

        for (std::size_t i = 0; i < sound + (cut && pos + sector_header_size <= got ? 1 : 0); ++i) {
            unsigned char* h = held + sectors_[i].pos;
            SectorPart part;
            part.at = start + sectors_[i].pos;
            part.stored = i;
            part.number = h[number_field];
            part.id = true;
            part.id_cylinder = h[0];
            part.id_head = h[1];
            part.state = state_of(h);
            part.size = sectors_[i].data;
            part.sector = sector_;
            part.bytes = h + sector_header_size;
            part.count = i < sound ? part.size : got - sectors_[i].pos - sector_header_size;
            part.last = true;
            if (whole) pieces_.give(part, i);
            if (Outcome o = visitor_.sector(part); o != Outcome::done) return o;
            if (part.piece == no_piece) continue;
            boot_.piece_read();
            if (!system_) continue;
            // The write: the system's piece, as data read well.
            if (part.state.content == Content::none) return refuse_sector(r_, part.at, Outcome::unreadable);
            if (Outcome o = system_->fill(part.system_at, h + sector_header_size, part.size); o != Outcome::done)
                return o;
            h[deleted_field] = 0;
            h[status_field] = status_normal;
        }
        if (broken) return refuse_at_byte(r_, bad, held[bad - start]);
        if (cut) {
            ended = true;
            return boot_.ended(start + got, t);
        }
        if (system_ && !r_.image.insert(held, extent)) return passage_fault(r_);
        return Outcome::done;
    }

    struct Stored {
        std::size_t pos;   // its header, from the track's first byte
        std::size_t data;  // its data's size
    };

    Header header_;
    unsigned size_code_ = 0;
    std::size_t count_ = 0, sector_ = 0;
    Stored sectors_[max_track_sectors] = {};
};

}  // namespace

const ImageFormat format = {
    .name = "d88",
    .display_name = "D88",
    .title = "a D88 image",
    .extensions = {"d88", "d77"},
    .evidence = 1,
    .write_falls_back = false,
    .records_geometry = true,
    .least = short_header_size,
    .byte_positions = true,
    .recognise = recognise,
    .could_hold = nullptr,
    .read_header = read_header,
    .read_tracks = read_by_walk<Walk>,
    .write_tracks = write_by_walk<Walk>,
    .create = create,
};

}  // namespace bootlay::d88
