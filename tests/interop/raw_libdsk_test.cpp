// Raw sector images as libdsk makes and reads them: dsktrans turns an IMD
// disk into a raw image, on which bootlay's three forms agree with the IMD
// copy's; libdsk reads the write's raw output back with the system in its
// sectors by number and every other sector as it was. Raw files in each of
// libdsk's track orders (raw, rawoo, rawob) go into EDSK and back as
// dsktrans takes them, and the system goes into the layout's sectors alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>
#include <cerrno>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>

extern "C" {
#include <libdsk.h>
}

#include "fixture.h"
#include "formats/d88_fixture.h"
#include "tool.h"

extern char** environ;

namespace {

using fixture::Bytes;

int spawn(std::vector<std::string> args, const std::string& log) {
    return tool::run_logged(args, log);
}

// Each track line's sectors, fills left out, in the order of their numbers.
// A raw image shows no header; IMD's ends at a blank line.
std::vector<std::vector<std::string>> sectors_by_number(const std::string& out, bool header, std::size_t column) {
    std::vector<std::vector<std::string>> tracks;
    std::istringstream in(header ? out.substr(out.find("\n\n") + 2) : out);
    for (std::string l; std::getline(in, l) && !l.empty();) {
        if (l[0] != ' ') tracks.emplace_back();
        std::istringstream words(l.size() > column ? l.substr(column) : "");
        for (std::string w; words >> w;)
            tracks.back().push_back(std::regex_replace(w, std::regex("=[0-9a-f]{2}"), ""));
    }
    for (auto& t : tracks)
        std::stable_sort(t.begin(), t.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a) < std::stoi(b);
        });
    return tracks;
}

// Every sector of an image as libdsk reads it in the format given, of 512
// bytes, numbered from 1, by cylinder, head and sector.
std::vector<Bytes> libdsk_sectors(const std::string& path, const char* type, dsk_format_t format,
                                  unsigned cylinders, unsigned heads, unsigned count) {
    DSK_PDRIVER d = nullptr;
    DSK_GEOMETRY g{};
    EXPECT_EQ(dg_stdformat(&g, format, nullptr, nullptr), DSK_ERR_OK);
    EXPECT_EQ(dsk_open(&d, path.c_str(), type, nullptr), DSK_ERR_OK);
    std::vector<Bytes> sectors;
    for (unsigned c = 0; c < cylinders; ++c)
        for (unsigned h = 0; h < heads; ++h)
            for (unsigned s = 1; s <= count; ++s) {
                Bytes b(512);
                EXPECT_EQ(dsk_pread(d, &g, b.data(), c, h, s), DSK_ERR_OK) << c << "." << h << " " << s;
                sectors.push_back(b);
            }
    EXPECT_EQ(dsk_close(&d), DSK_ERR_OK);
    return sectors;
}

std::vector<Bytes> read_sectors(const std::string& path, unsigned cylinders) {
    return libdsk_sectors(path, "raw", FMT_180K, cylinders, 1, 9);
}

TEST(libdsk_raw, FormsAgreeWithIMDAndLibdskReadsTheOutput) {
    // A 180 KiB disk of 40 tracks of 9 x 512 (libdsk's pcw180), the boot
    // area the first three tracks, the last in part; interleaved, so that
    // stored order and number order differ in the IMD copy.
    const fixture::Layout layout{{{9, 512, 9}, {9, 512, 9}, {9, 512, 4}}, 0x100};
    const std::string spelled = fixture::spelled(layout);
    fixture::Disk disk = fixture::interleaved(fixture::plain_disk(layout, 40), 4);
    for (auto& t : disk.tracks) t.mode = 0x05;
    tool::ScratchDir dir;
    const Bytes system = fixture::system_file(30000);
    const std::string imd = dir.put("in.imd", fixture::build(disk)), sys = dir.put("cpm.com", system);
    const std::string raw = dir / "in.raw", out = dir / "out.raw", log = dir / "dsktrans.log";
    ASSERT_EQ(spawn({DSKTRANS_EXE, "-itype", "imd", "-otype", "raw", "-format", "pcw180", imd, raw}, log), 0)
        << std::string(fixture::read_file(log).begin(), fixture::read_file(log).end());
    // libdsk lays the disk out as the test tree's raw writer does.
    ASSERT_TRUE(fixture::read_file(raw) == formats::raw(disk));

    tool::Result imd_x = tool::run({"--layout", spelled, "-x", imd, dir / "imd.com"});
    tool::Result x = tool::run({"--layout", spelled, "--type", "raw", "-x", raw, dir / "raw.com"});
    ASSERT_EQ(imd_x.status, 0) << imd_x.out;
    ASSERT_EQ(x.status, 0) << x.out;
    EXPECT_TRUE(fixture::read_file(dir / "imd.com") == fixture::read_file(dir / "raw.com"));

    tool::Result imd_l = tool::run({"--layout", spelled, "-l", imd});
    tool::Result l = tool::run({"--layout", spelled, "--type", "raw", "-l", raw});
    ASSERT_EQ(l.status, 0) << l.out;
    auto want = sectors_by_number(imd_l.out, true, 25);
    auto got = sectors_by_number(l.out, false, 16);
    ASSERT_EQ(got.size(), layout.tracks.size());
    for (std::size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], want[t]) << "track " << t;

    tool::Result w = tool::run({"--layout", spelled, "--type", "raw", raw, sys, out});
    ASSERT_EQ(w.status, 0) << w.out;
    const std::vector<Bytes> before = read_sectors(raw, 40), after = read_sectors(out, 40);
    std::size_t from = layout.offset;
    for (unsigned c = 0; c < 40; ++c)
        for (unsigned s = 1; s <= 9; ++s) {
            SCOPED_TRACE(std::to_string(c) + "/" + std::to_string(s));
            const Bytes& sector = after[c * 9 + s - 1];
            if (c < 3 && s <= layout.tracks[c].used) {
                EXPECT_TRUE(sector == Bytes(system.begin() + static_cast<std::ptrdiff_t>(from),
                                            system.begin() + static_cast<std::ptrdiff_t>(from + 512)));
                from += 512;
            } else {
                EXPECT_TRUE(sector == before[c * 9 + s - 1]);
            }
        }
    EXPECT_EQ(fixture::read_file(out).size(), fixture::read_file(raw).size());
}

// A 1.44 MB disk (libdsk's ibm1440: 80 cylinders, 2 sides, 18 x 512 at
// 500 kbit/s), its sectors as libdsk reads them from an EDSK image, by
// cylinder, head and sector.
constexpr unsigned hd_cylinders = 80, hd_sectors = 18;

std::vector<Bytes> hd_sectors_of(const std::string& edsk) {
    return libdsk_sectors(edsk, "edsk", FMT_1440K, hd_cylinders, 2, hd_sectors);
}

Bytes random_bytes(std::size_t n, std::uint64_t seed) {
    Bytes b(n);
    fixture::Random rng(seed);
    for (unsigned char& c : b) c = static_cast<unsigned char>(rng.next());
    return b;
}

std::string text_of(const std::string& log) {
    const Bytes b = fixture::read_file(log);
    return std::string(b.begin(), b.end());
}

// In each of libdsk's raw track orders: the file dsktrans makes from its
// own EDSK of a disk is read by bootlay, with --geometry's order, into an
// EDSK of the same sectors; dsktrans makes of bootlay's EDSK the file it
// came from, byte for byte; and bootlay makes of libdsk's EDSK the file
// libdsk makes of it.
TEST(libdsk_raw, EachTrackOrderAsDsktransStoresIt) {
    const struct {
        const char* type;   // libdsk's
        const char* order;  // --geometry's
    } orders[] = {{"raw", "alt"}, {"rawoo", "outout"}, {"rawob", "outback"}};
    tool::ScratchDir dir;
    const std::string alt = dir.put("disk.raw", random_bytes(std::size_t{hd_cylinders} * 2 * hd_sectors * 512, 1440));
    const std::string libdsk_edsk = dir / "libdsk.edsk", log = dir / "dsktrans.log";
    ASSERT_EQ(spawn({DSKTRANS_EXE, "-itype", "raw", "-otype", "edsk", "-format", "ibm1440", alt, libdsk_edsk}, log), 0)
        << text_of(log);
    const std::vector<Bytes> want = hd_sectors_of(libdsk_edsk);
    for (const auto& o : orders) {
        SCOPED_TRACE(o.type);
        const std::string geometry = std::string("80x2x18x512,rate=500,") + o.order;
        const std::string file = dir / (std::string("disk.") + o.type), made = dir / "made.edsk",
                          again = dir / "again.raw", back = dir / "back.raw";
        ASSERT_EQ(spawn({DSKTRANS_EXE, "-itype", "edsk", "-otype", o.type, "-format", "ibm1440", libdsk_edsk, file},
                        log),
                  0)
            << text_of(log);
        tool::Result r = tool::run({"--type", "raw", "--geometry", geometry, "--to", "edsk", file, made});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(hd_sectors_of(made) == want);
        ASSERT_EQ(spawn({DSKTRANS_EXE, "-itype", "edsk", "-otype", o.type, "-format", "ibm1440", made, again}, log), 0)
            << text_of(log);
        EXPECT_TRUE(fixture::read_file(again) == fixture::read_file(file));
        r = tool::run({"--geometry", geometry, "--to", "raw", libdsk_edsk, back});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(fixture::read_file(back) == fixture::read_file(file));
    }
}

// A conversion with a system from a raw file stored out and back puts the
// system's bytes into the layout's sectors, cylinder 0's two sides and
// cylinder 1's first four, and nowhere else: libdsk reads every other
// sector as the file held it, with no run of the system file's bytes.
TEST(libdsk_raw, TheSystemGoesIntoTheLayoutsSectorsAlone) {
    constexpr std::size_t run = 16;
    tool::ScratchDir dir;
    const Bytes disk = random_bytes(std::size_t{hd_cylinders} * 2 * hd_sectors * 512, 86);
    const Bytes system = fixture::system_file(2048 + 60 * 512);
    const std::string raw = dir.put("disk.rawob", disk), sys = dir.put("cpm.com", system), out = dir / "out.edsk";
    tool::Result r = tool::run({"--type", "raw", "--geometry", "80x2x18x512,outback,rate=500", "--layout",
                                "18x512,18x512,18x512:4", "--to", "edsk", raw, sys, out});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::unordered_set<std::string> marker;
    for (std::size_t i = 0; i + run <= system.size(); ++i)
        marker.emplace(system.begin() + static_cast<std::ptrdiff_t>(i),
                       system.begin() + static_cast<std::ptrdiff_t>(i + run));
    const std::vector<Bytes> got = hd_sectors_of(out);
    std::size_t from = 2048;
    for (unsigned c = 0; c < hd_cylinders; ++c)
        for (unsigned h = 0; h < 2; ++h)
            for (unsigned s = 1; s <= hd_sectors; ++s) {
                SCOPED_TRACE(std::to_string(c) + "." + std::to_string(h) + " " + std::to_string(s));
                const std::size_t place = c * 2 + h;
                const Bytes& sector = got[place * hd_sectors + s - 1];
                if (place < 2 || (place == 2 && s <= 4)) {
                    EXPECT_TRUE(sector == Bytes(system.begin() + static_cast<std::ptrdiff_t>(from),
                                                system.begin() + static_cast<std::ptrdiff_t>(from + 512)));
                    from += 512;
                    continue;
                }
                // Out along side 0, back along side 1.
                const std::size_t file_track = h == 0 ? c : 2 * hd_cylinders - 1 - c;
                const auto at = disk.begin() + static_cast<std::ptrdiff_t>((file_track * hd_sectors + s - 1) * 512);
                EXPECT_TRUE(sector == Bytes(at, at + 512));
                for (std::size_t i = 0; i + run <= sector.size(); ++i)
                    ASSERT_EQ(marker.count(std::string(sector.begin() + static_cast<std::ptrdiff_t>(i),
                                                       sector.begin() + static_cast<std::ptrdiff_t>(i + run))),
                              0u)
                        << "a run of the system at byte " << i;
            }
}

}  // namespace
