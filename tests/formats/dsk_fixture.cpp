/*
 * Turns a described disk into image bytes and predicts where each block, entry and sector's data
 * falls in them. build() writes a 256-byte header, then the blocks in order, then the trailer;
 * block_at(), entry_at() and data_at() repeat its arithmetic without building, so a change to the
 * sizing in one must be made in the other. disk_for() makes a description from a layout, and
 * written() derives from it the disk expected after a system is stored, ready to be passed to
 * build().
 */
#include "formats/dsk_fixture.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace fixture::dsk {

namespace {

constexpr std::size_t info = 256;

std::size_t data_size(const Track& t) {
    std::size_t n = 0;
    for (const Sector& s : t.sectors) n += s.data.size();
    return n;
}

// Plain disks share one size, so `t` is ignored for them and the largest block decides. Extended
// blocks are rounded up to 256: nine 512-byte sectors give 256 + 4608 = 4864, already a multiple.
std::size_t block_size(const Disk& d, const Track& t) {
    if (d.extended) {
        if (t.absent) return 0;
        if (t.block) return t.block;
        return (info + data_size(t) + 255) / 256 * 256;
    }
    if (d.track_size) return d.track_size;
    std::size_t most = info;
    for (const Track& b : d.blocks) most = std::max(most, info + data_size(b));
    return most;
}

// Low byte first: 0x1300 is stored as 00 13. Bits above the sixteenth are lost.
void put16(Bytes& b, std::size_t at, std::size_t v) {
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

Bytes build(const Disk& d) {
    Bytes out(info, 0);
    const std::string sig = d.extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n"
                                       : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(sig.begin(), sig.end(), out.begin());
    // Capped at 14 bytes so that the name ends before the track count at 0x30.
    std::copy(d.creator.begin(), d.creator.begin() + std::min<std::size_t>(14, d.creator.size()),
              out.begin() + 0x22);
    out[0x30] = d.tracks ? d.tracks : static_cast<unsigned char>(d.blocks.size() / d.sides);
    out[0x31] = d.sides;
    if (!d.extended) put16(out, 0x32, block_size(d, Track{}));
    for (std::size_t t = 0; t < d.blocks.size(); ++t) {
        const Track& tr = d.blocks[t];
        const std::size_t size = block_size(d, tr);
        if (d.extended) {
            // The table holds sizes in units of 256, 4864 becoming 19. It has room for 204
            // entries; later blocks are still written, without one.
            if (0x34 + t < info) out[0x34 + t] = static_cast<unsigned char>(size / 256);
            if (tr.absent) continue;
        }
        Bytes block(size, 0);
        const std::string ti = "Track-Info\r\n";
        std::copy(ti.begin(), ti.end(), block.begin());
        block[0x10] = tr.cylinder;
        block[0x11] = tr.head;
        block[0x12] = tr.rate;
        block[0x13] = tr.recording;
        block[0x14] = tr.size_code;
        block[0x15] = static_cast<unsigned char>(tr.sectors.size());
        block[0x16] = 0x4E;
        block[0x17] = 0xE5;
        std::size_t at = info;
        for (std::size_t i = 0; i < tr.sectors.size(); ++i) {
            const Sector& s = tr.sectors[i];
            const std::size_t e = 0x18 + 8 * i;
            // The 256-byte track information has room for 29 entries. Further sectors get no
            // entry, though their data is still stored.
            if (e + 8 <= info) {
                block[e] = s.cylinder;
                block[e + 1] = s.head;
                block[e + 2] = s.number;
                block[e + 3] = s.size_code;
                block[e + 4] = s.st1;
                block[e + 5] = s.st2;
                if (d.extended) put16(block, e + 6, s.data.size());
            }
            // An explicit size too small for the data grows here, while the size already recorded
            // in the header stays as described.
            if (at + s.data.size() > block.size()) block.resize(at + s.data.size());
            std::copy(s.data.begin(), s.data.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
            at += s.data.size();
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    out.insert(out.end(), d.trailer.begin(), d.trailer.end());
    return out;
}

std::size_t block_at(const Disk& d, std::size_t t) {
    std::size_t at = info;
    for (std::size_t i = 0; i < t; ++i) {
        const Track& tr = d.blocks[i];
        std::size_t size = block_size(d, tr);
        // Takes the larger of the two sizes because build() extends a block that its data
        // overruns.
        at += std::max(size, d.extended && tr.absent ? 0 : info + data_size(tr));
    }
    return at;
}

std::size_t entry_at(const Disk& d, std::size_t t, std::size_t i) { return block_at(d, t) + 0x18 + 8 * i; }

std::size_t data_at(const Disk& d, std::size_t t, std::size_t i) {
    std::size_t at = block_at(d, t) + info;
    // Sums stored lengths, not nominal sizes, so short or repeated sectors shift those after them.
    for (std::size_t k = 0; k < i; ++k) at += d.blocks[t].sectors[k].data.size();
    return at;
}

Disk disk_for(const fixture::Layout& layout, unsigned tracks, bool extended, unsigned sides, unsigned first,
              unsigned step) {
    Disk d;
    d.extended = extended;
    d.sides = static_cast<unsigned char>(sides);
    for (unsigned t = 0; t < tracks; ++t) {
        // Needs at least one layout track, since the last one is reused for later tracks.
        const fixture::LayoutTrack& lt = layout.tracks[std::min<std::size_t>(t, layout.tracks.size() - 1)];
        Track tr;
        tr.cylinder = static_cast<unsigned char>(t / sides);
        tr.head = static_cast<unsigned char>(t % sides);
        tr.size_code = fixture::size_code(lt.size);
        tr.rate = lt.size == 128 ? 1 : 2;
        tr.recording = lt.size == 128 ? 1 : 2;
        // Numbers placed `step` slots apart, in the next free slot when taken.
        std::vector<int> slot(lt.count, -1);
        // With 9 sectors and step 2, slots 0, 2, 4, 6, 8, 1, 3, 5, 7 are filled in turn, so
        // numbers from 1 are stored as 1 6 2 7 3 8 4 9 5. With 26 and step 6 the walk returns to
        // slot 0 after 13 numbers and moves on to slot 1.
        std::size_t at = 0;
        for (unsigned k = 0; k < lt.count; ++k) {
            while (slot[at] >= 0) at = (at + 1) % lt.count;
            slot[at] = static_cast<int>(k);
            at = (at + step) % lt.count;
        }
        for (unsigned i = 0; i < lt.count; ++i) {
            Sector s;
            s.cylinder = tr.cylinder;
            s.head = tr.head;
            s.number = static_cast<unsigned char>(first + static_cast<unsigned>(slot[i]));
            s.size_code = tr.size_code;
            s.data.resize(lt.size);
            // The `b >> 8` term keeps a sector's 256-byte halves apart, as `b * 5` alone repeats
            // every 256 bytes.
            for (std::size_t b = 0; b < lt.size; ++b)
                s.data[b] = static_cast<unsigned char>(t * 53 + s.number * 7 + b * 5 + (b >> 8));
            tr.sectors.push_back(s);
        }
        d.blocks.push_back(tr);
    }
    return d;
}

Disk written(Disk d, const Bytes& system, const fixture::Layout& layout) {
    // Runs on across tracks, so each boot track continues where the previous one stopped.
    std::size_t from = layout.offset;
    for (std::size_t t = 0; t < layout.tracks.size() && t < d.blocks.size(); ++t) {
        std::vector<Sector>& secs = d.blocks[t].sectors;
        // Indices are sorted instead of the sectors, which must keep their stored order.
        std::vector<std::size_t> order(secs.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return secs[a].number < secs[b].number; });
        // `used` must not exceed the track's sector count, as `order[k]` is unchecked.
        for (std::size_t k = 0; k < layout.tracks[t].used; ++k) {
            Sector& s = secs[order[k]];
            for (std::size_t b = 0; b < s.data.size(); ++b, ++from)
                s.data[b] = from < system.size() ? system[from] : 0xE5;
            s.st1 = s.st2 = 0;
        }
    }
    return d;
}

}  // namespace fixture::dsk
