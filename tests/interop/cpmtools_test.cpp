// The directory look against cpmtools: disks of files made by mkfs.cpm and
// cpmcp, put into every container the tool writes by the test tree's own
// writers. The right layout writes, and cpmls lists the same files after
// and fsck.cpm finds the disk clean; a wrong one (a boot track too many, a
// data disk, the default layout on a disk of two boot tracks) is refused
// with nothing made, and --force writes it anyway; --list names as fitting
// only the layouts the write would take.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "checks.h"
#include "formats/d88_fixture.h"
#include "formats/dsk_fixture.h"
#include "fixture.h"
#include "tool.h"

namespace {

using checks::same;
using fixture::Bytes;

// A diskdef cpmtools lacks: 40 tracks of 9 x 512, the first two boot
// tracks, as a machine whose first track is 18 x 128 keeps them. cpmtools
// sees its track 0 as 9 x 512; the disk here holds 18 x 128 there.
constexpr char two_boot_tracks[] =
    "diskdef bootlay-two-boot\n  seclen 512\n  tracks 40\n  sectrk 9\n  blocksize 1024\n  maxdir 64\n"
    "  skew 0\n  boottrk 2\n  os 2.2\nend\n";

// A disk's tracks as cpmtools lays them in its image: `count` sectors of
// `size` bytes each, numbered from `first`; the disk's own tracks may
// differ (the first of two_boot_tracks').
struct Geometry {
    std::string diskdef;
    unsigned tracks, count;
    std::size_t size;
    unsigned char first = 1;
    // The disk's first tracks where they differ from cpmtools': count, size.
    std::vector<std::pair<unsigned, std::size_t>> own_first;

    std::size_t track_bytes() const { return count * size; }
    std::pair<unsigned, std::size_t> track(unsigned t) const {
        return t < own_first.size() ? own_first[t] : std::make_pair(count, size);
    }
};

const Geometry ibm_3740{"ibm-3740", 77, 26, 128, 1, {}};
const Geometry cpc_system{"cpcsys", 40, 9, 512, 0x41, {}};
const Geometry cpc_data{"cpcdata", 40, 9, 512, 0xC1, {}};
const Geometry two_boot{"bootlay-two-boot", 40, 9, 512, 1, {{18, 128}}};

// The scratch directory with cpmtools' diskdefs and the one above, where
// cpmtools runs (it reads ./diskdefs) and bootlay finds them too.
struct Bench {
    tool::ScratchDir dir;
    tool::Options env;
    Bench() {
        std::ifstream system(CPMTOOLS_DISKDEFS);
        std::ostringstream all;
        all << system.rdbuf() << "\n" << two_boot_tracks;
        std::ofstream(dir / "diskdefs") << all.str();
        env.env = {"BOOTLAY_DISKDEFS=" + dir / "diskdefs"};
    }

    // Runs a cpmtools program in the directory; its status, its output in out.
    int cpmtools(std::vector<std::string> argv, std::string* out = nullptr) {
        checks::InDirectory here(dir.path());
        const std::string log = dir / "cpmtools.log";
        int status = tool::run_logged(argv, log);
        Bytes said = fixture::read_file(log);
        if (out) *out = std::string(said.begin(), said.end());
        return status;
    }

    std::string cpmls(const Geometry& g, const std::string& image) {
        std::string out;
        EXPECT_EQ(cpmtools({CPMLS_EXE, "-f", g.diskdef, image}, &out), 0) << out;
        return out;
    }

    // fsck.cpm, checking only: clean, or what it found.
    testing::AssertionResult clean(const Geometry& g, const std::string& image) {
        std::string out;
        int status = cpmtools({FSCK_CPM_EXE, "-f", g.diskdef, "-n", image}, &out);
        if (status == 0 && out.find("rror") == std::string::npos) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "fsck.cpm: " << status << "\n" << out;
    }

    // A disk of files: mkfs.cpm (with mkfs_options), three files by cpmcp,
    // one of them in user 3; the whole disk, unwritten sectors 0xE5.
    Bytes files_disk(const Geometry& g, const std::vector<std::string>& mkfs_options = {}) {
        const std::string raw = dir / "made.img";
        std::vector<std::string> mkfs = {MKFS_CPM_EXE, "-f", g.diskdef};
        mkfs.insert(mkfs.end(), mkfs_options.begin(), mkfs_options.end());
        mkfs.push_back(raw);
        std::string said;
        EXPECT_EQ(cpmtools(mkfs, &said), 0) << said;
        fixture::Random rng(g.tracks);
        Bytes program(5000);
        for (unsigned char& b : program) b = static_cast<unsigned char>(rng.next() >> 40);
        const std::string a = dir.put("asm.com", program);
        const std::string b = dir.put("readme.txt", Bytes(300, 'r'));
        const std::string c = dir.put("notes.txt", Bytes(2000, 'n'));
        EXPECT_EQ(cpmtools({CPMCP_EXE, "-f", g.diskdef, raw, a, b, "0:"}, &said), 0) << said;
        EXPECT_EQ(cpmtools({CPMCP_EXE, "-f", g.diskdef, raw, c, "3:"}, &said), 0) << said;
        Bytes bytes = fixture::read_file(raw);
        bytes.resize(g.tracks * g.track_bytes(), 0xE5);
        return bytes;
    }
};

// cpmtools' image as the disk the fixtures' writers take: each track's
// sectors in number order, stored whole.
fixture::Disk disk_of(const Bytes& raw, const Geometry& g) {
    fixture::Disk d;
    d.text = fixture::ordinary_text();
    for (unsigned t = 0; t < g.tracks; ++t) {
        auto [count, size] = g.track(t);
        fixture::Track track;
        track.mode = size == 128 ? 0x00 : 0x03;
        track.cylinder = static_cast<unsigned char>(t);
        track.size_code = fixture::size_code(size);
        for (unsigned i = 0; i < count; ++i) {
            track.sectors.push_back(static_cast<unsigned char>(g.first + i));
            const std::size_t at = t * g.track_bytes() + i * size;
            fixture::Record r;
            r.data = Bytes(raw.begin() + static_cast<std::ptrdiff_t>(at),
                           raw.begin() + static_cast<std::ptrdiff_t>(at + size));
            track.records.push_back(r);
        }
        d.tracks.push_back(track);
    }
    return d;
}

// The disk as cpmtools reads it: a track of the disk's own that is shorter
// than cpmtools' is padded to its length.
Bytes cpmtools_image(const fixture::Disk& d, const Geometry& g) {
    Bytes raw;
    for (const fixture::Track& t : d.tracks) {
        const std::size_t start = raw.size();
        for (const fixture::Record& r : t.records) raw.insert(raw.end(), r.data.begin(), r.data.end());
        raw.resize(start + g.track_bytes(), 0xE5);
    }
    return raw;
}

fixture::dsk::Disk dsk_of(const fixture::Disk& d, bool extended) {
    fixture::dsk::Disk out;
    out.extended = extended;
    for (const fixture::Track& t : d.tracks) {
        fixture::dsk::Track track;
        track.cylinder = t.cylinder;
        track.size_code = t.size_code;
        for (std::size_t i = 0; i < t.records.size(); ++i) {
            fixture::dsk::Sector s;
            s.cylinder = t.cylinder;
            s.number = t.sectors[i];
            s.size_code = t.size_code;
            s.data = t.records[i].data;
            track.sectors.push_back(s);
        }
        out.blocks.push_back(track);
    }
    return out;
}

enum class Container { imd, dsk, edsk, d88, raw };
const Container containers[] = {Container::imd, Container::dsk, Container::edsk, Container::d88, Container::raw};

const char* name_of(Container c) {
    switch (c) {
    case Container::imd: return "IMD";
    case Container::dsk: return "DSK";
    case Container::edsk: return "EDSK";
    case Container::d88: return "D88";
    case Container::raw: return "raw";
    }
    return "";
}

// The disk in the container; with a system, as the write must make it.
Bytes in_container(const fixture::Disk& d, Container c, const Bytes* system = nullptr,
                   const fixture::Layout* layout = nullptr) {
    const bool written = system != nullptr;
    switch (c) {
    case Container::imd: return fixture::build(written ? formats::with_system(d, *system, *layout) : d);
    case Container::dsk:
    case Container::edsk: {
        fixture::dsk::Disk dsk = dsk_of(d, c == Container::edsk);
        return fixture::dsk::build(written ? fixture::dsk::written(dsk, *system, *layout) : dsk);
    }
    case Container::d88: return formats::d88(written ? formats::with_system(d, *system, *layout) : d);
    case Container::raw: return formats::raw(written ? formats::with_system(d, *system, *layout) : d);
    }
    return {};
}

// A raw image is read only by a layout given: the default, spelled out.
std::vector<std::string> layout_arguments(Container c, const std::string& layout) {
    std::vector<std::string> a;
    if (c == Container::raw) a = {"--type", "raw"};
    if (!layout.empty()) a.insert(a.end(), {"--layout", layout});
    else if (c == Container::raw) a.insert(a.end(), {"--layout", fixture::spelled(fixture::default_layout())});
    return a;
}

fixture::Layout uniform_layout(unsigned tracks, unsigned count, std::size_t size) {
    fixture::Layout l;
    for (unsigned t = 0; t < tracks; ++t) l.tracks.push_back({count, size, count});
    return l;
}

TEST(Cpmtools, TheRightLayoutWritesAndKeepsEveryFile) {
    struct Case {
        const char* what;
        const Geometry& geometry;
        std::vector<std::string> mkfs;
        std::string layout;  // as given on the command line
        fixture::Layout placed;
    };
    fixture::Layout two_boot_layout;
    two_boot_layout.tracks = {{18, 128, 18}, {9, 512, 9}};
    const Case cases[] = {
        {"8-inch, two boot tracks", ibm_3740, {}, "ibm-3740", uniform_layout(2, 26, 128)},
        {"CP/M 3 with a label and time stamps", cpc_system, {"-L", "BOOTLAY", "-t"}, "cpcsys",
         uniform_layout(2, 9, 512)},
        {"two boot tracks of two geometries", two_boot, {}, "18x128,9x512", two_boot_layout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        const fixture::Disk disk = disk_of(bench.files_disk(c.geometry, c.mkfs), c.geometry);
        const std::string before = bench.cpmls(c.geometry, bench.dir.put("before.img", cpmtools_image(disk, c.geometry)));
        ASSERT_NE(before.find("asm.com"), std::string::npos) << before;
        ASSERT_NE(before.find("3:\nnotes.txt"), std::string::npos) << before;
        const Bytes system = fixture::system_file(2048 + fixture::system_size(c.placed));
        const std::string sys = bench.dir.put("cpm.com", system);
        const fixture::Disk after = formats::with_system(disk, system, c.placed);
        const std::string after_image = bench.dir.put("after.img", cpmtools_image(after, c.geometry));
        EXPECT_EQ(bench.cpmls(c.geometry, after_image), before);
        EXPECT_TRUE(bench.clean(c.geometry, after_image));
        for (Container container : containers) {
            SCOPED_TRACE(name_of(container));
            const std::string in = bench.dir.put("in.disk", in_container(disk, container));
            const std::string out = bench.dir / "out.disk";
            std::vector<std::string> args = layout_arguments(container, c.layout);
            args.insert(args.end(), {in, sys, out});
            tool::Result r = tool::run(args, bench.env);
            ASSERT_EQ(r.status, 0) << r.out;
            const Bytes written = fixture::read_file(out);
            EXPECT_TRUE(same(written, in_container(disk, container, &system, &c.placed)));
            // The raw output is the image cpmtools reads itself.
            if (container == Container::raw && c.geometry.own_first.empty()) {
                EXPECT_EQ(bench.cpmls(c.geometry, out), before);
                EXPECT_TRUE(bench.clean(c.geometry, out));
            }
        }
    }
}

TEST(Cpmtools, AWrongLayoutIsRefusedWithNothingMadeAndForceWritesIt) {
    struct Case {
        const char* what;
        const Geometry& geometry;
        std::vector<std::string> mkfs;
        std::string layout;  // "" for none: the three-argument form
        fixture::Layout placed;
        // Where the refusal finds the directory: the track as the list
        // names it in a container that records places, and the sector's
        // number; in raw, the track's index and the sector's place, but
        // where a diskdef named gives the raw image its geometry.
        std::string at, raw_at;
    };
    fixture::Layout a_track_too_many = uniform_layout(3, 26, 128);
    const Case cases[] = {
        {"a boot track too many", ibm_3740, {}, "26x128*3", a_track_too_many, "2.0 sector 1", "2 sector 1"},
        {"a CP/M 3 data disk, with a label and time stamps", cpc_data, {"-L", "DATA", "-t"}, "cpcsys",
         uniform_layout(2, 9, 512), "0.0 sector 193", "0.0 sector 65"},
        {"the default layout on a disk of two boot tracks", two_boot, {}, "", fixture::default_layout(), "2.0 sector 1",
         "2 sector 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        const fixture::Disk disk = disk_of(bench.files_disk(c.geometry, c.mkfs), c.geometry);
        const Bytes system = fixture::system_file(2048 + fixture::system_size(c.placed));
        const std::string sys = bench.dir.put("cpm.com", system);
        for (Container container : containers) {
            SCOPED_TRACE(name_of(container));
            const std::string in = bench.dir.put("in.disk", in_container(disk, container));
            const std::string out = bench.dir / "out.disk";
            std::vector<std::string> args = layout_arguments(container, c.layout);
            args.insert(args.end(), {in, sys, out});
            const std::vector<tool::Entry> was = tool::snapshot(bench.dir.path());
            tool::Result r = tool::run(args, bench.env);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "Directory in the boot area: track " +
                                 (container == Container::raw ? c.raw_at : c.at) + " holds ASM.COM, README.TXT; check the layout against the disk (bootlay --list), "
                                 "or give --force");
            EXPECT_EQ(tool::snapshot(bench.dir.path()), was) << "the refusal made or changed a file";
            // The dry run refuses it as the write does.
            std::vector<std::string> dry = args;
            dry.insert(dry.begin(), "--dry-run");
            tool::Result d = tool::run(dry, bench.env);
            EXPECT_EQ(d.status, r.status);
            EXPECT_EQ(d.out, r.out);
            // So does a conversion into another container, which reads the
            // disk by its own format's tracks.
            if (container != Container::imd) {
                std::vector<std::string> to = args;
                to.back() = bench.dir / "converted.imd";
                to.insert(to.begin(), {"--to", "imd"});
                tool::Result t = tool::run(to, bench.env);
                EXPECT_EQ(t.status, r.status);
                EXPECT_EQ(t.out, r.out);
                EXPECT_EQ(tool::snapshot(bench.dir.path()), was) << "the refused conversion made a file";
            }

            args.insert(args.begin(), "--force");
            r = tool::run(args, bench.env);
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(same(fixture::read_file(out), in_container(disk, container, &system, &c.placed)));
        }
    }
}

// The Fits line of a disk's listing, its names joined by ", ".
std::string fits_of(const std::string& listing) {
    std::size_t at = listing.find("\nFits: ");
    if (at == std::string::npos) return "";
    std::string fits = listing.substr(at + 7);
    for (std::size_t nl; (nl = fits.find("\n      ")) != std::string::npos;) fits.replace(nl, 7, " ");
    return ", " + fits.substr(0, fits.find('\n')) + ",";
}

// The JSON listing's fits member, as written: "[...]".
std::string json_fits_of(const std::string& document) {
    std::size_t at = document.find("\"fits\":[");
    if (at == std::string::npos) return "";
    return document.substr(at + 7, document.find(']', at) - at - 6);
}

TEST(Cpmtools, FitsNamesOnlyLayoutsTheWriteTakes) {
    Bench bench;
    const fixture::Disk data = disk_of(bench.files_disk(cpc_data), cpc_data);
    const fixture::Disk system = disk_of(bench.files_disk(cpc_system), cpc_system);
    for (Container container : {Container::imd, Container::dsk, Container::edsk, Container::d88}) {
        SCOPED_TRACE(name_of(container));
        // A data disk has the geometry of a system disk, and its directory
        // where the system would go.
        tool::Result r = tool::run({"--list", bench.dir.put("data.disk", in_container(data, container))}, bench.env);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string data_fits = fits_of(r.out);
        ASSERT_FALSE(data_fits.empty()) << r.out;
        EXPECT_EQ(data_fits.find(", cpcsys,"), std::string::npos) << data_fits;
        // The JSON listing names the same.
        r = tool::run({"--list", "--json", bench.dir / "data.disk"}, bench.env);
        EXPECT_EQ(json_fits_of(r.out).find("\"cpcsys\""), std::string::npos) << r.out;
        // A system disk fits its own layout still.
        r = tool::run({"--list", bench.dir.put("system.disk", in_container(system, container))}, bench.env);
        EXPECT_NE(fits_of(r.out).find(", cpcsys,"), std::string::npos) << r.out;
        r = tool::run({"--list", "--json", bench.dir / "system.disk"}, bench.env);
        EXPECT_NE(json_fits_of(r.out).find("\"cpcsys\""), std::string::npos) << r.out;
    }
    // A raw image has no geometry to fit: without a layout given it is not
    // said to fit one.
    const std::string raw = bench.dir.put("data.img", in_container(data, Container::raw));
    tool::Result r = tool::run({"--list", "--type", "raw", raw}, bench.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nNo geometry to check: a raw image records none; give --layout.\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("fits"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Fits"), std::string::npos) << r.out;
    // Nor is it written or read back by the default layout.
    const std::string sys = bench.dir.put("cpm.com", fixture::system_file(20000));
    const std::vector<tool::Entry> was = tool::snapshot(bench.dir.path());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--type", "raw", raw, sys, bench.dir / "out.img"},
          std::vector<std::string>{"--type", "raw", "--extract", raw, bench.dir / "got.com"}}) {
        r = tool::run(args, bench.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "No geometry in " + raw + ": a raw image needs --layout SPEC or NAME");
    }
    EXPECT_EQ(tool::snapshot(bench.dir.path()), was);
}

}  // namespace

namespace {

// A CPC system disk given without --layout is refused where the default
// layout misfits it, and the hint names the layout it fits, for the write
// and the extract alike.
TEST(Cpmtools, AMisfitNamesTheLayoutTheDiskFits) {
    Bench bench;
    const fixture::Disk disk = disk_of(bench.files_disk(cpc_system), cpc_system);
    const std::string in = bench.dir.put("cpc.dsk", in_container(disk, Container::dsk));
    const std::string sys = bench.dir.put("cpm.com", fixture::system_file(2048 + 9 * 512 * 2));
    for (const std::vector<std::string>& args : {std::vector<std::string>{in, sys, bench.dir / "boot.dsk"},
                                                 std::vector<std::string>{"-x", in, bench.dir / "got.com"}}) {
        tool::Result r = tool::run(args, bench.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("Unsupported image layout at byte ", 0), 0u) << r.out;
        EXPECT_NE(r.err.find("bootlay: the disk fits cpcsys: give --layout cpcsys\n"), std::string::npos) << r.err;
    }
    // A disk no known layout fits has no such hint.
    const std::string other =
        bench.dir.put("other.imd", fixture::build(fixture::blank_disk(fixture::Layout{{{1, 4096, 1}}}, 3)));
    ASSERT_NE(tool::run({"--list", other}, bench.env).out.find("\nFits: none of the known layouts\n"), std::string::npos);
    tool::Result r = tool::run({other, sys, bench.dir / "boot.imd"}, bench.env);
    EXPECT_EQ(r.out.rfind("Unsupported image layout at byte ", 0), 0u) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("the disk fits"), std::string::npos) << r.err;
}

}  // namespace
