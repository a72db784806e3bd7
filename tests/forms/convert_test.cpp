// --to TYPE through the executable: the disk converted as it is read, the
// system in place. Round trips through HFE keep every sector's data, number
// and marks; the outputs are read back by the tool and by the containers'
// own readers elsewhere (floptool for HFE, libdsk for raw); a disk the
// target cannot hold is refused, naming the first track and sector that
// cannot go over, with nothing made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "formats/d88_fixture.h"
#include "formats/dsk_fixture.h"
#include "formats/hfe_fixture.h"
#include "td0_fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;
using fixture::Disk;

using checks::same;

const Bytes system_bytes = fixture::system_file(70000);

bool full(unsigned char type) { return type % 2 == 1 && type <= 0x07; }

// The disk as an IMD made by conversion, the header bootlay writes, with
// no maps: it writes them only where a sector's ID is not its track's. Its records are the disk's: a sector of one byte
// throughout is stored compressed, as the disk's own compressed records are.
Disk as_converted(Disk d, const std::string& from) {
    d.text = "IMD 1.18: 01/01/2000 00:00:00\r\nWritten by bootlay from a disk in " + from;
    for (fixture::Track& t : d.tracks) {
        t.head &= 1;
        t.cylinder_map.clear();
        t.head_map.clear();
    }
    return d;
}

// The disk as ImageDisk stores it: a full record of one byte throughout
// compressed to it (the system's pieces here never are one byte).
Disk compressed(Disk d) {
    for (fixture::Track& t : d.tracks)
        for (fixture::Record& r : t.records)
            if (full(r.type) && std::all_of(r.data.begin(), r.data.end(), [&](unsigned char b) { return b == r.data[0]; }))
                r = {static_cast<unsigned char>(r.type + 1), r.data[0], {}};
    return d;
}

struct Files {
    tool::ScratchDir dir;
    std::string in, sys;
    Files(const Bytes& image, const std::string& name) {
        in = dir.put(name, image);
        sys = dir.put("cpm.com", system_bytes);
    }
};

// IMD to each container and back to IMD: the system in place after the
// first, every record as it was, compressed ones compressed, marks and
// numbers kept; the container's image is the disk, read by the tool as
// such.
TEST(Convert, ImdThroughEachContainerBackToImdKeepsItsRecords) {
    const fixture::Layout eight{{{26, 128, 26}, {26, 256, 20}}, 0x80};
    // Marks and unreadable sectors past the boot area.
    Disk marked = fixture::interleaved(fixture::two_sided_disk(20), 3);
    for (std::size_t s = 0; s < 9; ++s) {
        fixture::Record& r = marked.tracks[6].records[s];
        r.type = static_cast<unsigned char>(s % 9);
        if (full(r.type)) r.data = fixture::full_record(marked.tracks[6], static_cast<unsigned>(50 + s)).data;
    }
    // A full record of one value among them, as an imaging tool that does
    // not compress writes it: it comes back compressed.
    marked.tracks[7].records[2] = {0x01, 0, Bytes(512, 0x6C)};
    // D88 stores no sector without data: there, each is a compressed one.
    Disk all_data = marked;
    for (fixture::Track& t : all_data.tracks)
        for (fixture::Record& r : t.records)
            if (r.type == 0x00) r = {0x02, 0x3A, {}};
    struct Case {
        const char* what;
        Disk disk;
        // --to, and the name the header gives; DSK, D88 and raw keep no
        // data rate.
        std::vector<std::pair<std::string, std::string>> through;
        fixture::Layout layout = fixture::default_layout();
    } cases[] = {
        {"two-sided, mixed density, interleave 3, every mark", marked,
         {{"hfe", "HFE"}, {"dsk", "DSK"}, {"edsk", "EDSK"}}},
        {"the same with data in every sector", all_data, {{"d88", "D88"}}},
        {"8-inch", fixture::eight_inch_disk(77), {{"hfe", "HFE"}, {"dsk", "DSK"}, {"edsk", "EDSK"}, {"d88", "D88"}},
         eight},
        // A raw image keeps neither marks nor numbers: a blank disk.
        {"blank", fixture::blank_disk(12), {{"raw", "raw"}}},
    };
    for (const Case& c : cases)
        for (const auto& [to, name] : c.through) {
            SCOPED_TRACE(std::string(c.what) + " through " + to);
            const std::string layout = fixture::spelled(c.layout, true);
            Files f(fixture::build(c.disk), "disk.imd");
            const std::string there = f.dir / ("out." + (to == "raw" ? std::string("img") : to));
            tool::Result w = tool::run({"--layout", layout, "--to", to, f.in, f.sys, there});
            ASSERT_EQ(w.status, 0) << w.out;
            std::vector<std::string> read = {"--layout", layout};
            if (to == "raw") read.insert(read.begin(), {"--type", "raw"});
            std::vector<std::string> args = read;
            args.insert(args.end(), {"--to", "imd", there, f.sys, f.dir / "back.imd"});
            tool::Result back = tool::run(args);
            ASSERT_EQ(back.status, 0) << back.out;
            Disk want = compressed(as_converted(formats::with_system(c.disk, system_bytes, c.layout), name));
            const Bytes got = fixture::read_file(f.dir / "back.imd");
            if (to == "dsk" || to == "d88" || to == "raw") {
                const std::vector<fixture::TrackAt> at = fixture::offsets(want);
                for (std::size_t t = 0; t < want.tracks.size() && at[t].header < got.size(); ++t)
                    want.tracks[t].mode = got[at[t].header];
            }
            EXPECT_TRUE(same(got, fixture::build(want)));
            args = read;
            args.insert(args.end(), {"-x", there, f.dir / "got.com"});
            tool::Result x = tool::run(args);
            ASSERT_EQ(x.status, 0) << x.out;
            EXPECT_TRUE(same(fixture::read_file(f.dir / "got.com"), fixture::extracted_system(system_bytes, c.layout)));
        }
}

// To raw and back from TeleDisk: a raw image is the sectors in number order.
TEST(Convert, ToRawIsTheSectorsEndToEnd) {
    const Disk disk = fixture::interleaved(fixture::two_sided_disk(10), 2);
    const Disk want = formats::with_system(disk, system_bytes, fixture::default_layout());
    for (const auto& [name, image] : std::vector<std::pair<std::string, Bytes>>{
             {"disk.imd", fixture::build(disk)}, {"disk.hfe", formats::hfe(disk)},
             {"disk.td0", td0_fixture::archive(disk)}}) {
        SCOPED_TRACE(name);
        Files f(image, name);
        tool::Result w = tool::run({"--to", "raw", f.in, f.sys, f.dir / "out.img"});
        ASSERT_EQ(w.status, 0) << w.out;
        EXPECT_TRUE(same(fixture::read_file(f.dir / "out.img"), formats::raw(want)));
    }
    // A TeleDisk archive made into IMD.
    Files t(td0_fixture::archive(disk), "disk.td0");
    tool::Result w = tool::run({"--to", "imd", t.in, t.sys, t.dir / "out.imd"});
    ASSERT_EQ(w.status, 0) << w.out;
    EXPECT_TRUE(same(fixture::read_file(t.dir / "out.imd"), fixture::build(as_converted(want, "TeleDisk"))));
}

// The rate and speed of a synthesised HFE: the disk's, else 250 kbit/s at
// 300 rpm, or as given.
TEST(Convert, HfeRateAndSpeed) {
    struct Row {
        std::vector<std::string> options;
        unsigned char mode;  // every track's
        std::string shown;
    } rows[] = {
        {{}, 0x05, "Bit rate: 250 kbit/s, 300 rpm"},
        {{}, 0x03, "Bit rate: 500 kbit/s, 300 rpm"},
        {{"--rate", "500", "--rpm", "360"}, 0x05, "Bit rate: 500 kbit/s, 360 rpm"},
        {{"--rpm=360"}, 0x04, "Bit rate: 300 kbit/s, 360 rpm"},
    };
    for (const Row& r : rows) {
        Disk disk = fixture::blank_disk(fixture::Layout{{{9, 512, 9}}, 0}, 4);
        for (fixture::Track& t : disk.tracks) t.mode = r.mode;
        Files f(fixture::build(disk), "disk.imd");
        std::vector<std::string> args = r.options;
        args.insert(args.end(), {"--layout", "9x512", "--to", "hfe", f.in, f.sys, f.dir / "out.hfe"});
        tool::Result w = tool::run(args);
        ASSERT_EQ(w.status, 0) << w.out;
        tool::Result l = tool::run({"--layout", "9x512", "-l", f.dir / "out.hfe"});
        EXPECT_NE(l.out.find("\n" + r.shown + "\n"), std::string::npos) << l.out;
        EXPECT_NE(l.out.find("\nBoot area fits the layout.\n"), std::string::npos) << l.out;
    }
}

// What a target cannot hold, in one table: the first track and sector that
// cannot go over are named, and nothing is made.
TEST(Convert, RefusalsNameTheFirstTrackAndSector) {
    struct Row {
        const char* what;
        std::string to;
        Disk disk;
        std::string refusal;
        bool piped = false;  // the image on standard input, which is read once
    };
    Disk nodata = fixture::blank_disk(6);
    nodata.tracks[4].records[3] = {0x00, 0, {}};
    nodata.tracks[5].records[1] = {0x00, 0, {}};
    Disk error = fixture::plain_disk(6);
    error.tracks[3].records[6].type = 0x05;
    Disk crowded = fixture::blank_disk(4);
    // Track 0 in FM at 500k is an 8-inch disk's, taken at 360 rpm, where
    // track 3's 12 x 1024 does not fit.
    crowded.tracks[3].mode = 0x05;
    crowded.tracks[3].size_code = 3;
    crowded.tracks[3].sectors = fixture::sequential_map(12);
    crowded.tracks[3].records.assign(12, fixture::Record{0x02, 0xE5, {}});
    Disk fm_late = fixture::blank_disk(5);
    fm_late.tracks[4].mode = 0x00;
    Disk order = fixture::blank_disk(5);
    order.tracks[4].cylinder = 1;
    // The boot area is the IMD's first tracks in file order; a container
    // that places tracks by cylinder and head would move one of them.
    Disk gap = fixture::blank_disk(5);
    for (std::size_t t = 2; t < gap.tracks.size(); ++t) gap.tracks[t].cylinder = static_cast<unsigned char>(t + 1);
    Disk late_side = fixture::blank_disk(5);
    late_side.tracks[4].head = 1;
    Disk larger = fixture::blank_disk(6);
    larger.tracks[4].sectors = fixture::sequential_map(10);
    larger.tracks[4].records.assign(10, fixture::Record{0x02, 0xE5, {}});
    Disk id = fixture::blank_disk(6);
    id.tracks[4].head = 0x80;
    id.tracks[4].cylinder_map.assign(id.tracks[4].sectors.size(), id.tracks[4].cylinder);
    id.tracks[4].cylinder_map[5] = 40;
    Disk deleted = fixture::plain_disk(6);
    deleted.tracks[5].records[2].type = 0x03;
    Disk many = fixture::blank_disk(6);
    many.tracks[5].size_code = 0;
    many.tracks[5].sectors = fixture::sequential_map(30);
    many.tracks[5].records.assign(30, fixture::Record{0x02, 0xE5, {}});
    const Row rows[] = {
        {"no data in raw", "raw", nodata, "Cannot write the disk as raw: track 4.0 sector 4 holds no data"},
        {"a data error in raw", "raw", error, "Cannot write the disk as raw: track 3.0 sector 7 was read with a data error"},
        {"an ID raw cannot place", "raw", id,
         "Cannot write the disk as raw: track 4.0 sector 6 records another cylinder or head in its ID than its "
         "track's, which the container cannot keep"},
        {"a deleted mark in raw", "raw", deleted,
         "Cannot write the disk as raw: track 5.0 sector 3 has a deleted-data mark, which the container cannot keep"},
        {"too many bytes for the revolution", "hfe", crowded,
         "Cannot write the disk as HFE: track 3.0 does not fit the revolution at 500 kbit/s and 360 rpm: give --rate or --rpm"},
        {"FM past track 0 in HFE", "hfe", fm_late,
         "Cannot write the disk as HFE: track 4.0 is in an encoding the container cannot give it"},
        {"a cylinder again", "hfe", order, "Cannot write the disk as HFE: track 1.0 is out of the container's order"},
        {"a gap before a boot track in EDSK", "edsk", gap,
         "Cannot write the disk as EDSK: track 3.0 is a boot track, but the container would put it after a track "
         "the disk lacks"},
        {"a gap before a boot track in D88", "d88", gap,
         "Cannot write the disk as D88: track 3.0 is a boot track, but the container would put it after a track "
         "the disk lacks"},
        {"a second side after single-sided boot tracks in HFE", "hfe", late_side,
         "Cannot write the disk as HFE: track 1.0 is a boot track, but the container would put it after a track "
         "the disk lacks"},
        {"a second side after single-sided boot tracks in D88", "d88", late_side,
         "Cannot write the disk as D88: track 1.0 is a boot track, but the container would put it after a track "
         "the disk lacks"},
        {"no data in D88", "d88", nodata, "Cannot write the disk as D88: track 4.0 sector 4 holds no data"},
        {"a track larger than DSK's blocks, piped", "dsk", larger,
         "Cannot write the disk as DSK: track 4.0 is larger than the disk's boot tracks (DSK's tracks are all of one "
         "size)",
         true},
        {"more sectors than EDSK's track block holds", "edsk", many,
         "Cannot write the disk as EDSK: track 5.0 has more sectors than the container gives a track"},
    };
    const std::string exe = tool::executable();
    const bool windows = exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0;
    for (const Row& r : rows) {
        // Windows has no /dev/stdin to read a pipe by name.
        if (r.piped && windows) continue;
        SCOPED_TRACE(r.what);
        Files f(fixture::build(r.disk), "disk.imd");
        const auto before = tool::snapshot(f.dir.path());
        const Bytes image = fixture::build(r.disk);
        const std::string piped(image.begin(), image.end());
        tool::Result w = tool::run({"--to", r.to, r.piped ? "/dev/stdin" : f.in, f.sys, f.dir / "out"},
                                   r.piped ? &piped : nullptr);
        EXPECT_EQ(w.status, 1);
        EXPECT_EQ(w.out, r.refusal);
        EXPECT_EQ(tool::snapshot(f.dir.path()), before);
    }
    // A container the tool does not make from a disk, and bad numbers.
    tool::Result td0 = tool::run({"--to", "td0", "a", "b", "c"});
    EXPECT_EQ(td0.out, "bootlay reads that container but does not write it: --to td0");
    EXPECT_EQ(tool::run({"--rate", "90", "a", "b", "c"}).out, "Invalid bit rate (125 to 1000 kbit/s) 90");
    EXPECT_EQ(tool::run({"--rpm", "x", "a", "b", "c"}).out, "Invalid rpm (150 to 600) x");
}

// A raw image places a sector by its number, the track's first plus its
// rank: interleaved numbering goes over in number order in every file
// order; a number with no place (out of the track's range, twice) is
// refused naming the track and sector, and a track of other sectors than
// the geometry's is refused too; nothing is made.
TEST(Convert, RawPlacesEachSectorByItsNumber) {
    namespace dsk = fixture::dsk;
    tool::ScratchDir dir;
    const fixture::Layout nine{{{9, 512, 9}}};
    // 2 cylinders x 2 sides of 9 x 512, stored interleaved (1 6 2 7 ...).
    const dsk::Disk interleaved = dsk::disk_for(nine, 4, true, 2, 1, 2);
    // The file of each order: each track's sectors by number.
    const auto file_of = [&](const dsk::Disk& d, const std::vector<std::size_t>& blocks) {
        Bytes out;
        for (std::size_t b : blocks) {
            std::vector<dsk::Sector> by_number = d.blocks[b].sectors;
            std::sort(by_number.begin(), by_number.end(),
                      [](const dsk::Sector& x, const dsk::Sector& y) { return x.number < y.number; });
            for (const dsk::Sector& s : by_number) out.insert(out.end(), s.data.begin(), s.data.end());
        }
        return out;
    };
    const Bytes alt = file_of(interleaved, {0, 1, 2, 3}), outout = file_of(interleaved, {0, 2, 1, 3});
    ASSERT_EQ(alt.size(), 4u * 9 * 512);
    const std::string in = dir.put("in.edsk", dsk::build(interleaved));
    const struct {
        std::vector<std::string> geometry;
        const Bytes& file;
    } placed[] = {{{}, alt}, {{"--geometry", "2x2x9x512"}, alt}, {{"--geometry", "2x2x9x512,outout"}, outout}};
    for (const auto& c : placed) {
        SCOPED_TRACE(c.geometry.empty() ? "no geometry" : c.geometry[1]);
        std::vector<std::string> args = c.geometry;
        args.insert(args.end(), {"--to", "raw", in, dir / "placed.img"});
        tool::Result r = tool::run(args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(same(fixture::read_file(dir / "placed.img"), c.file));
        std::remove((dir / "placed.img").c_str());
    }

    dsk::Disk twenty = interleaved;  // track 1.1 holds 1-8 and 20
    for (dsk::Sector& s : twenty.blocks[3].sectors)
        if (s.number == 9) s.number = 20;
    dsk::Disk twice = interleaved;  // track 0.1 holds 3 twice, no 4
    for (dsk::Sector& s : twice.blocks[1].sectors)
        if (s.number == 4) s.number = 3;
    dsk::Disk short_track = interleaved;  // track 0.1 of sectors 1-8
    std::vector<dsk::Sector>& eight = short_track.blocks[1].sectors;
    eight.erase(std::find_if(eight.begin(), eight.end(), [](const dsk::Sector& s) { return s.number == 9; }));
    const std::string twenty_says = "Cannot write the disk as raw: track 1.1 sector 20 has a number the container "
                                    "cannot place: it places a track's sectors by number, 1 to 9, each once";
    const struct {
        const char* what;
        const dsk::Disk& disk;
        std::vector<std::string> geometry;
        std::string says;
    } refused[] = {
        {"a number past the track's", twenty, {"--geometry", "2x2x9x512,outout"}, twenty_says},
        {"a number past the track's, alt", twenty, {"--geometry", "2x2x9x512,alt"}, twenty_says},
        {"a number past the track's, no geometry", twenty, {}, twenty_says},
        {"a number twice", twice, {},
         "Cannot write the disk as raw: track 0.1 sector 3 has a number the container cannot place: it places a "
         "track's sectors by number, 1 to 9, each once"},
        {"numbers before the geometry's first", interleaved, {"--geometry", "2x2x9x512,first=0"},
         "Cannot write the disk as raw: track 0.0 sector 1 has a number the container cannot place: it places a "
         "track's sectors by number, 0 to 8, each once"},
        {"fewer sectors than the geometry's", short_track, {"--geometry", "2x2x9x512"},
         "Cannot write the disk as raw: track 0.1 is not a track of the geometry given"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const std::string image = dir.put("m3.edsk", dsk::build(c.disk));
        std::vector<std::string> args = c.geometry;
        args.insert(args.end(), {"--to", "raw", image, dir / "m3o.raw"});
        tool::Result r = tool::run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.says);
        EXPECT_FALSE(tool::exists(dir / "m3o.raw"));
    }
    // Without a geometry a track is its own sectors: a short one goes over
    // short, numbered from its lowest.
    const std::string image = dir.put("short.edsk", dsk::build(short_track));
    tool::Result r = tool::run({"--to", "raw", image, dir / "short.img"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fixture::read_file(dir / "short.img").size(), (4u * 9 - 1) * 512);
}

// DSK's track blocks are all of one size: a disk whose later tracks are
// larger takes the largest's, the image read twice to measure it, and the
// dry run ends as the run does. A piped image is refused (above).
TEST(Convert, DskTakesTheLargestTracksSize) {
    Disk larger = fixture::blank_disk(6);
    larger.tracks[4].sectors = fixture::sequential_map(10);
    larger.tracks[4].records.assign(10, fixture::Record{0x02, 0xE5, {}});
    larger.tracks[4].records[9] = fixture::full_record(larger.tracks[4], 9);
    Files f(fixture::build(larger), "disk.imd");
    const std::string out = f.dir / "out.dsk";
    tool::Result dry = tool::run({"--dry-run", "--to", "dsk", f.in, f.sys, out});
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_FALSE(tool::exists(out));
    tool::Result w = tool::run({"--to", "dsk", f.in, f.sys, out});
    ASSERT_EQ(w.status, 0) << w.out;
    const Bytes dsk = fixture::read_file(out);
    ASSERT_GT(dsk.size(), 0x34u);
    EXPECT_EQ(dsk[0x32] | dsk[0x33] << 8, 0x100 + 10 * 512);
    EXPECT_EQ(dsk.size(), 0x100u + 6 * (0x100 + 10 * 512));
    // Every track as it was, the system in place.
    tool::Result back = tool::run({"--to", "imd", out, f.sys, f.dir / "back.imd"});
    ASSERT_EQ(back.status, 0) << back.out;
    Disk want = compressed(as_converted(formats::with_system(larger, system_bytes, fixture::default_layout()), "DSK"));
    const Bytes got = fixture::read_file(f.dir / "back.imd");
    const std::vector<fixture::TrackAt> at = fixture::offsets(want);
    for (std::size_t t = 0; t < want.tracks.size() && at[t].header < got.size(); ++t)
        want.tracks[t].mode = got[at[t].header];
    EXPECT_TRUE(same(got, fixture::build(want)));
}

// A container whose header is put last needs an output that can be
// positioned: nothing goes into a pipe; IMD and raw go into one.
TEST(Convert, AHeaderPutLastNeedsAnOutputThatCanBePositioned) {
    Files p(fixture::build(fixture::blank_disk(4)), "disk.imd");
    for (const char* type : {"dsk", "edsk", "d88", "hfe"}) {
        tool::Result r = tool::run({"--to", type, p.in, p.sys, "/dev/stdout"});
        EXPECT_EQ(r.status, 1) << type;
        EXPECT_EQ(r.out, "") << type;
        EXPECT_EQ(r.err, "Write error /dev/stdout\nbootlay: /dev/stdout: Illegal seek\n") << type;
    }
    tool::Result piped = tool::run({"--to", "raw", p.in, p.sys, "/dev/stdout"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.size(), formats::raw(fixture::blank_disk(4)).size());
}

}  // namespace

namespace {

// An output named as another container than it is, by an extension that
// names one without doubt, is refused unless --to makes it that container
// or --force writes it anyway; .dsk and .img are never checked.
TEST(Convert, AnOutputNamedAsAnotherContainerIsRefused) {
    const Bytes imd = fixture::build(fixture::blank_disk(4));
    const Bytes hfe = formats::hfe(fixture::blank_disk(4));
    struct Row {
        const Bytes& image;
        std::vector<std::string> options;
        std::string out;
        std::string container;  // the refusal's, or "" when written
    } rows[] = {
        {imd, {}, "out.hfe", "IMD"},
        {imd, {}, "OUT.D77", "IMD"},
        {imd, {}, "out.td0", "IMD"},
        {imd, {}, "out.dsk", ""},
        {imd, {}, "out.img", ""},
        {imd, {}, "out.imd.bak", ""},
        {imd, {"--to", "hfe"}, "out.hfe", ""},
        {imd, {"--force"}, "out.hfe", ""},
        {imd, {"--to", "hfe"}, "out.imd", "HFE"},
        {hfe, {}, "out.imd", "HFE"},
        {hfe, {}, "out.Hfe", ""},
        {hfe, {"--to", "d88"}, "out.d88", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.out);
        Files f(r.image, "in.img");
        std::vector<std::string> args = r.options;
        args.insert(args.end(), {f.in, f.sys, f.dir / r.out});
        tool::Result w = tool::run(args);
        if (r.container.empty()) {
            EXPECT_EQ(w.status, 0) << w.out;
            EXPECT_TRUE(tool::exists(f.dir / r.out));
        } else {
            EXPECT_EQ(w.status, 1);
            EXPECT_EQ(w.out, "Output name " + f.dir / r.out + " names another container than " + r.container +
                                 ": give --to, or --force");
            EXPECT_FALSE(tool::exists(f.dir / r.out));
        }
    }
}

}  // namespace

namespace {

// A listing's track lines as their place, geometry and sector numbers
// (marks and fills apart: containers keep different ones).
std::vector<std::string> numbers_listed(const std::string& out) {
    std::vector<std::string> lines;
    const std::size_t blank = out.find("\n\n");
    std::istringstream in(blank == std::string::npos ? out : out.substr(blank + 2));
    for (std::string l; std::getline(in, l) && !l.empty();) {
        std::istringstream words(l);
        std::string w, line;
        // On a track's first line its sectors follow its geometry (COUNTxSIZE).
        bool sectors = l[0] == ' ';
        while (words >> w) {
            if (!sectors) {
                sectors = std::regex_match(w, std::regex("[0-9]+x[0-9]+"));
                continue;
            }
            line += " " + w.substr(0, w.find_first_of("=#?de"));
        }
        if (l[0] != ' ') lines.push_back(line);
        else if (!lines.empty()) lines.back() += line;
    }
    return lines;
}

// Every writable container from every readable one: the IMD made into each
// container, then each of those into every other; each output gives the
// system back and lists the same sector numbers on every track.
TEST(Convert, EveryContainerIntoEveryOther) {
    Disk disk = fixture::interleaved(fixture::two_sided_disk(6), 2);
    for (fixture::Track& t : disk.tracks) t.mode = t.mode <= 2 ? 0x01 : 0x04;  // 300k: each container holds it
    Files f(fixture::build(disk), "disk.imd");
    const std::vector<std::string> targets = {"imd", "dsk", "edsk", "d88", "raw", "hfe"};
    const Bytes want = fixture::extracted_system(system_bytes, fixture::default_layout());
    tool::Result l0 = tool::run({"-l", f.in});
    std::vector<std::string> numbers = numbers_listed(l0.out);
    ASSERT_EQ(numbers.size(), disk.tracks.size()) << l0.out;
    std::vector<std::string> sources = {f.in, f.dir / "disk.td0"};
    fixture::write_file(sources[1], td0_fixture::archive(disk));
    for (const std::string& t : targets) {
        if (t == "imd") continue;
        const std::string out = f.dir / ("from-imd." + (t == "raw" ? std::string("img") : t));
        tool::Result r = tool::run({"--to", t, f.in, f.sys, out});
        ASSERT_EQ(r.status, 0) << t << ": " << r.out;
        sources.push_back(out);
    }
    for (const std::string& source : sources) {
        const bool raw = source.size() > 4 && source.substr(source.size() - 4) == ".img";
        for (const std::string& t : targets) {
            SCOPED_TRACE(source + " to " + t);
            const std::string out = f.dir / ("out." + (t == "raw" ? std::string("img") : t));
            std::vector<std::string> args;
            // A raw image is read only by a layout given.
            if (raw) args = {"--type", "raw", "--layout", "18x128,9x512,9x512:2"};
            args.insert(args.end(), {"--force", "--to", t, source, f.sys, out});
            tool::Result r = tool::run(args);
            ASSERT_EQ(r.status, 0) << r.out;
            std::vector<std::string> type;
            if (t == "raw") type = {"--type", "raw", "--layout", "18x128,9x512,9x512:2"};
            std::vector<std::string> x = type;
            x.insert(x.end(), {"-x", out, f.dir / "got.com"});
            ASSERT_EQ(tool::run(x).status, 0);
            EXPECT_TRUE(same(fixture::read_file(f.dir / "got.com"), want));
            // A raw image keeps no numbers and no sides; the rest keep both.
            if (t == "raw" || raw) continue;
            std::vector<std::string> l = type;
            l.insert(l.end(), {"-l", out});
            EXPECT_EQ(numbers_listed(tool::run(l).out), numbers);
        }
    }
}

}  // namespace

namespace {

// A sector that gets the system and was stored without data takes the
// system, as the IMD write gives it; the target stores it whole.
TEST(Convert, ASystemSectorWithoutDataTakesTheSystem) {
    Disk disk = fixture::blank_disk(5);
    disk.tracks[1].records[3] = {0x00, 0, {}};
    Files f(fixture::build(disk), "disk.imd");
    const Disk want = formats::with_system(disk, system_bytes, fixture::default_layout());
    for (const char* t : {"raw", "d88", "hfe"}) {
        SCOPED_TRACE(t);
        const std::string out = f.dir / (std::string("out.") + (std::string(t) == "raw" ? "img" : t));
        tool::Result r = tool::run({"--to", t, f.in, f.sys, out});
        ASSERT_EQ(r.status, 0) << r.out;
        if (std::string(t) == "raw") {
            EXPECT_TRUE(same(fixture::read_file(out), formats::raw(want)));
        }
        std::vector<std::string> x;
        if (std::string(t) == "raw") x = {"--type", "raw", "--layout", "18x128,9x512,9x512:2"};
        x.insert(x.end(), {"-x", out, f.dir / "got.com"});
        ASSERT_EQ(tool::run(x).status, 0);
        EXPECT_TRUE(same(fixture::read_file(f.dir / "got.com"),
                         fixture::extracted_system(system_bytes, fixture::default_layout())));
    }
}

}  // namespace

namespace {

// Into IMD, a sector of one byte throughout is stored compressed, but for
// the system's pieces: a piece past the system file's end is 0xE5 padding
// throughout and still written whole, as the write makes it, from a
// container that stores every sector whole and from one that stores them
// as runs.
TEST(Convert, IntoImdTheSystemsPiecesStayWholeEvenOfOneByte) {
    const Disk disk = fixture::blank_disk(6);
    const Bytes short_system = fixture::system_file(3000);  // pieces from 3000 on are padding
    const Disk want = formats::with_system(disk, short_system, fixture::default_layout());
    ASSERT_EQ(want.tracks[2].records[1].data, Bytes(512, 0xE5));
    for (const auto& [name, image, from] : std::vector<std::tuple<std::string, Bytes, std::string>>{
             {"disk.hfe", formats::hfe(disk), "HFE"},
             {"disk.td0", td0_fixture::archive(disk), "TeleDisk"}}) {
        SCOPED_TRACE(name);
        tool::ScratchDir dir;
        const std::string in = dir.put(name, image), sys = dir.put("cpm.com", short_system);
        tool::Result r = tool::run({"--to", "imd", in, sys, dir / "out.imd"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(same(fixture::read_file(dir / "out.imd"), fixture::build(as_converted(want, from))));
    }
}

}  // namespace

namespace {

// Each sector of a converted track as the output stores it: its number,
// its size code and its bytes.
struct Stored {
    unsigned char number, size_code;
    Bytes data;
    bool operator==(const Stored&) const = default;
};

unsigned le16(const Bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }

// Track `t` (in file order) of an EDSK, read by its header's size table.
std::vector<Stored> edsk_track(const Bytes& b, std::size_t t) {
    std::size_t at = 256;
    for (std::size_t k = 0; k < t; ++k) at += b.at(0x34 + k) * 256u;
    std::vector<Stored> got;
    std::size_t data = at + 256;
    for (std::size_t i = 0; i < b.at(at + 0x15); ++i) {
        const std::size_t e = at + 0x18 + i * 8;
        const std::size_t len = le16(b, e + 6);
        got.push_back({b.at(e + 2), b.at(e + 3), Bytes(b.begin() + data, b.begin() + data + len)});
        data += len;
    }
    return got;
}

// Track `entry` (cylinder x 2 + head) of a D88, each sector's header giving
// its own size.
std::vector<Stored> d88_track(const Bytes& b, std::size_t entry) {
    std::size_t at = le16(b, 0x20 + entry * 4) | le16(b, 0x22 + entry * 4) << 16;
    std::vector<Stored> got;
    const unsigned count = le16(b, at + 4);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t len = le16(b, at + 14);
        got.push_back({b.at(at + 2), b.at(at + 3), Bytes(b.begin() + at + 16, b.begin() + at + 16 + len)});
        at += 16 + len;
    }
    return got;
}

// A TeleDisk track whose sectors differ in size (R1 256, R2 128, R3 256)
// after a boot track that takes the whole system: each sector goes over at
// its own size with its own bytes, where the target gives each sector its
// size (EDSK, D88, HFE); elsewhere the run is refused at the first sector of another size,
// nothing made.
TEST(Convert, SectorsOfMixedSizesKeepTheirOwnBytes) {
    const fixture::Layout layout{{{9, 512, 9}}, 0};
    Disk disk = fixture::plain_disk(layout, 2);
    fixture::Track& mixed = disk.tracks[1];
    mixed.size_code = 1;
    mixed.sectors = {1, 2, 3};
    mixed.records = {fixture::full_record(mixed, 1), {0x01, 0, Bytes(128, 0x5A)}, fixture::full_record(mixed, 3)};
    tool::ScratchDir dir;
    const std::string in = dir.put("disk.td0", td0_fixture::archive(disk));
    const std::string sys = dir.put("cpm.com", fixture::system_file(9 * 512));
    const std::vector<Stored> want = {{1, 1, mixed.records[0].data}, {2, 0, mixed.records[1].data},
                                      {3, 1, mixed.records[2].data}};

    tool::Result l = tool::run({"--list", in});
    EXPECT_EQ(l.status, 0) << l.out;
    EXPECT_TRUE(std::regex_search(l.out, std::regex("\n1[.]0 .* 3x256 +1 +2/128 +3\n"))) << l.out;

    for (const std::string to : {"edsk", "d88", "hfe"}) {
        SCOPED_TRACE(to);
        const std::string out = dir / ("out." + to);
        tool::Result r = tool::run({"--layout", "9x512@0", "--to", to, in, sys, out});
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes b = fixture::read_file(out);
        if (to == "edsk") {
            EXPECT_EQ(edsk_track(b, 1), want);
        } else if (to == "d88") {
            EXPECT_EQ(d88_track(b, 2), want);
        }
        // HFE's cells, read back by the tool into an EDSK.
        if (to == "hfe") {
            tool::Result again = tool::run({"--layout", "9x512@0", "--to", "edsk", out, sys, dir / "again.edsk"});
            ASSERT_EQ(again.status, 0) << again.out;
            EXPECT_EQ(edsk_track(fixture::read_file(dir / "again.edsk"), 1), want);
        }
        // The tool reads back what it made, sizes as they are.
        tool::Result back = tool::run({"-l", out});
        EXPECT_TRUE(std::regex_search(back.out, std::regex("\n1[.]0 .* 3x256 +1 +2/128 +3\n"))) << back.out;
    }
    const struct {
        const char* to;
        const char* title;
    } refused[] = {{"imd", "IMD"}, {"dsk", "DSK"}, {"raw", "raw"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.to);
        const auto before = tool::snapshot(dir.path());
        tool::Result w = tool::run({"--layout", "9x512@0", "--to", r.to, in, sys, dir / "made"});
        EXPECT_EQ(w.status, 1);
        EXPECT_EQ(w.out, std::string("Cannot write the disk as ") + r.title +
                             ": track 1.0 sector 2 is of another size than the track's first, where the container "
                             "gives a track one size");
        EXPECT_EQ(tool::snapshot(dir.path()), before);
    }
}

}  // namespace

namespace {

// A write-protected disk converts without --force (its own file is only
// read), and D88 and HFE, which record protection, keep it; an unprotected
// one stays so.
TEST(Convert, WriteProtectionGoesOverWhereTheTargetRecordsIt) {
    const Disk disk = fixture::blank_disk(4);
    for (const bool locked : {true, false}) {
        formats::D88Options d;
        d.protect = locked ? 0x10 : 0x00;
        formats::HfeOptions h;
        h.write_protected = locked;
        for (const auto& [name, image] :
             std::vector<std::pair<std::string, Bytes>>{{"disk.d88", formats::d88(disk, d)}, {"disk.hfe", formats::hfe(disk, h)}}) {
            for (const char* to : {"d88", "hfe"}) {
                SCOPED_TRACE(name + " to " + to + (locked ? ", locked" : ""));
                Files f(image, name);
                const std::string out = f.dir / (std::string("out.") + to);
                tool::Result r = tool::run({"--to", to, f.in, f.sys, out});
                ASSERT_EQ(r.status, 0) << r.out;
                EXPECT_TRUE(same(fixture::read_file(f.in), image));
                tool::Result l = tool::run({"-l", out});
                EXPECT_NE(l.out.find(locked ? "\nWrite protection: on\n" : "\nWrite protection: off\n"),
                          std::string::npos)
                    << l.out;
            }
        }
    }
}

}  // namespace

namespace {

// A container whose header counts more tracks than the image holds: the
// conversion is refused, naming the first track missing, nothing made;
// --force converts the tracks there and says so on standard error.
TEST(Convert, AnImageCutBeforeATrackItsHeaderCounts) {
    struct Row {
        const char* what;
        std::string name;
        Bytes image;
        unsigned got;  // tracks before the cut
    };
    const fixture::Layout layout = fixture::default_layout();
    std::vector<Row> rows;
    for (const bool extended : {true, false}) {
        const fixture::dsk::Disk d = fixture::dsk::disk_for(layout, 6, extended);
        Bytes b = fixture::dsk::build(d);
        b.resize(fixture::dsk::block_at(d, 4));
        rows.push_back({extended ? "EDSK cut at a track's end" : "DSK cut at a track's end",
                        extended ? "disk.edsk" : "disk.dsk", b, 4});
    }
    // Cut inside a track's padding, after its last sector's data: listed
    // as whole before, even when it was the first track.
    fixture::dsk::Disk padded = fixture::dsk::disk_for(layout, 6, false);
    padded.track_size = 256 + 9 * 512 + 512;
    const Bytes whole = fixture::dsk::build(padded);
    Bytes cut(whole.begin(), whole.begin() + fixture::dsk::block_at(padded, 4) - 100);
    rows.push_back({"DSK cut inside a track's padding", "disk.dsk", cut, 4});
    // An HFE whose cylinder list counts 6, cut where cylinder 4 starts.
    Bytes hfe = formats::hfe(fixture::blank_disk(6));
    hfe.resize(le16(hfe, le16(hfe, 0x12) * 512u + 4 * 4) * 512u);
    rows.push_back({"HFE missing cylinders", "disk.hfe", hfe, 4});
    // Cut inside cylinder 4's cells: its sectors cannot be told.
    Bytes inside = formats::hfe(fixture::blank_disk(6));
    inside.resize(le16(inside, le16(inside, 0x12) * 512u + 4 * 4) * 512u + 700);
    rows.push_back({"HFE cut inside a cylinder", "disk.hfe", inside, 4});
    {
        tool::ScratchDir dir;
        const std::string first =
            dir.put("first.dsk", Bytes(whole.begin(), whole.begin() + fixture::dsk::block_at(padded, 1) - 100));
        tool::Result l = tool::run({"-l", first});
        EXPECT_NE(l.out.find(", before track 1.0.\n"), std::string::npos) << l.out;
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Files f(r.image, r.name);
        const std::string missing = std::to_string(r.got) + ".0";
        const auto before = tool::snapshot(f.dir.path());
        // DSK reads the image twice, and is refused at the first reading.
        for (const auto& [to, container] : std::vector<std::pair<std::string, std::string>>{{"imd", "IMD"},
                                                                                           {"dsk", "DSK"}}) {
            // A DSK into DSK is written as without --to.
            if (r.name == "disk." + to) continue;
            tool::Result w = tool::run({"--to", to, f.in, f.sys, f.dir / ("out." + to)});
            EXPECT_EQ(w.status, 1);
            EXPECT_EQ(w.out, "Cannot write the disk as " + container + ": track " + missing +
                                 " is counted by the image's header, but the image ends before it: --force "
                                 "converts what is there");
        }
        EXPECT_EQ(tool::snapshot(f.dir.path()), before);
        tool::Result forced = tool::run({"--force", "--to", "imd", f.in, f.sys, f.dir / "out.imd"});
        ASSERT_EQ(forced.status, 0) << forced.out;
        EXPECT_NE(forced.err.find("\nbootlay: the image ends before track " + missing +
                                  ", which its header counts: the tracks before it were converted\n"),
                  std::string::npos)
            << forced.err;
        tool::Result l = tool::run({"-l", f.dir / "out.imd"});
        EXPECT_EQ(numbers_listed(l.out).size(), r.got) << l.out;
        // The source's listing names the end.
        tool::Result source = tool::run({"-l", f.in});
        EXPECT_NE(source.out.find(", before track " + missing + ".\n"), std::string::npos) << source.out;
    }
}

}  // namespace

namespace {

// A sector's ID as recorded goes over where the target keeps one (DSK and
// EDSK entries, D88 headers, HFE ID fields), and comes back into IMD's
// maps: side-1 sectors that say head 0, one sector that names another
// cylinder.
TEST(Convert, ASectorsOwnIdGoesOverAndBack) {
    Disk disk = fixture::two_sided_disk(4);
    for (fixture::Track& t : disk.tracks) {
        t.head &= 1;
        t.cylinder_map.clear();
        t.head_map.clear();
    }
    auto with_ids = [](Disk d) {
        fixture::Track& side1 = d.tracks[1];  // 0.1, a boot track
        side1.head = 0x40 | 1;
        side1.head_map.assign(side1.sectors.size(), 0);
        fixture::Track& other = d.tracks[4];  // 2.0
        other.head = 0x80;
        other.cylinder_map.assign(other.sectors.size(), other.cylinder);
        other.cylinder_map[2] = 9;
        return d;
    };
    Files f(fixture::build(with_ids(disk)), "disk.imd");
    const Disk want_base = formats::with_system(with_ids(disk), system_bytes, fixture::default_layout());
    for (const auto& [to, name] : std::vector<std::pair<std::string, std::string>>{
             {"hfe", "HFE"}, {"dsk", "DSK"}, {"edsk", "EDSK"}, {"d88", "D88"}}) {
        SCOPED_TRACE(to);
        const std::string there = f.dir / ("out." + to);
        tool::Result w = tool::run({"--to", to, f.in, f.sys, there});
        ASSERT_EQ(w.status, 0) << w.out;
        tool::Result back = tool::run({"--to", "imd", there, f.sys, f.dir / "back.imd"});
        ASSERT_EQ(back.status, 0) << back.out;
        Disk want = compressed(with_ids(as_converted(want_base, name)));
        const Bytes got = fixture::read_file(f.dir / "back.imd");
        // DSK and D88 keep no data rate: the mode as they give it.
        if (to == "dsk" || to == "d88") {
            const std::vector<fixture::TrackAt> at = fixture::offsets(want);
            for (std::size_t t = 0; t < want.tracks.size() && at[t].header < got.size(); ++t)
                want.tracks[t].mode = got[at[t].header];
        }
        EXPECT_TRUE(same(got, fixture::build(want)));
    }
}

}  // namespace

namespace {

// A container that ends inside a track (a record, a sector, a track
// header): the conversion is refused naming where it ends as the listing
// does, the dry run alike, nothing made; --force converts the whole tracks
// before it, the cut one left out, and says so on standard error.
TEST(Convert, AnImageCutInsideATrack) {
    struct Row {
        const char* what;
        std::string name;
        Bytes whole;
        std::size_t cut;    // the image's length
        unsigned before;    // whole tracks before the cut
        // Where it ends, as the listing words it after "The image ends at
        // byte N, ": "inside a track header", or "inside track C.H (K of
        // its N sectors there)".
        std::string inside;
        std::vector<std::string> options = {};
        std::string to = "imd";
        bool system = false;  // three names: the system goes in too
        bool listed = true;   // the listing names the end (TeleDisk's refuses there)
    };
    auto inside_track = [](const fixture::Track& t, unsigned got) {
        return "inside track " + std::to_string(t.cylinder) + "." + std::to_string(t.head & 1) + " (" +
               std::to_string(got) + " of its " + std::to_string(t.sectors.size()) + " sectors there)";
    };
    const Disk disk = fixture::two_sided_disk(5);
    const Bytes imd = fixture::build(disk);
    const std::vector<fixture::TrackAt> imd_at = fixture::offsets(disk);
    const Bytes d88 = formats::d88(disk);
    const std::vector<formats::D88TrackAt> d88_at = formats::d88_offsets(disk);
    const Bytes td0 = td0_fixture::archive(disk);
    const td0_fixture::Layout td0_at = td0_fixture::offsets(td0);
    const fixture::dsk::Disk plain = fixture::dsk::disk_for(fixture::default_layout(), 6, false);
    const fixture::dsk::Disk extended = fixture::dsk::disk_for(fixture::default_layout(), 6, true);
    // Track t's first full record from the second on: the records before
    // it are whole there.
    auto full_record = [&](std::size_t t) {
        std::size_t i = 1;
        while (!full(disk.tracks[t].records[i].type)) ++i;
        return i;
    };
    const std::size_t r5 = full_record(5), r6 = full_record(6);
    const std::vector<Row> rows = {
        {"IMD inside a record", "disk.imd", imd, imd_at[5].records[r5] + 100, 5,
         inside_track(disk.tracks[5], static_cast<unsigned>(r5))},
        {"IMD between two records", "disk.imd", imd, imd_at[5].records[3], 5, inside_track(disk.tracks[5], 3)},
        {"IMD inside a track header", "disk.imd", imd, imd_at[5].header + 3, 5, "inside a track header"},
        // Into IMD, an IMD with a system is written as without --to.
        {"IMD inside a record, the system in", "disk.imd", imd, imd_at[6].records[r6] + 7, 6,
         inside_track(disk.tracks[6], static_cast<unsigned>(r6)), {}, "edsk", true},
        {"DSK inside a sector", "disk.dsk", fixture::dsk::build(plain), fixture::dsk::data_at(plain, 4, 2) + 10, 4,
         "inside track 4.0 (2 of its " + std::to_string(plain.blocks[4].sectors.size()) + " sectors there)"},
        {"EDSK inside a track header, into DSK, which measures first", "disk.edsk",
         fixture::dsk::build(extended), fixture::dsk::block_at(extended, 4) + 100, 4, "inside a track header", {},
         "dsk"},
        {"D88 inside a sector header", "disk.d88", d88, d88_at[5].sectors[2] + 5, 5,
         inside_track(disk.tracks[5], 2), {"--type", "d88"}},
        {"D88 inside a boot track's sector", "disk.d88", d88, d88_at[1].sectors[4] + 100, 1,
         inside_track(disk.tracks[1], 4), {"--type", "d88"}},
        {"TeleDisk inside a sector's data", "disk.td0", td0, td0_at.tracks[4].sectors[2].data + 50, 4,
         inside_track(disk.tracks[4], 2), {}, "imd", false, false},
        {"TeleDisk inside a track header, the system in", "disk.td0", td0, td0_at.tracks[4].header + 2, 4,
         "inside a track header", {}, "imd", true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Files f(fixture::cut(r.whole, r.cut), r.name);
        const std::string whole_in = f.dir.put("whole-" + r.name, r.whole);
        const std::string where = "the image ends at byte " + std::to_string(r.cut) + ", " + r.inside;
        std::vector<std::string> list = r.options;
        list.insert(list.end(), {"-l", f.in});
        const tool::Result source = tool::run(list);
        const std::string listed_end = "\nThe image ends at byte " + std::to_string(r.cut) + ", " + r.inside + ".\n";
        if (r.listed) {
            EXPECT_NE(source.out.find(listed_end), std::string::npos) << source.out;
        }
        auto args = [&](std::vector<std::string> lead, const std::string& in, const std::string& out) {
            std::vector<std::string> a = r.options;
            a.insert(a.end(), lead.begin(), lead.end());
            a.insert(a.end(), {"--to", r.to, in});
            if (r.system) a.push_back(f.sys);
            a.push_back(out);
            return a;
        };
        const std::string out = f.dir / ("out." + r.to);
        std::string container = r.to;
        for (char& c : container) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string refusal = "Cannot write the disk as " + container + ": " +
                                    where + ": --force converts the tracks before it";
        const auto before = tool::snapshot(f.dir.path());
        for (const std::vector<std::string>& lead : {std::vector<std::string>{}, {"-n"}}) {
            const tool::Result w = tool::run(args(lead, f.in, out));
            EXPECT_EQ(w.status, 1);
            EXPECT_EQ(w.out, refusal);
        }
        EXPECT_EQ(tool::snapshot(f.dir.path()), before);
        const std::string note = "bootlay: " + where + ": the tracks before it were converted\n";
        const tool::Result dry = tool::run(args({"--force", "-n"}, f.in, out));
        EXPECT_EQ(dry.status, 0) << dry.out;
        EXPECT_NE(dry.err.find(note), std::string::npos) << dry.err;
        const tool::Result forced = tool::run(args({"--force"}, f.in, out));
        EXPECT_EQ(forced.status, 0) << forced.out;
        EXPECT_NE(forced.err.find(note), std::string::npos) << forced.err;
        if (forced.status != 0) continue;
        // The tracks before the cut as the source lists them, and, made
        // into IMD, the very bytes the whole image's conversion begins with.
        const std::vector<std::string> got = numbers_listed(tool::run({"-l", out}).out);
        EXPECT_EQ(got.size(), r.before);
        if (r.listed) {
            const std::vector<std::string> listed = numbers_listed(source.out);
            ASSERT_GE(listed.size(), r.before);
            EXPECT_EQ(got, std::vector<std::string>(listed.begin(), listed.begin() + r.before));
        }
        if (r.to != "imd") continue;
        const std::string whole_out = f.dir / "whole-out.imd";
        ASSERT_EQ(tool::run(args({}, whole_in, whole_out)).status, 0);
        const Bytes made = fixture::read_file(out), whole = fixture::read_file(whole_out);
        ASSERT_LT(made.size(), whole.size());
        EXPECT_TRUE(same(made, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(made.size()))));
    }
}

// D88's table has 164 places: a track past them is refused as such.
TEST(Convert, ATrackPastD88sLastPlace) {
    Files f(fixture::build(fixture::two_sided_disk(84)), "disk.imd");
    const tool::Result w = tool::run({"--to", "d88", f.in, f.dir / "out.d88"});
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.out, "Cannot write the disk as D88: track 82.0 is past the container's last track: the container "
                     "holds at most 164 tracks");
}

}  // namespace
