// The fixture builder itself: its images must be laid out as the format
// defines, or every test that trusts it checks the wrong thing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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

// The account placed by hand: a blank disk's records that get the system
// grow to full sectors, the others stay compressed; on an interleaved
// track the lowest numbers get the first pieces.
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
    EXPECT_EQ(out[t2], 0x02);
    EXPECT_EQ(out[t2 + 1], 0xE5);
    EXPECT_EQ(data(t2 + 12, 512), piece(4352 + 10 * 512, 512));
    EXPECT_EQ(out[t2 + 12 + 513], 0x02);  // sector 3 stays compressed
    EXPECT_EQ(out[t2 + 12 + 513 + 1], 0xE5);
    EXPECT_EQ(data(t2 + 12 + 513 + 2, 512), piece(4352 + 9 * 512, 512));
    EXPECT_EQ(t2 + 12 + 513 + 2 + 513, out.size());
}

// -- Layouts -------------------------------------------------------------------

using fixture::Layout;
using fixture::Verdict;

TEST(Layouts, AreSpelledAsTheOptionTakesThem) {
    const Layout d = fixture::default_layout();
    EXPECT_EQ(fixture::spelled(d), "18x128,9x512,9x512:2");
    EXPECT_EQ(fixture::spelled(d, true), "18x128:18,9x512:9,9x512:2@2048");
    EXPECT_EQ(fixture::spelled(d, false, true), "18x128,9x512,9x512:2@0x800");
    EXPECT_EQ(fixture::system_size(d), 7936u);
    EXPECT_EQ(fixture::spelled({{{26, 128, 26}, {26, 256, 0}}, 0}), "26x128,26x256:0@0");
    EXPECT_EQ(fixture::size_code(8192), 6);
}

// The builders put the layout's geometry on the first tracks in file order,
// on one side or two.
TEST(Layouts, DisksHaveTheLayoutsGeometry) {
    const Layout mixed{{{26, 128, 26}, {26, 256, 10}, {4, 1024, 4}}, 0x100};
    for (const Disk& d : {fixture::plain_disk(mixed, 6), fixture::blank_disk(mixed, 6),
                          fixture::used_disk(mixed, 6), fixture::two_sided_disk(mixed, 3),
                          fixture::interleaved(fixture::used_disk(mixed, 6), 3)}) {
        expect_laid_out(d);
        ASSERT_EQ(d.tracks.size(), 6u);
        for (std::size_t t = 0; t < 3; ++t) {
            EXPECT_EQ(d.tracks[t].sectors.size(), mixed.tracks[t].count) << t;
            EXPECT_EQ(fixture::sector_size(d.tracks[t].size_code), mixed.tracks[t].size) << t;
        }
        EXPECT_EQ(d.tracks[0].mode, 0x00);  // FM
        EXPECT_EQ(d.tracks[1].mode, 0x03);  // MFM
    }
    const Disk two = fixture::two_sided_disk(mixed, 3);
    EXPECT_EQ(two.tracks[1].cylinder, 0);
    EXPECT_EQ(two.tracks[1].head & 1, 1);
    EXPECT_EQ(two.tracks[1].sectors.size(), 26u);
}

// Another layout, placed by hand: 3 x 256 of which the two lowest get the
// system, then 2 x 128 of which both do, from offset 10 of a 300-byte
// system file. The text "ab", its 0x1A; track 0's header at 3, its records
// at 3 + 5 + 3 = 11: sector 5 compressed (2 bytes), sector 2 data-less
// (1), sector 4 full (257); track 1's header at 271, records at 278:
// sector 9 full (129) and sector 9 again, compressed; then a track of
// 1 x 128 full.
TEST(Layouts, VerdictsPlacedByHand) {
    const Layout layout{{{3, 256, 2}, {2, 128, 2}}, 10};
    Disk d;
    d.text = "ab";
    fixture::Track t0;
    t0.mode = 3;
    t0.size_code = 1;
    t0.sectors = {5, 2, 4};
    t0.records = {{0x02, 0x77, {}}, {0x00, 0, {}}, fixture::full_record(t0, 1)};
    t0.records[2].type = 0x05;
    fixture::Track t1;
    t1.mode = 0;
    t1.cylinder = 1;
    t1.size_code = 0;
    t1.sectors = {9, 9};
    t1.records = {fixture::full_record(t1, 2), {0x04, 0x66, {}}};
    fixture::Track t2 = t1;
    t2.cylinder = 2;
    t2.sectors = {1};
    t2.records = {fixture::full_record(t2, 3)};
    t2.records[0].type = 0x07;
    d.tracks = {t0, t1, t2};
    const Bytes image = fixture::build(d);
    ASSERT_EQ(fixture::offsets(d)[1].header, 271u);
    ASSERT_EQ(image.size(), 271u + 5 + 2 + 129 + 2 + 5 + 1 + 129);
    const Bytes system = fixture::system_file(300);
    auto sys = [&](std::size_t from, std::size_t size) {
        Bytes b;
        for (std::size_t i = from; i < from + size; ++i) b.push_back(i < system.size() ? system[i] : 0xE5);
        return b;
    };

    // The write: sector 2 (data-less) gets bytes 10..265, sector 4 266..521
    // (of which 300.. are padding), sector 5 kept compressed; on track 1
    // the first sector 9 gets 522..649, the second 650..777.
    Verdict w = fixture::write_verdict(image, system, layout);
    ASSERT_EQ(w.kind, Verdict::Kind::accepted);
    EXPECT_EQ(w.shown, "ab");
    Bytes want(image.begin(), image.begin() + 11);
    want.insert(want.end(), {0x02, 0x77, 0x01});
    for (unsigned char c : sys(10, 256)) want.push_back(c);
    want.push_back(0x01);
    for (unsigned char c : sys(266, 256)) want.push_back(c);
    want.insert(want.end(), image.begin() + 271, image.begin() + 278);
    want.push_back(0x01);
    for (unsigned char c : sys(522, 128)) want.push_back(c);
    want.push_back(0x01);
    for (unsigned char c : sys(650, 128)) want.push_back(c);
    want.insert(want.end(), image.begin() + 278 + 131, image.end());
    // The later track's 0x07 keeps its marks.
    EXPECT_TRUE(w.output == want);
    EXPECT_TRUE(fixture::extract_verdict(w.output, layout).output == fixture::extracted_system(system, layout));

    // The extract refuses sector 2, data-less, at its type byte 13, before
    // the cut at 100 (in sector 4) that the write refuses at the image's end.
    Verdict x = fixture::extract_verdict(image, layout);
    EXPECT_EQ(x.kind, Verdict::Kind::unreadable);
    EXPECT_EQ(x.at, 13u);
    const Bytes cut(image.begin(), image.begin() + 100);
    EXPECT_EQ(fixture::write_verdict(cut, system, layout).kind, Verdict::Kind::bad_layout);
    EXPECT_EQ(fixture::write_verdict(cut, system, layout).at, 100u);
    EXPECT_EQ(fixture::extract_verdict(cut, layout).kind, Verdict::Kind::unreadable);

    // With sector 2 given data: 10 zero bytes, then sector 2's data (256 of
    // it), sector 4's, the first sector 9's, and the second's fill byte.
    // Nothing after track 1 is read: a bad record type there is no matter.
    Disk readable = d;
    readable.tracks[0].records[1] = fixture::full_record(t0, 7);
    Bytes ok = fixture::build(readable);
    ok[ok.size() - 129] = 0x09;
    x = fixture::extract_verdict(ok, layout);
    ASSERT_EQ(x.kind, Verdict::Kind::accepted);
    Bytes sys_want(10, 0);
    for (const Bytes* b : {&readable.tracks[0].records[1].data, &t0.records[2].data, &t1.records[0].data})
        sys_want.insert(sys_want.end(), b->begin(), b->end());
    sys_want.insert(sys_want.end(), 128, 0x66);
    EXPECT_TRUE(x.output == sys_want);
    EXPECT_EQ(fixture::write_verdict(ok, system, layout).kind, Verdict::Kind::bad_layout);
    EXPECT_EQ(fixture::write_verdict(ok, system, layout).at, ok.size() - 129);

    // Cut before the end of the last piece (track 1's second record, two
    // bytes) it is refused there; cut in the later track's header it is not.
    const std::size_t last = fixture::offsets(readable)[1].records[1];
    x = fixture::extract_verdict(Bytes(ok.begin(), ok.begin() + static_cast<std::ptrdiff_t>(last + 1)), layout);
    EXPECT_EQ(x.kind, Verdict::Kind::bad_layout);
    EXPECT_EQ(x.at, last + 1);
    x = fixture::extract_verdict(Bytes(ok.begin(), ok.begin() + static_cast<std::ptrdiff_t>(last + 5)), layout);
    EXPECT_EQ(x.kind, Verdict::Kind::accepted);
    EXPECT_TRUE(x.output == sys_want);
}

// The random cases the tests of the executable run reach every verdict of
// both forms, and every change the fixture makes to an image; and where the
// write accepts one, an extract of its output gives back the system.
TEST(Layouts, RandomCasesReachEveryVerdict) {
    std::map<Verdict::Kind, int> writes, extracts;
    std::map<std::string, int> changes;
    for (std::uint64_t seed = 1; seed <= fixture::random_case_count; ++seed) {
        const fixture::RandomCase c = fixture::random_case(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", --layout " + c.spelled + ", " + c.what);
        const std::size_t size = fixture::system_size(c.layout);
        ASSERT_GE(size, 1u);
        ASSERT_LE(size, 65536u);
        ASSERT_LE(c.layout.tracks.size(), 16u);
        const Verdict w = fixture::write_verdict(c.image, c.system, c.layout);
        const Verdict x = fixture::extract_verdict(c.image, c.layout);
        ++writes[w.kind];
        ++extracts[x.kind];
        ++changes[c.what.substr(0, c.what.find(':'))];
        if (w.kind == Verdict::Kind::accepted) {
            const Verdict back = fixture::extract_verdict(w.output, c.layout);
            ASSERT_EQ(back.kind, Verdict::Kind::accepted);
            EXPECT_TRUE(back.output == fixture::extracted_system(c.system, c.layout));
            EXPECT_EQ(back.shown, w.shown);
        }
    }
    std::string seen;
    for (const auto& [what, times] : changes) seen += std::to_string(times) + " x " + what + "; ";
    EXPECT_EQ(writes.size(), 4u);  // accepted, no header, bad layout, no system
    EXPECT_EQ(extracts.size(), 5u);  // accepted, no header, bad layout, unreadable, blank
    EXPECT_EQ(changes.size(), 10u) << seen;
}

}  // namespace
