// The reader over layouts the default does not reach: sectors larger than
// the passage's pieces, boot areas larger than the write holds back, and
// boot tracks that get none of the system, which an image may cut short.
// What the write and the extract must give is worked out here from the
// disk's description.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "fixture.h"
#include "memory_run.h"
#include "core/layout.h"
#include "formats/imd/imd.h"

namespace {

using bootlay::Layout;
using bootlay::Outcome;
using fixture::Bytes;
using fixture::Disk;

const std::size_t blocks[] = {1024, 1500, 5000, 64 * 1024, bootlay::Passage::default_block_size};

Layout layout(const char* spelling) {
    Layout l;
    if (!bootlay::parse_layout(spelling, l)) throw std::invalid_argument(spelling);
    return l;
}

// The stored places of a track's records in the order of their sector
// numbers, ties in stored order.
std::vector<std::size_t> by_number(const fixture::Track& t) {
    std::vector<std::size_t> order(t.sectors.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return t.sectors[a] < t.sectors[b]; });
    return order;
}

bool full(unsigned char type) { return type % 2 == 1; }

// The disk as the write leaves it: each boot track's USED lowest-numbered
// records hold the system's pieces in full, every other record is as it
// was.
Disk written(Disk d, const Layout& l, const Bytes& system) {
    std::size_t from = l.start;
    for (std::size_t t = 0; t < l.track_count && t < d.tracks.size(); ++t) {
        fixture::Track& track = d.tracks[t];
        std::vector<std::size_t> order = by_number(track);
        std::size_t size = fixture::sector_size(track.size_code);
        for (std::size_t k = 0; k < l.tracks[t].used; ++k, from += size) {
            fixture::Record& r = track.records[order[k]];
            r.type = 0x01;
            r.data.assign(size, 0xE5);
            for (std::size_t i = 0; i < size && from + i < system.size(); ++i) r.data[i] = system[from + i];
        }
    }
    return d;
}

// The system file the extract makes of the disk.
Bytes extracted(const Disk& d, const Layout& l) {
    Bytes out(l.start, 0);
    for (std::size_t t = 0; t < l.track_count; ++t) {
        const fixture::Track& track = d.tracks[t];
        std::vector<std::size_t> order = by_number(track);
        for (std::size_t k = 0; k < l.tracks[t].used; ++k) {
            const fixture::Record& r = track.records[order[k]];
            if (full(r.type))
                out.insert(out.end(), r.data.begin(), r.data.end());
            else
                out.insert(out.end(), fixture::sector_size(track.size_code), r.fill);
        }
    }
    return out;
}

fixture::Track track(unsigned cyl, unsigned count, unsigned char code, const Bytes& map) {
    fixture::Track t;
    t.cylinder = static_cast<unsigned char>(cyl);
    t.size_code = code;
    t.sectors = map;
    t.sectors.resize(count, 0);
    for (unsigned s = 0; s < count; ++s) t.records.push_back(fixture::full_record(t, s));
    return t;
}

Bytes head(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// Records of 4 and 8 KiB pass in parts, across blocks at every alignment:
// spliced whole, read back whole, compressed ones filled out.
TEST(Reader, SectorsLargerThanAPieceAreWrittenAndReadBackWhole) {
    const Layout l = layout("2x8192,3x4096:2,9x512:0@0x100");
    Disk d;
    d.text = fixture::ordinary_text();
    d.tracks.push_back(track(0, 2, 6, {2, 1}));
    d.tracks.push_back(track(1, 3, 5, {3, 1, 2}));
    d.tracks.push_back(track(2, 9, 2, fixture::interleaved_map(9, 2)));
    d.tracks.push_back(track(3, 9, 2, fixture::sequential_map(9)));
    d.tracks[0].records[0] = {0x04, 0x3C, {}};  // deleted, compressed
    d.tracks[1].records[1].type = 0x07;        // deleted, with a data error
    d.tracks[1].records[0] = {0x00, 0, {}};    // the highest number: no piece
    d.tracks[2].records[4] = {0x00, 0, {}};
    const Bytes image = fixture::build(d);
    const Bytes system = fixture::system_file(20000);
    const Bytes want_write = fixture::build(written(d, l, system));
    const Bytes want_extract = extracted(d, l);
    ASSERT_EQ(want_extract.size(), 0x100u + 2 * 8192 + 2 * 4096);
    for (std::size_t block : blocks) {
        fixture::MemoryRun w = fixture::rewrite_in_memory(image, system, block, l);
        EXPECT_EQ(w.outcome, Outcome::done) << block;
        EXPECT_EQ(w.output, want_write) << block;
        fixture::MemoryRun e = fixture::extract_in_memory(image, l, block);
        EXPECT_EQ(e.outcome, Outcome::done) << block;
        EXPECT_EQ(e.output, want_extract) << block;
        // And the written disk gives back the system, padded.
        fixture::MemoryRun back = fixture::extract_in_memory(w.output, l, block);
        Bytes padded(l.start, 0);
        for (std::size_t i = l.start; i < l.start + l.system_size; ++i)
            padded.push_back(i < system.size() ? system[i] : 0xE5);
        EXPECT_EQ(back.output, padded) << block;
    }
}

// A boot area of megabytes is written right though the write cannot hold
// it back whole; the default one is held back whole, so that a refusal at
// its last piece leaves the output empty.
TEST(Reader, ABootAreaLargerThanTheHoldGoesOutInParts) {
    const Layout l = layout("200x8192:1,9x512");
    Disk d;
    d.text = "big";
    d.tracks.push_back(track(0, 200, 6, fixture::interleaved_map(200, 7)));
    d.tracks.push_back(track(1, 9, 2, fixture::sequential_map(9)));
    d.tracks.push_back(track(2, 9, 2, fixture::sequential_map(9)));
    const Bytes image = fixture::build(d);
    const Bytes system = fixture::system_file(40000);
    const Bytes want = fixture::build(written(d, l, system));
    ASSERT_GT(fixture::offsets(d)[2].header, bootlay::imd::boot_hold_size * 10);
    for (std::size_t block : {std::size_t{1024}, std::size_t{5000}, bootlay::Passage::default_block_size}) {
        fixture::MemoryRun w = fixture::rewrite_in_memory(image, system, block, l);
        EXPECT_EQ(w.outcome, Outcome::done) << block;
        EXPECT_EQ(w.output, want) << block;
        // Cut inside the last piece's record: refused, with much of the
        // boot area put out already.
        std::size_t cut = fixture::offsets(d)[1].records[8] + 100;
        fixture::MemoryRun r = fixture::rewrite_in_memory(head(image, cut), system, block, l);
        EXPECT_EQ(r.outcome, Outcome::bad_layout) << block;
        EXPECT_EQ(r.bad_offset, cut);
        EXPECT_GT(r.output.size(), bootlay::imd::boot_hold_size) << block;
        EXPECT_EQ(head(r.output, 100), head(want, 100));
    }

    const Bytes plain = fixture::image(4);
    for (std::size_t block : blocks) {
        // The header and the boot area fit one block: a refusal there puts
        // nothing out, not even the text header.
        fixture::MemoryRun r = fixture::rewrite_in_memory(head(plain, fixture::boot_area_end - 1), system, block);
        EXPECT_EQ(r.outcome, Outcome::bad_layout);
        EXPECT_EQ(r.output, Bytes()) << block;
    }
}

// After its last piece an image may end anywhere, also in a boot track
// that gets none of the system; the geometry of what is there is still
// checked.
TEST(Reader, AnImageMayEndOnceEveryPieceIsWhole) {
    const Layout l = layout("9x512:2,18x128:0,9x512:0");
    Disk d;
    d.text = fixture::ordinary_text();
    d.tracks.push_back(track(0, 9, 2, fixture::interleaved_map(9, 3)));
    d.tracks.push_back(track(1, 18, 0, fixture::sequential_map(18)));
    d.tracks.push_back(track(2, 9, 2, fixture::sequential_map(9)));
    d.tracks.push_back(track(3, 26, 1, fixture::sequential_map(26)));
    d.tracks[1].records[3] = {0x02, 0x11, {}};
    const Bytes image = fixture::build(d);
    const Bytes system = fixture::system_file(3000);
    const Bytes want = fixture::build(written(d, l, system));
    const Bytes want_extract = extracted(d, l);
    const auto at = fixture::offsets(d);
    // The two pieces are sectors 1 and 2: stored first and fourth.
    ASSERT_EQ(d.tracks[0].sectors[0], 1);
    ASSERT_EQ(d.tracks[0].sectors[3], 2);
    const std::size_t last_piece_end = at[0].records[4];
    // Track 1's compressed record stays so: the output is the input's
    // length, cut where the input is.
    ASSERT_EQ(want.size(), image.size());
    for (std::size_t cut : {last_piece_end, last_piece_end + 1, at[1].header, at[1].header + 2,
                            at[1].header + 10, at[1].records[3] + 1, at[2].header, at[2].records[8] + 5,
                            at[3].header + 3, image.size()}) {
        for (std::size_t block : {std::size_t{1024}, bootlay::Passage::default_block_size}) {
            fixture::MemoryRun w = fixture::rewrite_in_memory(head(image, cut), system, block, l);
            EXPECT_EQ(w.outcome, Outcome::done) << cut;
            EXPECT_EQ(w.output, head(want, cut)) << cut;
            fixture::MemoryRun e = fixture::extract_in_memory(head(image, cut), l, block);
            EXPECT_EQ(e.outcome, Outcome::done) << cut;
            EXPECT_EQ(e.output, want_extract) << cut;
        }
    }
    // Short of the last piece's end: refused there, by both.
    for (std::size_t cut : {last_piece_end - 1, at[0].records[3] + 1, at[0].records[2]}) {
        fixture::MemoryRun w = fixture::rewrite_in_memory(head(image, cut), system, 1024, l);
        EXPECT_EQ(w.outcome, Outcome::bad_layout) << cut;
        EXPECT_EQ(w.bad_offset, cut);
        fixture::MemoryRun e = fixture::extract_in_memory(head(image, cut), l, 1024);
        EXPECT_EQ(e.outcome, Outcome::bad_layout) << cut;
        EXPECT_EQ(e.bad_offset, cut);
    }
    // A boot track that gets nothing still has the layout's geometry.
    Bytes bad = image;
    bad[at[2].header + 3] = 10;
    EXPECT_EQ(fixture::rewrite_in_memory(bad, system, 1024, l).bad_offset, at[2].header + 3);
    EXPECT_EQ(fixture::extract_in_memory(head(bad, at[2].header + 4), l, 1024).bad_offset, at[2].header + 3);
    bad = image;
    bad[at[1].header + 4] = 1;
    EXPECT_EQ(fixture::rewrite_in_memory(head(bad, at[1].header + 5), system, 1024, l).bad_offset,
              at[1].header + 4);
}

}  // namespace
