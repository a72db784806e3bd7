/*
 * Turns a described disk into D88 or raw bytes, and works out the disk a system write should
 * leave. d88 takes its table entries from d88_offsets, and both size sectors through data_of, so
 * offsets and bytes agree. raw and with_system share by_number, which makes "lowest-numbered" mean
 * the same in both. Nothing is kept between calls.
 */
#include "formats/d88_fixture.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace formats {

namespace {

bool full_type(unsigned char type) { return type % 2 == 1 && type <= 0x07; }
bool compressed_type(unsigned char type) { return type % 2 == 0 && type >= 0x02 && type <= 0x08; }

void put16(Bytes& b, std::size_t at, std::size_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::size_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The record's data as a whole sector, or none.
Bytes data_of(const fixture::Track& t, const fixture::Record& r) {
    const std::size_t size = fixture::sector_size(t.size_code);
    if (full_type(r.type)) return r.data;
    if (compressed_type(r.type)) return Bytes(size, r.fill);
    return {};
}

// The top two bits flag the cylinder and head maps, so 0x81 is side 1 with a cylinder map.
unsigned head_of(const fixture::Track& t) { return t.head & 0x3Fu; }

// The order of a track's records by sector number, ties in stored order.
std::vector<std::size_t> by_number(const fixture::Track& t) {
    std::vector<std::size_t> order(t.records.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indexes, not records: sector numbers 1, 4, 2 give 0, 2, 1. Stability keeps duplicate
    // numbers in stored order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return t.sectors[a] < t.sectors[b]; });
    return order;
}

}  // namespace

std::vector<D88TrackAt> d88_offsets(const fixture::Disk& disk, const D88Options& options) {
    std::vector<D88TrackAt> at;
    // The header is 0x20 bytes plus four per table entry: 160 entries end at 0x2A0, 164 at 0x2B0.
    // d88 must start from the same length.
    std::size_t pos = options.short_table ? 0x2A0 : 0x2B0;
    long last_entry = -1;
    for (const fixture::Track& t : disk.tracks) {
        const long entry = 2L * t.cylinder + head_of(t);
        // Equal entries are refused as well as falling ones, so no two tracks share a table slot.
        if (entry <= last_entry || entry >= (options.short_table ? 160 : 164))
            throw std::invalid_argument("D88 tracks go in the order of their table entries");
        last_entry = entry;
        D88TrackAt where{0x20 + 4 * static_cast<std::size_t>(entry), pos, {}};
        for (const fixture::Record& r : t.records) {
            where.sectors.push_back(pos);
            // A data-less record still takes its 16-byte header.
            pos += 16 + data_of(t, r).size();
        }
        at.push_back(std::move(where));
    }
    return at;
}

Bytes d88(const fixture::Disk& disk, const D88Options& options) {
    const std::vector<D88TrackAt> at = d88_offsets(disk, options);
    Bytes b(options.short_table ? 0x2A0 : 0x2B0, 0);
    std::copy_n(options.name.begin(), std::min<std::size_t>(options.name.size(), 16), b.begin());
    b[0x1A] = options.protect;
    b[0x1B] = options.media;
    for (std::size_t i = 0; i < disk.tracks.size(); ++i) {
        // Tracks and offsets run in parallel, one offset element per track even when it has no
        // records.
        const fixture::Track& t = disk.tracks[i];
        // A track of no sectors has no bytes: it is not in the file.
        if (!t.records.empty()) put32(b, at[i].entry, at[i].start);
        for (std::size_t s = 0; s < t.records.size(); ++s) {
            const fixture::Record& r = t.records[s];
            const Bytes data = data_of(t, r);
            Bytes h(16, 0);
            h[0] = (t.head & 0x80) ? t.cylinder_map[s] : t.cylinder;
            h[1] = static_cast<unsigned char>((t.head & 0x40) ? t.head_map[s] : head_of(t));
            h[2] = t.sectors[s];
            h[3] = t.size_code;
            put16(h, 4, t.records.size());
            h[6] = t.mode <= 2 ? 0x40 : 0x00;
            h[7] = r.type == 3 || r.type == 4 || r.type == 7 || r.type == 8 ? 0x10 : 0x00;
            h[8] = r.type == 0 ? 0xF0 : r.type >= 5 ? 0xB0 : 0x00;
            put16(h, 14, data.size());
            b.insert(b.end(), h.begin(), h.end());
            b.insert(b.end(), data.begin(), data.end());
        }
    }
    // The total is known only once every sector has been appended.
    put32(b, 0x1C, b.size());
    return b;
}

Bytes raw(const fixture::Disk& disk) {
    Bytes b;
    for (const fixture::Track& t : disk.tracks)
        for (std::size_t s : by_number(t)) {
            Bytes data = data_of(t, t.records[s]);
            // The filler keeps later sectors at their places.
            if (data.empty()) data.assign(fixture::sector_size(t.size_code), 0xE5);
            b.insert(b.end(), data.begin(), data.end());
        }
    return b;
}

fixture::Disk with_system(fixture::Disk disk, const Bytes& system, const fixture::Layout& layout) {
    std::size_t from = layout.offset;
    for (std::size_t i = 0; i < layout.tracks.size() && i < disk.tracks.size(); ++i) {
        fixture::Track& t = disk.tracks[i];
        const std::vector<std::size_t> order = by_number(t);
        // The layout must not use more sectors than the track has records, since rank indexes the
        // order unchecked.
        for (unsigned rank = 0; rank < layout.tracks[i].used; ++rank) {
            Bytes piece(layout.tracks[i].size, 0xE5);
            for (std::size_t k = 0; k < piece.size(); ++k)
                if (from + k < system.size()) piece[k] = system[from + k];
            // Advances by the whole piece even past the system's end, so later pieces become all
            // 0xE5.
            from += piece.size();
            // Type 1 drops any deleted, error or compressed state; the sector number stays in the
            // track's map, untouched.
            t.records[order[rank]] = {0x01, 0, piece};
        }
    }
    return disk;
}

}  // namespace formats
