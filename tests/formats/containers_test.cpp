// What every container has alike, as a user sees it: "No header" (status
// 255) for an image shorter than its container's fixed header, and not one
// byte later; a header text that ends with a line break; the same disk in
// each container and as IMD giving the same system and sectors in every
// form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "formats/d88_fixture.h"
#include "formats/dsk_fixture.h"
#include "formats/hfe_fixture.h"
#include "formats/same_disk.h"
#include "formats/td0_fixture.h"
#include "tool.h"

using fixture::Bytes;

namespace {

Bytes first(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

struct Container {
    const char* what;
    Bytes image;            // a whole image, cut below
    std::size_t header;     // its fixed header's size
    const char* type;       // --type, or nullptr: told by content
    bool written = true;    // the write takes it (TeleDisk is read only)
};

std::vector<Container> containers() {
    td0_fixture::Options compressed;
    compressed.compressed = true;
    return {
        {"IMD", fixture::build(fixture::blank_disk(4)), 65, nullptr},
        {"IMD named", fixture::build(fixture::blank_disk(4)), 65, "imd"},
        {"DSK", fixture::dsk::build(fixture::dsk::disk_for(fixture::default_layout(), 4, false)), 256, nullptr},
        {"EDSK", fixture::dsk::build(fixture::dsk::disk_for(fixture::default_layout(), 4, true)), 256, nullptr},
        {"D88", formats::d88(fixture::blank_disk(4)), 0x2A0, "d88"},
        {"HFE", formats::hfe(fixture::blank_disk(4)), 512, nullptr},
        {"HFE named", formats::hfe(fixture::blank_disk(4)), 512, "hfe"},
        {"TeleDisk", td0_fixture::archive(fixture::plain_disk(3)), 12, "td0", false},
        {"TeleDisk compressed", td0_fixture::archive(fixture::plain_disk(3), compressed), 12, "td0", false},
    };
}

std::vector<std::vector<std::string>> forms(const Container& c, const std::string& in, const tool::ScratchDir& dir,
                                            const std::string& sys) {
    std::vector<std::string> type;
    if (c.type) type = {"--type", c.type};
    // Forced, as the disks are blank: their boot area is given back.
    std::vector<std::vector<std::string>> all = {{"--force", "--extract", in, dir / "got.com"}, {"--list", in}};
    if (c.written) all.push_back({in, sys, dir / "out.img"});
    for (auto& args : all) args.insert(args.begin(), type.begin(), type.end());
    return all;
}

// One byte short of the fixed header is No header for every form, and
// nothing is made; the whole header is read, and the image refused, if at
// all, for what it holds.
TEST(Containers, NoHeaderIsShorterThanTheFixedHeader) {
    for (const Container& c : containers()) {
        SCOPED_TRACE(c.what);
        tool::ScratchDir dir;
        const std::string sys = dir.put("cpm.com", fixture::system_file(8704));
        for (std::size_t size : {std::size_t{0}, c.header - 1, c.header}) {
            SCOPED_TRACE(size);
            const std::string in = dir.put("image", first(c.image, size));
            for (const std::vector<std::string>& args : forms(c, in, dir, sys)) {
                const tool::Result r = tool::run(args);
                if (size < c.header) {
                    EXPECT_EQ(r.status, 255) << args[0];
                    EXPECT_EQ(r.out, "No header") << args[0];
                } else {
                    EXPECT_NE(r.status, 255) << args[0];
                    EXPECT_EQ(r.out.find("No header"), std::string::npos) << args[0] << ": " << r.out;
                }
                EXPECT_FALSE(tool::exists(dir / "out.img"));
                EXPECT_FALSE(tool::exists(dir / "got.com"));
            }
        }
    }
}

// A raw image has no header: however short, it is refused at its length.
TEST(Containers, RawImageHasNoHeaderToMiss) {
    tool::ScratchDir dir;
    const Bytes whole = formats::raw(fixture::plain_disk(3));
    const std::string sys = dir.put("cpm.com", fixture::system_file(8704));
    for (std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{64}}) {
        const std::string in = dir.put("raw.img", first(whole, size));
        // A raw image is written only by a layout given.
        const tool::Result w = tool::run({"--type", "raw", "--layout", "18x128,9x512,9x512:2", in, sys, dir / "out.img"});
        EXPECT_EQ(w.status, 1);
        EXPECT_EQ(w.out, "Unsupported image layout at byte " + std::to_string(size));
    }
}

// The header text a container's reader composes ends with a line break,
// as an imaging tool's IMD text header does: what the write and the
// extract show, and what the list shows before its blank line.
TEST(Containers, HeaderTextEndsWithALineBreak) {
    td0_fixture::Options commented;
    commented.comment = true;
    commented.text = std::string("CP/M 2.2\0boot disk\0\0", 20);
    std::vector<Container> all = containers();
    all.push_back({"TeleDisk with a comment", td0_fixture::archive(fixture::plain_disk(3), commented), 12, nullptr,
                   false});
    formats::D88Options protect;
    protect.protect = 0x10;
    all.push_back({"D88 write-protected", formats::d88(fixture::blank_disk(4), protect), 0x2A0, nullptr});
    for (const Container& c : all) {
        if (std::string(c.what).rfind("IMD", 0) == 0) continue;  // its text is the image's own bytes
        SCOPED_TRACE(c.what);
        tool::ScratchDir dir;
        const std::string sys = dir.put("cpm.com", fixture::system_file(8704));
        const std::string in = dir.put("image", c.image);
        std::string shown;
        for (const std::vector<std::string>& args : forms(c, in, dir, sys)) {
            // A write-protected disk is written only when forced.
            std::vector<std::string> forced = args;
            if (std::string(c.what) == "D88 write-protected") forced.insert(forced.begin(), "--force");
            const tool::Result r = tool::run(forced);
            ASSERT_EQ(r.status, 0) << r.out;
            if (args[args[0] == "--type" ? 2 : 0] == "--list") {
                ASSERT_NE(r.out.find("\n\n"), std::string::npos);
                EXPECT_EQ(r.out.substr(0, r.out.find("\n\n") + 1), shown);
                continue;
            }
            ASSERT_FALSE(r.out.empty());
            if (!shown.empty()) {
                EXPECT_EQ(r.out, shown);
            }
            EXPECT_EQ(r.out.back(), '\n') << r.out;
            EXPECT_EQ(r.out.find("\n\n"), std::string::npos) << r.out;
            shown = r.out;
        }
    }
}

// A container the same disk is held in, as the tests below need it.
struct SameDiskIn {
    const char* name;
    const char* file;                                   // the image's name
    Bytes (*make)(const fixture::Disk&);                // the disk in the container
    std::vector<std::string> type;                      // what the tool is told to read it
    std::string shown;                                  // what the write and extract show, or how it begins
    bool shown_whole;                                   // shown is all of it
    std::string (*mode)(const fixture::Disk&, std::size_t track);  // the mode column, or none
};

Bytes as_d88(const fixture::Disk& d) { return formats::d88(d); }
Bytes as_hfe(const fixture::Disk& d) { return formats::hfe(d); }
Bytes as_raw(const fixture::Disk& d) { return formats::raw(d); }
std::string d88_mode(const fixture::Disk& d, std::size_t t) { return d.tracks[t].mode <= 2 ? "single" : "double"; }
std::string hfe_mode(const fixture::Disk& d, std::size_t t) {
    const char* const names[] = {"500k FM", "300k FM", "250k FM", "500k MFM", "300k MFM", "250k MFM"};
    return names[d.tracks[t].mode];
}

// Its name in the test's name, not its bytes.
void PrintTo(const SameDiskIn& c, std::ostream* os) { *os << c.name; }

class SameDisk : public testing::TestWithParam<SameDiskIn> {};

// The same disk in the container and as IMD: the extract gives the same
// system file; the list the same tracks and sectors with the same pieces
// (a raw image's boot tracks alone, numbered by their place, and the bytes
// after them told); the write's output is the disk with the system in its
// sectors and nothing else changed, and gives that system back. A
// container that needs --type is not read without it.
TEST_P(SameDisk, FormsAgreeWithItsImdImage) {
    using same_disk::Line;
    using same_disk::system_bytes;
    using same_disk::track_lines;
    const SameDiskIn& in = GetParam();
    auto with = [&](const std::string& layout, std::vector<std::string> args) {
        args.insert(args.begin(), in.type.begin(), in.type.end());
        args.insert(args.begin(), {"--layout", layout});
        return args;
    };
    for (const same_disk::DiskCase& c : same_disk::disks()) {
        SCOPED_TRACE(c.what);
        const std::string layout = fixture::spelled(c.layout, true);
        const Bytes image = in.make(c.disk);
        same_disk::Files imd(fixture::build(c.disk), system_bytes, "disk.imd");
        same_disk::Files f(image, system_bytes, in.file);
        if (!in.type.empty()) {
            EXPECT_EQ(tool::run({"--layout", layout, "-x", f.in, f.cpm}).out, "Unknown image format " + f.in);
        }

        // Forced, as the disks hold no system: their boot area is given back.
        tool::Result imd_x = tool::run({"--force", "--layout", layout, "-x", imd.in, imd.cpm});
        tool::Result x = tool::run(with(layout, {"--force", "-x", f.in, f.cpm}));
        ASSERT_EQ(imd_x.status, 0) << imd_x.out;
        ASSERT_EQ(x.status, 0) << x.out;
        if (in.shown_whole) {
            EXPECT_EQ(x.out, in.shown);
        } else {
            EXPECT_EQ(x.out.rfind(in.shown, 0), 0u) << x.out;
        }
        EXPECT_TRUE(checks::same(fixture::read_file(f.cpm), fixture::read_file(imd.cpm)));

        tool::Result imd_l = tool::run({"--layout", layout, "-l", imd.in});
        tool::Result l = tool::run(with(layout, {"-l", f.in}));
        ASSERT_EQ(l.status, 0) << l.out;
        EXPECT_NE(l.out.find("\nBoot area fits the layout.\n"), std::string::npos) << l.out;
        if (in.mode) {
            EXPECT_EQ(l.out.rfind(x.out + "\n", 0), 0u) << l.out;
            const std::vector<Line> want = track_lines(same_disk::after_header(imd_l.out), true);
            const std::vector<Line> got = track_lines(same_disk::after_header(l.out), true);
            ASSERT_EQ(got.size(), c.disk.tracks.size()) << l.out;
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t t = 0; t < got.size(); ++t) {
                SCOPED_TRACE("track " + std::to_string(t));
                EXPECT_EQ(got[t].place, want[t].place);
                EXPECT_EQ(got[t].mode, in.mode(c.disk, t));
                EXPECT_EQ(got[t].geometry, want[t].geometry);
                EXPECT_EQ(got[t].sectors, want[t].sectors);
            }
        } else {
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
            EXPECT_NE(l.out.find(std::to_string(image.size() - boot_bytes) + " bytes follow the tracks, from byte " +
                                 std::to_string(boot_bytes) + ".\nLayout "),
                      std::string::npos)
                << l.out;
        }

        tool::Result w = tool::run(with(layout, {f.in, f.sys, f.out}));
        ASSERT_EQ(w.status, 0) << w.out;
        EXPECT_EQ(w.out, x.out);
        const Bytes output = fixture::read_file(f.out);
        EXPECT_TRUE(checks::same(output, in.make(formats::with_system(c.disk, system_bytes, c.layout))));
        EXPECT_FALSE(output == image);
        tool::Result back = tool::run(with(layout, {"-x", f.out, f.cpm}));
        ASSERT_EQ(back.status, 0) << back.out;
        EXPECT_TRUE(checks::same(fixture::read_file(f.cpm), fixture::extracted_system(system_bytes, c.layout)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, SameDisk,
    testing::Values(
        SameDiskIn{"d88", "disk.d88", as_d88, {}, "Disk name: CPM SYSTEM\nWrite protection: off\n", true, d88_mode},
        SameDiskIn{"hfe", "disk.hfe", as_hfe, {}, "HFE version 1: ", false, hfe_mode},
        SameDiskIn{"raw", "disk.img", as_raw, {"--type", "raw"}, "", true, nullptr}),
    [](const testing::TestParamInfo<SameDiskIn>& i) { return std::string(i.param.name); });

}  // namespace
