// bootlay's output read back by libdsk, an IMD reader written elsewhere:
// images written by libdsk itself, rewritten for the default layout and a
// mixed-density one, then compared sector by sector through libdsk's API;
// and the extract of such images against libdsk's reading of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <vector>

extern "C" {
#include <libdsk.h>
}

#include "fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

// A cylinder's geometry as libdsk takes it: a boot track's from the layout,
// the last boot track's after them. 128-byte sectors are FM, the rest MFM.
DSK_GEOMETRY geometry(const fixture::Layout& layout, unsigned cyl, unsigned cylinders) {
    const fixture::LayoutTrack& t = layout.tracks[std::min<std::size_t>(cyl, layout.tracks.size() - 1)];
    DSK_GEOMETRY g{};
    g.dg_sidedness = SIDES_ALT;
    g.dg_cylinders = cylinders;
    g.dg_heads = 1;
    g.dg_secbase = 1;
    g.dg_datarate = RATE_HD;
    g.dg_sectors = t.count;
    g.dg_secsize = t.size;
    if (t.size == 128) {
        g.dg_fm = RECMODE_FM;
        g.dg_rwgap = 0x07;
        g.dg_fmtgap = 0x1B;
    } else {
        g.dg_fm = RECMODE_MFM;
        g.dg_rwgap = t.size == 256 ? 0x0E : 0x1B;
        g.dg_fmtgap = t.size == 256 ? 0x36 : 0x54;
    }
    return g;
}

// Sector IDs in the order a track stores them: 1..n, or interleaved (by a
// step prime to n, 5 for 18 sectors, 4 for 9), so that the order of
// records and the order of sector numbers differ.
std::vector<unsigned> stored_ids(unsigned n, bool interleave) {
    unsigned skew = 1;
    if (interleave)
        for (skew = n / 4 + 1; std::gcd(skew, n) != 1; ++skew) {
        }
    std::vector<unsigned> ids;
    for (unsigned i = 0; i < n; ++i) ids.push_back(1 + (i * skew) % n);
    return ids;
}

struct Sector {
    unsigned id;
    Bytes data;
};
using Disk = std::vector<std::vector<Sector>>;  // by cylinder, in stored order

void check(dsk_err_t e, const char* what) {
    ASSERT_EQ(e, DSK_ERR_OK) << what << ": " << dsk_strerror(e);
}

// What the sectors hold after formatting: nothing but 0xE5 (a blank disk),
// data in every sector, or data in some and one repeated byte in others,
// which libdsk stores compressed.
enum class Content { blank, varied, mixed };

struct Shape {
    unsigned cylinders;
    Content content;
    bool interleave;
    const char* comment;  // nullptr: libdsk's own text header
    const char* spelled = nullptr;  // the --layout option; nullptr: none, the default layout
    fixture::Layout layout = fixture::default_layout();
};

void write_disk(const std::string& path, const Shape& shape) {
    DSK_PDRIVER d = nullptr;
    check(dsk_creat(&d, path.c_str(), "imd", nullptr), "dsk_creat");
    if (shape.comment) check(dsk_set_comment(d, shape.comment), "dsk_set_comment");
    for (unsigned c = 0; c < shape.cylinders; ++c) {
        DSK_GEOMETRY g = geometry(shape.layout, c, shape.cylinders);
        std::vector<DSK_FORMAT> fmt;
        for (unsigned id : stored_ids(g.dg_sectors, shape.interleave)) fmt.push_back({c, 0, id, g.dg_secsize});
        check(dsk_pformat(d, &g, c, 0, fmt.data(), 0xE5), "dsk_pformat");
        if (shape.content == Content::blank) continue;
        for (unsigned id : stored_ids(g.dg_sectors, shape.interleave)) {
            Bytes data(g.dg_secsize);
            bool uniform = shape.content == Content::mixed && (c + id) % 3 == 0;
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<unsigned char>(uniform ? c + id
                                                             : c * 29 + id * 13 + i + (i >> 8));
            check(dsk_pwrite(d, &g, data.data(), c, 0, id), "dsk_pwrite");
        }
    }
    check(dsk_close(&d), "dsk_close");
}

void read_disk(const std::string& path, const fixture::Layout& layout, unsigned cylinders, Disk& disk) {
    DSK_PDRIVER d = nullptr;
    check(dsk_open(&d, path.c_str(), "imd", nullptr), "dsk_open");
    disk.assign(cylinders, {});
    for (unsigned c = 0; c < cylinders; ++c) {
        DSK_GEOMETRY g = geometry(layout, c, cylinders);
        dsk_psect_t count = 0;
        DSK_FORMAT* ids = nullptr;
        check(dsk_ptrackids(d, &g, c, 0, &count, &ids), "dsk_ptrackids");
        for (dsk_psect_t i = 0; i < count; ++i) {
            EXPECT_EQ(ids[i].fmt_cylinder, c);
            EXPECT_EQ(ids[i].fmt_secsize, g.dg_secsize);
            Sector s{ids[i].fmt_sector, Bytes(g.dg_secsize)};
            check(dsk_pread(d, &g, s.data.data(), c, 0, s.id), "dsk_pread");
            disk[c].push_back(std::move(s));
        }
        dsk_free(ids);
    }
    check(dsk_close(&d), "dsk_close");
}

// Where the system file's bytes for a sector start, or nothing for a sector
// outside the boot area. Sectors are numbered 1..n: sector k of a boot
// track holds its piece k - 1 if it gets one. For the default layout:
// sector k of cylinder 0 holds 128-byte piece k - 1, sector k of cylinder 1
// 512-byte piece k - 1, sectors 1 and 2 of cylinder 2 pieces 9 and 10.
std::optional<std::size_t> system_offset(const fixture::Layout& layout, unsigned cyl, unsigned id) {
    if (cyl >= layout.tracks.size() || id - 1 >= layout.tracks[cyl].used) return std::nullopt;
    std::size_t at = layout.offset;
    for (unsigned c = 0; c < cyl; ++c) at += layout.tracks[c].used * layout.tracks[c].size;
    return at + (id - 1) * layout.tracks[cyl].size;
}

std::vector<std::string> layout_option(const Shape& shape) {
    if (!shape.spelled) return {};
    return {"--layout", shape.spelled};
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A layout of 8-inch disks: a track of 26 x 128 in FM, then 26 x 256 in
// MFM; and the same with part of the second track, from another offset.
const fixture::Layout mixed{{{26, 128, 26}, {26, 256, 26}}, 2048};
const fixture::Layout mixed_part{{{26, 128, 26}, {26, 256, 20}}, 0x80};

// Images as libdsk writes them, by default (its own text header, uniform
// sectors compressed) and with a comment, sequential and interleaved: each
// is accepted and reads back with the system in the boot sectors by sector
// number, every other sector as it was.
TEST(libdsk_interop, RewrittenImagesReadBackWithTheSystemInTheBootArea) {
    const Shape shapes[] = {
        {40, Content::blank, false, nullptr}, {40, Content::blank, true, nullptr},
        {77, Content::mixed, true, nullptr},  {80, Content::mixed, false, nullptr},
        {3, Content::varied, true, "ab"},     {4, Content::varied, false, "ab"},
        {77, Content::varied, true, "a comment of some length\r\nover two lines"},
        // Mixed density.
        {77, Content::blank, false, nullptr, "26x128,26x256", mixed},
        {77, Content::mixed, true, "8-inch", "26x128,26x256@2048", mixed},
        {2, Content::varied, true, nullptr, "26x128,26x256", mixed},
        {77, Content::varied, false, nullptr, "26x128,26x256:20@0x80", mixed_part},
        {40, Content::mixed, true, nullptr, "26x128,26x256:20@128", mixed_part},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.cylinders << " cylinders, content "
                                        << static_cast<int>(shape.content)
                                        << (shape.interleave ? ", interleaved" : ", sequential")
                                        << (shape.comment ? ", with a comment" : "") << ", layout "
                                        << (shape.spelled ? shape.spelled : "by default"));
        tool::ScratchDir dir;
        std::string in = dir / "in.imd", out = dir / "out.imd";
        write_disk(in, shape);
        Bytes system = fixture::system_file(12000);
        std::string sys = dir.put("cpm.com", system);
        Bytes image = fixture::read_file(in);

        tool::Result r = tool::run(join(layout_option(shape), {in, sys, out}));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.substr(0, 10), "IMD LibDsk");
        const std::size_t text_end = static_cast<std::size_t>(
            std::find(image.begin(), image.end(), 0x1A) - image.begin());
        EXPECT_EQ(r.out, std::string(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(text_end)));
        if (shape.comment) {
            EXPECT_NE(r.out.find(shape.comment), std::string::npos);
        }
        EXPECT_EQ(fixture::read_file(in), image);
        const Bytes written = fixture::read_file(out);
        EXPECT_EQ(written, fixture::write_verdict(image, system, shape.layout).output);
        if (!shape.spelled) {
            EXPECT_EQ(written, fixture::rewritten(image, system));
        }
        // libdsk stored a blank disk's sectors compressed; those that get
        // the system come out whole, the others stay compressed.
        if (shape.content == Content::blank) {
            std::size_t grown = 0;
            for (const fixture::LayoutTrack& t : shape.layout.tracks) grown += t.used * (t.size - 1);
            EXPECT_EQ(written.size(), image.size() + grown);
        }
        if (shape.content == Content::varied) {
            EXPECT_EQ(written.size(), image.size());
        }

        Disk before, after;
        read_disk(in, shape.layout, shape.cylinders, before);
        read_disk(out, shape.layout, shape.cylinders, after);
        std::size_t spliced = 0;
        for (unsigned c = 0; c < shape.cylinders; ++c) {
            ASSERT_EQ(after[c].size(), before[c].size()) << "cylinder " << c;
            for (std::size_t i = 0; i < after[c].size(); ++i) {
                const unsigned id = after[c][i].id;
                EXPECT_EQ(id, before[c][i].id) << "cylinder " << c;
                if (auto from = system_offset(shape.layout, c, id)) {
                    // Padded with 0xE5 past the system file's end.
                    Bytes expect;
                    for (std::size_t at = *from; at < *from + after[c][i].data.size(); ++at)
                        expect.push_back(at < system.size() ? system[at] : 0xE5);
                    EXPECT_EQ(after[c][i].data, expect) << "cylinder " << c << " sector " << id;
                    ++spliced;
                } else {
                    EXPECT_EQ(after[c][i].data, before[c][i].data)
                        << "cylinder " << c << " sector " << id;
                }
            }
        }
        std::size_t pieces = 0;
        for (const fixture::LayoutTrack& t : shape.layout.tracks) pieces += t.used;
        EXPECT_EQ(spliced, pieces);

        // And the extract of the output gives back the system.
        r = tool::run(join(join({"--extract"}, layout_option(shape)), {out, dir / "got.com"}));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, std::string(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(text_end)));
        EXPECT_EQ(fixture::read_file(dir / "got.com"), fixture::extracted_system(system, shape.layout));
    }
}

// The extract of a disk libdsk wrote holds what libdsk reads from its boot
// sectors by number: the offset in zero bytes, then each boot track's
// lowest-numbered sectors that the layout uses, in the order of their
// numbers; sectors libdsk stored compressed among them.
TEST(libdsk_interop, ExtractHoldsWhatLibdskReadsFromTheBootSectors) {
    const Shape shapes[] = {
        {3, Content::varied, true, nullptr},
        {40, Content::mixed, false, "boot disk"},
        {77, Content::mixed, true, nullptr, "26x128,26x256", mixed},
        {2, Content::varied, false, nullptr, "26x128,26x256:20@0x80", mixed_part},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.cylinders << " cylinders, layout "
                                        << (shape.spelled ? shape.spelled : "by default"));
        tool::ScratchDir dir;
        const std::string in = dir / "in.imd", got = dir / "got.com";
        write_disk(in, shape);
        Disk disk;
        read_disk(in, shape.layout, shape.cylinders, disk);
        Bytes want(shape.layout.offset, 0x00);
        for (std::size_t c = 0; c < shape.layout.tracks.size(); ++c) {
            std::vector<Sector> by_number = disk[c];
            std::sort(by_number.begin(), by_number.end(), [](const Sector& a, const Sector& b) { return a.id < b.id; });
            for (std::size_t k = 0; k < shape.layout.tracks[c].used; ++k)
                want.insert(want.end(), by_number[k].data.begin(), by_number[k].data.end());
        }
        tool::Result r = tool::run(join(join({"-x"}, layout_option(shape)), {in, got}));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.substr(0, 10), "IMD LibDsk");
        EXPECT_EQ(fixture::read_file(got), want);
    }
}

}  // namespace
