// bootlay's output read back by libdsk, an IMD reader written elsewhere:
// images written by libdsk itself, rewritten, then compared sector by
// sector through libdsk's API.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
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

// Sector IDs in the order a track stores them: interleaved, so that the
// order of records and the order of sector numbers differ.
std::vector<unsigned> stored_ids(unsigned cyl) {
    unsigned n = cyl == 0 ? 18 : 9, skew = cyl == 0 ? 5 : 4;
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

// Writes an image of the layout with libdsk; a comment of two characters
// makes its text header 42 bytes.
void write_disk(const std::string& path, unsigned cylinders, bool varied, const char* comment) {
    DSK_PDRIVER d = nullptr;
    check(dsk_creat(&d, path.c_str(), "imd", nullptr), "dsk_creat");
    if (comment) check(dsk_set_comment(d, comment), "dsk_set_comment");
    for (unsigned c = 0; c < cylinders; ++c) {
        DSK_GEOMETRY g = geometry(c, cylinders);
        std::vector<DSK_FORMAT> fmt;
        for (unsigned id : stored_ids(c)) fmt.push_back({c, 0, id, g.dg_secsize});
        check(dsk_pformat(d, &g, c, 0, fmt.data(), 0xE5), "dsk_pformat");
        if (!varied) continue;
        for (unsigned id : stored_ids(c)) {
            Bytes data(g.dg_secsize);
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<unsigned char>(c * 29 + id * 13 + i + (i >> 8));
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

TEST(libdsk_interop, RewrittenImagesReadBackWithTheSystemInTheBootArea) {
    for (unsigned cylinders : {3u, 4u, 40u, 77u, 80u}) {
        SCOPED_TRACE(cylinders);
        tool::ScratchDir dir;
        std::string in = dir / "in.imd", out = dir / "out.imd";
        write_disk(in, cylinders, true, "ab");
        Bytes system = fixture::system_file(12000);
        std::string sys = dir.put("cpm.com", system);
        Bytes image = fixture::read_file(in);

        tool::Result r = tool::run({in, sys, out});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.substr(0, 10), "IMD LibDsk");
        EXPECT_EQ(r.out.size(), 41u);
        EXPECT_EQ(fixture::read_file(in), image);

        Disk before, after;
        read_disk(in, cylinders, before);
        read_disk(out, cylinders, after);
        std::size_t from = 2048, large = 0;
        for (unsigned c = 0; c < cylinders; ++c) {
            ASSERT_EQ(after[c].size(), before[c].size()) << "cylinder " << c;
            for (std::size_t i = 0; i < after[c].size(); ++i) {
                EXPECT_EQ(after[c][i].id, before[c][i].id) << "cylinder " << c;
                bool boot = c == 0 || large++ < 11;
                if (boot) {
                    Bytes expect(system.begin() + static_cast<std::ptrdiff_t>(from),
                                 system.begin() +
                                     static_cast<std::ptrdiff_t>(from + after[c][i].data.size()));
                    from += expect.size();
                    EXPECT_EQ(after[c][i].data, expect) << "cylinder " << c << " record " << i;
                } else {
                    EXPECT_EQ(after[c][i].data, before[c][i].data)
                        << "cylinder " << c << " record " << i;
                }
            }
        }
        EXPECT_EQ(from, 9984u);
    }
}

// libdsk by default stores uniform sectors compressed, behind a 40-byte
// text header; such an image is refused, not cut at the wrong places.
TEST(libdsk_interop, DefaultImagesAreRefused) {
    tool::ScratchDir dir;
    std::string in = dir / "in.imd";
    write_disk(in, 40, false, nullptr);
    Bytes image = fixture::read_file(in);
    std::string sys = dir.put("cpm.com", fixture::system_file(9984));
    tool::Result r = tool::run({in, sys, dir / "out.imd"});
    EXPECT_EQ(r.out, "Unsupported image layout at byte 39");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::read_file(in), image);
}

}  // namespace
