// The checks that look at what an image or a file holds before a run
// destroys anything, as a user meets them: each refusal leaves every file
// as it was, and --force overrides exactly those that judge content, never
// one of the format. Then the mends they came with: IMD records keep their
// marks, the system file's length is told, a container that promises more
// than it holds says so, a TeleDisk track that breaks lists what was read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "formats/d88_fixture.h"
#include "formats/dsk_fixture.h"
#include "formats/hfe_fixture.h"
#include "td0_fixture.h"
#include "tool.h"

namespace {

using checks::same;
using fixture::Bytes;

using fixture::text_header;

// A disk of the default layout, in the containers the table needs.
struct Images {
    tool::ScratchDir dir;
    const fixture::Layout layout = fixture::default_layout();
    const fixture::Disk disk = fixture::plain_disk(6);
    Images() {
        dir.put("d.imd", fixture::build(disk));
        dir.put("d.d88", formats::d88(disk));
        formats::D88Options locked;
        locked.protect = 0x10;
        dir.put("locked.d88", formats::d88(disk, locked));
        // Track 0 of no sectors: left out of the D88 table (entry 0 is 0).
        fixture::Disk gap = disk;
        gap.tracks[0].sectors.clear();
        gap.tracks[0].records.clear();
        dir.put("gap.d88", formats::d88(gap));
        dir.put("d.edsk", fixture::dsk::build(fixture::dsk::disk_for(layout, 6, true)));
        dir.put("d.dsk", fixture::dsk::build(fixture::dsk::disk_for(layout, 6, false)));
        fixture::dsk::Disk absent = fixture::dsk::disk_for(layout, 6, true);
        absent.blocks[0].absent = true;
        dir.put("gap.edsk", fixture::dsk::build(absent));
        dir.put("victim.imd", fixture::build(fixture::blank_disk(4)));
        dir.put("victim.d88", formats::d88(fixture::blank_disk(4)));
        dir.put("victim.edsk", fixture::dsk::build(fixture::dsk::disk_for(layout, 3, true)));
        dir.put("victim.hfe", formats::hfe(fixture::blank_disk(4)));
        dir.put("notes.txt", Bytes{'n', 'o', 't', 'e', 's', '\n'});
        dir.put("cpm.com", fixture::system_file(9984));
        // The default boot area's every sector: 18 x 128 + 2 x 9 x 512.
        dir.put("copy.com", fixture::system_file(11520));
    }
    std::string operator/(const std::string& name) const { return dir / name; }
};

// Every refusal of this kind, in one table: what it is given, its one
// message (the names are the scratch directory's), and whether --force
// makes the same run go through. A refused run changes no file; a forced
// one that goes through ends with status 0.
TEST(Checks, RefusalsLeaveEverythingAndForceOverridesContentChecksOnly) {
    Images im;
    EXPECT_NE(tool::run({"--help"}).out.find("\n      --force        go on where"), std::string::npos);
    const std::string spec = "--layout=18x128,9x512,9x512:2";
    Bytes blank(2048 + 100, 0xE5);
    std::fill(blank.begin(), blank.begin() + 2048, 0);
    im.dir.put("blank.com", blank);
    im.dir.put("zeros.com", Bytes(2048 + 7936, 0));
    im.dir.put("formatted.imd", fixture::build(fixture::blank_disk(4)));
    im.dir.put("disk.img", Bytes(40 * 9 * 512, 0xE5));
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string out;  // `@` stands for the scratch directory
        bool forced;      // --force makes it go through
        std::string err = {};  // the hint after the message, if any
    } rows[] = {
        // A --type that the content contradicts, in every form.
        {"the write, raw given an EDSK", {"--type", "raw", spec, "@/d.edsk", "@/cpm.com", "@/o.img"},
         "@/d.edsk is an EDSK image, not raw", true},
        {"the list, raw given an EDSK", {"--list", "--type", "raw", spec, "@/d.edsk"},
         "@/d.edsk is an EDSK image, not raw", true},
        {"the extract, raw given a D88", {"-x", "--type=raw", spec, "@/d.d88", "@/got.com"},
         "@/d.d88 is a D88 image, not raw", true},
        {"the write, raw given an IMD", {"--type", "raw", spec, "@/d.imd", "@/cpm.com", "@/o.img"},
         "@/d.imd is an IMD image, not raw", true},
        {"the list, raw given a DSK", {"--list", "--type", "raw", spec, "@/d.dsk"},
         "@/d.dsk is a DSK image, not raw", true},
        // The other DSK form's signature is the format's: never forced.
        {"a DSK given as EDSK", {"--type", "edsk", "@/d.dsk", "@/cpm.com", "@/o.dsk"},
         "Unsupported image layout at byte 0", false,
         "bootlay: @/d.dsk is in the dsk format, not edsk: without --type it is read as such\n"},
        {"an EDSK listed as DSK", {"-l", "--type", "dsk", "@/d.edsk"}, "Unsupported image layout at byte 0", false,
         "bootlay: @/d.edsk is in the edsk format, not dsk: without --type it is read as such\n"},
        {"a write-protected D88", {"@/locked.d88", "@/cpm.com", "@/o.d88"}, "@/locked.d88 is marked write-protected",
         true, "bootlay: --force writes into a write-protected image all the same\n"},
        {"a copy of the boot tracks with a layout and no offset", {spec, "@/d.imd", "@/copy.com", "@/o.imd"},
         "@/copy.com has the boot area's size (11520 bytes), as a copy of the boot tracks has: give the layout "
         "@0, or @2048 for a saved system",
         true},
        // A system of one byte throughout as it would be written: a blank
        // boot area saved, padded with 0xE5 as a short file is; or zeros.
        {"a system of 0xE5, short of the boot area", {"@/d.imd", "@/blank.com", "@/o.imd"},
         "No system in @/blank.com: from byte 2048 on, the system it holds is 0xE5 throughout; give --force to "
         "write it",
         true},
        {"a system of zeros", {"@/d.imd", "@/zeros.com", "@/o.imd"},
         "No system in @/zeros.com: from byte 2048 on, the system it holds is 0x00 throughout; give --force to "
         "write it",
         true},
        // Names in the wrong order: a disk image given as the system file,
        // by its container or by a raw disk's size.
        {"an HFE image as the system file", {"@/d.imd", "@/victim.hfe", "@/o.imd"},
         "@/victim.hfe is an HFE image, not a system file: the names may be in the wrong order (bootlay INFILE "
         "CPMFILE OUTFILE), or give --force",
         true},
        {"a raw disk as the system file", {"@/d.imd", "@/disk.img", "@/o.imd"},
         "@/disk.img has the size of a raw disk of 40 tracks of 9x512 (184320 bytes), not a system file: the names "
         "may be in the wrong order (bootlay INFILE CPMFILE OUTFILE), or give --force",
         true},
        // A freshly formatted disk has no system to extract.
        {"the extract of a blank boot area", {"-x", "@/formatted.imd", "@/got.com"},
         "No system on @/formatted.imd: every byte of its boot area is 0xE5, as on a freshly formatted disk; give "
         "--force to extract it",
         true},
        // Names swapped: the disk image is not replaced, in any container.
        {"the extract onto an IMD image", {"-x", "@/d.imd", "@/victim.imd"},
         "@/victim.imd is an IMD image: --extract does not put a system file in its place", true},
        {"the extract onto a D88 image", {"-x", "@/d.imd", "@/victim.d88"},
         "@/victim.d88 is a D88 image: --extract does not put a system file in its place", true},
        {"the extract onto an EDSK image", {"--extract", "@/d.imd", "@/victim.edsk"},
         "@/victim.edsk is an EDSK image: --extract does not put a system file in its place", true},
        {"the extract onto an HFE image", {"--extract", "@/d.imd", "@/victim.hfe"},
         "@/victim.hfe is an HFE image: --extract does not put a system file in its place", true},
        // A boot track absent from the container is one with no sectors,
        // in D88 (its table entry) as in EDSK (its size): never forced.
        {"a D88 without its first boot track", {"@/gap.d88", "@/cpm.com", "@/o.d88"},
         "Unsupported image layout at byte 32", false},
        {"an EDSK without its first boot track", {"@/gap.edsk", "@/cpm.com", "@/o.edsk"},
         "Unsupported image layout at byte 52", false},
    };
    auto placed = [&](std::string s) {
        for (std::size_t at; (at = s.find('@')) != std::string::npos && (at + 1 == s.size() || s[at + 1] == '/');)
            s.replace(at, 1, im.dir.path());
        return s;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args;
        for (const std::string& a : row.args) args.push_back(a.rfind("@/", 0) == 0 ? placed(a) : a);
        const auto before = tool::snapshot(im.dir.path());
        tool::Result r = tool::run(args);
        EXPECT_EQ(r.out, placed(row.out));
        EXPECT_EQ(r.err, placed(row.err));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tool::snapshot(im.dir.path()), before);

        args.insert(args.begin(), "--force");
        r = tool::run(args);
        if (row.forced) {
            EXPECT_EQ(r.status, 0) << r.out;
            // The list makes nothing; the other forms their file.
            if (row.args[0] != "--list") {
                EXPECT_NE(tool::snapshot(im.dir.path()), before);
            }
        } else {
            EXPECT_EQ(r.out, placed(row.out));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(tool::snapshot(im.dir.path()), before);
        }
        for (const char* made : {"o.img", "o.dsk", "o.d88", "o.imd", "o.edsk", "got.com"})
            std::remove((im / made).c_str());
        // What a forced extract replaced is put back for the rows after it.
        im.dir.put("victim.imd", fixture::build(fixture::blank_disk(4)));
        im.dir.put("victim.d88", formats::d88(fixture::blank_disk(4)));
        im.dir.put("victim.edsk", fixture::dsk::build(fixture::dsk::disk_for(im.layout, 3, true)));
    }
}

// What the checks must let through: an existing file that is no image is
// replaced by the extract as it always was; a copy of the boot tracks given
// with @0 goes in whole, without a word; a sound D88 whose name begins with
// another format's signature is read as the D88 it is.
TEST(Checks, WhatIsNoMistakeGoesThrough) {
    Images im;
    tool::Result r = tool::run({"-x", im / "d.imd", im / "notes.txt"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fixture::read_file(im / "notes.txt").size(), 9984u);

    r = tool::run({"--layout", "18x128,9x512*2@0", im / "d.imd", im / "copy.com", im / "o.imd"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");

    for (const char* name : {"IMD 1.18 disk", "MV - CPCEMU", "EXTENDED CPC DSK"}) {
        SCOPED_TRACE(name);
        formats::D88Options o;
        o.name = name;
        const std::string in = im.dir.put("named.d88", formats::d88(im.disk, o));
        r = tool::run({"-l", in});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.rfind(std::string("Disk name: ") + name + "\nWrite protection: off\n", 0), 0u) << r.out;
        r = tool::run({in, im / "cpm.com", im / "o.d88"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(fixture::read_file(im / "o.d88") ==
                    formats::d88(formats::with_system(im.disk, fixture::system_file(9984), im.layout), o));
    }
}

// The system file's length, told on standard error once the write is done:
// the output and standard output are what they always were.
TEST(Checks, TheSystemFilesLengthIsToldOnStandardError) {
    Images im;
    const Bytes image = fixture::read_file(im / "d.imd");
    struct Case {
        std::size_t size;
        std::vector<std::string> layout;
        std::string err;  // `@:` is the system file's name and its colon
    } cases[] = {
        {9984, {}, ""},
        {9985, {}, "bootlay: @: 1 bytes from byte 9984 on are not written; the boot area takes bytes 2048..9983\n"},
        {70000, {}, "bootlay: @: 60016 bytes from byte 9984 on are not written; the boot area takes bytes 2048..9983\n"},
        // The three-argument form takes a copy of the boot tracks as it
        // always did, with a word.
        {11520, {},
         "bootlay: @: 11520 bytes, the boot area's size, as a copy of the boot tracks has; written from byte 2048 on\n"
         "bootlay: @: 1536 bytes from byte 9984 on are not written; the boot area takes bytes 2048..9983\n"},
        // Forced with a layout: the same words.
        {11520, {"--force", "--layout", "18x128,9x512,9x512:2"},
         "bootlay: @: 11520 bytes, the boot area's size, as a copy of the boot tracks has; written from byte 2048 on\n"
         "bootlay: @: 1536 bytes from byte 9984 on are not written; the boot area takes bytes 2048..9983\n"},
        // A layout and no offset, and a file shorter than the boot area by
        // less than 2048 bytes: a copy cut short, perhaps. Not at 2048
        // short, nor without a layout (the three-argument form's words are
        // its own).
        {9472, {"--layout", "18x128,9x512,9x512:2"}, ""},
        {9473, {"--layout", "18x128,9x512,9x512:2"},
         "bootlay: @: 9473 bytes, less than the boot area's 11520 but by under 2048: perhaps a copy of the boot "
         "tracks cut short; give the layout @0 for such a copy, @2048 for a saved system\n"},
        {10000, {}, "bootlay: @: 16 bytes from byte 9984 on are not written; the boot area takes bytes 2048..9983\n"},
        // An offset given: the copy is what the user meant.
        {11520, {"--layout", "18x128,9x512,9x512:2@2048"},
         "bootlay: @: 1536 bytes from byte 9984 on are not written; the boot area takes bytes 2048..9983\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes system = fixture::system_file(c.size);
        const std::string sys = im.dir.put("sys.com", system);
        std::vector<std::string> args = c.layout;
        args.insert(args.end(), {im / "d.imd", sys, im / "o.imd"});
        tool::Result r = tool::run(args);
        std::string err = c.err;
        for (std::size_t at; (at = err.find("@:")) != std::string::npos;) err.replace(at, 1, sys);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.err, err);
        EXPECT_TRUE(fixture::read_file(im / "o.imd") == fixture::rewritten(image, system));
    }
}

// Records of every type, in the boot area and after it: those that get the
// system are 0x01, whole; every other goes over as it lies, its deleted and
// data error marks kept, a compressed one still one fill byte, in the write
// and in --to imd alike. The listing of each output, and the dry run's,
// shows the marks and fills where they were.
TEST(Checks, ImdRecordsOutsideTheSystemGoOverAsTheyLie) {
    using fixture::Record;
    fixture::Disk disk = fixture::plain_disk(5);
    disk.tracks[0].records[3].type = 0x07;                 // gets the system
    disk.tracks[1].records[0] = Record{0x06, 0x11, {}};    // gets the system
    disk.tracks[2].records[5] = Record{0x04, 0x3d, {}};    // boot track, no piece
    disk.tracks[2].records[8].type = 0x05;                 // boot track, no piece
    disk.tracks[3].records = {Record{0x02, 0xE5, {}}, fixture::full_record(disk.tracks[3], 0),
                              Record{0x08, 0x4e, {}}, Record{0x00, 0, {}}, Record{0x06, 0x00, {}},
                              fixture::full_record(disk.tracks[3], 5), fixture::full_record(disk.tracks[3], 6),
                              fixture::full_record(disk.tracks[3], 7), Record{0x04, 0xF6, {}}};
    disk.tracks[3].records[1].type = 0x03;
    disk.tracks[3].records[5].type = 0x07;
    tool::ScratchDir dir;
    const Bytes image = fixture::build(disk);
    const std::string in = dir.put("in.imd", image);
    const Bytes system = fixture::system_file(9984);
    const std::string sys = dir.put("cpm.com", system);
    const Bytes want = fixture::build(formats::with_system(disk, system, fixture::default_layout()));
    // Only the compressed piece grows.
    ASSERT_EQ(want.size(), image.size() + 511);
    const std::string track2 = "\n2.0    500k MFM 9x512    1#28  2#29  3     4     5     6d=3d 7     8     9e\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{in, sys, dir / "out.imd"}, {"--to", "imd", in, sys, dir / "out.imd"}}) {
        SCOPED_TRACE(args[0]);
        tool::Result r = tool::run(args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(same(fixture::read_file(dir / "out.imd"), want));
        r = tool::run({"-l", dir / "out.imd"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(track2 + "3.0    500k MFM 9x512    1=e5   2d     3de=4e 4?     5e=00  6de    7\n"
                                      "                         8      9d=f6\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\n5 tracks, 54 sectors: 1 unreadable, 5 deleted, 4 with a data error\n"),
                  std::string::npos)
            << r.out;
    }
    tool::Result r = tool::run({"-n", in, sys, dir / "dry.imd"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(track2), std::string::npos) << r.out;
    EXPECT_TRUE(same(fixture::read_file(in), image));
}

// A container that promises more than the file holds, cut where a track
// starts, is listed as far as it goes, with where it ends and before what.
TEST(Checks, AContainerThatPromisesMoreSaysWhereItEnds) {
    const fixture::Layout layout = fixture::default_layout();
    tool::ScratchDir dir;
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "EDSK" : "DSK");
        fixture::dsk::Disk d = fixture::dsk::disk_for(layout, 4, extended, 2);
        const Bytes whole = fixture::dsk::build(d);
        // Cylinder 1's side 1 and what follows are not there.
        const std::size_t cut = fixture::dsk::block_at(d, 3);
        const std::string in = dir.put("cut.dsk", Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        tool::Result r = tool::run({"-l", in});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("\nThe image ends at byte " + std::to_string(cut) + ", before track 1.1.\n"),
                  std::string::npos)
            << r.out;
        // And to a program.
        r = tool::run({"-l", "--json", in});
        EXPECT_NE(r.out.find("\"ends\":{\"at\":" + std::to_string(cut) + ",\"before\":\"1.1\"}"), std::string::npos)
            << r.out;
        // The whole image says nothing of the kind.
        r = tool::run({"-l", dir.put("whole.dsk", whole)});
        EXPECT_EQ(r.out.find("The image ends"), std::string::npos) << r.out;
    }
    const fixture::Disk disk = fixture::plain_disk(6);
    const Bytes d88 = formats::d88(disk);
    const std::size_t cut = formats::d88_offsets(disk)[4].start;
    const std::string in = dir.put("cut.d88", Bytes(d88.begin(), d88.begin() + static_cast<long>(cut)));
    // Its size no longer tells it: named.
    tool::Result r = tool::run({"-l", "--type", "d88", in});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nThe image ends at byte " + std::to_string(cut) + ", before track 4.0.\n"),
              std::string::npos)
        << r.out;
}

// A TeleDisk archive that breaks inside a boot track lists that track's
// sectors read whole, without pieces, then the refusal: nothing of the
// track before it on its line.
TEST(Checks, ATeleDiskTrackThatBreaksListsWhatWasRead) {
    const fixture::Disk disk = fixture::plain_disk(4);
    const Bytes archive = td0_fixture::archive(disk);
    const td0_fixture::Layout at = td0_fixture::offsets(archive);
    // Track 1's fourth sector header cut short.
    const std::size_t cut = at.tracks[1].sectors[3].header + 2;
    tool::ScratchDir dir;
    const std::string in = dir.put("cut.td0", Bytes(archive.begin(), archive.begin() + static_cast<long>(cut)));
    tool::Result r = tool::run({"-l", in});
    EXPECT_EQ(r.status, 1);
    const std::size_t line = r.out.find("\n0.1 ");
    const std::size_t track1 = r.out.find("\n1.0 ");
    ASSERT_NE(track1, std::string::npos) << r.out;
    EXPECT_EQ(line, std::string::npos);
    const std::string rest = r.out.substr(track1 + 1);
    EXPECT_EQ(rest.substr(rest.find("512") + 3), "    1 2 3\nUnsupported image layout at byte " + std::to_string(cut))
        << r.out;
}

}  // namespace
