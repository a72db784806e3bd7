// The D88 and raw formats as a user meets them, through the executable: the
// same disk as IMD, D88 and raw gives the same system and the same sectors
// in every form; the write changes the system's sectors alone; broken
// containers are refused at the byte that is wrong.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "formats/d88_fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;
using fixture::Disk;

using checks::same;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A listing's track lines, each as its place, geometry and sectors; the
// mode, where there is one, apart. A compressed sector's fill is left out:
// only IMD keeps one.
struct Line {
    std::string place, mode, geometry;
    std::vector<std::string> sectors;
};

std::string trim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::vector<Line> track_lines(const std::string& out, bool with_mode) {
    std::vector<Line> lines;
    std::istringstream in(out);
    const std::size_t sectors_at = with_mode ? 25 : 16;
    for (std::string l; std::getline(in, l) && !l.empty();) {
        if (l[0] != ' ') {
            Line t;
            t.place = trim(l.substr(0, 7));
            if (with_mode) t.mode = trim(l.substr(7, 9));
            t.geometry = trim(l.substr(with_mode ? 16 : 7, 9));
            lines.push_back(t);
        }
        std::istringstream words(l.size() > sectors_at ? l.substr(sectors_at) : "");
        for (std::string w; words >> w;)
            lines.back().sectors.push_back(std::regex_replace(w, std::regex("=[0-9a-f]{2}"), ""));
    }
    return lines;
}

// The listing after its shown header (and the blank line after that).
std::string after_header(const std::string& out) {
    const std::size_t blank = out.find("\n\n");
    return blank == std::string::npos ? out : out.substr(blank + 2);
}

struct Files {
    tool::ScratchDir dir;
    std::string in, sys, out, cpm;
    Files(const Bytes& image, const Bytes& system, const std::string& name) {
        in = dir.put(name, image);
        sys = dir.put("cpm.com", system);
        out = dir / ("out-" + name);
        cpm = dir / "got.com";
    }
};

const Bytes system_bytes = fixture::system_file(70000);

struct DiskCase {
    const char* what;
    Disk disk;
    fixture::Layout layout = fixture::default_layout();
};

std::vector<DiskCase> disks() {
    const fixture::Layout eight{{{26, 128, 26}, {26, 256, 20}}, 0x80};
    const fixture::Layout partly{{{18, 128, 0}, {9, 512, 3}, {9, 512, 9}}, 0};
    return {
        {"blank, 40 tracks", fixture::blank_disk(40)},
        {"two-sided, interleave 3", fixture::interleaved(fixture::two_sided_disk(20), 3)},
        {"plain, interleave 5", fixture::interleaved(fixture::plain_disk(10), 5), partly},
        {"8-inch, interleave 6", fixture::eight_inch_disk(77), eight},
    };
}

// The same disk as IMD and as D88: the extract gives the same system file,
// the list the same tracks and sectors with the same pieces; the write's
// D88 output is the disk with the system in its sectors and nothing else
// changed, and gives that system back.
TEST(D88, FormsAgreeWithTheSameDiskInIMD) {
    for (const DiskCase& c : disks()) {
        SCOPED_TRACE(c.what);
        const std::string layout = fixture::spelled(c.layout, true);
        const Bytes d88 = formats::d88(c.disk);
        Files imd_files(fixture::build(c.disk), system_bytes, "disk.imd");
        Files f(d88, system_bytes, "disk.d88");

        tool::Result imd_x = tool::run({"--force", "--layout", layout, "-x", imd_files.in, imd_files.cpm});
        tool::Result x = tool::run({"--force", "--layout", layout, "-x", f.in, f.cpm});
        ASSERT_EQ(imd_x.status, 0) << imd_x.out;
        ASSERT_EQ(x.status, 0) << x.out;
        EXPECT_EQ(x.out, "Disk name: CPM SYSTEM\nWrite protection: off\n");
        EXPECT_TRUE(same(fixture::read_file(f.cpm), fixture::read_file(imd_files.cpm)));

        tool::Result imd_l = tool::run({"--layout", layout, "-l", imd_files.in});
        tool::Result l = tool::run({"--layout", layout, "-l", f.in});
        ASSERT_EQ(l.status, 0) << l.out;
        EXPECT_EQ(l.out.rfind("Disk name: CPM SYSTEM\nWrite protection: off\n\n", 0), 0u) << l.out;
        const std::vector<Line> want = track_lines(after_header(imd_l.out), true);
        const std::vector<Line> got = track_lines(after_header(l.out), true);
        ASSERT_EQ(got.size(), c.disk.tracks.size());
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t t = 0; t < got.size(); ++t) {
            SCOPED_TRACE("track " + std::to_string(t));
            EXPECT_EQ(got[t].place, want[t].place);
            EXPECT_EQ(got[t].mode, c.disk.tracks[t].mode <= 2 ? "single" : "double");
            EXPECT_EQ(got[t].geometry, want[t].geometry);
            EXPECT_EQ(got[t].sectors, want[t].sectors);
        }
        EXPECT_NE(l.out.find("\nBoot area fits the layout.\n"), std::string::npos) << l.out;

        tool::Result w = tool::run({"--layout", layout, f.in, f.sys, f.out});
        ASSERT_EQ(w.status, 0) << w.out;
        EXPECT_EQ(w.out, x.out);
        const Bytes output = fixture::read_file(f.out);
        EXPECT_TRUE(same(output, formats::d88(formats::with_system(c.disk, system_bytes, c.layout))));
        EXPECT_FALSE(output == d88);
        tool::Result back = tool::run({"--layout", layout, "-x", f.out, f.cpm});
        ASSERT_EQ(back.status, 0) << back.out;
        EXPECT_TRUE(same(fixture::read_file(f.cpm), fixture::extracted_system(system_bytes, c.layout)));
    }
}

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
        {"a size code that disagrees", [&](Bytes& b) { b[at[3].sectors[2] + 3] ^= 1; }, at[3].sectors[2] + 3,
         false},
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

// A raw image: the layout gives its boot tracks; the list shows them,
// sectors numbered by their place, and the bytes after them; the write puts
// the system over their sectors and copies the rest; the three forms agree
// with the same disk as IMD.
TEST(Raw, TheLayoutGivesTheTracksAndTheRestIsBytes) {
    for (const DiskCase& c : disks()) {
        SCOPED_TRACE(c.what);
        const std::string layout = fixture::spelled(c.layout, true);
        const Bytes raw = formats::raw(c.disk);
        Files imd_files(fixture::build(c.disk), system_bytes, "disk.imd");
        Files f(raw, system_bytes, "disk.img");
        tool::Result unknown = tool::run({"--layout", layout, "-x", f.in, f.cpm});
        EXPECT_EQ(unknown.out, "Unknown image format " + f.in);

        tool::Result imd_x = tool::run({"--force", "--layout", layout, "-x", imd_files.in, imd_files.cpm});
        tool::Result x = tool::run({"--force", "--layout", layout, "--type", "raw", "-x", f.in, f.cpm});
        ASSERT_EQ(x.status, 0) << x.out;
        EXPECT_EQ(x.out, "");
        EXPECT_TRUE(same(fixture::read_file(f.cpm), fixture::read_file(imd_files.cpm)));

        tool::Result l = tool::run({"--layout", layout, "--type", "raw", "-l", f.in});
        ASSERT_EQ(l.status, 0) << l.out;
        const std::vector<Line> lines = track_lines(l.out, false);
        ASSERT_EQ(lines.size(), c.layout.tracks.size()) << l.out;
        std::size_t boot_bytes = 0, piece = 0;
        for (std::size_t t = 0; t < lines.size(); ++t) {
            const fixture::LayoutTrack& lt = c.layout.tracks[t];
            EXPECT_EQ(lines[t].place, std::to_string(t));
            EXPECT_EQ(lines[t].geometry, std::to_string(lt.count) + "x" + std::to_string(lt.size));
            std::vector<std::string> want;
            for (unsigned s = 1; s <= lt.count; ++s)
                want.push_back(std::to_string(s) + (s <= lt.used ? "#" + std::to_string(++piece) : ""));
            EXPECT_EQ(lines[t].sectors, want);
            boot_bytes += lt.count * lt.size;
        }
        EXPECT_NE(l.out.find(std::to_string(raw.size() - boot_bytes) + " bytes follow the tracks, from byte " +
                             std::to_string(boot_bytes) + ".\nLayout "),
                  std::string::npos)
            << l.out;

        tool::Result w = tool::run({"--layout", layout, "--type", "raw", f.in, f.sys, f.out});
        ASSERT_EQ(w.status, 0) << w.out;
        EXPECT_EQ(w.out, "");
        EXPECT_TRUE(same(fixture::read_file(f.out), formats::raw(formats::with_system(c.disk, system_bytes, c.layout))));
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
