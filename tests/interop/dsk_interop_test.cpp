// DSK and EDSK images made elsewhere and read back elsewhere: libdsk
// converts IMD disks (dsktrans, or its API where a disk has tracks of more
// than one geometry, which dsktrans copies with the first track's); the
// three forms on the IMD and on the copy agree; libdsk reads the write's
// output with the system in its sectors by number and every other sector as
// it was; and MAME's floptool reads the inputs and the outputs, the outputs
// as the very disks the test tree's writer says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <vector>

extern "C" {
#include <libdsk.h>
}

#include "fixture.h"
#include "formats/dsk_fixture.h"
#include "tool.h"

extern char** environ;

namespace {

using fixture::Bytes;

// Runs a program, its output to LOG; its exit status.
int spawn(std::vector<std::string> args, const std::string& log) {
    return tool::run_logged(args, log);
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

void check(dsk_err_t e, const char* what) { ASSERT_EQ(e, DSK_ERR_OK) << what << ": " << dsk_strerror(e); }

DSK_GEOMETRY geometry(unsigned cylinders, unsigned heads, std::size_t size, unsigned sectors) {
    DSK_GEOMETRY g{};
    g.dg_sidedness = SIDES_ALT;
    g.dg_cylinders = cylinders;
    g.dg_heads = heads;
    g.dg_sectors = sectors;
    g.dg_secbase = 1;
    g.dg_secsize = size;
    g.dg_datarate = RATE_SD;
    g.dg_fm = size == 128 ? RECMODE_FM : RECMODE_MFM;
    g.dg_rwgap = size == 128 ? 0x07 : 0x2A;
    g.dg_fmtgap = size == 128 ? 0x1B : 0x52;
    return g;
}

struct Sector {
    unsigned id;
    Bytes data;
};
using Disk = std::vector<std::vector<Sector>>;  // by track (cylinder, head), in stored order

struct Shape {
    const char* what;
    fixture::Layout layout;
    unsigned cylinders, heads;
    unsigned first;   // the lowest sector number
    bool interleave;  // numbers stored a step prime to the count apart
    const char* type;  // dsk or edsk
    bool dsktrans;     // converted by dsktrans, else by libdsk's API
    // floptool lays a DSK's tracks out at double density: 26 x 256 in MFM
    // does not fit.
    bool floptool = true;
};

// The layout's geometry on the first tracks, the last boot track's after;
// some sectors one byte throughout, which IMD stores compressed.
void write_imd(const std::string& path, const Shape& s) {
    DSK_PDRIVER d = nullptr;
    check(dsk_creat(&d, path.c_str(), "imd", nullptr), "dsk_creat");
    for (unsigned t = 0; t < s.cylinders * s.heads; ++t) {
        const unsigned c = t / s.heads, h = t % s.heads;
        const fixture::LayoutTrack& lt = s.layout.tracks[std::min<std::size_t>(t, s.layout.tracks.size() - 1)];
        DSK_GEOMETRY g = geometry(s.cylinders, s.heads, lt.size, lt.count);
        unsigned step = 1;
        if (s.interleave)
            for (step = 2; std::gcd(step, lt.count) != 1; ++step) {
            }
        std::vector<DSK_FORMAT> fmt;
        for (unsigned i = 0; i < lt.count; ++i) fmt.push_back({c, h, s.first + (i * step) % lt.count, lt.size});
        check(dsk_pformat(d, &g, c, h, fmt.data(), 0xE5), "dsk_pformat");
        for (unsigned i = 0; i < lt.count; ++i) {
            Bytes data(lt.size);
            for (std::size_t b = 0; b < data.size(); ++b)
                data[b] = static_cast<unsigned char>((t + i) % 4 == 0 ? t + i : t * 31 + i * 17 + b + (b >> 8));
            check(dsk_pwrite(d, &g, data.data(), c, h, s.first + i), "dsk_pwrite");
        }
    }
    check(dsk_close(&d), "dsk_close");
}

// Every track as libdsk reads it: its IDs in stored order and their data.
void read_disk(const std::string& path, const char* type, const Shape& s, Disk& disk) {
    DSK_PDRIVER d = nullptr;
    check(dsk_open(&d, path.c_str(), type, nullptr), "dsk_open");
    disk.assign(s.cylinders * s.heads, {});
    for (unsigned t = 0; t < s.cylinders * s.heads; ++t) {
        const unsigned c = t / s.heads, h = t % s.heads;
        DSK_GEOMETRY g = geometry(s.cylinders, s.heads, 512, 9);
        dsk_psect_t count = 0;
        DSK_FORMAT* ids = nullptr;
        check(dsk_ptrackids(d, &g, c, h, &count, &ids), "dsk_ptrackids");
        for (dsk_psect_t i = 0; i < count; ++i) {
            g = geometry(s.cylinders, s.heads, ids[i].fmt_secsize, count);
            Sector sec{ids[i].fmt_sector, Bytes(ids[i].fmt_secsize)};
            check(dsk_pread(d, &g, sec.data.data(), c, h, sec.id), "dsk_pread");
            disk[t].push_back(std::move(sec));
        }
        dsk_free(ids);
    }
    check(dsk_close(&d), "dsk_close");
}

// Copies the IMD as it is, track by track, IDs in stored order.
void convert(const std::string& imd, const std::string& out, const Shape& s) {
    Disk disk;
    read_disk(imd, "imd", s, disk);
    DSK_PDRIVER d = nullptr;
    check(dsk_creat(&d, out.c_str(), s.type, nullptr), "dsk_creat");
    for (unsigned t = 0; t < disk.size(); ++t) {
        const unsigned c = t / s.heads, h = t % s.heads;
        const std::size_t size = disk[t][0].data.size();
        DSK_GEOMETRY g = geometry(s.cylinders, s.heads, size, static_cast<unsigned>(disk[t].size()));
        std::vector<DSK_FORMAT> fmt;
        for (const Sector& sec : disk[t]) fmt.push_back({c, h, sec.id, size});
        check(dsk_pformat(d, &g, c, h, fmt.data(), 0xE5), "dsk_pformat");
        for (const Sector& sec : disk[t]) check(dsk_pwrite(d, &g, sec.data.data(), c, h, sec.id), "dsk_pwrite");
    }
    check(dsk_close(&d), "dsk_close");
}

// The sector numbers --list shows, track by track, each track's sorted.
std::vector<std::vector<unsigned>> listed_numbers(const std::string& out) {
    std::vector<std::vector<unsigned>> tracks;
    std::istringstream in(out.substr(out.find("\n\n") + 2));
    for (std::string line; std::getline(in, line) && !line.empty();) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        std::size_t from = 0;
        if (line[0] != ' ') {
            tracks.emplace_back();
            while (from < w.size() && w[from].find('x') == std::string::npos) ++from;
            ++from;  // past COUNTxSIZE
        }
        for (; from < w.size(); ++from) tracks.back().push_back(static_cast<unsigned>(std::stoul(w[from])));
    }
    for (auto& t : tracks) std::sort(t.begin(), t.end());
    return tracks;
}

std::vector<std::string> layout_args(const fixture::Layout& l, std::vector<std::string> args) {
    args.insert(args.begin(), "--layout=" + fixture::spelled(l, true));
    return args;
}

const fixture::Layout cpc{{{9, 512, 9}, {9, 512, 4}}, 0};
const fixture::Layout mixed{{{26, 128, 26}, {26, 256, 20}}, 0x80};

TEST(dsk_interop, LibdskCopiesAgreeAndTheWriteReadsBackInLibdsk) {
    const Shape shapes[] = {
        {"9x512, 40 cylinders, by dsktrans", cpc, 40, 1, 0x41, false, "dsk", true},
        {"9x512, 40 cylinders, by dsktrans", cpc, 40, 1, 0x41, false, "edsk", true},
        {"9x512, two sides, interleaved", cpc, 40, 2, 0x41, true, "dsk", false},
        {"the default layout, two sides, interleaved", fixture::default_layout(), 40, 2, 1, true, "edsk", false},
        {"8-inch, 77 cylinders, interleaved", mixed, 77, 1, 1, true, "edsk", false, false},
    };
    const Bytes system = fixture::system_file(12000);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.what << ", " << s.type);
        tool::ScratchDir dir;
        const std::string imd = dir / "in.imd", copy = dir / "in.dsk", out = dir / "out.dsk";
        const std::string sys = dir.put("cpm.com", system), log = dir / "log";
        write_imd(imd, s);
        if (s.dsktrans)
            ASSERT_EQ(spawn({DSKTRANS_EXE, "-otype", s.type, imd, copy}, log), 0) << text(fixture::read_file(log));
        else
            convert(imd, copy, s);
        const Bytes image = fixture::read_file(copy);
        ASSERT_EQ(text(Bytes(image.begin(), image.begin() + 8)), std::string(s.type[0] == 'e' ? "EXTENDED" : "MV - CPC"));

        // The three forms on the IMD and on its copy.
        tool::Result on_imd = tool::run(layout_args(s.layout, {"-l", imd}));
        tool::Result on_copy = tool::run(layout_args(s.layout, {"-l", copy}));
        ASSERT_EQ(on_imd.status, 0) << on_imd.out;
        ASSERT_EQ(on_copy.status, 0) << on_copy.out;
        EXPECT_EQ(listed_numbers(on_copy.out), listed_numbers(on_imd.out));
        EXPECT_EQ(listed_numbers(on_copy.out).size(), s.cylinders * s.heads);
        ASSERT_EQ(tool::run(layout_args(s.layout, {"-x", imd, dir / "imd.com"})).status, 0);
        tool::Result r = tool::run(layout_args(s.layout, {"-x", copy, dir / "dsk.com"}));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.substr(0, r.out.find(',')), s.type[0] == 'e' ? "Extended CPCEMU DSK" : "CPCEMU DSK");
        EXPECT_TRUE(fixture::read_file(dir / "dsk.com") == fixture::read_file(dir / "imd.com"));
        tool::Result w_imd = tool::run(layout_args(s.layout, {imd, sys, dir / "out.imd"}));
        r = tool::run(layout_args(s.layout, {copy, sys, out}));
        ASSERT_EQ(w_imd.status, 0) << w_imd.out;
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(fixture::read_file(out).size(), image.size());

        // libdsk reads the output: the system in the boot sectors by
        // number, every other sector as it was.
        Disk before, after;
        read_disk(copy, s.type, s, before);
        read_disk(out, s.type, s, after);
        ASSERT_EQ(after.size(), before.size());
        std::size_t from = s.layout.offset, spliced = 0;
        for (std::size_t t = 0; t < after.size(); ++t) {
            ASSERT_EQ(after[t].size(), before[t].size()) << "track " << t;
            std::vector<std::size_t> by_number(after[t].size());
            for (std::size_t i = 0; i < by_number.size(); ++i) by_number[i] = i;
            std::stable_sort(by_number.begin(), by_number.end(),
                             [&](std::size_t a, std::size_t b) { return after[t][a].id < after[t][b].id; });
            const unsigned used = t < s.layout.tracks.size() ? s.layout.tracks[t].used : 0;
            for (std::size_t k = 0; k < by_number.size(); ++k) {
                const Sector& got = after[t][by_number[k]];
                EXPECT_EQ(got.id, before[t][by_number[k]].id);
                if (k < used) {
                    Bytes want;
                    for (std::size_t b = 0; b < got.data.size(); ++b, ++from)
                        want.push_back(from < system.size() ? system[from] : 0xE5);
                    EXPECT_TRUE(got.data == want) << "track " << t << " sector " << got.id;
                    ++spliced;
                } else {
                    EXPECT_TRUE(got.data == before[t][by_number[k]].data) << "track " << t << " sector " << got.id;
                }
            }
        }
        std::size_t pieces = 0;
        for (const fixture::LayoutTrack& lt : s.layout.tracks) pieces += lt.used;
        EXPECT_EQ(spliced, pieces);
        EXPECT_EQ(from, s.layout.offset + fixture::system_size(s.layout));

        // The same system as the IMD's write, read back by either.
        ASSERT_EQ(tool::run(layout_args(s.layout, {"-x", out, dir / "back.com"})).status, 0);
        EXPECT_TRUE(fixture::read_file(dir / "back.com") == fixture::extracted_system(system, s.layout));
        ASSERT_EQ(tool::run(layout_args(s.layout, {"-x", dir / "out.imd", dir / "imd-back.com"})).status, 0);
        EXPECT_TRUE(fixture::read_file(dir / "back.com") == fixture::read_file(dir / "imd-back.com"));

        // floptool reads the input and the output.
        if (!s.floptool) continue;
        EXPECT_EQ(spawn({FLOPTOOL_EXE, "flopconvert", "dsk", "mfi", copy, dir / "in.mfi"}, log), 0)
            << text(fixture::read_file(log));
        EXPECT_EQ(spawn({FLOPTOOL_EXE, "flopconvert", "dsk", "mfi", out, dir / "out.mfi"}, log), 0)
            << text(fixture::read_file(log));
    }
}

// floptool, converting to MAME's own format, reads the write's output as the
// disk the test tree's writer makes of the input with the system in it.
TEST(dsk_interop, FloptoolReadsTheOutputAsTheFixturesDisk) {
    using fixture::dsk::disk_for;
    auto marked = [] {
        fixture::dsk::Disk d = disk_for(fixture::default_layout(), 40, true, 1, 1, 2);
        d.blocks[0].sectors[3].st1 = 0x20, d.blocks[0].sectors[3].st2 = 0x20;
        d.blocks[1].sectors[0].st2 = 0x40;
        return d;
    };
    struct Case {
        const char* what;
        fixture::dsk::Disk disk;
        fixture::Layout layout;
    } cases[] = {
        {"EDSK, the default layout, marks", marked(), fixture::default_layout()},
        {"EDSK, two sides", disk_for(fixture::default_layout(), 80, true, 2), fixture::default_layout()},
        {"DSK, 9x512 from 0x41", disk_for(cpc, 40, false, 1, 0x41, 3), cpc},
        {"DSK, two sides", disk_for(cpc, 80, false, 2, 0xC1), cpc},
    };
    const Bytes system = fixture::system_file(9000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool::ScratchDir dir;
        const std::string in = dir.put("in.dsk", fixture::dsk::build(c.disk)), sys = dir.put("cpm.com", system);
        const std::string expected =
            dir.put("expected.dsk", fixture::dsk::build(fixture::dsk::written(c.disk, system, c.layout)));
        const std::string log = dir / "log";
        tool::Result r = tool::run(layout_args(c.layout, {in, sys, dir / "out.dsk"}));
        ASSERT_EQ(r.status, 0) << r.out;
        for (const char* name : {"in", "out", "expected"})
            ASSERT_EQ(spawn({FLOPTOOL_EXE, "flopconvert", "dsk", "mfi", dir / (std::string(name) + ".dsk"),
                             dir / (std::string(name) + ".mfi")},
                            log),
                      0)
                << name << ": " << text(fixture::read_file(log));
        const Bytes got = fixture::read_file(dir / "out.mfi");
        EXPECT_TRUE(got == fixture::read_file(dir / "expected.mfi"));
        EXPECT_FALSE(got == fixture::read_file(dir / "in.mfi"));
    }
}

}  // namespace
