// The extract form as a user sees it: the boot sectors it gives by sector
// number, its refusals and their messages, the two-command copy from one
// disk to another, its file names and short images, and what becomes of its
// output name. Runs on every build of the executable (under Wine too).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixture.h"
#include "forms_cases.h"
#include "output_cases.h"
#include "tool.h"

namespace {

using checks::InDirectory;

using fixture::Bytes;
using fixture::Verdict;
using checks::same;
using tool::ScratchDir;
using fixture::text_header;
// --extract against the boot sectors as the disk description holds them:
// offset zero bytes, then each boot track's pieces from its sectors in the
// order of their numbers (ties in stored order); a compressed sector gives
// its fill byte, deleted and data-error sectors their data.
TEST(Extract, GivesTheBootSectorsBySectorNumber) {
    fixture::Disk disk = fixture::plain_disk(5);
    disk.tracks[0].sectors = {1, 3, 5, 7, 9, 11, 13, 15, 17, 2, 4, 6, 8, 10, 12, 14, 16, 18};
    disk.tracks[1].sectors = fixture::interleaved_map(9, 2);  // 1 6 2 7 3 8 4 9 5
    disk.tracks[2].sectors = {4, 2, 9, 2, 1, 5, 6, 7, 8};     // a tie: the first 2 counts
    disk.tracks[0].records[4] = fixture::Record{0x02, 0x3C, {}};  // sector 9
    disk.tracks[0].records[9].type = 0x03;                        // sector 2, deleted
    disk.tracks[1].records[2].type = 0x05;                        // sector 2, data error
    disk.tracks[1].records[3] = fixture::Record{0x08, 0xC3, {}};  // sector 7, compressed, deleted, error
    disk.tracks[2].records[4].type = 0x07;                        // sector 1, deleted, data error
    disk.tracks[2].records[3] = fixture::Record{0x00, 0, {}};     // the second sector 2: no piece
    disk.tracks[2].head = 0xC0;
    disk.tracks[2].cylinder_map.assign(9, 2);
    disk.tracks[2].head_map.assign(9, 0);
    disk.tracks[3].records[0] = fixture::Record{0x00, 0, {}};  // after the boot tracks: never read
    checks::Files f(fixture::build(disk));

    Bytes want(2048, 0x00);
    auto sector = [&](unsigned t, unsigned slot) {
        const fixture::Record& r = disk.tracks[t].records[slot];
        if (r.type % 2 == 0) want.insert(want.end(), fixture::sector_size(disk.tracks[t].size_code), r.fill);
        else want.insert(want.end(), r.data.begin(), r.data.end());
    };
    for (unsigned slot : {0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8, 17}) sector(0, slot);
    for (unsigned slot : {0, 2, 4, 6, 8, 1, 3, 5, 7}) sector(1, slot);
    sector(2, 4);
    sector(2, 1);
    ASSERT_EQ(want.size(), 9984u);

    tool::Result r = tool::run({"--extract", f.in, f.cpm});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(fixture::read_file(f.cpm), want));
    EXPECT_TRUE(same(fixture::extract_verdict(fixture::build(disk), fixture::default_layout()).output, want));
    EXPECT_EQ(f.dir.entries(), (std::vector<std::string>{"cpm.com", "got.com", "in.imd"}));
}

// What the extract says of an image it refuses, for each of its messages,
// and of one it takes though the write would not: each through the
// executable once, the fixture's verdict agreeing. Where each kind of image
// is refused or taken, core/mutations_test.cpp shows in-process.
TEST(Extract, RefusalsAndTheirOffsets) {
    const Bytes good = fixture::image(5);
    fixture::Disk dataless = fixture::plain_disk(5);
    dataless.tracks[1].records[8] = fixture::Record{0x00, 0, {}};
    const std::size_t t3 = fixture::track_header_offset(3);
    struct Case {
        const char* what;
        Bytes image;
        std::string out;
    } cases[] = {
        {"track 0 has 256-byte sectors", fixture::with_byte(good, 46, 1), "Unsupported image layout at byte 46"},
        {"piece of track 1 data-less", fixture::build(dataless),
         "Unreadable sector at byte " + std::to_string(fixture::offsets(dataless)[1].records[8])},
        {"size code 7 after the boot tracks", fixture::with_byte(good, t3 + 4, 7), text_header},
    };
    checks::Files f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.dir.put("in.imd", c.image);
        std::filesystem::remove(f.cpm);
        const Verdict v = fixture::extract_verdict(c.image, fixture::default_layout());
        EXPECT_EQ(forms::message(v), c.out) << "the fixture";
        tool::Result r = tool::run({"-x", f.in, f.cpm});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        const bool taken = c.out == text_header;
        EXPECT_EQ(r.status, taken ? 0 : 1);
        EXPECT_EQ(tool::exists(f.cpm), taken);
        if (taken) {
            EXPECT_TRUE(same(fixture::read_file(f.cpm), v.output));
        }
        EXPECT_TRUE(same(fixture::read_file(f.in), c.image));
    }
}

// The two commands that copy a system from one disk to another, with names
// in UTF-8: the system extracted from a boot disk, then written onto a data
// disk, whose extract is then the boot disk's. For the default layout and a
// mixed-density one.
TEST(Extract, TwoCommandsCopyASystemFromOneDiskToAnother) {
    struct Case {
        std::vector<std::string> option;
        fixture::Layout layout;
    } cases[] = {
        {{}, fixture::default_layout()},
        {{"--layout", "26x128,26x256:20@0x80"}, {{{26, 128, 26}, {26, 256, 20}}, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.empty() ? "the default layout" : c.option[1]);
        ScratchDir dir;
        const std::string system_disk = dir.put("syst\xc3\xa8me \xe2\x98\x83.imd",
                                                fixture::build(fixture::plain_disk(c.layout, 10)));
        const fixture::Disk data = fixture::used_disk(c.layout, 30);
        const std::string data_disk = dir.put("donn\xc3\xa9" "es.imd", fixture::build(data));
        const std::string cpm = dir / "cpm \xe2\x82\xac.com", boot = dir / "d\xc3\xa9marrage.imd";

        tool::Result r = tool::run(forms::join(forms::join({"--extract"}, c.option), {system_disk, cpm}));
        EXPECT_EQ(r.status, 0) << r.out;
        const Bytes system = fixture::read_file(cpm);
        EXPECT_TRUE(same(system, fixture::extract_verdict(fixture::read_file(system_disk), c.layout).output));
        r = tool::run(forms::join(c.option, {data_disk, cpm, boot}));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, data.text);
        EXPECT_TRUE(same(fixture::read_file(boot), fixture::write_verdict(fixture::build(data), system, c.layout).output));
        r = tool::run(forms::join(forms::join({"-x"}, c.option), {boot, dir / "again.com"}));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(same(fixture::read_file(dir / "again.com"), system));

        const std::string missing = dir / "\xc3\xa5\xc3\xa4\xc3\xb6.imd";
        r = tool::run(forms::join(forms::join({"-x"}, c.option), {missing, cpm}));
        EXPECT_EQ(r.out, "Ogiltigt infilnamn " + missing);
        EXPECT_EQ(r.status, 1);
    }
}

// A name that cannot be opened, or written, and the order in which the two
// are tried; under 65 bytes, no header and no file made or changed.
TEST(Extract, FileNamesAndShortImages) {
    checks::Files f;
    mkdir((f.dir / "a dir").c_str(), 0755);
    const std::string missing = f.dir / "no such %n%s file";
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"-x", missing, f.cpm}, "Ogiltigt infilnamn " + missing, missing + ": No such file or directory"},
        {{"-x", f.dir / "a dir", f.cpm}, "Ogiltigt infilnamn " + f.dir / "a dir", f.dir / "a dir: Is a directory"},
        {{"-x", f.in, f.dir / "a dir"}, "Ogiltigt cpmfilnamn " + f.dir / "a dir", f.dir / "a dir: Is a directory"},
        {{"-x", f.in, missing + "/got.com"}, "Ogiltigt cpmfilnamn " + missing + "/got.com",
         missing + "/got.com: No such file or directory"},
        {{"-x", missing, missing + "/got.com"}, "Ogiltigt infilnamn " + missing, missing + ": No such file or directory"},
        {{"-x", f.in, "/dev/full"}, "Write error /dev/full", "/dev/full: No space left on device"},
    };
    const auto before = tool::snapshot(f.dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        tool::Result r = tool::run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "bootlay: " + c.err + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tool::snapshot(f.dir.path()), before);
    }

    const Bytes old(300, 0x42);
    for (std::size_t size : {0, 1, 64}) {
        for (bool over_old : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (over_old ? " bytes, over an old file" : " bytes"));
            f.dir.put("in.imd", checks::slice(fixture::image(3), 0, size));
            if (over_old) f.dir.put("got.com", old);
            else std::filesystem::remove(f.cpm);
            const auto was = tool::snapshot(f.dir.path());
            tool::Result r = tool::run({"--extract", f.in, f.cpm});
            EXPECT_EQ(r.out, "No header");
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(tool::snapshot(f.dir.path()), was);
        }
    }
}

// The output promise the write gives its output, for the extract's system
// file: a failure leaves an old file whole and an absent name absent, with
// nothing else behind; success replaces it.
TEST(ExtractOutput, FailuresLeaveTheDirectoryAsItWas) {
    const fixture::Disk dataless = [] {
        fixture::Disk d = fixture::plain_disk(40);
        d.tracks[1].records[7] = fixture::Record{0x00, 0, {}};
        return d;
    }();
    Bytes refused = fixture::image(40);
    refused[fixture::record_offset(2, 1)] = 0x0C;
    struct Case {
        const char* what;
        Bytes image;
        std::string out;
    } cases[] = {
        {"a layout refusal in the last piece", refused,
         "Unsupported image layout at byte " + std::to_string(fixture::record_offset(2, 1))},
        {"a data-less piece", fixture::build(dataless),
         "Unreadable sector at byte " + std::to_string(fixture::offsets(dataless)[1].records[7])},
        {"an image cut in its last piece", checks::slice(fixture::image(3), 0, fixture::boot_area_end - 1),
         "Unsupported image layout at byte " + std::to_string(fixture::boot_area_end - 1)},
    };
    checks::Files f;
    const Bytes old(5000, 0x42);
    for (const Case& c : cases) {
        for (bool over_old : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (over_old ? ", over an old file" : ", new name"));
            f.dir.put("in.imd", c.image);
            if (over_old) f.dir.put("got.com", old);
            else std::filesystem::remove(f.cpm);
            const auto before = tool::snapshot(f.dir.path());
            tool::Result r = tool::run({"--extract", f.in, f.cpm});
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(tool::snapshot(f.dir.path()), before);
        }
    }
    // And success over the old file: replaced, nothing else made.
    f.dir.put("in.imd", fixture::image(40));
    f.dir.put("got.com", old);
    tool::Result r = tool::run({"--extract", f.in, f.cpm});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(fixture::read_file(f.cpm), fixture::extract_verdict(fixture::image(40), fixture::default_layout()).output));
    EXPECT_EQ(f.dir.entries(), (std::vector<std::string>{"cpm.com", "got.com", "in.imd"}));
}

// A system file named as the image, by any name, is refused before anything
// is opened for writing: a watcher sees no write and no change.
TEST(ExtractOutput, InfileNamedAsCpmfileIsNeverOpenedForWriting) {
    ScratchDir dir;
    const Bytes image = fixture::image(4);
    const std::string in = dir.put("in.imd", image);
    ASSERT_EQ(link(in.c_str(), (dir / "in-link.imd").c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), (dir / "in-sym.imd").c_str()), 0);
    const auto before = tool::snapshot(dir.path());
    InDirectory here(dir.path());
    checks::Watch watch({in});
    for (const std::string& same_file : {in, dir / "./in.imd", std::string("in.imd"), std::string("./in.imd"),
                                         dir / "in-link.imd", dir / "in-sym.imd", std::string("in-sym.imd")}) {
        SCOPED_TRACE(same_file);
        for (const std::string& infile : {in, std::string("in.imd")}) {
            tool::Result r = tool::run({"--extract", infile, same_file});
            EXPECT_EQ(r.out, "Ogiltigt cpmfilnamn " + same_file);
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(watch.seen()) << "the image was opened for writing";
        }
    }
    EXPECT_EQ(tool::snapshot(dir.path()), before);
}

}  // namespace
