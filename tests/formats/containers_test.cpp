// What every container has alike, as a user sees it: "No header" (status
// 255) for an image shorter than its container's fixed header, and not one
// byte later; a header text that ends with a line break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "formats/d88_fixture.h"
#include "formats/dsk_fixture.h"
#include "formats/hfe_fixture.h"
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

}  // namespace
