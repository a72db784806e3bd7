// The HFE module: the header and the cylinder list checked for every form,
// then one walk of the cylinders in file order. A cylinder is held whole
// (its sides share its blocks), each side's sectors decoded from its cells
// and handed over in the order they lie on the track. The write puts the
// system into the data fields of the boot tracks' sectors where their cells
// lie, and copies every other cylinder as it is.
#include "formats/hfe/row.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/boot_area.h"
#include "core/format_state.h"
#include "core/sector.h"
#include "core/walk.h"
#include "formats/hfe/crc.h"
#include "formats/hfe/decode.h"
#include "formats/hfe/hfe.h"
#include "formats/hfe/create.h"

namespace bootlay::hfe {

namespace {

struct Header {
    int version = 1;
    unsigned cylinders = 0, sides = 0;
    unsigned char encoding = 0;
    unsigned rate = 0, rpm = 0;
    unsigned char interface_mode = 0;
    std::size_t list_at = 0;
    bool write_protected = false;
    int track0_encoding[2] = {-1, -1};  // a side's own encoding on cylinder 0, -1 none
};

// The reading's state: the cylinder list, a cylinder held whole (the bound
// the manual names), each side's cells laid out in a row, and a side's
// sectors.
struct Held {
    unsigned char list[255 * list_entry_size];
    unsigned char cylinder[max_held_cylinder];
    unsigned char cells[2][max_side];
    TrackScan scan;
};
static_assert(max_cylinder < max_held_cylinder);

bool recognise(const unsigned char* head, std::size_t n, std::int64_t) {
    return n >= signature_size && (std::memcmp(head, signature_v1, signature_size) == 0 ||
                                   std::memcmp(head, signature_v3, signature_size) == 0);
}

// The header's fields, or the offset of the first that is wrong.
Outcome parse_header(const unsigned char* h, std::size_t n, Header& out, std::uint64_t& bad) {
    // Shorter than the fixed header: no header, as in every container.
    if (n < header_size) {
        bad = n;
        return Outcome::no_header;
    }
    out = Header{};
    bad = 0;
    if (std::memcmp(h, signature_v3, signature_size) == 0)
        out.version = 3;
    else if (std::memcmp(h, signature_v1, signature_size) != 0)
        return Outcome::bad_layout;
    out.cylinders = h[cylinders_field];
    out.sides = h[sides_field];
    out.encoding = h[encoding_field];
    out.rate = u16(h + rate_field);
    out.rpm = u16(h + rpm_field);
    out.interface_mode = h[interface_field];
    out.list_at = u16(h + list_field) * block_size;
    out.write_protected = h[write_allowed_field] == 0x00;
    for (unsigned s = 0; s < 2; ++s)
        if (h[alt_side0_field + 2 * s] == 0x00) out.track0_encoding[s] = h[alt_side0_field + 2 * s + 1];
    bad = cylinders_field;
    if (out.cylinders == 0) return Outcome::bad_layout;
    bad = sides_field;
    if (out.sides != 1 && out.sides != 2) return Outcome::bad_layout;
    bad = list_field;
    if (out.list_at < header_size) return Outcome::bad_layout;
    return Outcome::done;
}

void show(Reading& r, const char* text) { r.show(text, std::strlen(text)); }

const char* encoding_name(unsigned e) {
    switch (e) {
    case encoding_mfm: return "ISO/IBM MFM";
    case encoding_amiga_mfm: return "Amiga MFM";
    case encoding_fm: return "ISO/IBM FM";
    case encoding_emu_fm: return "emulator FM";
    default: return nullptr;
    }
}

const char* interface_name(unsigned m) {
    static const char* const names[] = {"IBM PC DD", "IBM PC HD", "Atari ST DD", "Atari ST HD", "Amiga DD",
                                        "Amiga HD", "CPC DD", "generic Shugart DD", "IBM PC ED", "MSX2 DD",
                                        "C64 DD", "emulator Shugart", "S950 DD", "S950 HD"};
    if (m < sizeof names / sizeof names[0]) return names[m];
    return m == 0xFE ? "disabled" : nullptr;
}

// A header field after its label: by name, or as hex where it has none.
void show_named(Reading& r, const char* label, const char* name, unsigned value) {
    char line[96];
    if (name)
        std::snprintf(line, sizeof line, "%s%s", label, name);
    else
        std::snprintf(line, sizeof line, "%s0x%02x", label, value);
    show(r, line);
}

// The header as the listing shows it, one field a line.
void show_header(Reading& r, const Header& h) {
    char line[96];
    std::snprintf(line, sizeof line, "HFE version %d: %u cylinders, %u side%s", h.version, h.cylinders, h.sides,
                  h.sides == 1 ? "" : "s");
    show(r, line);
    std::snprintf(line, sizeof line, "\nBit rate: %u kbit/s, %u rpm", h.rate, h.rpm);
    if (h.rpm == 0) std::snprintf(line, sizeof line, "\nBit rate: %u kbit/s, rpm not given", h.rate);
    show(r, line);
    show_named(r, "\nEncoding: ", encoding_name(h.encoding), h.encoding);
    for (unsigned s = 0; s < 2; ++s) {
        if (h.track0_encoding[s] < 0 || s >= h.sides) continue;
        const auto code = static_cast<unsigned>(h.track0_encoding[s]);
        std::snprintf(line, sizeof line, ", track 0 side %u ", s);
        show_named(r, line, encoding_name(code), code);
    }
    show_named(r, "\nInterface: ", interface_name(h.interface_mode), h.interface_mode);
    show(r, h.write_protected ? "\nWrite protection: on\n" : "\nWrite protection: off\n");
}

Outcome refuse_header(Reading& r, const unsigned char* h, std::size_t n, std::uint64_t bad) {
    return bad < n ? refuse_at_byte(r, bad, h[bad]) : refuse_at_end(r, bad, "its header");
}

// Checks the header and keeps what the listing shows of it; leaves it in
// the passage for the walk to read again.
Outcome read_header(Reading& r) {
    std::size_t n = 0;
    const unsigned char* h = r.image.next(header_size, n);
    if (!h) return passage_fault(r);
    Header header;
    std::uint64_t bad = 0;
    const Outcome o = parse_header(h, n, header, bad);
    if (o == Outcome::bad_layout) return refuse_header(r, h, n, bad);
    if (o != Outcome::done) return o;
    r.text_size = 0;
    r.write_protected = header.write_protected;
    show_header(r, header);
    return Outcome::done;
}

Encoding encoding_of(unsigned e) {
    return e == encoding_fm || e == encoding_emu_fm ? Encoding::fm : Encoding::mfm;
}

// A side's stored byte i, in the held cylinder.
constexpr std::size_t stored_at(std::size_t i, unsigned side) {
    return (i / half_block) * block_size + side * half_block + i % half_block;
}

// A pseudo-random byte for each weak one: what a drive reads there differs
// from read to read, and a sector that holds one fails its CRC.
unsigned char weak_byte(std::size_t i) { return static_cast<unsigned char>((i * 0x9E3779B1u) >> 13); }

class Walk final : private FormatWalk {
public:
    Walk(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent,
         SystemSource* system = nullptr)
        : FormatWalk(reading, layout, visitor, extent, system), held(make_state<Held>(reading)) {}

    Outcome tracks() {
        const Extent extent = extent_;
        std::size_t n = 0;
        const unsigned char* h = r_.image.next(header_size, n);
        if (!h) return passage_fault(r_);
        std::uint64_t bad = 0;
        if (Outcome o = parse_header(h, n, header_, bad); o != Outcome::done)
            return o == Outcome::bad_layout ? refuse_header(r_, h, n, bad) : o;
        r_.image.pass(header_size);
        // Each track's mode, by its encoding: the rate is the disk's.
        std::snprintf(modes_[0], sizeof modes_[0], "%uk MFM", header_.rate);
        std::snprintf(modes_[1], sizeof modes_[1], "%uk FM", header_.rate);
        if (Outcome o = read_list(); o != Outcome::done) return o;
        std::uint64_t prev_end = header_.list_at + list_size();
        for (std::size_t c = 0; c < header_.cylinders; ++c) {
            const std::size_t first_track = c * header_.sides;
            if (first_track >= layout_.track_count && (system_ || extent == Extent::boot_tracks)) return rest(extent);
            const unsigned char* e = held.list + c * list_entry_size;
            const std::uint64_t at = std::uint64_t{u16(e)} * block_size;
            const std::size_t length = u16(e + 2);
            const std::uint64_t entry = header_.list_at + c * list_entry_size;
            if (at < prev_end) return refuse_at_byte(r_, entry, e[0]);
            const std::size_t side = length / 2;
            const std::size_t blocks = (side + half_block - 1) / half_block;
            prev_end = at + blocks * block_size;
            bool ended = false;
            if (Outcome o = cylinder(c, at, side, blocks * block_size, ended); o != Outcome::done || ended) return o;
        }
        if (Outcome o = boot_.ended(r_.image.offset(), header_.cylinders * header_.sides); o != Outcome::done)
            return o;
        return rest(extent);
    }

private:
    std::size_t list_size() const { return header_.cylinders * list_entry_size; }

    Outcome read_list() {
        std::uint64_t done = 0;
        if (!r_.image.skip(header_.list_at - header_size, done)) return passage_fault(r_);
        std::size_t n = 0;
        const unsigned char* p = r_.image.next(list_size(), n);
        if (!p) return passage_fault(r_);
        if (done < header_.list_at - header_size || n < list_size())
            return refuse_at_end(r_, header_size + done + n, "its track list");
        std::memcpy(held.list, p, n);
        r_.image.pass(n);
        return Outcome::done;
    }

    Outcome rest(Extent extent) {
        if (extent == Extent::boot_tracks && !system_) return Outcome::done;
        std::uint64_t done = 0;
        if (!r_.image.skip(~std::uint64_t{0}, done)) return passage_fault(r_);
        return Outcome::done;
    }

    // The image ends before cylinder c is whole, which the header counts:
    // its tracks and those after it are not there.
    Outcome cut_before(std::size_t c) {
        if (Outcome o = visitor_.ends_before(r_.image.offset(), static_cast<unsigned>(c), 0); o != Outcome::done)
            return o;
        return boot_.ended(r_.image.offset(), c * header_.sides);
    }

    // Reads a cylinder's blocks whole.
    Outcome cylinder(std::size_t c, std::uint64_t at, std::size_t side, std::size_t extent, bool& ended) {
        std::uint64_t done = 0;
        if (!r_.image.skip(at - r_.image.offset(), done)) return passage_fault(r_);
        if (r_.image.offset() < at) {
            // The image ends before the cylinder starts, even one of no bytes.
            ended = true;
            return cut_before(c);
        }
        // Only read, a version 1 cylinder's halves go straight from the
        // input into their sides' rows: the cylinder is not held.
        laid_ = !system_ && header_.version == 1;
        std::size_t got = 0;
        while (got < extent) {
            const std::size_t want = std::min(extent - got, Passage::max_piece);
            std::size_t n = 0;
            const unsigned char* p = r_.image.next(want, n);
            if (!p) return passage_fault(r_);
            if (laid_)
                lay_out_halves(p, got, n, side);
            else
                std::memcpy(held.cylinder + got, p, n);
            got += n;
            if (system_) {
                if (!r_.image.drop(n)) return passage_fault(r_);
            } else {
                r_.image.pass(n);
            }
            if (n < want) break;
        }
        if (got < extent) {
            // Its cells are not all there (the image may end before the
            // cylinder starts): its sectors cannot be told.
            ended = true;
            return cut_before(c);
        }
        for (unsigned s = 0; s < header_.sides; ++s)
            if (Outcome o = track(c, s, c * header_.sides + s, at, side); o != Outcome::done) return o;
        if (system_ && !r_.image.insert(held.cylinder, got)) return passage_fault(r_);
        return Outcome::done;
    }

    // Walks a side's stored bytes as version 3 has them, each run of cells
    // they give to chunk(stored bit, cells, bytes' value or -1 for a weak
    // one, first cell to take), until it returns false.
    template <class Chunk>
    void walk_v3(unsigned s, std::size_t bytes, Chunk&& chunk) const {
        for (std::size_t i = 0; i < bytes; ++i) {
            const unsigned char b = held.cylinder[stored_at(i, s)];
            if (b == op_nop || b == op_index) continue;
            if (b == op_rate) {
                ++i;
                continue;
            }
            if (b == op_skip) {
                if (i + 2 >= bytes) return;
                const std::size_t skip = reversed(held.cylinder[stored_at(i + 1, s)]) & 7u;
                i += 2;
                if (!chunk(i * 8 + skip, held.cylinder[stored_at(i, s)], skip)) return;
                continue;
            }
            if (b == op_random) {
                if (!chunk(~std::size_t{0}, weak_byte(i), 0)) return;
                continue;
            }
            if (!chunk(i * 8, b, 0)) return;
        }
    }

    // The n bytes from the cylinder's byte `at` on, put into the rows of
    // the sides they belong to (each `bytes` long): whole halves as copies
    // of a known size (one of a size known only at run time starts slowly).
    void lay_out_halves(const unsigned char* p, std::size_t at, std::size_t n, std::size_t bytes) {
        while (n > 0) {
            const std::size_t half = at / half_block, in = at % half_block;
            const std::size_t i = (half / 2) * half_block + in;  // in the side's row
            std::size_t k = std::min(half_block - in, n);
            if (i < bytes) {
                unsigned char* to = held.cells[half % 2] + i;
                if (k == half_block && i + half_block <= bytes)
                    std::memcpy(to, p, half_block);
                else
                    std::memcpy(to, p, std::min(k, bytes - i));
            }
            p += k;
            at += k;
            n -= k;
        }
    }

    // The side's first stored byte, where a refusal points.
    unsigned char first_stored(unsigned s) const {
        return laid_ ? held.cells[s][0] : held.cylinder[s * half_block];
    }

    // Lays a side's stored bytes out as cells, opcodes done.
    void lay_out(unsigned s, std::size_t bytes) {
        row_ = held.cells[s];
        if (laid_) {
            cells_ = bytes * 8;
            return;
        }
        if (header_.version == 1) {
            // Whole halves as copies of a known size (one of a size known
            // only at run time starts slowly), then the last part.
            std::size_t i = 0;
            for (; i + half_block <= bytes; i += half_block)
                std::memcpy(row_ + i, held.cylinder + stored_at(i, s), half_block);
            if (i < bytes) std::memcpy(row_ + i, held.cylinder + stored_at(i, s), bytes - i);
            cells_ = bytes * 8;
            return;
        }
        std::size_t cells = 0;
        walk_v3(s, bytes, [&](std::size_t, unsigned char byte, std::size_t from) {
            for (std::size_t k = from; k < 8; ++k) set_cell(row_, cells++, (byte >> k) & 1);
            return true;
        });
        cells_ = cells;
    }

    // Where the cells first..end lie among the side's stored bits: false
    // when they are not stored one after another (an opcode or a weak byte
    // among them), as the write keeps every opcode.
    bool locate(unsigned s, std::size_t bytes, std::size_t first, std::size_t end, std::size_t& bit) const {
        if (header_.version == 1) {
            bit = first;
            return true;
        }
        std::size_t cells = 0, expect = 0;
        bool in = false, sound = true, reached = false;
        walk_v3(s, bytes, [&](std::size_t stored, unsigned char, std::size_t from) {
            const std::size_t c0 = cells, len = 8 - from;
            cells += len;
            if (cells <= first) return true;
            if (stored == ~std::size_t{0} || (in && stored != expect)) {
                sound = false;
                return false;
            }
            if (!in) bit = stored + (first - c0);
            in = true;
            expect = stored + len;
            reached = cells >= end;
            return !reached;
        });
        return sound && reached;
    }

    Encoding side_encoding(std::size_t c, unsigned s) const {
        if (c == 0 && header_.track0_encoding[s] >= 0)
            return encoding_of(static_cast<unsigned>(header_.track0_encoding[s]));
        return encoding_of(header_.encoding);
    }

    Outcome track(std::size_t c, unsigned s, std::size_t t, std::uint64_t at, std::size_t bytes) {
        lay_out(s, bytes);
        const Encoding e = side_encoding(c, s);
        TrackScan& scan = held.scan;
        scan_track(row_, cells_, e, scan);
        Track view;
        view.at = at + s * half_block;
        view.index = t;
        view.whole = true;
        view.cylinder = static_cast<unsigned>(c);
        view.head = s;
        std::memcpy(view.mode, modes_[e == Encoding::fm ? 1 : 0], sizeof view.mode);
        view.count = static_cast<unsigned>(scan.count);
        view.size_code = scan.count ? scan.sectors[0].size_code : 0;
        // The track's size is its first sector's; each sector keeps its own
        // (a boot track's are all the layout's, checked below).
        const BootTrack* boot = boot_.wanted(t);
        for (std::size_t i = 0; i < scan.count; ++i)
            if (scan.sectors[i].size_code > max_size_code ||
                (boot && scan.sectors[i].size_code != view.size_code))
                return refuse_at_byte(r_, view.at, first_stored(s));
        if (scan.crowded) return refuse_at_byte(r_, view.at, first_stored(s));
        if (Outcome o = boot_.check_size_code(boot, t, view.at, view.size_code); o != Outcome::done) return o;
        if (Outcome o = boot_.check_count(boot, t, view.at, view.count); o != Outcome::done) return o;
        view.boot = boot;
        if (Outcome o = visitor_.track(view); o != Outcome::done) return o;
        const std::size_t sector = view.sector_size();
        const bool pieces = boot && boot->used > 0;
        if (pieces) {
            for (std::size_t i = 0; i < scan.count; ++i) pieces_.number(i, scan.sectors[i].number);
            pieces_.assign(*boot, scan.count, sector);
        }
        for (std::size_t i = 0; i < scan.count; ++i) {
            const FoundSector& f = scan.sectors[i];
            SectorPart part;
            part.at = view.at;
            part.stored = i;
            part.number = f.number;
            part.id = true;
            part.id_cylinder = f.cylinder;
            part.id_head = f.head;
            part.state.content = f.has_data ? Content::data : Content::none;
            part.state.deleted = f.deleted;
            part.state.data_error = f.data_error;
            const std::size_t own = sector_size(f.size_code);
            part.size = f.has_data ? own : 0;
            part.sector = own;
            part.bytes = scan.data + f.bytes_at;
            part.count = part.size;
            part.last = true;
            if (pieces) pieces_.give(part, i);
            if (Outcome o = visitor_.sector(part); o != Outcome::done) return o;
            if (part.piece == no_piece) continue;
            boot_.piece_read();
            if (!system_) continue;
            if (!f.has_data) return refuse_sector(r_, part.at, Outcome::unreadable);
            unsigned char* d = scan.data + f.bytes_at;
            if (Outcome o = system_->fill(part.system_at, d, sector); o != Outcome::done) return o;
            if (Outcome o = rewrite(s, e, f, d, sector, bytes, view.at); o != Outcome::done) return o;
        }
        return Outcome::done;
    }

    // A data field written anew: a normal mark, the data, its CRC, and in
    // MFM the clock after it as the next cell asks; every other cell kept.
    Outcome rewrite(unsigned s, Encoding e, const FoundSector& f, const unsigned char* d, std::size_t size,
                    std::size_t bytes, std::uint64_t at) {
        const std::size_t step = cells_per_byte(e);
        const std::size_t first = f.data_at - step;
        CellWriter w(row_, cells_, e, first, true);
        std::uint16_t crc = crc_initial;
        if (e == Encoding::mfm) {
            for (int i = 0; i < 3; ++i) crc = crc_add(crc, sync_byte);
            w.byte(data_mark);
        } else {
            w.mark(data_mark);
        }
        crc = crc_add(crc, data_mark);
        for (std::size_t i = 0; i < size; ++i) {
            w.byte(d[i]);
            crc = crc_add(crc, d[i]);
        }
        w.byte(static_cast<unsigned char>(crc >> 8));
        w.byte(static_cast<unsigned char>(crc));
        std::size_t end = w.at();
        if (e == Encoding::mfm && end + 1 < cells_) {
            set_cell(row_, end, !w.prev() && !cell_at(row_, end + 1));
            ++end;
        }
        std::size_t bit = 0;
        if (!locate(s, bytes, first, end, bit)) return refuse_sector(r_, at, Outcome::kept_cells);
        for (std::size_t i = first; i < end; ++i, ++bit) {
            // Whole bytes where cells and stored bits fall alike.
            if ((i & 7) == 0 && (bit & 7) == 0 && i + 8 <= end) {
                held.cylinder[stored_at(bit / 8, s)] = row_[i / 8];
                i += 7;
                bit += 7;
                continue;
            }
            unsigned char& b = held.cylinder[stored_at(bit / 8, s)];
            const auto mask = static_cast<unsigned char>(1u << (bit % 8));
            b = static_cast<unsigned char>(cell_at(row_, i) ? b | mask : b & ~mask);
        }
        return Outcome::done;
    }

    Held& held;
    Header header_;
    std::size_t cells_ = 0;
    char modes_[2][sizeof Track::mode] = {};
    unsigned char* row_ = nullptr;  // the side's cells in a row
    bool laid_ = false;             // the cylinder's sides laid out as it was read, not held
};

}  // namespace

// Its sectors are found by decoding the cells: no byte of the image is a
// sector's own.
const ImageFormat format = {
    .name = "hfe",
    .display_name = "HFE",
    .title = "an HFE image",
    .extensions = {"hfe"},
    .evidence = 5,
    .write_falls_back = false,
    .records_geometry = true,
    .least = header_size,
    .byte_positions = false,
    .recognise = recognise,
    .could_hold = nullptr,
    .read_header = read_header,
    .read_tracks = read_by_walk<Walk>,
    .write_tracks = write_by_walk<Walk>,
    .create = create,
};

}  // namespace bootlay::hfe
