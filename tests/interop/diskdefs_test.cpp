// Every disk definition with boot tracks in cpmtools' diskdefs, against
// cpmtools and libdsk themselves: a disk made by mkfs.cpm -b and turned
// into an IMD image by libdsk's dsktrans gives its boot file back through
// --extract --layout NAME@0; the write of a system with --layout NAME puts
// it where mkfs.cpm -b puts the same bytes, as libdsk reads them back; and
// --list names NAME among the layouts the disk fits. A diskdef cpmtools or
// libdsk cannot make a disk of is left out, and named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <libdsk.h>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "forms_cases.h"
#include "tool.h"

namespace {

using fixture::Bytes;

struct Diskdef {
    std::string name, libdsk, sides;
    unsigned long seclen = 0, tracks = 0, sectrk = 0, boottrk = 0;
    bool offset = false;
};

// The entries as cpmtools documents them, what matters here and no more.
std::vector<Diskdef> read_diskdefs(const std::string& path) {
    std::ifstream in(path);
    std::vector<Diskdef> all;
    Diskdef d;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find_first_of("#;"));
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key)) continue;
        words >> value;
        if (key == "diskdef") d = Diskdef{value, "", ""};
        else if (key == "end") all.push_back(d);
        else if (key == "seclen") d.seclen = std::stoul(value);
        else if (key == "tracks") d.tracks = std::stoul(value);
        else if (key == "sectrk") d.sectrk = std::stoul(value);
        else if (key == "boottrk") d.boottrk = std::stoul(value);
        else if (key == "offset") d.offset = value.find_first_of("123456789") < value.find_first_not_of("0123456789");
        else if (key == "libdsk:format") d.libdsk = value;
        else if (key == "sides") d.sides = value;
    }
    return all;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The geometry libdsk gives the disk: its own format's, or one made from
// the diskdef for a diskdef that names none.
bool geometry_of(const Diskdef& d, DSK_GEOMETRY& g) {
    if (d.libdsk.empty()) {
        g = DSK_GEOMETRY{};
        g.dg_sidedness = SIDES_ALT;
        g.dg_heads = d.sides.empty() ? 1 : 2;
        g.dg_cylinders = static_cast<dsk_pcyl_t>(d.tracks / g.dg_heads);
        g.dg_sectors = static_cast<dsk_psect_t>(d.sectrk);
        g.dg_secbase = 1;
        g.dg_secsize = d.seclen;
        return true;
    }
    for (int i = 0;; ++i) {
        dsk_cchar_t name = nullptr, description = nullptr;
        if (dg_stdformat(&g, static_cast<dsk_format_t>(i), &name, &description) != DSK_ERR_OK) return false;
        if (name && d.libdsk == name) return true;
    }
}

Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size()))); }

TEST(Diskdefs, EveryOneWithBootTracksAgreesWithCpmtoolsAndLibdsk) {
    const std::vector<Diskdef> diskdefs = read_diskdefs(CPMTOOLS_DISKDEFS);
    ASSERT_FALSE(diskdefs.empty()) << CPMTOOLS_DISKDEFS;
    tool::Options env;
    env.env = {std::string("BOOTLAY_DISKDEFS=") + CPMTOOLS_DISKDEFS};
    std::vector<std::string> checked, skipped;
    for (const Diskdef& d : diskdefs) {
        if (d.boottrk == 0) continue;
        SCOPED_TRACE(d.name);
        tool::ScratchDir dir;
        if (d.offset) {
            // A partition inside a larger image: no boot tracks of a disk.
            checks::Files f;
            tool::Result r = tool::run({"--layout", d.name, f.in, f.sys, f.out}, env);
            EXPECT_EQ(r.out, "Unusable layout " + d.name + ": its file system lies at an offset inside a larger image");
            EXPECT_EQ(r.status, 1);
            continue;
        }
        DSK_GEOMETRY g;
        ASSERT_TRUE(geometry_of(d, g)) << "libdsk has no format " << d.libdsk;
        const std::size_t boot_size = d.boottrk * d.sectrk * d.seclen;
        Bytes boot(boot_size);
        for (std::size_t i = 0; i < boot_size; ++i)
            boot[i] = static_cast<unsigned char>((i * 131 + i / 509 + d.name.size()) & 0xFF);
        const std::string boot_file = dir.put("boot.bin", boot);
        const std::string raw = dir / "disk.raw", blank_raw = dir / "blank.raw";
        if (!run_quietly(std::string(MKFS_CPM_EXE) + " -f " + quoted(d.name) + " -b " + quoted(boot_file) + " " +
                         quoted(raw)) ||
            !run_quietly(std::string(MKFS_CPM_EXE) + " -f " + quoted(d.name) + " " + quoted(blank_raw))) {
            skipped.push_back(d.name + " (mkfs.cpm cannot make it)");
            continue;
        }
        // The whole disk, so that libdsk reads every track it is asked for.
        const std::uintmax_t disk_size = std::uintmax_t{g.dg_cylinders} * g.dg_heads * g.dg_sectors * g.dg_secsize;
        for (const std::string& f : {raw, blank_raw})
            if (std::filesystem::file_size(f) < disk_size) std::filesystem::resize_file(f, disk_size);

        // libdsk's own format, or one of the diskdef's geometry.
        std::string format = d.libdsk;
        if (format.empty()) {
            format = "bootlaytest";
            std::ofstream rc(dir / ".libdskrc");
            rc << "[bootlaytest]\ncylinders=" << g.dg_cylinders << "\nheads=" << g.dg_heads
               << "\nsectors=" << g.dg_sectors << "\nsecbase=1\nsecsize=" << g.dg_secsize << "\n";
        }
        // The raw file holds the logical tracks in order; libdsk places
        // them on the disk's sides as the format says.
        const std::string type = g.dg_sidedness == SIDES_OUTBACK ? "rawob"
                                 : g.dg_sidedness == SIDES_OUTOUT ? "rawoo"
                                                                  : "raw";
        // The boot tracks and a few more: an IMD image of fewer blank tracks
        // of one sector can be shorter than a header block.
        const unsigned last = static_cast<unsigned>(std::min<unsigned long>(g.dg_cylinders - 1, d.boottrk + 9));
        auto dsktrans = [&](const std::string& from_type, const std::string& to_type, const std::string& from,
                            const std::string& to) {
            return run_quietly("HOME=" + quoted(dir.path()) + " " + DSKTRANS_EXE + " -itype " + from_type +
                               " -otype " + to_type + " -format " + format + " -last " + std::to_string(last) +
                               " " + quoted(from) + " " + quoted(to));
        };
        const std::string image = dir / "disk.imd", blank = dir / "blank.imd";
        if (!dsktrans(type, "imd", raw, image) || !dsktrans(type, "imd", blank_raw, blank)) {
            skipped.push_back(d.name + " (dsktrans cannot make an IMD image of it)");
            continue;
        }
        checked.push_back(d.name);

        // The extract from offset 0 is the boot file, exactly.
        const std::string got = dir / "got.bin";
        tool::Result r = tool::run({"--extract", "--layout", d.name + "@0", image, got}, env);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(checks::same(fixture::read_file(got), boot)) << "the extract";

        // The write, from offset 2048, puts the same bytes where mkfs.cpm
        // put them, as libdsk reads them back.
        Bytes system(2048, 0x55);
        system.insert(system.end(), boot.begin(), boot.end());
        const std::string sys = dir.put("cpm.com", system), out = dir / "out.imd", back = dir / "back.raw";
        r = tool::run({"--layout", d.name, blank, sys, out}, env);
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_TRUE(dsktrans("imd", type, out, back)) << "libdsk cannot read the written image";
        EXPECT_TRUE(checks::same(prefix(fixture::read_file(back), boot_size), boot)) << "the write";

        // mkfs.cpm's boot file itself, with the name alone: as long as the
        // boot tracks, so most likely a copy of them, refused with nothing
        // made; given @0, written where mkfs.cpm put it, without a word.
        const std::string copy = dir / "copy.imd";
        r = tool::run({"--layout", d.name, blank, boot_file, copy}, env);
        EXPECT_EQ(r.out, boot_file + " has the boot area's size (" + std::to_string(boot_size) +
                             " bytes), as a copy of the boot tracks has: give the layout @0, or @2048 for a saved system");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(tool::exists(copy));
        r = tool::run({"--layout", d.name + "@0", blank, boot_file, copy}, env);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(dsktrans("imd", type, copy, back)) << "libdsk cannot read the written image";
        EXPECT_TRUE(checks::same(prefix(fixture::read_file(back), boot_size), boot)) << "the write of the copy";

        // The list names it among the fits.
        r = tool::run({"--list", image}, env);
        ASSERT_EQ(r.status, 0);
        std::size_t at = r.out.find("\nFits: ");
        ASSERT_NE(at, std::string::npos) << r.out;
        std::string fits = r.out.substr(at + 7);
        for (std::size_t nl; (nl = fits.find("\n      ")) != std::string::npos;) fits.replace(nl, 7, " ");
        fits = ", " + fits.substr(0, fits.find('\n')) + ",";
        EXPECT_NE(fits.find(", " + d.name + ","), std::string::npos) << fits;
    }
    std::cout << "Checked " << checked.size() << " diskdefs with boot tracks; left out:";
    for (const std::string& s : skipped) std::cout << "\n  " << s;
    std::cout << (skipped.empty() ? " none" : "") << std::endl;
    EXPECT_FALSE(checked.empty()) << "no diskdef could be made at all";
}

}  // namespace
