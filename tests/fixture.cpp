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
constexpr char text[] = "IMD 1.18: 01/01/2000 00:00:00\r\nCP/M disk\n";
static_assert(sizeof text - 1 == 41);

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

Disk plain_disk(unsigned tracks) {
    Disk d;
    d.text = text;
    d.tracks.push_back(full_track(0x00, 0, 18, 0, 0));
    for (unsigned t = 1; t < tracks; ++t) d.tracks.push_back(full_track(0x03, t, 9, 2, t));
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
}  // namespace

Disk blank_disk(unsigned tracks) {
    Disk d;
    d.text = ordinary_text();
    d.tracks.push_back(blank_track(0x00, 0, 0, 18, 0, 0xE5));
    for (unsigned t = 1; t < tracks; ++t) d.tracks.push_back(blank_track(0x03, t, 0, 9, 2, 0xE5));
    return d;
}

Disk two_sided_disk(unsigned cylinders) {
    Disk d;
    d.text = "IMD 1.18: 03/04/2025 18:40:11\r\nDouble-sided CP/M data disk\r\n";
    for (unsigned c = 0; c < cylinders; ++c)
        for (unsigned h = 0; h < 2; ++h) {
            bool first = c == 0 && h == 0;
            Track t = blank_track(first ? 0x00 : 0x03, c, h, first ? 18 : 9, first ? 0 : 2, 0xE5);
            // Files on some sectors, the rest as formatted.
            for (unsigned s = 0; s < t.records.size(); ++s)
                if ((c + h + s) % 3 != 0) t.records[s] = full_record(t, s);
            // Side 1 read from a drive that numbers its sides in the IDs.
            if (h == 1 && c % 3 == 0) add_maps(t, true, true);
            d.tracks.push_back(std::move(t));
        }
    return d;
}

Disk used_disk(unsigned tracks) {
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
        if (i == 0)
            t = blank_track(0x00, 0, 0, 18, 0, 0xE5);
        else if (i < 3)
            t = blank_track(0x03, i, 0, 9, 2, 0xE5);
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

Disk interleaved(Disk disk, unsigned step) {
    for (Track& t : disk.tracks)
        t.sectors = interleaved_map(static_cast<unsigned>(t.sectors.size()), step);
    return disk;
}

// -- What bootlay must make of an image ---------------------------------------
//
// Read straight from the format: a text header ended by 0x1A, then tracks of
// mode, cylinder, head, count, size code, the numbering map, a cylinder map
// (head & 0x80), a head map (head & 0x40) and count records. The first three
// tracks in file order must be 18 x 128, 9 x 512, 9 x 512. Their records
// receive the system by sector number; the rest is normalised.

namespace {

constexpr std::size_t shown_limit = 65536;

struct Reader {
    const Bytes& in;
    const Bytes& system;
    Account acc;
    unsigned spliced = 0;  // records that have received their piece

    // The boot area holds 18 + 9 + 2 records.
    bool boot_whole() const { return spliced == 29; }

    // The system's bytes for the record of rank k on boot track t.
    void put_piece(unsigned t, std::size_t rank) {
        std::size_t size = t == 0 ? 128 : 512;
        std::size_t from = t == 0 ? 2048 + 128 * rank : 4352 + 512 * (rank + (t == 2 ? 9 : 0));
        acc.output.push_back(0x01);
        for (std::size_t i = 0; i < size; ++i)
            acc.output.push_back(from + i < system.size() ? system[from + i] : 0xE5);
        ++spliced;
    }

    void copy(std::size_t from, std::size_t to) {
        acc.output.insert(acc.output.end(), in.begin() + static_cast<std::ptrdiff_t>(from),
                          in.begin() + static_cast<std::ptrdiff_t>(to));
    }

    void refuse(std::size_t at) {
        acc.refused = at;
        acc.output.clear();
        acc.shown.clear();
    }

    // The image ended at `in.size()`: refused there unless the boot area
    // is whole.
    void ended() {
        if (!boot_whole()) refuse(in.size());
    }

    void run() {
        const std::size_t n = in.size();
        std::size_t pos = 0;
        while (pos < n && in[pos] != 0x1A) ++pos;
        if (pos == n) return refuse(n);
        for (std::size_t i = 0; i < pos && i < shown_limit && in[i] != 0; ++i)
            acc.shown.push_back(static_cast<char>(in[i]));
        copy(0, ++pos);

        for (unsigned t = 0;; ++t) {
            if (pos >= n) return ended();
            const std::size_t head_at = pos;
            const bool boot = t < 3;
            auto have = [&](std::size_t at) { return at < n; };
            if (boot) {
                unsigned want_count = t == 0 ? 18 : 9, want_code = t == 0 ? 0 : 2;
                if (have(head_at + 3) && in[head_at + 3] != want_count) return refuse(head_at + 3);
                if (have(head_at + 4) && in[head_at + 4] != want_code) return refuse(head_at + 4);
            }
            if (!have(head_at + 4)) {
                if (!boot) copy(head_at, n);
                return ended();
            }
            unsigned char head = in[head_at + 2], code = in[head_at + 4];
            std::size_t count = in[head_at + 3];
            std::size_t header_end =
                head_at + 5 + count * (1 + ((head & 0x80) != 0) + ((head & 0x40) != 0));
            if (header_end > n) {  // cut short: copied unchecked
                if (!boot) copy(head_at, n);
                return ended();
            }
            if (code > 6) return refuse(head_at + 4);
            copy(head_at, header_end);
            pos = header_end;

            // Rank by sector number, ties in stored order.
            std::vector<std::size_t> order(count), rank(count);
            for (std::size_t i = 0; i < count; ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return in[head_at + 5 + a] < in[head_at + 5 + b];
            });
            for (std::size_t k = 0; k < count; ++k) rank[order[k]] = k;

            const std::size_t size = sector_size(code);
            for (std::size_t i = 0; i < count; ++i) {
                if (pos >= n) return ended();
                unsigned char type = in[pos];
                if (type > 0x08) return refuse(pos);
                std::size_t len = type == 0x00 ? 1 : full_type(type) ? 1 + size : 2;
                bool spliced_here = t < 2 || (t == 2 && rank[i] < 2);
                if (pos + len > n) {
                    if (spliced_here) return refuse(n);
                    acc.output.push_back(full_type(type) ? 0x01 : 0x02);
                    copy(pos + 1, n);
                    return ended();
                }
                if (spliced_here) {
                    put_piece(t, rank[i]);
                } else {
                    acc.output.push_back(type == 0x00 ? 0x00 : full_type(type) ? 0x01 : 0x02);
                    copy(pos + 1, pos + len);
                }
                pos += len;
            }
        }
    }
};

}  // namespace

Account account(const Bytes& image, const Bytes& system) {
    if (image.size() < 65) throw std::invalid_argument("shorter than a header block");
    Reader r{image, system, {}};
    r.run();
    return r.acc;
}

Bytes rewritten(const Bytes& image, const Bytes& system) {
    Account a = account(image, system);
    if (a.refused) throw std::invalid_argument("the image is refused");
    return a.output;
}

std::optional<std::size_t> layout_error(const Bytes& image) { return account(image, {}).refused; }

std::string shown_text(const Bytes& image) { return account(image, {}).shown; }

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
