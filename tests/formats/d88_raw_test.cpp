// The D88 and raw formats as a user meets them, through the executable:
// the write changes the system's sectors alone; broken containers are
// refused at the byte that is wrong. The same disk as IMD, D88 and raw
// giving the same system and sectors in every form is in
// containers_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "formats/d88_fixture.h"
#include "formats/same_disk.h"
#include "tool.h"

namespace {

using fixture::Bytes;
using fixture::Disk;

using checks::same;

using same_disk::after_header;
using same_disk::Files;
using same_disk::Line;
using same_disk::system_bytes;
using same_disk::text;
using same_disk::track_lines;

// Marks and data-less sectors: the system's sectors lose their deleted and
// error marks, every other sector keeps its own; a system sector stored
// with no data is refused by the write and the extract alike, and the
// list names it.
TEST(D88, MarksAreClearedOnTheSystemsSectorsAlone) {
    Disk disk = fixture::interleaved(fixture::two_sided_disk(6), 2);
    // Deleted and error marks on both sides of the boot tracks' pieces.
    for (std::size_t t = 0; t < 4; ++t)
        for (std::size_t s = 0; s < disk.tracks[t].records.size(); ++s) {
            fixture::Record& r = disk.tracks[t].records[s];
            r = fixture::full_record(disk.tracks[t], static_cast<unsigned>(s));
            r.type = static_cast<unsigned char>(3 + 2 * (s % 3));  // deleted, error, both
        }
    Files f(formats::d88(disk), system_bytes, "marks.d88");
    tool::Result w = tool::run({f.in, f.sys, f.out});
    ASSERT_EQ(w.status, 0) << w.out;
    EXPECT_TRUE(same(fixture::read_file(f.out),
                     formats::d88(formats::with_system(disk, system_bytes, fixture::default_layout()))));
    tool::Result l = tool::run({"-l", f.out});
    ASSERT_EQ(l.status, 0) << l.out;
    const std::vector<Line> lines = track_lines(after_header(l.out), true);
    ASSERT_GE(lines.size(), 4u);
    // Track 2 (cylinder 1, side 0) gives its two lowest to the system.
    int marked = 0;
    for (const std::string& s : lines[2].sectors) {
        const bool piece = s.find('#') != std::string::npos;
        const bool mark = s.find_first_of("de") != std::string::npos;
        EXPECT_NE(piece, mark) << s;
        marked += mark;
    }
    EXPECT_EQ(marked, 7);

    Disk unreadable = fixture::blank_disk(5);
    unreadable.tracks[1].sectors = fixture::interleaved_map(9, 2);
    unreadable.tracks[1].records[1] = {0x00, 0, {}};  // sector 6: a piece
    unreadable.tracks[2].records[5] = {0x00, 0, {}};  // sector 6: no piece
    const std::size_t at = formats::d88_offsets(unreadable)[1].sectors[1];
    Files u(formats::d88(unreadable), system_bytes, "nodata.d88");
    const std::string msg = "Unreadable sector at byte " + std::to_string(at);
    tool::Result uw = tool::run({u.in, u.sys, u.out});
    EXPECT_EQ(uw.status, 1);
    EXPECT_EQ(uw.out, msg);
    EXPECT_FALSE(tool::exists(u.out));
    tool::Result ux = tool::run({"-x", u.in, u.cpm});
    EXPECT_EQ(ux.status, 1);
    EXPECT_EQ(ux.out, msg);
    tool::Result ul = tool::run({"-l", u.in});
    EXPECT_EQ(ul.status, 0);
    EXPECT_NE(ul.out.find("piece #24 is unreadable (byte " + std::to_string(at) + ")"), std::string::npos)
        << ul.out;
    EXPECT_NE(ul.out.find(" 6?#24 "), std::string::npos) << ul.out;
}

// The header: its name, write protection and either table length are
// shown; a file whose size is not the disk's is D88 only when --type says
// so; every form then reads it, and the bytes after the disk go over in the
// write (forced: the disk is write-protected) and are told by the list.
TEST(D88, HeaderTypeAndWhatFollowsTheDisk) {
    const Disk disk = fixture::blank_disk(6);
    formats::D88Options o;
    o.name = "SYSTEM 2.2";
    o.protect = 0x10;
    o.short_table = true;
    const Bytes image = formats::d88(disk, o);
    const Bytes written = formats::d88(formats::with_system(disk, system_bytes, fixture::default_layout()), o);
    const std::string shown = "Disk name: SYSTEM 2.2\nWrite protection: on\n";
    {
        Files f(image, system_bytes, "short.d88");
        tool::Result w = tool::run({"--force", f.in, f.sys, f.out});
        EXPECT_EQ(w.status, 0);
        EXPECT_EQ(w.out, shown);
        EXPECT_TRUE(same(fixture::read_file(f.out), written));
    }
    // A second disk after the first.
    Bytes two = image;
    two.insert(two.end(), image.begin(), image.end());
    Bytes two_written = written;
    two_written.insert(two_written.end(), image.begin(), image.end());
    Files f(two, system_bytes, "two.d88");
    tool::Result guessed = tool::run({"-x", f.in, f.cpm});
    EXPECT_EQ(guessed.status, 1);
    EXPECT_EQ(guessed.out, "Unknown image format " + f.in);
    EXPECT_FALSE(tool::exists(f.cpm));

    tool::Result w = tool::run({"--force", "--type", "d88", f.in, f.sys, f.out});
    EXPECT_EQ(w.status, 0) << w.out;
    EXPECT_TRUE(same(fixture::read_file(f.out), two_written));
    tool::Result l = tool::run({"--type=d88", "-l", f.in});
    EXPECT_EQ(l.status, 0) << l.out;
    EXPECT_NE(l.out.find("\n6 tracks, 63 sectors: 0 unreadable, 0 deleted, 0 with a data error\n" +
                         std::to_string(image.size()) + " bytes follow the tracks, from byte " +
                         std::to_string(image.size()) + ".\n"),
              std::string::npos)
        << l.out;

}

// Through a pipe there is no size to tell a D88 image by: --type names it.
TEST(D88, APipeIsReadWhenTheTypeNamesIt) {
    const Disk disk = fixture::blank_disk(6);
    const Bytes image = formats::d88(disk);
    Files f(image, system_bytes, "piped.d88");
    const std::string piped_image = text(image);
    tool::Result piped_guess = tool::run({"-l", "/dev/stdin"}, &piped_image);
    EXPECT_EQ(piped_guess.status, 1);
    EXPECT_EQ(piped_guess.out, "Unknown image format /dev/stdin");
    tool::Options opts;
    opts.stdin_data = &piped_image;
    opts.stdout_file = f.dir / "piped-out.d88";
    tool::Result piped = tool::run({"--type", "d88", "/dev/stdin", f.sys, "/dev/stdout"}, opts);
    EXPECT_EQ(piped.status, 0) << piped.err;
    // The system file is longer than the boot area: a warning follows,
    // on a line of its own.
    EXPECT_EQ(piped.err, "Disk name: CPM SYSTEM\nWrite protection: off\nbootlay: " + f.sys +
                             ": 60016 bytes from byte 9984 on are not written; the boot area takes bytes 2048..9983\n");
    EXPECT_TRUE(same(fixture::read_file(f.dir / "piped-out.d88"),
                     formats::d88(formats::with_system(disk, system_bytes, fixture::default_layout()))));
}

// Broken containers, each refused at the byte that is wrong by every form
// that reads that far: the write and the extract read the header and the
// boot tracks, the list every track.
TEST(D88, BrokenContainersAreRefusedAtTheWrongByte) {
    const Disk disk = fixture::used_disk(8);
    Disk sound = disk;
    // No data-less pieces, so that a sound image is taken by every form.
    for (std::size_t t = 0; t < 3; ++t)
        for (std::size_t s = 0; s < sound.tracks[t].records.size(); ++s)
            if (sound.tracks[t].records[s].type == 0)
                sound.tracks[t].records[s] = fixture::full_record(sound.tracks[t], static_cast<unsigned>(s));
    const Bytes good = formats::d88(sound);
    const std::vector<formats::D88TrackAt> at = formats::d88_offsets(sound);
    auto put32 = [](Bytes& b, std::size_t p, std::size_t v) {
        for (int i = 0; i < 4; ++i) b[p + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        std::size_t at;
        bool in_boot_area = true;  // the write and the extract refuse it too
    };
    const std::size_t t1 = at[1].start, t4 = at[4].start;
    const std::vector<Case> cases = {
        {"disk size below any header", [&](Bytes& b) { put32(b, 0x1C, 0x29F); }, 0x1C},
        {"first track inside the header", [&](Bytes& b) { put32(b, 0x20, 0x2A8); }, 0x20},
        {"a track before the one above it", [&](Bytes& b) { put32(b, at[2].entry, at[1].start - 16); },
         at[2].entry},
        {"a track at the disk's end", [&](Bytes& b) { put32(b, at[6].entry, b.size()); }, at[6].entry},
        {"the image ends in the table", [&](Bytes& b) { b.resize(0x2A8); }, 0x2A8},
        {"a size code above 6", [&](Bytes& b) { b[t4 + 3] = 7; }, t4 + 3, false},
        {"no sectors", [&](Bytes& b) { b[t4 + 4] = 0; }, t4 + 4, false},
        {"more sectors than a track has", [&](Bytes& b) { b[t1 + 5] = 1; }, t1 + 4},
        {"a sector count that disagrees", [&](Bytes& b) { b[at[1].sectors[3] + 4] = 8; }, at[1].sectors[3] + 4},
        // A track's sectors may differ in size: the data size then disagrees.
        {"a size code its data size disagrees with", [&](Bytes& b) { b[at[3].sectors[2] + 3] ^= 1; },
         at[3].sectors[2] + 14, false},
        {"a data size not the sector's", [&](Bytes& b) { b[at[1].sectors[5] + 14] = 0x10; },
         at[1].sectors[5] + 14},
        {"a track shorter than a sector header", [&](Bytes& b) { put32(b, at[2].entry, at[1].start + 8); },
         at[2].entry},
        {"a track block longer than its sectors",
         [&](Bytes& b) {
             put32(b, at[5].entry, at[5].start + 16);
         },
         at[4].start + 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = good;
        c.change(image);
        Files f(image, system_bytes, "broken.d88");
        const std::string msg = "Unsupported image layout at byte " + std::to_string(c.at);
        tool::Result l = tool::run({"--type", "d88", "-l", f.in});
        EXPECT_EQ(l.status, 1);
        EXPECT_EQ(l.out.substr(l.out.rfind('\n') + 1), msg) << l.out;
        tool::Result w = tool::run({"--force", "--type", "d88", f.in, f.sys, f.out});
        tool::Result x = tool::run({"--type", "d88", "-x", f.in, f.cpm});
        if (c.in_boot_area) {
            EXPECT_EQ(w.out, msg);
            EXPECT_EQ(w.status, 1);
            EXPECT_FALSE(tool::exists(f.out));
            EXPECT_EQ(x.out, msg);
            EXPECT_FALSE(tool::exists(f.cpm));
        } else {
            // Past the boot tracks the write copies and the extract does not read.
            EXPECT_EQ(w.status, 0) << w.out;
            EXPECT_EQ(x.status, 0) << x.out;
        }
    }
}

// A raw image shorter than the layout's tracks: refused at its length by
// the write and the extract, listed as far as it goes.
TEST(Raw, ShortImagesAreRefusedAtTheirLength) {
    const Disk disk = fixture::plain_disk(4);
    const Bytes raw = formats::raw(disk);
    const std::size_t boot = 18 * 128 + 9 * 512 + 2 * 512;
    for (std::size_t size : {std::size_t{0}, std::size_t{1000}, boot - 1}) {
        SCOPED_TRACE(size);
        Files f(Bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(size)), system_bytes, "short.img");
        const std::string msg = "Unsupported image layout at byte " + std::to_string(size);
        // A raw image is written and read back by a layout given.
        const std::string given = fixture::spelled(fixture::default_layout());
        tool::Result w = tool::run({"--type", "raw", "--layout", given, f.in, f.sys, f.out});
        EXPECT_EQ(w.status, 1);
        EXPECT_EQ(w.out, msg);
        EXPECT_FALSE(tool::exists(f.out));
        tool::Result x = tool::run({"--type", "raw", "--layout", given, "-x", f.in, f.cpm});
        EXPECT_EQ(x.out, msg);
        tool::Result l = tool::run({"--type", "raw", "-l", f.in});
        EXPECT_EQ(l.status, 0);
        EXPECT_NE(l.out.find("Boot area does not fit the layout at byte " + std::to_string(size)), std::string::npos)
            << l.out;
    }
    // Exactly the boot tracks: nothing follows them.
    Files f(Bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(18 * 128 + 18 * 512)), system_bytes, "boot.img");
    tool::Result l = tool::run({"--type", "raw", "-l", f.in});
    EXPECT_NE(l.out.find("\n0 bytes follow the tracks, from byte 11520.\n"), std::string::npos) << l.out;
}

// A raw image through a pipe, written as from a file.
TEST(Raw, APipeIsWrittenAsAFileIs) {
    const Disk disk = fixture::plain_disk(4);
    Files f(formats::raw(disk), system_bytes, "piped.img");
    const std::string piped_image = text(formats::raw(disk));
    tool::Options opts;
    opts.stdin_data = &piped_image;
    opts.stdout_file = f.dir / "piped-out.img";
    tool::Result piped = tool::run(
        {"--type", "raw", "--layout", fixture::spelled(fixture::default_layout()), "/dev/stdin", f.sys, "/dev/stdout"},
        opts);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(same(fixture::read_file(f.dir / "piped-out.img"),
                     formats::raw(formats::with_system(disk, system_bytes, fixture::default_layout()))));
}

}  // namespace
