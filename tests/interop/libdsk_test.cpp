// bootlay's output read back by libdsk, an IMD reader written elsewhere:
// images written by libdsk itself, rewritten, then compared sector by
// sector through libdsk's API.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

extern "C" {
#include <libdsk.h>
}

#include "fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

DSK_GEOMETRY geometry(unsigned cyl, unsigned cylinders) {
    DSK_GEOMETRY g{};
    g.dg_sidedness = SIDES_ALT;
    g.dg_cylinders = cylinders;
    g.dg_heads = 1;
    g.dg_secbase = 1;
    g.dg_datarate = RATE_HD;
    if (cyl == 0) {
        g.dg_sectors = 18;
        g.dg_secsize = 128;
        g.dg_fm = RECMODE_FM;
        g.dg_rwgap = 0x07;
        g.dg_fmtgap = 0x1B;
    } else {
        g.dg_sectors = 9;
        g.dg_secsize = 512;
        g.dg_fm = RECMODE_MFM;
        g.dg_rwgap = 0x1B;
        g.dg_fmtgap = 0x54;
    }
    return g;
}

// Sector IDs in the order a track stores them: 1..n, or interleaved, so
// that the order of records and the order of sector numbers differ.
std::vector<unsigned> stored_ids(unsigned cyl, bool interleave) {
    unsigned n = cyl == 0 ? 18 : 9, skew = interleave ? (cyl == 0 ? 5 : 4) : 1;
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
};

void write_disk(const std::string& path, const Shape& shape) {
    DSK_PDRIVER d = nullptr;
    check(dsk_creat(&d, path.c_str(), "imd", nullptr), "dsk_creat");
    if (shape.comment) check(dsk_set_comment(d, shape.comment), "dsk_set_comment");
    for (unsigned c = 0; c < shape.cylinders; ++c) {
        DSK_GEOMETRY g = geometry(c, shape.cylinders);
        std::vector<DSK_FORMAT> fmt;
        for (unsigned id : stored_ids(c, shape.interleave)) fmt.push_back({c, 0, id, g.dg_secsize});
        check(dsk_pformat(d, &g, c, 0, fmt.data(), 0xE5), "dsk_pformat");
        if (shape.content == Content::blank) continue;
        for (unsigned id : stored_ids(c, shape.interleave)) {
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

void read_disk(const std::string& path, unsigned cylinders, Disk& disk) {
    DSK_PDRIVER d = nullptr;
    check(dsk_open(&d, path.c_str(), "imd", nullptr), "dsk_open");
    disk.assign(cylinders, {});
    for (unsigned c = 0; c < cylinders; ++c) {
        DSK_GEOMETRY g = geometry(c, cylinders);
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
// outside the boot area: sector k of cylinder 0 holds 128-byte piece k - 1,
// sector k of cylinder 1 512-byte piece k - 1, sectors 1 and 2 of
// cylinder 2 pieces 9 and 10.
std::optional<std::size_t> system_offset(unsigned cyl, unsigned id) {
    if (cyl == 0) return 2048 + 128 * (id - 1);
    if (cyl == 1) return 4352 + 512 * (id - 1);
    if (cyl == 2 && id <= 2) return 4352 + 512 * (9 + id - 1);
    return std::nullopt;
}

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
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.cylinders << " cylinders, content "
                                        << static_cast<int>(shape.content)
                                        << (shape.interleave ? ", interleaved" : ", sequential")
                                        << (shape.comment ? ", with a comment" : ""));
        tool::ScratchDir dir;
        std::string in = dir / "in.imd", out = dir / "out.imd";
        write_disk(in, shape);
        Bytes system = fixture::system_file(12000);
        std::string sys = dir.put("cpm.com", system);
        Bytes image = fixture::read_file(in);

        tool::Result r = tool::run({in, sys, out});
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
        EXPECT_EQ(written, fixture::rewritten(image, system));
        // libdsk stored a blank disk's boot sectors compressed; they come
        // out whole.
        if (shape.content == Content::blank) {
            EXPECT_EQ(written.size(), image.size() + 18 * 127 + 11 * 511);
        }
        if (shape.content == Content::varied) {
            EXPECT_EQ(written.size(), image.size());
        }

        Disk before, after;
        read_disk(in, shape.cylinders, before);
        read_disk(out, shape.cylinders, after);
        std::size_t spliced = 0;
        for (unsigned c = 0; c < shape.cylinders; ++c) {
            ASSERT_EQ(after[c].size(), before[c].size()) << "cylinder " << c;
            for (std::size_t i = 0; i < after[c].size(); ++i) {
                const unsigned id = after[c][i].id;
                EXPECT_EQ(id, before[c][i].id) << "cylinder " << c;
                if (auto from = system_offset(c, id)) {
                    Bytes expect(system.begin() + static_cast<std::ptrdiff_t>(*from),
                                 system.begin() +
                                     static_cast<std::ptrdiff_t>(*from + after[c][i].data.size()));
                    EXPECT_EQ(after[c][i].data, expect) << "cylinder " << c << " sector " << id;
                    ++spliced;
                } else {
                    EXPECT_EQ(after[c][i].data, before[c][i].data)
                        << "cylinder " << c << " sector " << id;
                }
            }
        }
        EXPECT_EQ(spliced, 18u + 9 + 2);
    }
}

}  // namespace
