// What a user sees: messages, exit statuses and the files left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <thread>

#include "checks.h"
#include "fixture.h"
#include "tool.h"

using checks::same;
using checks::slice;
using fixture::Bytes;
using tool::ScratchDir;

namespace {

using checks::InDirectory;

const std::string usage = "Usage: bootlay infile.imd cpmfile.com outfile.imd";
using fixture::text_header;

using Disk = checks::Files;

TEST(Arguments, FewerThanThreePrintUsageAndTouchNothing) {
    Disk d;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {d.in}, {d.in, d.sys}}) {
        tool::Result r = tool::run(args);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd"}));
}

TEST(Arguments, FourthAndLaterAreIgnored) {
    Disk d;
    tool::Result r = tool::run({d.in, d.sys, d.out, d.dir / "extra", d.dir / "more"});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
    EXPECT_FALSE(tool::exists(d.dir / "extra"));
    EXPECT_FALSE(tool::exists(d.dir / "more"));
}

TEST(Arguments, InfileAndCpmfileMayBeTheSameFile) {
    Disk d;
    tool::Result r = tool::run({d.in, d.in, d.out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.image));
}

// Each bad name gets its own message, carrying the argument as given, and
// the files after it in the order are never opened.
TEST(FileNames, EachBadNameHasItsMessage) {
    Disk d;
    mkdir((d.dir / "a dir").c_str(), 0755);
    const std::string missing = d.dir / "no such %n%s file";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{missing, d.sys, d.out}, "Ogiltigt infilnamn " + missing},
        {{d.dir / "a dir", d.sys, d.out}, "Ogiltigt infilnamn " + d.dir / "a dir"},
        {{d.in, missing, d.out}, "Ogiltigt cpmfilnamn " + missing},
        {{d.in, d.dir / "a dir", d.out}, "Ogiltigt cpmfilnamn " + d.dir / "a dir"},
        {{d.in, d.sys, d.dir / "a dir"}, "Ogiltigt utfilnamn " + d.dir / "a dir"},
        {{d.in, d.sys, missing + "/out.imd"}, "Ogiltigt utfilnamn " + missing + "/out.imd"},
    };
    for (const Case& c : cases) {
        tool::Result r = tool::run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_FALSE(tool::exists(d.out)) << c.out;
    }
}

TEST(FileNames, OutputNamingAnInputIsRefusedAndTheInputKept) {
    Disk d;
    ASSERT_EQ(link(d.in.c_str(), (d.dir / "in-link.imd").c_str()), 0);
    ASSERT_EQ(symlink(d.sys.c_str(), (d.dir / "cpm-sym.com").c_str()), 0);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(d.dir.path().c_str()), 0);
    // Relative names are resolved by the tool in the same directory.
    for (const std::string& same : {std::string("in.imd"), d.in, std::string("./in.imd"), d.dir / "in-link.imd", d.sys,
                                    std::string("cpm.com"), std::string("./cpm.com"), d.dir / "cpm-sym.com",
                                    std::string("cpm-sym.com")}) {
        tool::Result r = tool::run({"in.imd", "cpm.com", same});
        EXPECT_EQ(r.out, "Ogiltigt utfilnamn " + same);
        EXPECT_EQ(r.status, 1) << same;
    }
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(fixture::read_file(d.in), d.image);
    EXPECT_EQ(fixture::read_file(d.sys), d.system);
}

// Too short a header is refused as every other image is: an old output
// whole, a new name never made.
TEST(Header, ShorterThan65BytesIsNoHeaderAndTheOutputAsItWas) {
    Disk d;
    for (std::size_t size : {0, 1, 64}) {
        for (bool old_output : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (old_output ? " bytes, over an old output" : " bytes"));
            d.dir.put("in.imd", Bytes(d.image.begin(), d.image.begin() + size));
            if (old_output) d.dir.put("out.imd", Bytes(100, 0x55));
            else std::remove(d.out.c_str());
            const auto before = tool::snapshot(d.dir.path());
            tool::Result r = tool::run({d.in, d.sys, d.out});
            EXPECT_EQ(r.out, "No header");
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(tool::snapshot(d.dir.path()), before);
        }
    }
}

TEST(Rewrite, MultiTrackImageIsRewrittenByteForByte) {
    Disk d;
    d.image = fixture::image(6);
    // Full records of every type that carries the whole sector, in the boot
    // area and after it: those that get the system come out typed 0x01, the
    // others keep their marks, all with their data.
    d.image[fixture::record_offset(0, 3)] = 0x03;
    d.image[fixture::record_offset(1, 8)] = 0x05;
    d.image[fixture::record_offset(2, 2)] = 0x07;
    d.image[fixture::record_offset(4, 0)] = 0x03;
    d.image[fixture::record_offset(5, 8)] = 0x05;
    d.dir.put("in.imd", d.image);
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    Bytes out = fixture::read_file(d.out);
    ASSERT_EQ(out.size(), d.image.size());
    EXPECT_EQ(out, fixture::rewritten(d.image, d.system));
    // And, independently of that oracle, the spots that show a fault.
    EXPECT_EQ(out[fixture::record_offset(0, 0) + 1], d.system[2048]);
    EXPECT_EQ(out[fixture::record_offset(2, 1) + 512], d.system[2048 + 18 * 128 + 11 * 512 - 1]);
    EXPECT_EQ(out[fixture::record_offset(2, 2) + 1], d.image[fixture::record_offset(2, 2) + 1]);
    EXPECT_EQ(out[fixture::record_offset(0, 3)], 0x01);
    EXPECT_EQ(out[fixture::record_offset(2, 2)], 0x07);
    EXPECT_EQ(out[fixture::record_offset(5, 8)], 0x05);
    EXPECT_EQ(fixture::read_file(d.in), d.image);
}

// Images many times the tool's buffer, whose pieces straddle its refills at
// every alignment, from a file and from a pipe whose reads come back short.
struct LargeDisk : Disk {
    LargeDisk() {
        image = fixture::image(300);
        image[fixture::record_offset(150, 4)] = 0x05;
        dir.put("in.imd", image);
    }
};

TEST(Rewrite, LargeImagesAreRewrittenByteForByte) {
    LargeDisk d;
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
}

TEST(Rewrite, PipedImagesAreRewrittenByteForByte) {
    LargeDisk d;
    std::string piped(d.image.begin(), d.image.end());
    tool::Result r = tool::run({"/dev/stdin", d.sys, d.out}, &piped);
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
}

TEST(Rewrite, DeviceOutputIsWrittenWithoutTruncation) {
    Disk d;
    tool::Result r = tool::run({d.in, d.sys, "/dev/null"});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
}

// The system image is bytes 2048..9983 of the system file; what the file
// does not hold is filled with 0xE5, and nothing before 2048 is used. A
// file that holds none of it is refused, nothing made.
TEST(Rewrite, SystemFilesOfAnySize) {
    Disk d;
    for (std::size_t size : {2049, 8704, 9983, 9984, 20000}) {
        Bytes system = fixture::system_file(size);
        d.dir.put("cpm.com", system);
        tool::Result r = tool::run({d.in, d.sys, d.out});
        EXPECT_EQ(r.out, text_header) << size;
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, system)) << size;
    }
    Bytes out = fixture::read_file(d.out);
    d.dir.put("cpm.com", fixture::system_file(8704));
    tool::run({d.in, d.sys, d.out});
    Bytes short_out = fixture::read_file(d.out);
    std::size_t last = fixture::record_offset(2, 1) + 1;  // the last spliced sector
    EXPECT_EQ(short_out[last + 511], 0xE5);
    EXPECT_NE(out[last + 511], 0xE5);
    // One byte of the system is enough; the rest is filler.
    d.dir.put("cpm.com", fixture::system_file(2049));
    tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(fixture::read_file(d.out)[fixture::record_offset(0, 0) + 2], 0xE5);

    std::remove(d.out.c_str());
    for (std::size_t size : {0, 100, 2048}) {
        d.dir.put("cpm.com", fixture::system_file(size));
        const auto before = tool::snapshot(d.dir.path());
        tool::Result r = tool::run({d.in, d.sys, d.out});
        EXPECT_EQ(r.out, "No system in " + d.sys + ": it ends before byte 2048") << size;
        EXPECT_EQ(r.status, 1) << size;
        EXPECT_EQ(tool::snapshot(d.dir.path()), before) << size;
    }
}

// An image cut short after the boot area is copied as far as it goes.
TEST(Tail, TruncatedImagesAreCopiedAsFarAsTheyGo) {
    Disk d;
    Bytes full = fixture::image(5);
    full[fixture::record_offset(3, 4)] = 0x07;
    Bytes expect = fixture::rewritten(full, d.system);
    struct Case {
        const char* shape;
        std::size_t size;
    } cases[] = {
        {"ends right after the boot area", fixture::boot_area_end},
        {"ends in track 2's third record", fixture::boot_area_end + 200},
        {"ends right after a track's ninth record", fixture::track_header_offset(3)},
        {"ends inside a track header", fixture::track_header_offset(3) + 5},
        {"ends right after a track header", fixture::record_offset(3, 0)},
        {"last record is one type byte", fixture::record_offset(3, 4) + 1},
        {"last record cut short", fixture::record_offset(3, 4) + 300},
        {"last record one byte short", fixture::record_offset(3, 5) - 1},
        {"whole image", full.size()},
    };
    for (const Case& c : cases) {
        d.dir.put("in.imd", Bytes(full.begin(), full.begin() + c.size));
        tool::Result r = tool::run({d.in, d.sys, d.out});
        EXPECT_EQ(r.out, text_header) << c.shape;
        EXPECT_EQ(r.status, 0) << c.shape;
        EXPECT_EQ(fixture::read_file(d.out), Bytes(expect.begin(), expect.begin() + c.size))
            << c.shape;
    }
}

// How much longer than its input the output must be: every record that
// receives system data (track 0, track 1, track 2's two lowest-numbered) is
// written in full, however it was stored; every other goes over as it lies.
// Worked out from the description.
std::size_t growth(const fixture::Disk& disk) {
    std::size_t g = 0;
    for (unsigned t = 0; t < 3; ++t) {
        const fixture::Track& tr = disk.tracks[t];
        Bytes numbers = tr.sectors;
        std::sort(numbers.begin(), numbers.end());
        if (t == 2 && numbers[1] == numbers[2]) ADD_FAILURE() << "ties: count them by hand";
        const std::size_t full = 1 + fixture::sector_size(tr.size_code);
        for (std::size_t i = 0; i < tr.records.size(); ++i) {
            const unsigned char type = tr.records[i].type;
            if (t == 2 && tr.sectors[i] > numbers[1]) continue;
            g += full - (type == 0x00 ? 1 : type % 2 == 1 ? full : 2);
        }
    }
    return g;
}

// Runs the tool on the image and checks it against the fixture's account:
// the text shown, the output byte for byte and its length.
void expect_rewritten(const Bytes& image, const std::string& shown, std::size_t grown,
                      const std::string& what) {
    Disk d;
    d.dir.put("in.imd", image);
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, shown) << what;
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(fixture::shown_text(image), shown) << what;
    const Bytes out = fixture::read_file(d.out);
    EXPECT_EQ(out.size(), image.size() + grown) << what;
    EXPECT_TRUE(same(out, fixture::rewritten(image, d.system))) << what;
    EXPECT_TRUE(same(fixture::read_file(d.in), image)) << what;
}

// Disks as imaging tools write them: freshly formatted (all compressed),
// in use (every record type, maps, other geometries after the boot
// tracks), two-sided, and interleaved.
TEST(RealWorld, DisksAreRewrittenByteForByte) {
    struct Case {
        const char* what;
        fixture::Disk disk;
    } cases[] = {
        {"blank, 77 tracks", fixture::blank_disk(77)},
        {"used, 40 tracks", fixture::used_disk(40)},
        {"two-sided, 40 cylinders", fixture::two_sided_disk(40)},
        {"blank, interleave 2", fixture::interleaved(fixture::blank_disk(77), 2)},
        {"used, interleave 3", fixture::interleaved(fixture::used_disk(30), 3)},
        {"two-sided, interleave 5", fixture::interleaved(fixture::two_sided_disk(20), 5)},
    };
    for (const Case& c : cases) {
        const Bytes image = fixture::build(c.disk);
        expect_rewritten(image, c.disk.text, growth(c.disk), c.what);
    }
    // A blank disk's records are all compressed: those that get the
    // system grow to full sectors, the rest stay as they are.
    EXPECT_EQ(growth(fixture::blank_disk(77)), 18u * 127 + 11 * 511);
}

// The README's demo (tests/demo.sh): a freshly formatted 77-track disk and
// a 34-page system. The output is its input and the system's 29 records at
// their full size, no more: every other record stays compressed.
TEST(RealWorld, TheDemoGrowsByTheSystemsRecordsAlone) {
    ScratchDir dir;
    const Bytes image = fixture::build(fixture::blank_disk(77));
    const std::string in = dir.put("blank.imd", image);
    const std::string sys = dir.put("cpm.com", fixture::system_file(8704));
    tool::Result r = tool::run({in, sys, dir / "boot.imd"});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes out = fixture::read_file(dir / "boot.imd");
    EXPECT_LE(out.size(), image.size() + 18 * (1 + 128) + 11 * (1 + 512));
    // The 29 records were compressed: each grew by its sector less the fill.
    EXPECT_EQ(out.size(), image.size() + 18 * 127 + 11 * 511);
    r = tool::run({"-l", dir / "boot.imd"});
    for (const char* line : {"\n2.0    500k MFM 9x512    1#28 2#29 3=e5 4=e5 5=e5 6=e5 7=e5 8=e5 9=e5\n",
                             "\n76.0   500k MFM 9x512    1=e5 2=e5 3=e5 4=e5 5=e5 6=e5 7=e5 8=e5 9=e5\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
}

// What a disk may hold that a whole-record, 42-byte-header image does not:
// each is accepted, the grown boot records and the kept tail shown by the
// output's length and bytes.
TEST(RealWorld, WhatTheFormatAllowsIsAccepted) {
    using fixture::Record;
    using fixture::Track;
    auto with = [](auto change) {
        fixture::Disk disk = fixture::plain_disk(4);
        change(disk);
        return disk;
    };
    auto maps = [](Track& t, unsigned char flags) {
        t.head = static_cast<unsigned char>(t.head | flags);
        if (flags & 0x80) t.cylinder_map.assign(t.sectors.size(), 0x27);
        if (flags & 0x40) t.head_map.assign(t.sectors.size(), 0x01);
    };
    struct Case {
        const char* what;
        fixture::Disk disk;
        std::string shown;
        std::size_t grown;
    } cases[] = {
        {"compressed record on track 0",
         with([](fixture::Disk& d) { d.tracks[0].records[5] = Record{0x02, 0x00, {}}; }), text_header, 127},
        {"data-less record on track 1",
         with([](fixture::Disk& d) { d.tracks[1].records[0] = Record{0x00, 0, {}}; }), text_header, 512},
        {"compressed deleted record spliced on track 2",
         with([](fixture::Disk& d) { d.tracks[2].records[1] = Record{0x04, 0x33, {}}; }), text_header, 511},
        {"compressed records of every mark outside the system, kept", with([](fixture::Disk& d) {
             d.tracks[2].records[2] = Record{0x06, 0x44, {}};
             d.tracks[3].records[0] = Record{0x08, 0xE5, {}};
             d.tracks[3].records[8] = Record{0x02, 0x00, {}};
         }), text_header, 0},
        {"data-less record in the tail",
         with([](fixture::Disk& d) { d.tracks[3].records[4] = Record{0x00, 0, {}}; }), text_header, 0},
        {"cylinder map on track 0", with([&](fixture::Disk& d) { maps(d.tracks[0], 0x80); }), text_header, 0},
        {"head map on track 1", with([&](fixture::Disk& d) { maps(d.tracks[1], 0x40); }), text_header, 0},
        {"both maps on tracks 2 and 3", with([&](fixture::Disk& d) {
             maps(d.tracks[2], 0xC0);
             maps(d.tracks[3], 0xC0);
         }), text_header, 0},
        {"any mode, cylinder and head", with([](fixture::Disk& d) {
             d.tracks[0].mode = 0xFF;
             d.tracks[1].cylinder = 200;
             d.tracks[2].head = 0x3F;
         }), text_header, 0},
        {"text header of 0 bytes", with([](fixture::Disk& d) { d.text.clear(); }), "", 0},
        {"text header of 1 byte", with([](fixture::Disk& d) { d.text = "I"; }), "I", 0},
        {"text header of 40 bytes", with([](fixture::Disk& d) { d.text.resize(40); }), text_header.substr(0, 40), 0},
        {"text header of 42 bytes", with([](fixture::Disk& d) { d.text += "\r\n"; }), text_header + "\r\n", 0},
        {"text header of 300 bytes", with([](fixture::Disk& d) { d.text.assign(300, 'c'); }),
         std::string(300, 'c'), 0},
        {"zero byte in the text header",
         with([](fixture::Disk& d) { d.text = std::string("IMD 1.18\r\nab\0cd", 16); }),
         "IMD 1.18\r\nab", 0},
    };
    for (const Case& c : cases) expect_rewritten(fixture::build(c.disk), c.shown, c.grown, c.what);
}

// The system goes by sector number: on track 0 numbered 1, 3, 5, ..., 2,
// 4, ... the machine that loads sectors 1, 2, 3 must get pieces 0, 1, 2.
// Records are full here, so every record keeps its offset.
TEST(RealWorld, PiecesGoToSectorsByNumber) {
    Disk d;
    fixture::Disk disk = fixture::plain_disk(4);
    disk.tracks[0].sectors = {1, 3, 5, 7, 9, 11, 13, 15, 17, 2, 4, 6, 8, 10, 12, 14, 16, 18};
    disk.tracks[1].sectors = fixture::interleaved_map(9, 2);  // 1 6 2 7 3 8 4 9 5
    disk.tracks[2].sectors = {4, 2, 9, 2, 1, 5, 6, 7, 8};     // a tie: the first 2 counts
    const Bytes image = fixture::build(disk);
    d.dir.put("in.imd", image);
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.status, 0) << r.out;
    const Bytes out = fixture::read_file(d.out);
    ASSERT_EQ(out.size(), image.size());
    EXPECT_TRUE(same(out, fixture::rewritten(image, d.system)));

    auto data = [&](const Bytes& b, unsigned track, unsigned slot, std::size_t size) {
        return slice(b, fixture::record_offset(track, slot) + 1, size);
    };
    auto piece = [&](std::size_t from, std::size_t size) { return slice(d.system, from, size); };
    EXPECT_EQ(data(out, 0, 0, 128), piece(2048, 128));              // sector 1
    EXPECT_EQ(data(out, 0, 9, 128), piece(2048 + 128, 128));        // sector 2
    EXPECT_EQ(data(out, 0, 1, 128), piece(2048 + 2 * 128, 128));    // sector 3
    EXPECT_EQ(data(out, 0, 17, 128), piece(2048 + 17 * 128, 128));  // sector 18
    EXPECT_EQ(data(out, 1, 2, 512), piece(4352 + 512, 512));        // sector 2
    EXPECT_EQ(data(out, 1, 7, 512), piece(4352 + 8 * 512, 512));    // sector 9
    EXPECT_EQ(data(out, 2, 4, 512), piece(4352 + 9 * 512, 512));    // sector 1
    EXPECT_EQ(data(out, 2, 1, 512), piece(4352 + 10 * 512, 512));   // the first sector 2
    EXPECT_EQ(data(out, 2, 3, 512), data(image, 2, 3, 512));        // the second one
    EXPECT_EQ(data(out, 2, 0, 512), data(image, 2, 0, 512));        // sector 4
}

// A text header as long as the image: shown cut at 64 KiB, copied whole.
TEST(RealWorld, TextHeaderOfSomeMegabytes) {
    fixture::Disk disk = fixture::blank_disk(10);
    disk.text.clear();
    for (std::size_t i = 0; disk.text.size() < (3u << 20) + 7; ++i)
        disk.text += "line " + std::to_string(i) + " of a long comment\r\n";
    const Bytes image = fixture::build(disk);
    expect_rewritten(image, disk.text.substr(0, 65536), growth(disk), "3 MiB text header");

    // The same, with no 0x1A at all: refused at its end.
    Disk d;
    const Bytes text_only(disk.text.begin(), disk.text.end());
    d.dir.put("in.imd", text_only);
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, "Unsupported image layout at byte " + std::to_string(text_only.size()));
    EXPECT_EQ(r.status, 1);
}

// A real-world image cut short after its boot area is copied as far as it
// goes: what is there of a record kept as it lies, a cut track header
// copied unchecked.
TEST(RealWorld, ImagesCutShortAfterTheBootArea) {
    Disk d;
    const fixture::Disk disk = fixture::used_disk(12);
    const Bytes whole = fixture::build(disk);
    const std::vector<fixture::TrackAt> at = fixture::offsets(disk);
    const std::size_t grown = growth(disk);
    const Bytes expect = fixture::rewritten(whole, d.system);
    ASSERT_EQ(expect.size(), whole.size() + grown);

    struct Case {
        std::string shape;
        std::size_t size;
    };
    std::vector<Case> cases = {{"right after the boot area", at[2].records[2]},
                               {"inside a track header's fixed bytes", at[3].header + 3},
                               {"right after a track header", at[3].records[0]},
                               {"whole image", whole.size()}};
    // The first tail record of each kind, and a track with each map.
    bool compressed = false, full = false, dataless = false, cyl_map = false, head_map = false;
    for (std::size_t t = 3; t < disk.tracks.size(); ++t) {
        const fixture::Track& tr = disk.tracks[t];
        const std::size_t count = tr.sectors.size();
        if ((tr.head & 0x80) && count > 1 && !cyl_map) {
            cyl_map = true;
            cases.push_back({"inside a cylinder map", at[t].header + 5 + count + 1});
        }
        if ((tr.head & 0x40) && count > 1 && !head_map) {
            head_map = true;
            std::size_t map = at[t].header + 5 + count * ((tr.head & 0x80) ? 2 : 1);
            cases.push_back({"inside a head map", map + 1});
        }
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char type = tr.records[i].type;
            const std::size_t r = at[t].records[i];
            const std::string where = " (track " + std::to_string(t) + ")";
            if (type % 2 == 0 && type != 0 && !compressed) {
                compressed = true;
                cases.push_back({"compressed record without its fill byte" + where, r + 1});
                cases.push_back({"right after a compressed record" + where, r + 2});
            }
            if (type % 2 == 1 && type != 0x01 && !full) {
                full = true;
                cases.push_back({"marked full record cut short" + where, r + 100});
                cases.push_back({"marked full record as its type byte" + where, r + 1});
            }
            if (type == 0x00 && !dataless) {
                dataless = true;
                cases.push_back({"right after a data-less record" + where, r + 1});
            }
        }
    }
    ASSERT_TRUE(compressed && full && dataless && cyl_map && head_map);

    for (const Case& c : cases) {
        const Bytes image = slice(whole, 0, c.size);
        d.dir.put("in.imd", image);
        tool::Result r = tool::run({d.in, d.sys, d.out});
        EXPECT_EQ(r.out, disk.text) << c.shape;
        EXPECT_EQ(r.status, 0) << c.shape;
        const Bytes out = fixture::read_file(d.out);
        EXPECT_TRUE(same(out, slice(expect, 0, c.size + grown))) << c.shape;
        EXPECT_TRUE(same(out, fixture::rewritten(image, d.system))) << c.shape;
    }

    // A cut track header is not checked: a size code above 6 there is
    // copied, not refused.
    Bytes bad_code = slice(whole, 0, at[3].header + 6);
    bad_code[at[3].header + 4] = 7;
    d.dir.put("in.imd", bad_code);
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.status, 0) << r.out;
    Bytes want = slice(expect, 0, bad_code.size() + grown);
    want[at[3].header + 4 + grown] = 7;
    EXPECT_TRUE(same(fixture::read_file(d.out), want));
    EXPECT_TRUE(same(fixture::rewritten(bad_code, d.system), want));
}

// A refused image is "Unsupported image layout at byte N", status 1, the
// input untouched. Where each kind of image is refused, at the first
// offending byte in file order, core/mutations_test.cpp shows in-process
// for the three forms, against the fixture's verdicts.
TEST(Layout, BreakingImagesAreRefusedAtTheFirstBadByte) {
    Disk d;
    const Bytes broken = fixture::with_byte(fixture::image(4), 45, 17);  // track 0 of 17 sectors
    ASSERT_EQ(fixture::layout_error(broken), 45u);
    d.dir.put("in.imd", broken);
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, "Unsupported image layout at byte 45");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same(fixture::read_file(d.in), broken));
    EXPECT_FALSE(tool::exists(d.out));
}

// Files of over 4 GiB (sparse here) are opened, read and emptied as any
// other: with 32-bit file offsets, every name would be refused.
TEST(LargeFiles, FilesOver4GiBAreTakenAsAnyOther) {
    Disk d;
    const off_t large = (off_t{5} << 30) + 1;
    ASSERT_EQ(truncate(d.sys.c_str(), large), 0);
    d.dir.put("out.imd", Bytes(1, 0x55));
    ASSERT_EQ(truncate(d.out.c_str(), large), 0);
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    struct stat st;
    ASSERT_EQ(stat(d.out.c_str(), &st), 0);
    ASSERT_EQ(static_cast<std::size_t>(st.st_size), d.image.size());
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));

    // An image that goes on to 5 GiB after its tracks, with a track header
    // of no such sector size right after them: it is opened, read, and
    // refused there.
    Bytes head = d.image;
    const Bytes bad_track = {0x03, 4, 0, 9, 7};
    head.insert(head.end(), bad_track.begin(), bad_track.end());
    d.dir.put("in.imd", head);
    ASSERT_EQ(truncate(d.in.c_str(), large), 0);
    head.resize(head.size() + 9);  // the zeros of its map
    std::optional<std::size_t> bad = fixture::layout_error(head);
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad, d.image.size() + 4);
    r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, "Unsupported image layout at byte " + std::to_string(*bad));
    EXPECT_EQ(r.status, 1);
}

TEST(Faults, FullDiskIsAWriteError) {
    Disk d;
    d.dir.put("in.imd", fixture::image(40));
    tool::Result r = tool::run({d.in, d.sys, "/dev/full"});
    EXPECT_EQ(r.out, "Write error /dev/full");
    EXPECT_EQ(r.status, 1);
}

// /proc/self/mem opens, but reading it where nothing is mapped fails.
TEST(Faults, UnreadableInputsAreReadErrors) {
    Disk d;
    tool::Result in = tool::run({"/proc/self/mem", d.sys, d.out});
    EXPECT_EQ(in.out, "Read error /proc/self/mem");
    EXPECT_EQ(in.status, 1);
    tool::Result sys = tool::run({d.in, "/proc/self/mem", d.out});
    EXPECT_EQ(sys.out, "Read error /proc/self/mem");
    EXPECT_EQ(sys.status, 1);
}

TEST(Faults, SystemFileThatCannotBePositionedIsAReadError) {
    Disk d;
    std::string piped(10240, 'x');
    tool::Result r = tool::run({d.in, "/dev/stdin", d.out}, &piped);
    EXPECT_EQ(r.out, "Read error /dev/stdin");
    EXPECT_EQ(r.status, 1);
}

}  // namespace

// -- Mistakes a new user makes, and what each now gives ---------------------

namespace {

// Every file in a directory with its bytes, by name.
using Files = std::vector<std::pair<std::string, Bytes>>;
Files contents(const ScratchDir& dir) {
    Files f;
    for (const std::string& name : dir.entries()) f.push_back({name, fixture::read_file(dir / name)});
    return f;
}

fixture::Layout eight_inch_layout() { return {{{26, 128, 26}, {26, 256, 26}}, 2048}; }

}  // namespace

// The command lines of a user new to the tool, each with what it prints,
// its status and every file of the directory afterwards.
TEST(CommandLines, MistakesGiveWhatTheySay) {
    ScratchDir dir;
    // A system that ends inside the default layout's: no warning of bytes
    // not written.
    const Bytes disk = fixture::image(4), system = fixture::system_file(9900);
    const fixture::Disk eight = fixture::eight_inch_disk(6);
    const Bytes eight_image = fixture::build(eight);
    const Bytes old(300, 0x42);
    dir.put("d.imd", disk);
    dir.put("-d.imd", disk);
    dir.put("e.imd", eight_image);
    dir.put("cpm.com", system);
    dir.put("empty.com", {});
    dir.put("offset.com", fixture::system_file(2048));
    dir.put("keep.imd", old);
    dir.put("short.imd", Bytes(disk.begin(), disk.begin() + 64));
    const Files before = contents(dir);
    auto with = [&](const std::string& name, const Bytes& bytes) {
        Files f = before;
        f.push_back({name, bytes});
        std::sort(f.begin(), f.end());
        return f;
    };
    auto over = [&](const std::string& name, const Bytes& bytes) {
        Files f = before;
        for (auto& [n, b] : f)
            if (n == name) b = bytes;
        return f;
    };
    const std::string eight_misfit =
        "Unsupported image layout at byte " + std::to_string(fixture::offsets(eight)[0].header + 3);
    const std::string help = tool::run({"--help"}).out;
    ASSERT_NE(help, "");

    InDirectory here(dir.path());
    // The list under a layout given first, as it always could be.
    const std::string listed = tool::run({"--layout", "9x512", "--list", "d.imd"}).out;
    ASSERT_NE(listed.find("\nLayout 9x512@2048: 9 pieces, system file bytes 2048..6655\n"), std::string::npos)
        << listed;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
        int status;
        Files after;
        std::vector<std::string> environment = {};
        std::string err = "";
    } cases[] = {
        // The system file, 84 bytes short of the boot tracks, is warned of.
        {"a layout after the names is the layout", {"e.imd", "cpm.com", "o.imd", "--layout", "26x128,26x256"},
         eight.text, 0,
         with("o.imd", fixture::write_verdict(eight_image, system, eight_inch_layout()).output), {},
         "bootlay: cpm.com: 9900 bytes, less than the boot area's 9984 but by under 2048: perhaps a copy of the boot tracks "
         "cut short; give the layout @0 for such a copy, @2048 for a saved system\n"},
        {"and is checked", {"d.imd", "cpm.com", "o.imd", "--layout", "26x128,26x256"},
         "Unsupported image layout at byte 45", 1, before},
        {"the default layout on a disk of another geometry", {"e.imd", "cpm.com", "o.imd"}, eight_misfit, 1,
         before},
        {"--help after the names", {"d.imd", "cpm.com", "--help"}, help, 0, before},
        {"a layout after the image to list", {"--list", "d.imd", "--layout", "9x512"}, listed, 0, before},
        {"an image cut below its header over a good image", {"short.imd", "cpm.com", "keep.imd"}, "No header",
         255, before},
        {"an empty system file", {"d.imd", "empty.com", "o.imd"},
         "No system in empty.com: it ends before byte 2048", 1, before},
        {"a system file that ends at the offset", {"d.imd", "offset.com", "o.imd"},
         "No system in offset.com: it ends before byte 2048", 1, before},
        {"a system file past a later offset", {"--layout", "18x128,9x512,9x512:2@4096", "d.imd", "offset.com", "o.imd"},
         "No system in offset.com: it ends before byte 4096", 1, before},
        {"a raw boot dump with @0", {"--layout=18x128,9x512,9x512:2@0", "d.imd", "offset.com", "o.imd"},
         text_header, 0,
         with("o.imd", fixture::write_verdict(disk, fixture::system_file(2048),
                                              {{{18, 128, 18}, {9, 512, 9}, {9, 512, 2}}, 0}).output)},
        {"too many sectors", {"--layout", "256x128", "d.imd", "cpm.com", "o.imd"},
         "Invalid layout 256x128: a track holds 1 to 255 sectors", 1, before},
        {"no sector used", {"--layout", "18x128:0", "d.imd", "cpm.com", "o.imd"},
         "Invalid layout 18x128:0: no sector gets the system", 1, before},
        {"an empty SPEC", {"d.imd", "cpm.com", "o.imd", "--layout="}, "Invalid layout : SPEC is empty", 1, before},
        {"three names to the extract", {"-x", "d.imd", "g.com", "more.com"},
         "Usage: bootlay --extract infile.imd cpmfile.com", 1, before},
        {"names after the write's third", {"d.imd", "cpm.com", "o.imd", "x.imd", "y.imd"}, text_header, 0,
         with("o.imd", fixture::rewritten(disk, system)), {},
         "bootlay: warning: the names after the third are ignored: x.imd y.imd\n"},
        // An ignored name is most often the rest of an unquoted name with
        // spaces: the outfile is then not the one meant.
        {"names after the third with an existing outfile", {"d.imd", "cpm.com", "keep.imd", "x.imd"},
         "Output keep.imd exists and the names after it are ignored: quote a name with spaces, or give --force", 1,
         before, {}, "bootlay: warning: the names after the third are ignored: x.imd\n"},
        {"the same with --force", {"--force", "d.imd", "cpm.com", "keep.imd", "x.imd"}, text_header, 0,
         over("keep.imd", fixture::rewritten(disk, system)), {},
         "bootlay: warning: the names after the third are ignored: x.imd\n"},
        {"-? is --help", {"-?", "d.imd"}, help, 0, before},
        {"a name that begins with -", {"-d.imd", "cpm.com", "o.imd"}, "Unknown option -d.imd", 1, before},
        {"the same after --", {"--", "-d.imd", "cpm.com", "o.imd"}, text_header, 0,
         with("o.imd", fixture::rewritten(disk, system))},
        {"the same as ./", {"./-d.imd", "cpm.com", "o.imd"}, text_header, 0,
         with("o.imd", fixture::rewritten(disk, system))},
        {"POSIXLY_CORRECT: options first, the rest names",
         {"d.imd", "cpm.com", "o.imd", "--layout", "26x128,26x256"}, text_header, 0,
         with("o.imd", fixture::rewritten(disk, system)), {"POSIXLY_CORRECT=1"},
         "bootlay: warning: --layout is read as a file name: with POSIXLY_CORRECT set, the options come before "
         "the first name\nbootlay: warning: the names after the third are ignored: --layout 26x128,26x256\n"},
        {"POSIXLY_CORRECT: -x after a name is a name", {"d.imd", "-x", "o.imd"}, "Ogiltigt cpmfilnamn -x", 1,
         before, {"POSIXLY_CORRECT=1"},
         "bootlay: warning: -x is read as a file name: with POSIXLY_CORRECT set, the options come before the "
         "first name\nbootlay: -x: No such file or directory\n"},
        {"POSIXLY_CORRECT: options before the names still count", {"--layout", "26x128,26x256", "e.imd", "cpm.com", "o.imd"},
         eight.text, 0, with("o.imd", fixture::write_verdict(eight_image, system, eight_inch_layout()).output),
         {"POSIXLY_CORRECT="}, "bootlay: cpm.com: 9900 bytes, less than the boot area's 9984 but by under 2048: perhaps a copy of the boot tracks "
         "cut short; give the layout @0 for such a copy, @2048 for a saved system\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(std::string(c.what) + ": bootlay" + shown);
        tool::Options o;
        o.env = c.environment;
        tool::Result r = tool::run(c.args, o);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(contents(dir) == c.after) << "the directory afterwards";
        std::remove("o.imd");
        dir.put("keep.imd", old);
    }
}

// A refused write puts nothing into a pipe or a FIFO: the output is held
// back until the boot area is read and checked, as long as the text header
// and the boot area come to less than 256 KiB. A longer header streams.
TEST(HeldBack, ARefusedWritePutsNothingIntoAPipeOrAFifo) {
    ScratchDir dir;
    const fixture::Disk eight = fixture::eight_inch_disk(6);
    const Bytes good = fixture::image(40), other = fixture::build(eight);
    const std::string sys = dir.put("cpm.com", fixture::system_file(10240));
    const std::string misfit =
        "Unsupported image layout at byte " + std::to_string(fixture::offsets(eight)[0].header + 3);
    // The boot area cut in its last piece: refused at its very end.
    const Bytes cut(good.begin(), good.begin() + fixture::boot_area_end - 1);
    // Headers just under and over the bound, on an image that ends in its
    // boot area.
    auto long_header = [&](std::size_t text) {
        fixture::Disk d = fixture::plain_disk(3);
        d.text.assign(text, 'c');
        Bytes b = fixture::build(d);
        b.resize(text + 1 + 1000);  // in track 0
        return b;
    };
    const Bytes under = long_header(256 * 1024 - 20000), over = long_header(300 * 1024);

    // Standard output as the output, a pipe as in "| gzip".
    struct Case {
        const char* what;
        Bytes image;
        std::string err;
        std::size_t piped;  // what reaches the pipe
    } cases[] = {
        {"a disk of another geometry", other, misfit, 0},
        {"a boot area cut in its last piece", cut,
         "Unsupported image layout at byte " + std::to_string(cut.size()), 0},
        {"a header of under 256 KiB", under, "Unsupported image layout at byte " + std::to_string(under.size()), 0},
        {"a header of over 256 KiB", over, "Unsupported image layout at byte " + std::to_string(over.size()),
         256 * 1024},
    };
    // A conversion into the image's own container is the write in place,
    // held back alike, though its source is read in smaller blocks.
    for (const Case& c : cases)
        for (const bool converted : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (converted ? ", --to imd" : ""));
            const std::string in = dir.put("in.imd", c.image);
            tool::Result r = converted ? tool::run({"--to", "imd", in, sys, "/dev/stdout"})
                                       : tool::run({in, sys, "/dev/stdout"});
            EXPECT_EQ(r.err.substr(0, 100), c.err);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out.size(), c.piped);
            EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == Bytes(c.image.begin(), c.image.begin() + r.out.size()));
        }

    // A FIFO: a refused image sends nothing, a good one all of itself.
    const std::string fifo = dir / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const Bytes* image : {&other, &good}) {
        const std::string in = dir.put("in.imd", *image);
        std::string got;
        std::thread reader([&] {
            int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
            char chunk[4096];
            for (ssize_t n; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0;) got.append(chunk, n);
            if (fd >= 0) close(fd);
        });
        tool::Result r = tool::run({in, sys, fifo});
        reader.join();
        if (image == &other) {
            EXPECT_EQ(r.out, misfit);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(got, "");
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            const Bytes want = fixture::rewritten(good, fixture::system_file(10240));
            EXPECT_TRUE(Bytes(got.begin(), got.end()) == want);
        }
    }
}

// The names in messages reach a terminal escaped, as the text header does;
// a pipe gets them as given.
TEST(Terminal, NamesInMessagesAreEscaped) {
    ScratchDir dir;
    const std::string sys = dir.put("cpm.com", fixture::system_file(10240));
    const std::string raw = dir / "in\x1b]0;owned\x07\x1b[2J\xff.imd";
    const std::string shown = dir / "in\\x1b]0;owned\\x07\\x1b[2J\\xff.imd";
    struct Case {
        std::vector<std::string> args;
        std::string prefix;
    } cases[] = {
        {{raw, sys, dir / "out.imd"}, "Ogiltigt infilnamn "},
        {{"-x", raw, dir / "got.com"}, "Ogiltigt infilnamn "},
        {{"--list", raw}, "Ogiltigt infilnamn "},
        {{"--layout", raw, raw, sys, dir / "out.imd"}, "Invalid layout "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        tool::Options o;
        o.stdout_terminal = true;
        tool::Result r = tool::run(c.args, o);
        EXPECT_EQ(r.out.substr(0, c.prefix.size() + shown.size()), c.prefix + shown);
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.status, 1);
        tool::Result piped = tool::run(c.args);
        EXPECT_EQ(piped.out.substr(0, c.prefix.size() + raw.size()), c.prefix + raw);
    }
    // The names that head a listing of several images too.
    const std::string a = dir.put("a\x1b[31m.imd", fixture::image(4));
    tool::Options o;
    o.stdout_terminal = true;
    tool::Result r = tool::run({"--list", a, a}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(dir / "a\\x1b[31m.imd:\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// When standard error is a terminal, a refused image gets a second line
// there: what the refused byte holds and what the layout wants. Standard
// output keeps its one message, with no line break.
TEST(Terminal, ARefusedImageIsExplainedOnStandardError) {
    ScratchDir dir;
    const std::string sys = dir.put("cpm.com", fixture::system_file(10240));
    const Bytes good = fixture::image(4);
    const fixture::Disk eight = fixture::eight_inch_disk(4);
    auto set = [&](std::size_t at, unsigned char v) { return fixture::with_byte(good, at, v); };
    fixture::Disk dataless = fixture::plain_disk(4);
    dataless.tracks[1].records[2] = fixture::Record{0x00, 0, {}};
    Bytes no_1a = good;
    for (unsigned char& c : no_1a)
        if (c == 0x1A) c = 0x1B;
    const std::string tail = "; bootlay --list shows the disk\n";
    struct Case {
        const char* what;
        Bytes image;
        bool extract;
        std::string out, err;
    } cases[] = {
        {"another sector count", fixture::build(eight), false,
         "Unsupported image layout at byte " + std::to_string(fixture::offsets(eight)[0].header + 3),
         "  at that byte: sector count 26, where boot track 1 of 3 wants 18" + tail},
        {"another sector size", set(fixture::track_header_offset(1) + 4, 3), true,
         "Unsupported image layout at byte " + std::to_string(fixture::track_header_offset(1) + 4),
         "  at that byte: size code 3 (1024 bytes), where boot track 2 of 3 wants 2 (512 bytes)" + tail},
        {"the boot area cut short", Bytes(good.begin(), good.begin() + 1000), false,
         "Unsupported image layout at byte 1000",
         "  at that byte: the image ends with 22 of the 29 pieces not there in full" + tail},
        {"no such record type", set(fixture::record_offset(3, 2), 0x09), false,
         "Unsupported image layout at byte " + std::to_string(fixture::record_offset(3, 2)),
         "  at that byte: 0x09, which breaks the image's format" + tail},
        {"no end to the text header", no_1a, true,
         "Unsupported image layout at byte " + std::to_string(no_1a.size()),
         "  at that byte: the image ends, before its text header does" + tail},
        {"a piece without data", fixture::build(dataless), true,
         "Unreadable sector at byte " + std::to_string(fixture::offsets(dataless)[1].records[2]),
         "  at that byte: a sector that gets a piece of the system, and holds no data" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.put("in.imd", c.image);
        const std::vector<std::string> args =
            c.extract ? std::vector<std::string>{"-x", in, dir / "got.com"} : std::vector<std::string>{in, sys, dir / "out.imd"};
        tool::Options o;
        o.stderr_terminal = true;
        tool::Result r = tool::run(args, o);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        // Both on the terminal: the message ends its line.
        o.stdout_terminal = true;
        r = tool::run(args, o);
        EXPECT_EQ(r.out, c.out + "\n");
        EXPECT_EQ(r.err, c.err);
        // Neither: the one message alone.
        r = tool::run(args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(tool::exists(dir / "out.imd") || tool::exists(dir / "got.com"));
    }
}

// Too few descriptors while opening an input is a read error naming it, not
// a bad name; while preparing the output, a write error. (The loader needs
// a descriptor of its own before the tool starts, so the first input always
// finds one.)
TEST(Limits, TooFewDescriptorsAreReadAndWriteErrors) {
    ScratchDir dir;
    const std::string in = dir.put("in.imd", fixture::image(4)), sys = dir.put("cpm.com", fixture::system_file(10240));
    const std::string out = dir / "out.imd", got = dir / "got.com";
    struct Case {
        std::vector<std::string> args;
        long long limit;
        std::string out;
    } cases[] = {
        {{in, sys, out}, 4, "Read error " + sys},
        {{in, sys, out}, 5, "Write error " + out},
        {{"-x", in, got}, 4, "Write error " + got},
    };
    // A sanitizer's leak check needs descriptors of its own at the end.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::vector<std::string> no_leak_check = {"ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") +
                                                    ":detect_leaks=0"};
    const auto before = tool::snapshot(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + ", ulimit -n " + std::to_string(c.limit));
        tool::Options o;
        o.env = no_leak_check;
        o.open_files_limit = c.limit;
        tool::Result r = tool::run(c.args, o);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tool::snapshot(dir.path()), before);
    }
    // Several images: each is opened before any is read, and the one that
    // finds no descriptor is a read error in its turn.
    tool::Options o;
    o.env = no_leak_check;
    o.open_files_limit = 4;
    const tool::Result one = tool::run({"--list", in});
    tool::Result r = tool::run({"--list", in, sys, in}, o);
    EXPECT_EQ(r.out, in + ":\n" + one.out + "\n" + sys + ":\nRead error " + sys + "\n\n" + in + ":\nRead error " + in +
                         "\n");
    EXPECT_EQ(r.status, 1);
}
