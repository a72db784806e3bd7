// The fixture builder itself: its images must be laid out as the format
// defines, or every test that trusts it checks the wrong thing.
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using fixture::Bytes;
using fixture::Disk;

std::size_t stored_size(const fixture::Record& r, unsigned char size_code) {
    switch (r.type) {
    case 0x00: return 1;
    case 0x01: case 0x03: case 0x05: case 0x07: return 1 + fixture::sector_size(size_code);
    default: return 2;
    }
}

// Where build() put each piece agrees with offsets(), and the bytes there
// are the description's.
void expect_laid_out(const Disk& d) {
    const Bytes b = fixture::build(d);
    const std::vector<fixture::TrackAt> at = fixture::offsets(d);
    ASSERT_EQ(at.size(), d.tracks.size());
    ASSERT_EQ(b.at(d.text.size()), 0x1A);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(d.text.size())),
              Bytes(d.text.begin(), d.text.end()));
    std::size_t end = d.text.size() + 1;
    for (std::size_t t = 0; t < d.tracks.size(); ++t) {
        const fixture::Track& tr = d.tracks[t];
        const std::size_t h = at[t].header, count = tr.sectors.size();
        ASSERT_EQ(h, end) << "track " << t;
        EXPECT_EQ(b[h + 2], tr.head);
        EXPECT_EQ(b[h + 3], count);
        EXPECT_EQ(b[h + 4], tr.size_code);
        std::size_t maps = h + 5 + count;
        if (tr.head & 0x80) {
            EXPECT_EQ(Bytes(b.begin() + static_cast<std::ptrdiff_t>(maps),
                            b.begin() + static_cast<std::ptrdiff_t>(maps + count)),
                      tr.cylinder_map);
            maps += count;
        }
        if (tr.head & 0x40) maps += count;
        end = maps;
        ASSERT_EQ(at[t].records.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(at[t].records[i], end) << "track " << t << " record " << i;
            EXPECT_EQ(b[end], tr.records[i].type);
            end += stored_size(tr.records[i], tr.size_code);
        }
    }
    EXPECT_EQ(end, b.size());
}

TEST(Builder, ImagesAreLaidOutAsTheFormatDefines) {
    expect_laid_out(fixture::plain_disk(5));
    expect_laid_out(fixture::blank_disk(77));
    expect_laid_out(fixture::two_sided_disk(6));
    expect_laid_out(fixture::used_disk(30));
    expect_laid_out(fixture::interleaved(fixture::used_disk(12), 3));

    // Sizes worked out by hand.
    EXPECT_EQ(fixture::image(4).size(), 65u + 18 * 129 + 3 * (14 + 9 * 513));
    const Disk blank = fixture::blank_disk(77);
    EXPECT_EQ(fixture::build(blank).size(), blank.text.size() + 1 + 23 + 18 * 2 + 76 * (14 + 9 * 2));
}

TEST(Builder, RealWorldDisksHoldWhatTheirNamesSay) {
    const Disk used = fixture::used_disk(20);
    bool types[9] = {}, cylinder_map = false, head_map = false, other_geometry = false;
    for (std::size_t t = 0; t < used.tracks.size(); ++t) {
        const fixture::Track& tr = used.tracks[t];
        for (const fixture::Record& r : tr.records) types[r.type] = true;
        cylinder_map = cylinder_map || (tr.head & 0x80);
        head_map = head_map || (tr.head & 0x40);
        other_geometry = other_geometry || (t >= 3 && tr.size_code != 2);
    }
    for (unsigned type = 0; type < 9; ++type) EXPECT_TRUE(types[type]) << type;
    EXPECT_TRUE(cylinder_map && head_map && other_geometry);

    const Disk two = fixture::two_sided_disk(3);
    ASSERT_EQ(two.tracks.size(), 6u);
    EXPECT_EQ(two.tracks[1].cylinder, 0);
    EXPECT_EQ(two.tracks[1].head & 0x3F, 1);
    EXPECT_EQ(two.tracks[1].head & 0xC0, 0xC0);  // with both maps
    EXPECT_EQ(two.tracks[2].cylinder, 1);
    EXPECT_EQ(two.tracks[2].head, 0);

    EXPECT_EQ(fixture::interleaved_map(9, 2), (Bytes{1, 6, 2, 7, 3, 8, 4, 9, 5}));
    EXPECT_EQ(fixture::interleaved_map(18, 3),
              (Bytes{1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12, 18}));
}

// The account placed by hand: a blank disk's boot records grow to full
// sectors; on an interleaved track the lowest numbers get the first pieces.
TEST(Account, PiecesGoBySectorNumberIntoFullRecords) {
    const Bytes system = fixture::system_file(12000);
    Disk d = fixture::blank_disk(3);
    d.text.assign(1, 'x');
    d.tracks[0].sectors = {1, 3, 5, 7, 9, 11, 13, 15, 17, 2, 4, 6, 8, 10, 12, 14, 16, 18};
    d.tracks[2].sectors = {9, 8, 7, 6, 5, 4, 2, 3, 1};
    const Bytes out = fixture::rewritten(fixture::build(d), system);
    ASSERT_EQ(out.size(), fixture::build(d).size() + 18 * 127 + 11 * 511);
    auto piece = [&](std::size_t from, std::size_t size) {
        return Bytes(system.begin() + static_cast<std::ptrdiff_t>(from),
                     system.begin() + static_cast<std::ptrdiff_t>(from + size));
    };
    auto data = [&](std::size_t at, std::size_t size) {
        return Bytes(out.begin() + static_cast<std::ptrdiff_t>(at + 1),
                     out.begin() + static_cast<std::ptrdiff_t>(at + 1 + size));
    };
    // Text "x", 0x1A, track 0's header of 5 + 18: records from 25, 129 each.
    EXPECT_EQ(out[25], 0x01);
    EXPECT_EQ(data(25, 128), piece(2048, 128));            // sector 1
    EXPECT_EQ(data(25 + 129, 128), piece(2048 + 256, 128));  // sector 3
    EXPECT_EQ(data(25 + 9 * 129, 128), piece(2048 + 128, 128));  // sector 2
    // Track 1 (14 + 9 x 513), then track 2's header; its first six records
    // stay compressed (2 bytes each), sector 2 is 7th, 3 is 8th, 1 is 9th.
    const std::size_t t2 = 25 + 18 * 129 + 14 + 9 * 513 + 14;
    EXPECT_EQ(data(t2 + 12, 512), piece(4352 + 10 * 512, 512));
    EXPECT_EQ(out[t2 + 12 + 513], 0x02);  // sector 3 stays compressed
    EXPECT_EQ(out[t2 + 12 + 513 + 1], 0xE5);
    EXPECT_EQ(data(t2 + 12 + 513 + 2, 512), piece(4352 + 9 * 512, 512));
    EXPECT_EQ(t2 + 12 + 513 + 2 + 513, out.size());
}

}  // namespace
