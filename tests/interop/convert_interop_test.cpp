// --to dsk, edsk and d88 read back by the containers' readers written
// elsewhere: libdsk for DSK and EDSK (every track's IDs in stored order and
// their data), floptool for D88 (its flux against that of the test tree's
// own D88 of the disk with the system in it). Each from IMD, HFE and
// TeleDisk, one disk with deleted, erroneous and compressed sectors.
#include <gtest/gtest.h>

#include <libdsk.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "formats/d88_fixture.h"
#include "formats/hfe_fixture.h"
#include "td0_fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;
using fixture::Disk;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

void check(dsk_err_t e, const char* what) { ASSERT_EQ(e, DSK_ERR_OK) << what << ": " << dsk_strerror(e); }

struct Sector {
    unsigned id;
    Bytes data;
    bool operator==(const Sector&) const = default;
};

// Every track as libdsk reads it, at the recording the disk's IMD mode gives.
void read_disk(const std::string& path, const char* type, const Disk& shape, std::vector<std::vector<Sector>>& disk) {
    const auto tracks = static_cast<unsigned>(shape.tracks.size());
    DSK_PDRIVER d = nullptr;
    check(dsk_open(&d, path.c_str(), type, nullptr), "dsk_open");
    disk.assign(tracks, {});
    for (unsigned t = 0; t < tracks; ++t) {
        DSK_GEOMETRY g{};
        g.dg_sidedness = SIDES_ALT;
        g.dg_cylinders = tracks / 2;
        g.dg_heads = 2;
        g.dg_sectors = 9;
        g.dg_secsize = 512;
        const unsigned char mode = shape.tracks[t].mode;
        g.dg_fm = mode <= 2 ? RECMODE_FM : RECMODE_MFM;
        g.dg_datarate = mode % 3 == 0 ? RATE_HD : mode % 3 == 1 ? RATE_DD : RATE_SD;
        dsk_psect_t count = 0;
        DSK_FORMAT* ids = nullptr;
        check(dsk_ptrackids(d, &g, t / 2, t % 2, &count, &ids), "dsk_ptrackids");
        for (dsk_psect_t i = 0; i < count; ++i) {
            g.dg_secsize = ids[i].fmt_secsize;
            g.dg_sectors = count;
            Sector sec{ids[i].fmt_sector, Bytes(ids[i].fmt_secsize)};
            dsk_err_t e = dsk_pread(d, &g, sec.data.data(), t / 2, t % 2, sec.id);
            if (e != DSK_ERR_OK && e != DSK_ERR_DATAERR) {
                SCOPED_TRACE("track " + std::to_string(t) + " sector " + std::to_string(sec.id));
                check(e, "dsk_pread");
            }
            disk[t].push_back(std::move(sec));
        }
        dsk_free(ids);
    }
    check(dsk_close(&d), "dsk_close");
}

// The disk's tracks as libdsk should read them.
std::vector<std::vector<Sector>> expected(const Disk& disk) {
    std::vector<std::vector<Sector>> out;
    for (const fixture::Track& t : disk.tracks) {
        out.push_back({});
        for (std::size_t i = 0; i < t.sectors.size(); ++i) {
            const fixture::Record& r = t.records[i];
            const bool full = r.type % 2 == 1;
            out.back().push_back({t.sectors[i], full ? r.data : Bytes(fixture::sector_size(t.size_code), r.fill)});
        }
    }
    return out;
}

// At 300 kbit/s, where D88's densities are single (FM) and double (MFM).
Disk sample() {
    Disk d = fixture::interleaved(fixture::two_sided_disk(10), 2);
    for (fixture::Track& t : d.tracks) t.mode = t.mode <= 2 ? 0x01 : 0x04;
    for (std::size_t s = 0; s < 9; ++s) {
        fixture::Track& t = d.tracks[7];
        t.records[s] = fixture::full_record(t, static_cast<unsigned>(40 + s));
        t.records[s].type = static_cast<unsigned char>(1 + 2 * (s % 4));  // normal, deleted, error, both
    }
    return d;
}

TEST(convert_interop, DskEdskAndD88AreTheDiskToTheirReaders) {
    const Disk disk = sample();
    const Bytes system = fixture::system_file(20000);
    const Disk want = formats::with_system(disk, system, fixture::default_layout());
    for (const auto& [name, image] : std::vector<std::pair<std::string, Bytes>>{
             {"in.imd", fixture::build(disk)}, {"in.hfe", formats::hfe(disk)}, {"in.td0", td0_fixture::archive(disk)}}) {
        SCOPED_TRACE(name);
        tool::ScratchDir dir;
        const std::string in = dir.put(name, image), sys = dir.put("cpm.com", system), log = dir / "log";
        for (const char* type : {"dsk", "edsk"}) {
            SCOPED_TRACE(type);
            const std::string out = dir / (std::string("out.") + type);
            tool::Result r = tool::run({"--to", type, in, sys, out});
            ASSERT_EQ(r.status, 0) << r.out;
            std::vector<std::vector<Sector>> got;
            read_disk(out, type, disk, got);
            EXPECT_TRUE(got == expected(want));
        }
        const std::string out = dir / "out.d88";
        tool::Result r = tool::run({"--to", "d88", in, sys, out});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string ref = dir.put("ref.d88", formats::d88(want));
        ASSERT_EQ(tool::run_logged({FLOPTOOL_EXE, "flopconvert", "d88", "mfi", out, dir / "out.mfi"}, log), 0)
            << text(fixture::read_file(log));
        ASSERT_EQ(tool::run_logged({FLOPTOOL_EXE, "flopconvert", "d88", "mfi", ref, dir / "ref.mfi"}, log), 0)
            << text(fixture::read_file(log));
        EXPECT_TRUE(fixture::read_file(dir / "out.mfi") == fixture::read_file(dir / "ref.mfi"));
    }
}

}  // namespace
