// DSK and EDSK images through the executable: disks built by the test
// tree's writer, rewritten, read back and listed, and broken containers
// refused at their first wrong field.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "formats/dsk_fixture.h"
#include "formats/same_disk.h"
#include "tool.h"

namespace {

using fixture::Bytes;
using fixture::dsk::Disk;

std::vector<std::string> with_layout(const fixture::Layout& layout, std::vector<std::string> args) {
    if (fixture::spelled(layout) != fixture::spelled(fixture::default_layout()))
        args.insert(args.begin(), "--layout=" + fixture::spelled(layout));
    return args;
}

using same_disk::Line;

// The track lines of a listing, after its header.
std::vector<Line> track_lines(const std::string& out, bool with_mode) {
    return same_disk::track_lines(same_disk::after_header(out), with_mode);
}

const fixture::Layout cpc{{{9, 512, 9}, {9, 512, 4}}, 0};  // two system tracks of a CPC-style disk
const fixture::Layout mixed{{{26, 128, 26}, {26, 256, 26}}, 2048};

// Disks of every shape the write meets: each output is the disk the
// fixture says, its text shown; the extract of the output gives back the
// system, and its list finds the boot area fitting.
TEST(Dsk, WriteGivesTheFixturesDiskAndTheOtherFormsAgree) {
    auto marked = [] {
        Disk d = fixture::dsk::disk_for(fixture::default_layout(), 5, true);
        d.blocks[0].sectors[0].st1 = 0x20, d.blocks[0].sectors[0].st2 = 0x20;  // a data error
        d.blocks[0].sectors[1].st2 = 0x40;                                     // deleted
        d.blocks[1].sectors[2].st1 = 0x01, d.blocks[1].sectors[2].st2 = 0x01;  // no data
        d.blocks[2].sectors[5].st2 = 0x40;  // gets no piece: keeps its mark
        d.blocks[3].sectors[1].st1 = 0x20;
        return d;
    };
    auto odd_tail = [] {
        Disk d = fixture::dsk::disk_for(fixture::default_layout(), 6, true);
        d.blocks[3].absent = true;
        d.blocks[4].sectors[0].data.resize(1024);  // weak: two copies
        d.blocks[4].sectors[1].data.resize(100);   // stored short
        d.blocks[4].sectors[2].data.clear();       // not stored
        d.blocks[5].block = 256 * 40;              // padded
        d.trailer = {'O', 'f', 'f', 's', 'e', 't', '-', 'I', 'n', 'f', 'o', '\r', '\n', 0};
        return d;
    };
    auto plain_mixed = [] {
        // One block size for every track: the 128-byte track's is padded.
        return fixture::dsk::disk_for(fixture::default_layout(), 4, false);
    };
    struct Case {
        const char* what;
        Disk disk;
        fixture::Layout layout = fixture::default_layout();
    } cases[] = {
        {"EDSK, 40 tracks", fixture::dsk::disk_for(fixture::default_layout(), 40, true)},
        {"EDSK, two sides, interleaved, from 0x41", fixture::dsk::disk_for(fixture::default_layout(), 80, true, 2, 0x41, 2)},
        {"EDSK, marks", marked()},
        {"EDSK, unformatted, weak, short and padded tracks after the boot area", odd_tail()},
        {"EDSK, 8-inch", fixture::dsk::disk_for(mixed, 77, true, 1, 1, 6), mixed},
        {"DSK, CPC system tracks from 0x41", fixture::dsk::disk_for(cpc, 40, false, 1, 0x41, 2), cpc},
        {"DSK, two sides", fixture::dsk::disk_for(cpc, 80, false, 2), cpc},
        {"DSK, mixed sizes in one block size", plain_mixed()},
    };
    const Bytes system = fixture::system_file(12000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool::ScratchDir dir;
        const Bytes image = fixture::dsk::build(c.disk);
        const std::string in = dir.put("in.dsk", image), sys = dir.put("cpm.com", system);
        tool::Result r = tool::run(with_layout(c.layout, {in, sys, dir / "out.dsk"}));
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string shown = std::string(c.disk.extended ? "Extended CPCEMU DSK" : "CPCEMU DSK") +
                                  ", creator bootlay test, " + std::to_string(image[0x30]) + " tracks, " +
                                  std::to_string(c.disk.sides) + (c.disk.sides == 1 ? " side\n" : " sides\n");
        EXPECT_EQ(r.out, shown);
        const Bytes out = fixture::read_file(dir / "out.dsk");
        EXPECT_EQ(out.size(), image.size());
        EXPECT_TRUE(out == fixture::dsk::build(fixture::dsk::written(c.disk, system, c.layout)));

        r = tool::run(with_layout(c.layout, {"--extract", dir / "out.dsk", dir / "got.com"}));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, shown);
        EXPECT_TRUE(fixture::read_file(dir / "got.com") == fixture::extracted_system(system, c.layout));

        r = tool::run(with_layout(c.layout, {"--list", dir / "out.dsk"}));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.substr(0, shown.size() + 1), shown + "\n");
        EXPECT_NE(r.out.find("\nBoot area fits the layout.\n"), std::string::npos) << r.out;
    }
}

// The list: EDSK's mode column from each track's data rate and recording
// mode, none for plain DSK; each sector's marks from its status, ? for one
// not stored whole; the pieces by sector number.
TEST(Dsk, ListShowsModesMarksAndPieces) {
    Disk d = fixture::dsk::disk_for(cpc, 3, true, 1, 0x41, 2);
    d.blocks[0].rate = 1, d.blocks[0].recording = 1;
    d.blocks[1].rate = 3, d.blocks[1].recording = 2;
    d.blocks[2].rate = 0, d.blocks[2].recording = 0;
    std::vector<fixture::dsk::Sector>& s = d.blocks[2].sectors;
    s[0].st2 = 0x40;
    s[1].st1 = 0x20, s[1].st2 = 0x20;
    s[2].st1 = 0x20, s[2].st2 = 0x60;
    s[3].st1 = 0x04;
    s[4].data.resize(1536);
    s[5].data.resize(511);
    tool::ScratchDir dir;
    tool::Result r = tool::run({"--list", "--layout=9x512,9x512:4@0", dir.put("in.dsk", fixture::dsk::build(d))});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<Line> lines = track_lines(r.out, true);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0].mode, "SD FM");
    EXPECT_EQ(lines[1].mode, "ED MFM");
    EXPECT_EQ(lines[0].geometry, "9x512");
    // Stored 65 70 66 71 67 72 68 73 69: the four lowest of track 1 get
    // pieces 10 to 13.
    EXPECT_EQ(lines[0].sectors, (std::vector<std::string>{"65#1", "70#6", "66#2", "71#7", "67#3", "72#8",
                                                          "68#4", "73#9", "69#5"}));
    EXPECT_EQ(lines[1].sectors, (std::vector<std::string>{"65#10", "70", "66#11", "71", "67#12", "72", "68#13",
                                                          "73", "69"}));
    // A track that records no mode has the mode column left out; a sector
    // stored as two copies, or one byte short, is listed as having no data.
    const std::size_t at = r.out.find("\n2.0    9x512    ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::istringstream third(r.out.substr(at + 17, r.out.find('\n', at + 1) - at - 17));
    std::vector<std::string> words;
    for (std::string w; third >> w;) words.push_back(w);
    EXPECT_EQ(words, (std::vector<std::string>{"65d", "70e", "66de", "71?", "67?", "72?", "68", "73", "69"}));
    EXPECT_NE(r.out.find("\n3 tracks, 27 sectors: 3 unreadable, 2 deleted, 2 with a data error\n"),
              std::string::npos)
        << r.out;

    // Plain DSK: no mode column; a track's sectors go on over lines
    // indented to its first sector.
    const fixture::Layout eight_inch{{{26, 256, 26}}, 2048};
    const Disk plain = fixture::dsk::disk_for(eight_inch, 2, false, 1, 1, 5);
    r = tool::run({"--list", "--layout=26x256", dir.put("plain.dsk", fixture::dsk::build(plain))});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<Line> plain_lines = track_lines(r.out, false);
    ASSERT_EQ(plain_lines.size(), 2u) << r.out;
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(plain_lines[t].place, std::to_string(t) + ".0");
        EXPECT_EQ(plain_lines[t].geometry, "26x256");
        std::vector<std::string> want;
        for (const fixture::dsk::Sector& sec : plain.blocks[t].sectors) {
            std::string entry = std::to_string(sec.number);
            if (t == 0) entry += '#', entry += std::to_string(sec.number);
            want.push_back(entry);
        }
        EXPECT_EQ(plain_lines[t].sectors, want);
    }
}

}  // namespace

namespace {

// Broken containers, each refused by every form at its first wrong field,
// with nothing made. Boot tracks are refused by the write and the extract
// as by the list; a broken track after the boot area only by the list, for
// the write copies what follows the boot area as it lies.
TEST(Dsk, BrokenContainersAreRefusedAtTheirFirstWrongField) {
    const Disk edsk = fixture::dsk::disk_for(fixture::default_layout(), 5, true);
    const Disk dsk = fixture::dsk::disk_for(cpc, 4, false);
    using fixture::dsk::block_at;
    using fixture::dsk::entry_at;
    struct Case {
        const char* what;
        Disk disk;
        void (*change)(Bytes&, const Disk&);
        std::size_t at;
        bool boot_area = true;  // the write and the extract refuse it too
        fixture::Layout layout = fixture::default_layout();
    } cases[] = {
        {"DSK: no sides", dsk, [](Bytes& b, const Disk&) { b[0x31] = 0; }, 0x31, true, cpc},
        {"DSK: three sides", dsk, [](Bytes& b, const Disk&) { b[0x31] = 3; }, 0x31, true, cpc},
        {"DSK: a track block smaller than its track information", dsk,
         [](Bytes& b, const Disk&) { b[0x32] = 0xFF, b[0x33] = 0; }, 0x32, true, cpc},
        {"DSK: sectors overrunning the track block", dsk,
         [](Bytes& b, const Disk&) { b[0x32] = 0x00, b[0x33] = 0x12; }, 256 + 0x15, true, cpc},
        {"DSK: more sectors than a track information holds", dsk,
         [](Bytes& b, const Disk& d) { b[block_at(d, 1) + 0x15] = 30; }, 0x1300 * 1 + 256 + 0x15, true, cpc},
        {"DSK: a size code above 6 after the boot area", dsk,
         [](Bytes& b, const Disk& d) { b[block_at(d, 2) + 0x14] = 7; }, 256 + 2 * 0x1300 + 0x14, false, cpc},
        {"EDSK: more tracks than the size table holds", edsk, [](Bytes& b, const Disk&) { b[0x30] = 205; }, 0x30},
        {"EDSK: more tracks and sides than it holds", edsk,
         [](Bytes& b, const Disk&) { b[0x30] = 103, b[0x31] = 2; }, 0x31},
        {"EDSK: a size table entry one too large", edsk, [](Bytes& b, const Disk&) { b[0x34] += 1; },
         256 + 0xA00 + 0x100},
        {"EDSK: a track block without its signature", edsk,
         [](Bytes& b, const Disk& d) { b[block_at(d, 1) + 6] = 'i'; }, 256 + 0xA00 + 6},
        // The first entry one byte longer: the data overruns at the last.
        {"EDSK: sector lengths overrunning the track block", edsk,
         [](Bytes& b, const Disk& d) { b[entry_at(d, 1, 8) + 7] = 3; }, 256 + 0xA00 + 0x18 + 8 * 8 + 6},
        {"EDSK: a sector length past the block after the boot area", edsk,
         [](Bytes& b, const Disk& d) { b[entry_at(d, 3, 0) + 6] = 0x01; }, 256 + 0xA00 + 2 * 0x1300 + 0x18 + 8 * 8 + 6,
         false},
        {"EDSK: more sectors than a track information holds after the boot area", edsk,
         [](Bytes& b, const Disk& d) { b[block_at(d, 4) + 0x15] = 30; }, 256 + 0xA00 + 3 * 0x1300 + 0x15, false},
    };
    const Bytes system = fixture::system_file(12000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = fixture::dsk::build(c.disk);
        c.change(image, c.disk);
        tool::ScratchDir dir;
        const std::string in = dir.put("in.dsk", image), sys = dir.put("cpm.com", system);
        const std::string refused = "Unsupported image layout at byte " + std::to_string(c.at);
        tool::Result r = tool::run(with_layout(c.layout, {"--list", in}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.substr(r.out.find_last_of('\n') + 1), refused) << r.out;
        r = tool::run(with_layout(c.layout, {in, sys, dir / "out.dsk"}));
        if (c.boot_area) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, refused);
            EXPECT_FALSE(tool::exists(dir / "out.dsk"));
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(fixture::read_file(dir / "out.dsk").size(), image.size());
        }
        r = tool::run(with_layout(c.layout, {"--extract", in, dir / "got.com"}));
        EXPECT_EQ(r.status, c.boot_area ? 1 : 0) << r.out;
        if (c.boot_area) {
            EXPECT_EQ(r.out, refused);
            EXPECT_FALSE(tool::exists(dir / "got.com"));
        }
    }
}

// A sector that gets the system but whose data is not stored once at its
// size (two copies of a weak sector, shorter, none at all) is refused by
// the write and the extract at its entry: the write would have to change
// the container's sizes, the extract to guess. A plain DSK sector read
// without data is stored whole, so the write takes it (as normal data) and
// the extract refuses it. The same sectors outside the boot area are
// carried over as they are.
TEST(Dsk, SectorsNotStoredWholeAreUnreadableWhereTheyGetTheSystem) {
    struct Case {
        const char* what;
        bool extended;
        void (*change)(fixture::dsk::Sector&);
        bool write_refuses;
    } cases[] = {
        {"EDSK: weak, two copies", true, [](fixture::dsk::Sector& s) { s.data.resize(2 * s.data.size()); }, true},
        {"EDSK: stored short", true, [](fixture::dsk::Sector& s) { s.data.resize(s.data.size() - 128); }, true},
        {"EDSK: not stored", true, [](fixture::dsk::Sector& s) { s.data.clear(), s.st1 = 1, s.st2 = 1; }, true},
        {"EDSK: no data address mark", true, [](fixture::dsk::Sector& s) { s.st2 = 0x01; }, false},
        {"DSK: no address mark", false, [](fixture::dsk::Sector& s) { s.st1 = 0x01; }, false},
        {"DSK: no such sector", false, [](fixture::dsk::Sector& s) { s.st1 = 0x04; }, false},
    };
    const Bytes system = fixture::system_file(12000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t sector : {std::size_t{3}, std::size_t{8}}) {
            // Sector 3 of track 1 holds piece 13; its sector 8 none.
            const fixture::Layout layout{{{9, 512, 9}, {9, 512, 4}}, 0};
            Disk d = fixture::dsk::disk_for(layout, 4, c.extended);
            c.change(d.blocks[1].sectors[sector]);
            const bool piece = sector == 3;
            tool::ScratchDir dir;
            const std::string in = dir.put("in.dsk", fixture::dsk::build(d)), sys = dir.put("cpm.com", system);
            const std::string unreadable =
                "Unreadable sector at byte " + std::to_string(fixture::dsk::entry_at(d, 1, sector));
            tool::Result r = tool::run(with_layout(layout, {in, sys, dir / "out.dsk"}));
            if (piece && c.write_refuses) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, unreadable);
                EXPECT_FALSE(tool::exists(dir / "out.dsk"));
            } else {
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_TRUE(fixture::read_file(dir / "out.dsk") ==
                            fixture::dsk::build(fixture::dsk::written(d, system, layout)));
            }
            r = tool::run(with_layout(layout, {"-x", in, dir / "got.com"}));
            EXPECT_EQ(r.status, piece ? 1 : 0);
            if (piece) {
                EXPECT_EQ(r.out, unreadable);
            }
            r = tool::run(with_layout(layout, {"-l", in}));
            EXPECT_EQ(r.status, 0);
            const std::string listed = std::to_string(1 + sector) + (piece ? "?#13" : "?");
            EXPECT_NE(r.out.find(" " + listed), std::string::npos) << r.out;
            if (piece) {
                EXPECT_NE(r.out.find("piece #13 is unreadable (byte " +
                                     std::to_string(fixture::dsk::entry_at(d, 1, sector)) + ")"),
                          std::string::npos)
                    << r.out;
            }
        }
    }
}

// Each container is told by its signature; --type reads an image as the
// format it names whatever its content, and a header of the other form is
// refused where it cannot be read as that one.
TEST(Dsk, RecognisedByTheirSignaturesOrNamedByType) {
    const fixture::Layout layout{{{9, 512, 9}, {9, 512, 4}}, 0};
    const Bytes edsk = fixture::dsk::build(fixture::dsk::disk_for(layout, 3, true));
    const Bytes dsk = fixture::dsk::build(fixture::dsk::disk_for(layout, 3, false));
    Bytes short_header(dsk.begin(), dsk.begin() + 255);
    Bytes other_signature = dsk;
    other_signature[3] = 'X';
    struct Case {
        const char* what;
        Bytes image;
        std::vector<std::string> type;
        std::string out;  // the start of the header's text, or the message
        int status;
    } cases[] = {
        {"EDSK", edsk, {}, "Extended CPCEMU DSK, creator", 0},
        {"DSK", dsk, {}, "CPCEMU DSK, creator", 0},
        {"EDSK named", edsk, {"--type", "edsk"}, "Extended CPCEMU DSK, creator", 0},
        {"DSK named", dsk, {"--type=dsk"}, "CPCEMU DSK, creator", 0},
        // The other form's signature, at its first byte that differs.
        {"EDSK read as DSK", edsk, {"--type", "dsk"}, "Unsupported image layout at byte 0", 1},
        {"DSK read as EDSK", dsk, {"--type", "edsk"}, "Unsupported image layout at byte 0", 1},
        {"DSK cut in its header", short_header, {}, "No header", 255},
        {"DSK's signature broken", other_signature, {}, "Unknown image format ", 1},
        {"DSK's signature broken, named", other_signature, {"--type", "dsk"}, "CPCEMU DSK, creator", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool::ScratchDir dir;
        const std::string in = dir.put("in.dsk", c.image);
        std::vector<std::string> args = {"-x", "--layout=9x512,9x512:4@0"};
        args.insert(args.end(), c.type.begin(), c.type.end());
        args.insert(args.end(), {in, dir / "got.com"});
        tool::Result r = tool::run(args);
        if (c.out == "Unknown image format ") {
            EXPECT_EQ(r.out, c.out + in);
        } else {
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        }
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(tool::exists(dir / "got.com"), c.status == 0);
    }
}

}  // namespace

namespace {

// Read from a pipe, in one pass: recognised without the file's size, and
// written, extracted and listed as the same image from a file is.
TEST(Dsk, PipedImagesAreReadInOnePass) {
    const fixture::Layout layout{{{9, 512, 9}, {9, 512, 4}}, 0};
    const Bytes system = fixture::system_file(7000);
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "EDSK" : "DSK");
        const Disk d = fixture::dsk::disk_for(layout, 80, extended, 2, 0x41, 2);
        const Bytes image = fixture::dsk::build(d);
        const std::string piped(image.begin(), image.end());
        tool::ScratchDir dir;
        const std::string sys = dir.put("cpm.com", system), in = dir.put("in.dsk", image);
        tool::Result r = tool::run(with_layout(layout, {"/dev/stdin", sys, dir / "out.dsk"}), &piped);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(fixture::read_file(dir / "out.dsk") == fixture::dsk::build(fixture::dsk::written(d, system, layout)));
        r = tool::run(with_layout(layout, {"-x", "/dev/stdin", dir / "got.com"}), &piped);
        ASSERT_EQ(r.status, 0) << r.out;
        // The boot sectors' data by number: all of track 0's, the four
        // lowest of track 1's.
        Bytes boot;
        for (std::size_t t = 0; t < 2; ++t) {
            std::vector<fixture::dsk::Sector> by_number = d.blocks[t].sectors;
            std::stable_sort(by_number.begin(), by_number.end(),
                             [](const auto& a, const auto& b) { return a.number < b.number; });
            for (std::size_t k = 0; k < layout.tracks[t].used; ++k)
                boot.insert(boot.end(), by_number[k].data.begin(), by_number[k].data.end());
        }
        EXPECT_TRUE(fixture::read_file(dir / "got.com") == boot);
        tool::Result listed = tool::run(with_layout(layout, {"-l", "/dev/stdin"}), &piped);
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.out, tool::run(with_layout(layout, {"-l", in})).out);
    }
}

// The README's DSK example, as written there: an Amstrad CPC system disk
// (sectors from 0x41) is written with its layout given.
TEST(Dsk, TheReadmesExampleRunsAsWritten) {
    std::ifstream readme(BOOTLAY_SOURCE_README);
    std::vector<std::string> args;
    for (std::string line; std::getline(readme, line);)
        if (line.rfind("    bootlay ", 0) == 0 && line.find(" cpc.dsk ") != std::string::npos) {
            std::istringstream words(line.substr(12));
            for (std::string w; words >> w;) args.push_back(w);
        }
    ASSERT_FALSE(args.empty()) << "no DSK example in the README";
    fixture::Layout two_tracks;
    two_tracks.tracks = {{9, 512, 9}, {9, 512, 9}};
    const Disk disk = fixture::dsk::disk_for(two_tracks, 40, false, 1, 0x41);
    tool::ScratchDir dir;
    dir.put("cpc.dsk", fixture::dsk::build(disk));
    const Bytes system = fixture::system_file(2048 + 9 * 512 * 2);
    dir.put("cpm.com", system);
    for (std::string& a : args)
        if (a == "cpc.dsk" || a == "cpm.com" || a == "boot.dsk") a = dir / a;
    const tool::Result r = tool::run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fixture::read_file(dir / "boot.dsk") == fixture::dsk::build(fixture::dsk::written(disk, system, two_tracks)));
}

}  // namespace
