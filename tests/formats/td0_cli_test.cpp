// TeleDisk archives as a user meets them: read by --extract and --list in
// either compression, recognised by their content or named by --type, and
// refused by the write with nothing made.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "td0_fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

Bytes archive(bool compressed, bool comment = false) {
    td0_fixture::Options o;
    o.compressed = compressed;
    o.comment = comment;
    o.text = std::string("CP/M 2.2\0boot disk\0", 19);
    return td0_fixture::archive(fixture::blank_disk(10), o);
}

TEST(TeleDisk, TheWriteRefusesAnArchiveAndMakesNothing) {
    for (bool compressed : {false, true}) {
        for (bool typed : {false, true}) {
            SCOPED_TRACE(std::string(compressed ? "td" : "TD") + (typed ? ", --type td0" : ""));
            tool::ScratchDir dir;
            const std::string in = dir.put("disk.td0", archive(compressed));
            dir.put("cpm.com", fixture::system_file(9984));
            const auto before = tool::snapshot(dir.path());
            std::vector<std::string> args;
            if (typed) args = {"--type", "td0"};
            args.insert(args.end(), {in, dir / "cpm.com", dir / "out.imd"});
            const tool::Result r = tool::run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "TeleDisk images are read only: convert " + in + " to IMD first, or give --to");
            EXPECT_EQ(tool::snapshot(dir.path()), before);
        }
    }
}

// The extract gives what it gives of the disk's IMD image, and shows the
// archive's header line, date and comment; the list shows them above the
// tracks.
TEST(TeleDisk, ExtractAndListReadEitherCompression) {
    tool::ScratchDir dir;
    const std::string imd = dir.put("disk.imd", fixture::build(fixture::blank_disk(10)));
    // A blank disk's boot area is given back only when forced.
    ASSERT_EQ(tool::run({"--force", "--extract", imd, dir / "want.com"}).status, 0);
    const Bytes want = fixture::read_file(dir / "want.com");
    struct Case {
        bool compressed, comment;
        const char* shown;
    } cases[] = {
        {false, false, "TeleDisk 2.1 archive, not compressed\n"},
        {true, true, "TeleDisk 2.1 archive, advanced compression\n1990-03-05 12:34:56\nCP/M 2.2\nboot disk\n"},
    };
    for (const Case& c : cases) {
        const std::string in = dir.put("disk.td0", archive(c.compressed, c.comment));
        tool::Result r = tool::run({"--force", "--extract", in, dir / "got.com"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, c.shown);
        EXPECT_TRUE(fixture::read_file(dir / "got.com") == want);
        r = tool::run({"--list", "--type=td0", in});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.substr(0, r.out.find("\n\n") + 1), std::string(c.shown));
        EXPECT_NE(r.out.find("\n0.0    500k FM  18x128   1=e5#1 "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nBoot area fits the layout.\n"), std::string::npos);
    }
}

// Named by --type, an image is read as an archive, and refused at its
// first byte that is not one; a broken archive at its byte, counted in
// the archive as it would be stored uncompressed.
TEST(TeleDisk, RefusalsNameTheByte) {
    tool::ScratchDir dir;
    Bytes plain = archive(false);
    const td0_fixture::Layout at = td0_fixture::offsets(plain);
    plain[at.tracks[2].header + 3] ^= 0x10;  // its CRC
    struct Case {
        const char* what;
        Bytes image;
        std::vector<std::string> type;
        std::string message;
    } cases[] = {
        {"an IMD image named td0", fixture::build(fixture::blank_disk(3)), {"--type", "td0"},
         "Unsupported image layout at byte 0"},
        {"a track header's CRC", plain, {},
         "Unsupported image layout at byte " + std::to_string(at.tracks[2].header + 3)},
        {"a track header's CRC, compressed", td0_fixture::compress(plain), {},
         "Unsupported image layout at byte " + std::to_string(at.tracks[2].header + 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.put("in", c.image);
        for (const char* form : {"--extract", "--list"}) {
            std::vector<std::string> args = c.type;
            args.push_back(form);
            args.push_back(in);
            if (std::string(form) == "--extract") args.push_back(dir / "cpm.com");
            const tool::Result r = tool::run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out.substr(r.out.rfind('\n') + 1), c.message);
            EXPECT_FALSE(tool::exists(dir / "cpm.com"));
        }
    }
}

}  // namespace
