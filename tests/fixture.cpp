#include "fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace fixture {

namespace {
// 41 bytes of signature line and comment; the 0x1A makes 42.
static_assert(sizeof image_text - 1 == 41);

Bytes pattern(unsigned track, unsigned sector, std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>(track * 37 + sector * 11 + i * 3 + (i >> 7));
    return b;
}

Track full_track(unsigned char mode, unsigned cyl, unsigned count, unsigned char code,
                 unsigned index) {
    Track t;
    t.mode = mode;
    t.cylinder = static_cast<unsigned char>(cyl);
    t.size_code = code;
    t.sectors = sequential_map(count);
    for (unsigned s = 0; s < count; ++s)
        t.records.push_back({0x01, 0, pattern(index, s, sector_size(code))});
    return t;
}

// The data rate and encoding a boot track of the layout is recorded in:
// 128-byte sectors in FM, larger ones in MFM, both at 500 kbps.
unsigned char layout_mode(const LayoutTrack& t) { return t.size == 128 ? 0x00 : 0x03; }

bool full_type(unsigned char type) { return type % 2 == 1 && type <= 0x07; }
bool compressed_type(unsigned char type) { return type % 2 == 0 && type >= 0x02 && type <= 0x08; }
}  // namespace

std::size_t record_offset(unsigned track, unsigned sector) {
    if (track == 0) return header_block + sector * boot_record;
    return track_header_offset(track) + track_header + sector * large_record;
}

std::size_t track_header_offset(unsigned track) {
    return header_block + 18 * boot_record + (track - 1) * track_size;
}

Disk plain_disk(unsigned tracks) { return plain_disk(default_layout(), tracks); }

Disk plain_disk(const Layout& layout, unsigned tracks) {
    Disk d;
    d.text = image_text;
    for (unsigned t = 0; t < tracks; ++t) {
        if (t < layout.tracks.size()) {
            const LayoutTrack& lt = layout.tracks[t];
            d.tracks.push_back(full_track(layout_mode(lt), t, lt.count, size_code(lt.size), t));
        } else {
            d.tracks.push_back(full_track(0x03, t, 9, 2, t));
        }
    }
    return d;
}

Bytes image(unsigned tracks) { return build(plain_disk(tracks)); }

Bytes system_file(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>((i * 7 + (i >> 9) * 5) ^ 0xA5);
    return b;
}

std::size_t sector_size(unsigned char size_code) { return std::size_t{128} << size_code; }

Layout default_layout() { return {{{18, 128, 18}, {9, 512, 9}, {9, 512, 2}}, 2048}; }

std::string spelled(const Layout& layout, bool every_part, bool hex_offset) {
    std::string s;
    for (const LayoutTrack& t : layout.tracks) {
        if (!s.empty()) s += ',';
        s += std::to_string(t.count) + 'x' + std::to_string(t.size);
        if (t.low != 0)
            s += ':' + std::to_string(t.low + 1) + '-' + std::to_string(t.low + t.used);
        else if (every_part || t.used != t.count)
            s += ':' + std::to_string(t.used);
    }
    if (hex_offset) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "@0x%zx", layout.offset);
        s += hex;
    } else if (every_part || layout.offset != 2048) {
        s += '@' + std::to_string(layout.offset);
    }
    return s;
}

std::size_t system_size(const Layout& layout) {
    std::size_t size = 0;
    for (const LayoutTrack& t : layout.tracks) size += t.used * t.size;
    return size;
}

unsigned char size_code(std::size_t size) {
    for (unsigned char code = 0; code <= 6; ++code)
        if (sector_size(code) == size) return code;
    throw std::invalid_argument("no size code for " + std::to_string(size) + "-byte sectors");
}

Record full_record(const Track& track, unsigned seed) {
    return {0x01, 0, pattern(track.cylinder * 2u + (track.head & 1u) + 101, seed,
                              sector_size(track.size_code))};
}

// -- Building ----------------------------------------------------------------

std::vector<TrackAt> offsets(const Disk& disk) {
    std::vector<TrackAt> at;
    std::size_t pos = disk.text.size() + 1;
    for (const Track& t : disk.tracks) {
        TrackAt where{pos, {}};
        std::size_t count = t.sectors.size();
        pos += 5 + count * (1 + ((t.head & 0x80) != 0) + ((t.head & 0x40) != 0));
        for (const Record& r : t.records) {
            where.records.push_back(pos);
            pos += r.type == 0x00 ? 1 : full_type(r.type) ? 1 + r.data.size()
                                    : compressed_type(r.type) ? 2
                                                              : 1;
        }
        at.push_back(std::move(where));
    }
    return at;
}

Bytes build(const Disk& disk) {
    Bytes b(disk.text.begin(), disk.text.end());
    b.push_back(0x1A);
    for (const Track& t : disk.tracks) {
        std::size_t count = t.sectors.size();
        if (count > 255 || t.records.size() != count)
            throw std::invalid_argument("a track needs one record per sector, at most 255");
        b.insert(b.end(), {t.mode, t.cylinder, t.head, static_cast<unsigned char>(count),
                           t.size_code});
        b.insert(b.end(), t.sectors.begin(), t.sectors.end());
        if (t.head & 0x80) {
            if (t.cylinder_map.size() != count) throw std::invalid_argument("cylinder map size");
            b.insert(b.end(), t.cylinder_map.begin(), t.cylinder_map.end());
        }
        if (t.head & 0x40) {
            if (t.head_map.size() != count) throw std::invalid_argument("head map size");
            b.insert(b.end(), t.head_map.begin(), t.head_map.end());
        }
        for (const Record& r : t.records) {
            b.push_back(r.type);
            if (full_type(r.type)) {
                if (r.data.size() != sector_size(t.size_code))
                    throw std::invalid_argument("a full record holds one sector");
                b.insert(b.end(), r.data.begin(), r.data.end());
            } else if (compressed_type(r.type)) {
                b.push_back(r.fill);
            }
        }
    }
    return b;
}

std::string ordinary_text() {
    return "IMD 1.18: 22/12/2026 10:15:02\r\nCP/M 2.2 system disk, 77 tracks, "
           "formatted on the Z-80 board\r\n";
}

Bytes sequential_map(unsigned count) {
    Bytes m;
    for (unsigned s = 1; s <= count; ++s) m.push_back(static_cast<unsigned char>(s));
    return m;
}

// Sector 1 in slot 0, each next number `step` slots on, into the next free
// slot when that one is taken: the way a formatter lays out an interleave.
Bytes interleaved_map(unsigned count, unsigned step) {
    Bytes m(count, 0);
    std::size_t slot = 0;
    for (unsigned s = 1; s <= count; ++s) {
        while (m[slot] != 0) slot = (slot + 1) % count;
        m[slot] = static_cast<unsigned char>(s);
        slot = (slot + step) % count;
    }
    return m;
}

namespace {
// A boot-geometry track (18 x 128 on the first, 9 x 512 after it) or a
// later track of another geometry, every record compressed to `fill`.
Track blank_track(unsigned char mode, unsigned cyl, unsigned head, unsigned count,
                  unsigned char code, unsigned char fill) {
    Track t;
    t.mode = mode;
    t.cylinder = static_cast<unsigned char>(cyl);
    t.head = static_cast<unsigned char>(head);
    t.size_code = code;
    t.sectors = sequential_map(count);
    t.records.assign(count, Record{0x02, fill, {}});
    return t;
}

void add_maps(Track& t, bool cylinders, bool heads) {
    if (cylinders) {
        t.head |= 0x80;
        t.cylinder_map.assign(t.sectors.size(), t.cylinder);
    }
    if (heads) {
        t.head |= 0x40;
        t.head_map.assign(t.sectors.size(), static_cast<unsigned char>(t.head & 1));
    }
}

// Track `index` in file order of a disk for the layout: the layout's
// geometry, or 9 x 512 after it.
Track layout_or_data_track(const Layout& layout, std::size_t index, unsigned cyl, unsigned head) {
    if (index < layout.tracks.size()) {
        const LayoutTrack& lt = layout.tracks[index];
        return blank_track(layout_mode(lt), cyl, head, lt.count, size_code(lt.size), 0xE5);
    }
    return blank_track(0x03, cyl, head, 9, 2, 0xE5);
}
}  // namespace

Disk blank_disk(unsigned tracks) { return blank_disk(default_layout(), tracks); }

Disk blank_disk(const Layout& layout, unsigned tracks) {
    Disk d;
    d.text = ordinary_text();
    for (unsigned t = 0; t < tracks; ++t) d.tracks.push_back(layout_or_data_track(layout, t, t, 0));
    return d;
}

Disk two_sided_disk(unsigned cylinders) { return two_sided_disk(default_layout(), cylinders); }

Disk two_sided_disk(const Layout& layout, unsigned cylinders) {
    Disk d;
    d.text = "IMD 1.18: 03/04/2025 18:40:11\r\nDouble-sided CP/M data disk\r\n";
    for (unsigned c = 0; c < cylinders; ++c)
        for (unsigned h = 0; h < 2; ++h) {
            Track t = layout_or_data_track(layout, 2u * c + h, c, h);
            // Files on some sectors, the rest as formatted.
            for (unsigned s = 0; s < t.records.size(); ++s)
                if ((c + h + s) % 3 != 0) t.records[s] = full_record(t, s);
            // Side 1 read from a drive that numbers its sides in the IDs.
            if (h == 1 && c % 3 == 0) add_maps(t, true, true);
            d.tracks.push_back(std::move(t));
        }
    return d;
}

Disk used_disk(unsigned tracks) { return used_disk(default_layout(), tracks); }

Disk used_disk(const Layout& layout, unsigned tracks) {
    // Later tracks cycle through geometries other than the boot one, each
    // at a data rate (mode) whose track holds it.
    struct Shape {
        unsigned char mode;
        unsigned count;
        unsigned char code;
    } const shapes[] = {{0x03, 9, 2}, {0x05, 5, 3}, {0x03, 26, 0}, {0x04, 15, 1}, {0x03, 1, 6},
                        {0x00, 9, 2}, {0x03, 2, 5}, {0x05, 0, 2}, {0x03, 4, 4}};
    Disk d;
    d.text = "IMD 1.18: 17/09/1984 09:02:55\r\nWORK disk: assembler sources, some "
             "bad sectors on track 5\r\n";
    for (unsigned i = 0; i < tracks; ++i) {
        Track t;
        if (i < layout.tracks.size())
            t = layout_or_data_track(layout, i, i, 0);
        else
            t = blank_track(shapes[i % 9].mode, i, 0, shapes[i % 9].count, shapes[i % 9].code,
                            0xE5);
        // Every record type, in a different mix on each track.
        for (unsigned s = 0; s < t.records.size(); ++s) {
            Record r = full_record(t, s);
            unsigned char type = static_cast<unsigned char>((i * 5 + s * 4) % 9);
            r.type = type;
            if (compressed_type(type)) r.fill = static_cast<unsigned char>(i * 16 + s);
            t.records[s] = full_type(type) ? r : Record{type, r.fill, {}};
        }
        add_maps(t, i % 3 == 1, i % 4 == 2);
        d.tracks.push_back(std::move(t));
    }
    return d;
}

Disk eight_inch_disk(unsigned cylinders) {
    Disk d;
    d.text = "IMD 1.18: 02/02/1981 08:00:00\r\n8-inch system disk";
    for (unsigned c = 0; c < cylinders; ++c) {
        Track t;
        t.mode = c == 0 ? 0x00 : 0x03;
        t.cylinder = static_cast<unsigned char>(c);
        t.size_code = c == 0 ? 0 : 1;
        t.sectors = interleaved_map(26, 6);
        t.records.assign(26, Record{0x02, 0xE5, {}});
        d.tracks.push_back(t);
    }
    return d;
}

Disk interleaved(Disk disk, unsigned step) {
    for (Track& t : disk.tracks)
        t.sectors = interleaved_map(static_cast<unsigned>(t.sectors.size()), step);
    return disk;
}

// -- What bootlay must make of an image, under any layout ---------------------
//
// Read straight from the format: a text header ended by 0x1A, then tracks of
// mode, cylinder, head, count, size code, the numbering map, a cylinder map
// (head & 0x80), a head map (head & 0x40) and count records. The boot tracks are the layout's, checked in file order
// (count, then size code, where the image holds them); each one's `used`
// lowest-numbered records get its pieces; the image may end once they are
// all whole. The extract reads the same way up to the last boot track and
// no further, and refuses a data-less record where a piece should be.

namespace {

struct LayoutReader {
    const Bytes& in;
    const Bytes* system;  // none for the extract
    const Layout& layout;
    Verdict v{};
    std::size_t whole = 0;  // records that have given or taken their piece

    bool extracting() const { return system == nullptr; }
    std::size_t pieces() const {
        std::size_t all = 0;
        for (const LayoutTrack& t : layout.tracks) all += t.used;
        return all;
    }
    // Where track t's pieces start, counted from the layout's offset.
    std::size_t track_start(std::size_t t) const {
        std::size_t at = 0;
        for (std::size_t j = 0; j < t; ++j) at += layout.tracks[j].used * layout.tracks[j].size;
        return at;
    }

    void refuse(Verdict::Kind kind, std::size_t at) {
        v.kind = kind;
        v.at = at;
        v.output.clear();
        v.shown.clear();
    }
    // The image ends here: whole if every piece is.
    void ended() {
        if (whole < pieces()) refuse(Verdict::Kind::bad_layout, in.size());
    }
    // Bytes carried over into the write's output.
    void carry(std::size_t from, std::size_t to) {
        if (!extracting())
            v.output.insert(v.output.end(), in.begin() + static_cast<std::ptrdiff_t>(from),
                            in.begin() + static_cast<std::ptrdiff_t>(to));
    }
    // The record at `at`, of rank `rank` on boot track t.
    void piece(std::size_t t, std::size_t rank, std::size_t at) {
        const std::size_t size = layout.tracks[t].size;
        const std::size_t from = layout.offset + track_start(t) + rank * size;
        const unsigned char type = in[at];
        if (extracting()) {
            for (std::size_t i = 0; i < size; ++i)
                v.output[from + i] = full_type(type) ? in[at + 1 + i] : in[at + 1];
        } else {
            v.output.push_back(0x01);
            for (std::size_t i = 0; i < size; ++i)
                v.output.push_back(from + i < system->size() ? (*system)[from + i] : 0xE5);
        }
        ++whole;
    }

    void run() {
        const std::size_t n = in.size();
        if (n < 65) {
            v.kind = Verdict::Kind::no_header;
            return;
        }
        const std::size_t text_end =
            static_cast<std::size_t>(std::find(in.begin(), in.end(), 0x1A) - in.begin());
        if (text_end == n) return refuse(Verdict::Kind::bad_layout, n);
        for (std::size_t i = 0; i < text_end && i < 65536 && in[i] != 0; ++i)
            v.shown.push_back(static_cast<char>(in[i]));
        carry(0, text_end + 1);
        if (extracting()) v.output.assign(layout.offset + system_size(layout), 0);

        std::size_t pos = text_end + 1;
        for (std::size_t t = 0;; ++t) {
            const bool boot = t < layout.tracks.size();
            if (!boot && extracting()) return;  // nothing after the boot tracks is read
            if (pos >= n) return ended();
            const std::size_t head = pos;
            if (boot) {
                const LayoutTrack& lt = layout.tracks[t];
                if (head + 3 < n && in[head + 3] != lt.count)
                    return refuse(Verdict::Kind::bad_layout, head + 3);
                if (head + 4 < n && in[head + 4] != size_code(lt.size))
                    return refuse(Verdict::Kind::bad_layout, head + 4);
            }
            if (head + 5 > n) {
                carry(head, n);
                return ended();
            }
            const unsigned char flags = in[head + 2], code = in[head + 4];
            const std::size_t count = in[head + 3];
            const std::size_t maps = 1 + ((flags & 0x80) ? 1 : 0) + ((flags & 0x40) ? 1 : 0);
            const std::size_t records = head + 5 + count * maps;
            if (records > n) {  // a cut header is carried unchecked
                carry(head, n);
                return ended();
            }
            if (code > 6) return refuse(Verdict::Kind::bad_layout, head + 4);
            carry(head, records);

            // A record's rank: the numbers below its own, and its equals
            // stored before it.
            const unsigned char* numbers = in.data() + head + 5;
            std::vector<std::size_t> rank(count, 0);
            for (std::size_t i = 0; i < count; ++i)
                for (std::size_t j = 0; j < count; ++j)
                    if (numbers[j] < numbers[i] || (numbers[j] == numbers[i] && j < i)) ++rank[i];
            const std::size_t used = boot ? layout.tracks[t].used : 0;
            const std::size_t low = boot ? layout.tracks[t].low : 0;
            const std::size_t size = sector_size(code);

            pos = records;
            for (std::size_t i = 0; i < count; ++i) {
                if (pos >= n) return ended();
                const unsigned char type = in[pos];
                if (type > 0x08) return refuse(Verdict::Kind::bad_layout, pos);
                const bool gets = rank[i] >= low && rank[i] - low < used;
                if (gets && type == 0x00 && extracting())
                    return refuse(Verdict::Kind::unreadable, pos);
                const std::size_t len = type == 0x00 ? 1 : full_type(type) ? 1 + size : 2;
                if (pos + len > n) {
                    if (gets) return refuse(Verdict::Kind::bad_layout, n);
                    carry(pos, n);
                    return ended();
                }
                // A record that gets no piece goes over as it lies, its
                // marks and compression kept.
                if (gets) piece(t, rank[i] - low, pos);
                else carry(pos, pos + len);
                pos += len;
            }
        }
    }
};

}  // namespace

Verdict write_verdict(const Bytes& image, const Bytes& system, const Layout& layout) {
    // Nothing of the system in the file: refused before the image is read.
    if (system.size() <= layout.offset) {
        Verdict v;
        v.kind = Verdict::Kind::no_system;
        v.at = layout.offset;
        return v;
    }
    LayoutReader r{image, &system, layout};
    r.run();
    return r.v;
}

Verdict extract_verdict(const Bytes& image, const Layout& layout, bool forced) {
    LayoutReader r{image, nullptr, layout};
    r.run();
    // A boot area of one byte throughout holds no system.
    const std::size_t size = system_size(layout);
    if (r.v.kind == Verdict::Kind::accepted && size > 0 && !forced) {
        const unsigned char first = r.v.output[layout.offset];
        bool same = true;
        for (std::size_t i = layout.offset; i < layout.offset + size; ++i) same = same && r.v.output[i] == first;
        if (same) {
            r.v.kind = Verdict::Kind::blank;
            r.v.at = first;
            r.v.output.clear();
        }
    }
    return r.v;
}

Bytes extracted_system(const Bytes& system, const Layout& layout) {
    Bytes b(layout.offset, 0x00);
    for (std::size_t i = layout.offset; i < layout.offset + system_size(layout); ++i)
        b.push_back(i < system.size() ? system[i] : 0xE5);
    return b;
}

// The default layout's verdict, in the parts the tests of the write use.
Bytes rewritten(const Bytes& image, const Bytes& system) {
    Verdict v = write_verdict(image, system, default_layout());
    if (v.kind != Verdict::Kind::accepted) throw std::invalid_argument("the image is refused");
    return v.output;
}

// What the image alone decides: the system file given holds one byte of the
// system, so that it is never the refusal.
Bytes any_system() { return Bytes(default_layout().offset + 1, 0x00); }

std::optional<std::size_t> layout_error(const Bytes& image) {
    Verdict v = write_verdict(image, any_system(), default_layout());
    if (v.kind == Verdict::Kind::no_header) throw std::invalid_argument("shorter than a header block");
    if (v.kind == Verdict::Kind::bad_layout) return v.at;
    return std::nullopt;
}

std::string shown_text(const Bytes& image) { return write_verdict(image, any_system(), default_layout()).shown; }

// -- Random layouts and images -------------------------------------------------

// splitmix64: small, and the same everywhere.
std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Layout random_layout(Random& rng) {
    Layout l;
    const std::size_t tracks = rng.one_in(8) ? 5 + rng.below(12) : 1 + rng.below(4);
    for (std::size_t i = 0; i < tracks; ++i) {
        // Mostly the sizes of real boot tracks, 128 to 512.
        const auto code = static_cast<unsigned char>(rng.one_in(4) ? rng.below(7) : rng.below(3));
        const std::size_t size = sector_size(code);
        // Up to 255 sectors, but no more than 64 KiB a track, so that the
        // images stay small.
        const std::size_t most = std::min<std::size_t>(255, 65536 / size);
        const auto count = static_cast<unsigned>(
            1 + (rng.one_in(10) ? rng.below(most) : rng.below(std::min<std::size_t>(most, 26))));
        const auto used = static_cast<unsigned>(rng.one_in(3) ? count : rng.below(count + 1));
        l.tracks.push_back({count, size, used});
    }
    // A system of 1 to 65536 bytes: sectors taken off from the last track
    // back, or one given.
    while (system_size(l) > 65536)
        for (std::size_t t = l.tracks.size(); t-- > 0;)
            if (l.tracks[t].used > 0) {
                --l.tracks[t].used;
                break;
            }
    if (system_size(l) == 0) l.tracks[rng.below(l.tracks.size())].used = 1;
    // A third of the tracks that leave sectors out take a range of ranks
    // that does not start at the lowest; chosen from what is drawn already,
    // so that the draws after it stay those they were.
    for (std::size_t i = 0; i < l.tracks.size(); ++i) {
        LayoutTrack& t = l.tracks[i];
        if (t.used > 0 && t.used < t.count && (t.count + i) % 3 == 0)
            t.low = 1 + static_cast<unsigned>((t.count * 7 + t.used + i) % (t.count - t.used));
    }
    switch (rng.below(6)) {
    case 0: case 1: l.offset = 2048; break;
    case 2: l.offset = rng.one_in(2) ? 0 : 65535; break;
    case 3: l.offset = rng.below(4096); break;
    default: l.offset = rng.below(65536); break;
    }
    return l;
}

namespace {

Bytes random_map(std::size_t count, Random& rng) {
    Bytes m = sequential_map(static_cast<unsigned>(count));
    switch (rng.below(6)) {
    case 0: break;
    case 1: m = interleaved_map(static_cast<unsigned>(count), 1 + static_cast<unsigned>(rng.below(5))); break;
    case 2: std::reverse(m.begin(), m.end()); break;
    case 3:
        for (std::size_t i = count; i > 1; --i) std::swap(m[i - 1], m[rng.below(i)]);
        break;
    case 4:  // repeated numbers, as on a disk copied with bad IDs
        for (unsigned char& n : m) n = static_cast<unsigned char>(1 + rng.below(std::max<std::size_t>(1, count / 2)));
        break;
    default:
        for (unsigned char& n : m) n = static_cast<unsigned char>(rng.below(256));
        break;
    }
    return m;
}

// A track of the given geometry: any mode, side and maps, records of every
// type; data-less ones one in `dataless` (never when 0).
Track random_track(std::size_t count, unsigned char code, unsigned cyl, std::size_t dataless,
                   Random& rng) {
    Track t;
    t.mode = static_cast<unsigned char>(rng.below(6));
    t.cylinder = static_cast<unsigned char>(cyl);
    t.head = static_cast<unsigned char>(rng.below(2));
    t.size_code = code;
    t.sectors = random_map(count, rng);
    if (rng.one_in(4)) {
        t.head |= 0x80;
        for (std::size_t i = 0; i < count; ++i) t.cylinder_map.push_back(static_cast<unsigned char>(rng.below(256)));
    }
    if (rng.one_in(4)) {
        t.head |= 0x40;
        for (std::size_t i = 0; i < count; ++i) t.head_map.push_back(static_cast<unsigned char>(rng.below(2)));
    }
    // Mostly plain data and compressed records, the marked kinds now and then.
    static const unsigned char types[16] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02,
                                            0x02, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    for (std::size_t s = 0; s < count; ++s) {
        unsigned char type = types[rng.below(16)];
        if (dataless != 0 && rng.one_in(dataless)) type = 0x00;
        Record r = full_record(t, static_cast<unsigned>(s + rng.below(1000)));
        r.type = type;
        if (!full_type(type)) r = Record{type, static_cast<unsigned char>(rng.below(256)), {}};
        t.records.push_back(std::move(r));
    }
    return t;
}

}  // namespace

Disk random_disk(const Layout& layout, Random& rng) {
    Disk d;
    // Every IMD image begins with its signature; what follows is any text.
    d.text = "IMD ";
    if (rng.one_in(30)) {  // longer than the 64 KiB that is shown
        while (d.text.size() < 66000) d.text += "a long comment line " + std::to_string(d.text.size()) + "\r\n";
    } else {
        const std::size_t length = rng.below(116);
        for (std::size_t i = 0; i < length; ++i) {
            auto c = static_cast<char>(rng.below(256));
            d.text.push_back(c == 0x1A ? 'z' : c);
        }
    }
    // On one disk in three, the boot tracks have data-less records too.
    const std::size_t boot_dataless = rng.one_in(3) ? 6 : 0;
    for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
        const LayoutTrack& lt = layout.tracks[t];
        d.tracks.push_back(random_track(lt.count, size_code(lt.size), static_cast<unsigned>(t / 2),
                                        boot_dataless, rng));
    }
    for (std::size_t later = rng.below(4); later > 0; --later) {
        const auto code = static_cast<unsigned char>(rng.below(5));
        d.tracks.push_back(random_track(rng.below(21), code,
                                        static_cast<unsigned>(d.tracks.size() / 2), 8, rng));
    }
    return d;
}

RandomCase random_case(std::uint64_t seed) {
    Random rng(seed);
    RandomCase c;
    c.layout = random_layout(rng);
    const bool every_part = rng.one_in(2), hex = rng.one_in(3);
    c.spelled = spelled(c.layout, every_part, hex);
    const Disk disk = random_disk(c.layout, rng);
    c.image = build(disk);
    const std::vector<TrackAt> at = offsets(disk);
    const std::size_t wanted = c.layout.offset + system_size(c.layout);
    // One in eight holds no byte of the system, which the write refuses;
    // the rest end anywhere from its first byte to past its end.
    c.system = system_file(rng.one_in(8) ? rng.below(c.layout.offset + 1)
                                         : c.layout.offset + 1 + rng.below(wanted + 4096 - c.layout.offset));

    // Where the last record that gets a piece ends.
    std::size_t last_piece_end = 0;
    for (std::size_t t = 0; t < c.layout.tracks.size(); ++t) {
        const Track& tr = disk.tracks[t];
        for (std::size_t i = 0; i < tr.records.size(); ++i) {
            std::size_t rank = 0;
            for (std::size_t j = 0; j < tr.records.size(); ++j)
                if (tr.sectors[j] < tr.sectors[i] || (tr.sectors[j] == tr.sectors[i] && j < i)) ++rank;
            const LayoutTrack& lt = c.layout.tracks[t];
            if (rank < lt.low || rank - lt.low >= lt.used) continue;
            const unsigned char type = tr.records[i].type;
            const std::size_t len = type == 0x00 ? 1 : full_type(type) ? 1 + tr.records[i].data.size() : 2;
            last_piece_end = std::max(last_piece_end, at[t].records[i] + len);
        }
    }

    const std::size_t n = c.image.size();
    // `what` is the kind of change, then after a colon where it was made.
    auto cut = [&](std::size_t size, const std::string& kind) {
        c.image.resize(size);
        c.what = "cut " + kind + ": to " + std::to_string(size) + " bytes";
    };
    auto set = [&](std::size_t where, unsigned char value, const std::string& kind, const std::string& on) {
        c.image[where] = value;
        c.what = kind + ": " + on + "byte " + std::to_string(where) + " set to " + std::to_string(value);
    };
    const std::size_t boot_track = rng.below(c.layout.tracks.size());
    const std::size_t header = at[boot_track].header;
    switch (rng.below(24)) {
    case 9: case 10: case 11: cut(rng.below(n + 1), "anywhere"); break;
    case 12: case 13: cut(last_piece_end + rng.below(n - last_piece_end + 1), "after the last piece"); break;
    case 14: cut(rng.below(std::min<std::size_t>(n, 65)), "under a header block"); break;
    case 15:
        set(header + 3, static_cast<unsigned char>(c.image[header + 3] + 1 + rng.below(255)),
            "wrong count", "boot track " + std::to_string(boot_track) + ", ");
        break;
    case 16:
        set(header + 4,
            static_cast<unsigned char>(rng.one_in(3) ? 7 + rng.below(249)
                                                     : (c.image[header + 4] + 1 + rng.below(6)) % 7),
            "wrong size code", "boot track " + std::to_string(boot_track) + ", ");
        break;
    case 17: case 18: {
        const std::size_t t = rng.below(at.size());
        if (at[t].records.empty()) break;
        set(at[t].records[rng.below(at[t].records.size())], static_cast<unsigned char>(9 + rng.below(247)),
            "record type above 8", "track " + std::to_string(t) + ", ");
        break;
    }
    case 19:
        if (at.size() > c.layout.tracks.size()) {
            const std::size_t t = c.layout.tracks.size() + rng.below(at.size() - c.layout.tracks.size());
            set(at[t].header + 4, static_cast<unsigned char>(7 + rng.below(249)),
                "size code above 6 on a later track", "track " + std::to_string(t) + ", ");
        }
        break;
    case 20: set(disk.text.size(), 0x1B, "no 0x1A where the text header ends", ""); break;
    case 21: set(rng.below(n), static_cast<unsigned char>(rng.below(256)), "any byte", ""); break;
    default: break;
    }
    if (c.what.empty()) c.what = "whole";
    return c;
}

int memory_file(const Bytes& bytes) {
    int fd = memfd_create("fixture", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("memfd_create");
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) throw std::runtime_error("write to a memory file");
        done += static_cast<std::size_t>(put);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) throw std::runtime_error("lseek");
    return fd;
}

Bytes file_contents(int fd) {
    Bytes b;
    unsigned char chunk[65536];
    for (off_t at = 0;;) {
        ssize_t got = pread(fd, chunk, sizeof chunk, at);
        if (got < 0) throw std::runtime_error("pread");
        if (got == 0) return b;
        b.insert(b.end(), chunk, chunk + got);
        at += got;
    }
}

Bytes read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    Bytes b;
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) throw std::runtime_error("cannot read " + path);
    return b;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace fixture
