// HFE as a user meets it, through the executable: the write changes the
// cells of the system's data fields alone (the output is the very
// bitstream the test tree's writer makes of the disk with the system in
// it); marks, faults, version 3 and broken containers. The same disk as
// IMD and as HFE giving the same system and sectors in every form is in
// containers_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "formats/d88_fixture.h"
#include "formats/hfe_fixture.h"
#include "formats/same_disk.h"
#include "tool.h"

namespace {

using fixture::Bytes;
using fixture::Disk;

using checks::same;

using same_disk::Files;
using same_disk::Line;
using same_disk::system_bytes;

// A listing's track lines after its header.
std::vector<Line> track_lines(const std::string& out) {
    return same_disk::track_lines(same_disk::after_header(out), true);
}

// The header's fields as the listing shows them.
TEST(Hfe, TheListingShowsTheDrivesViewOfTheDisk) {
    struct Row {
        formats::HfeOptions options;
        Disk disk;
        std::string shown;
    };
    formats::HfeOptions pc;
    pc.interface_mode = 0x00;
    pc.rpm = 300;
    formats::HfeOptions locked;
    locked.write_protected = true;
    locked.interface_mode = 0x06;
    formats::HfeOptions v3;
    v3.version = 3;
    v3.interface_mode = 0x42;
    const Row rows[] = {
        {pc, fixture::blank_disk(3),
         "HFE version 1: 3 cylinders, 1 side\nBit rate: 500 kbit/s, 300 rpm\nEncoding: ISO/IBM MFM, track 0 "
         "side 0 ISO/IBM FM\nInterface: IBM PC DD\nWrite protection: off"},
        {locked, fixture::two_sided_disk(2),
         "HFE version 1: 2 cylinders, 2 sides\nBit rate: 500 kbit/s, 360 rpm\nEncoding: ISO/IBM MFM, track 0 "
         "side 0 ISO/IBM FM\nInterface: CPC DD\nWrite protection: on"},
        {v3, fixture::eight_inch_disk(2),
         "HFE version 3: 2 cylinders, 1 side\nBit rate: 500 kbit/s, 360 rpm\nEncoding: ISO/IBM MFM, track 0 "
         "side 0 ISO/IBM FM\nInterface: 0x42\nWrite protection: off"},
    };
    for (const Row& r : rows) {
        Files f(formats::hfe(r.disk, r.options), system_bytes, "d.hfe");
        tool::Result l = tool::run({"--layout", "26x128", "-l", f.in});
        EXPECT_EQ(l.out.substr(0, l.out.find("\n\n")), r.shown);
    }
    // FM alone is the header's own encoding.
    Disk fm = fixture::eight_inch_disk(2);
    fm.tracks[1].mode = 0x00;
    fm.tracks[1].size_code = 0;
    Files f(formats::hfe(fm), system_bytes, "fm.hfe");
    tool::Result l = tool::run({"--layout", "26x128", "-l", f.in});
    EXPECT_NE(l.out.find("\nEncoding: ISO/IBM FM\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("1.0    500k FM  26x128 "), std::string::npos) << l.out;
}

// Marks: the system's sectors lose their deleted and error marks, every
// other sector keeps its own; an ID whose CRC fails is no sector; a system
// sector with an ID and no data is refused by the write and the extract.
TEST(Hfe, MarksAndFaults) {
    Disk disk = fixture::interleaved(fixture::two_sided_disk(6), 2);
    for (std::size_t t = 0; t < 4; ++t)
        for (std::size_t s = 0; s < disk.tracks[t].records.size(); ++s) {
            fixture::Record& r = disk.tracks[t].records[s];
            r = fixture::full_record(disk.tracks[t], static_cast<unsigned>(s));
            r.type = static_cast<unsigned char>(3 + 2 * (s % 3));  // deleted, error, both
        }
    Files f(formats::hfe(disk), system_bytes, "marks.hfe");
    tool::Result w = tool::run({f.in, f.sys, f.out});
    ASSERT_EQ(w.status, 0) << w.out;
    EXPECT_TRUE(same(fixture::read_file(f.out),
                     formats::hfe(formats::with_system(disk, system_bytes, fixture::default_layout()))));
    tool::Result l = tool::run({"-l", f.out});
    ASSERT_EQ(l.status, 0) << l.out;
    const std::vector<Line> lines = track_lines(l.out);
    ASSERT_GE(lines.size(), 4u);
    int marked = 0;
    for (const std::string& s : lines[2].sectors) {
        const bool piece = s.find('#') != std::string::npos;
        const bool mark = s.find_first_of("de") != std::string::npos;
        EXPECT_NE(piece, mark) << s;
        marked += mark;
    }
    EXPECT_EQ(marked, 7);

    // An ID without data among the system's sectors; a bad ID CRC past them.
    Disk nodata = fixture::blank_disk(5);
    nodata.tracks[1].sectors = fixture::interleaved_map(9, 2);
    nodata.tracks[1].records[1] = {0x00, 0, {}};  // sector 6: a piece
    formats::HfeOptions o;
    o.faults = {{formats::HfeFault::id_crc, 3, 4}};
    Files u(formats::hfe(nodata, o), system_bytes, "nodata.hfe");
    tool::Result uw = tool::run({u.in, u.sys, u.out});
    EXPECT_EQ(uw.status, 1);
    EXPECT_EQ(uw.out.rfind("Unreadable sector at byte ", 0), 0u) << uw.out;
    EXPECT_FALSE(tool::exists(u.out));
    tool::Result ux = tool::run({"-x", u.in, u.cpm});
    EXPECT_EQ(ux.status, 1);
    EXPECT_EQ(ux.out, uw.out);
    tool::Result ul = tool::run({"-l", u.in});
    EXPECT_EQ(ul.status, 0);
    const std::vector<Line> ulines = track_lines(ul.out);
    ASSERT_EQ(ulines.size(), 5u) << ul.out;
    EXPECT_EQ(ulines[3].geometry, "8x512");
    EXPECT_NE(ul.out.find(" 6?#24 "), std::string::npos) << ul.out;
}

// Version 3: opcodes between the cells and a weak area are read as a drive
// reads them; the same disk gives the same system as version 1.
TEST(Hfe, Version3IsReadThroughItsOpcodes) {
    Disk disk = fixture::two_sided_disk(4);
    formats::HfeOptions o;
    o.version = 3;
    o.opcodes = true;
    o.faults = {{formats::HfeFault::weak, 4, 2}};
    Files v1(formats::hfe(disk), system_bytes, "v1.hfe");
    Files v3(formats::hfe(disk, o), system_bytes, "v3.hfe");
    tool::Result x1 = tool::run({"-x", v1.in, v1.cpm});
    tool::Result x3 = tool::run({"-x", v3.in, v3.cpm});
    ASSERT_EQ(x3.status, 0) << x3.out;
    EXPECT_TRUE(same(fixture::read_file(v3.cpm), fixture::read_file(v1.cpm)));
    tool::Result l1 = tool::run({"-l", v1.in});
    tool::Result l3 = tool::run({"-l", v3.in});
    std::vector<Line> a = track_lines(l1.out), b = track_lines(l3.out);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(b.size(), 8u);
    for (std::size_t t = 0; t < a.size(); ++t) {
        SCOPED_TRACE(t);
        if (t != 4) {
            EXPECT_EQ(a[t].sectors, b[t].sectors);
        }
    }
    // The weak sector reads with a data error.
    EXPECT_EQ(b[4].sectors[2], a[4].sectors[2] + "e") << l3.out;
}

// Broken containers, each refused at the byte that is wrong by every form.
TEST(Hfe, BrokenContainersAreRefusedAtTheWrongByte) {
    const Bytes good = formats::hfe(fixture::two_sided_disk(4));
    struct Row {
        const char* what;
        std::size_t at;
        unsigned char value;
        std::string refusal;
    };
    const std::string at = "Unsupported image layout at byte ";
    const Row rows[] = {
        {"no cylinders", 0x09, 0, at + "9"},
        {"three sides", 0x0A, 3, at + "10"},
        {"the list inside the header", 0x12, 0, at + "18"},
        {"a cylinder before the list", 0x200, 0, at + "512"},
        {"a cylinder inside the one before", 0x200 + 4, 2, at + "516"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Bytes b = good;
        b[r.at] = r.value;
        Files f(b, system_bytes, "broken.hfe");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-l", f.in}, {"-x", f.in, f.cpm}, {f.in, f.sys, f.out}}) {
            tool::Result res = tool::run(args);
            EXPECT_EQ(res.status, 1) << args[0];
            EXPECT_EQ(res.out.substr(res.out.find(at) == std::string::npos ? 0 : res.out.find(at)), r.refusal);
        }
        EXPECT_FALSE(tool::exists(f.out));
    }
    // Cut inside the boot area: the write and the extract are refused where
    // it ends.
    Bytes cut(good.begin(), good.begin() + 0x400 + 0x1000);
    Files f(cut, system_bytes, "cut.hfe");
    tool::Result w = tool::run({f.in, f.sys, f.out});
    EXPECT_EQ(w.status, 1);
    EXPECT_NE(w.out.find(at + std::to_string(cut.size())), std::string::npos) << w.out;
    EXPECT_FALSE(tool::exists(f.out));
    // Ended before the cylinder the list puts past it, one of no bytes too:
    // refused where it ends.
    for (bool empty : {false, true}) {
        Bytes early(good.begin(), good.begin() + 0x600);
        early[0x200] = 10;
        if (empty) early[0x202] = early[0x203] = 0;
        Files g(early, system_bytes, "early.hfe");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-x", g.in, g.cpm}, {g.in, g.sys, g.out}}) {
            tool::Result r = tool::run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find(at + "1536"), std::string::npos) << r.out;
        }
    }
}

}  // namespace

namespace {

// Version 3's write keeps every opcode: one whose system sectors lie in
// plain cells is written as version 1 is, its weak area elsewhere kept;
// one with opcodes among them is refused, nothing made.
TEST(Hfe, Version3IsWrittenWhereItsOpcodesAreKept) {
    Disk disk = fixture::two_sided_disk(4);
    formats::HfeOptions plain;
    plain.version = 3;
    plain.faults = {{formats::HfeFault::weak, 4, 2}};
    Files f(formats::hfe(disk, plain), system_bytes, "v3.hfe");
    tool::Result w = tool::run({f.in, f.sys, f.out});
    ASSERT_EQ(w.status, 0) << w.out;
    EXPECT_TRUE(same(fixture::read_file(f.out),
                     formats::hfe(formats::with_system(disk, system_bytes, fixture::default_layout()), plain)));

    formats::HfeOptions busy = plain;
    busy.opcodes = true;
    Files b(formats::hfe(disk, busy), system_bytes, "busy.hfe");
    tool::Result r = tool::run({b.in, b.sys, b.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Opcodes among the cells of a system sector at byte ", 0), 0u) << r.out;
    EXPECT_FALSE(tool::exists(b.out));
}

// A write-protected image is refused by the write alone, unless forced.
TEST(Hfe, WriteProtectionIsHonoured) {
    formats::HfeOptions o;
    o.write_protected = true;
    const Disk disk = fixture::two_sided_disk(4);
    Files f(formats::hfe(disk, o), system_bytes, "locked.hfe");
    tool::Result w = tool::run({f.in, f.sys, f.out});
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.out, f.in + " is marked write-protected");
    EXPECT_EQ(w.err, "bootlay: --force writes into a write-protected image all the same\n");
    EXPECT_FALSE(tool::exists(f.out));
    EXPECT_EQ(tool::run({"-x", f.in, f.cpm}).status, 0);
    tool::Result forced = tool::run({"--force", f.in, f.sys, f.out});
    ASSERT_EQ(forced.status, 0) << forced.out;
    EXPECT_TRUE(same(fixture::read_file(f.out),
                     formats::hfe(formats::with_system(disk, system_bytes, fixture::default_layout()), o)));
}

}  // namespace
