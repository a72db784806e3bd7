// --geometry: raw images made by mkfs.cpm and filled by cpmcp, converted
// with the geometry given, and read back by cpmtools through libdsk (every
// file byte for byte, fsck.cpm clean); a file shorter or longer than its
// geometry; and a refusal for every bad part of the spelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct Machine {
    const char* diskdef;
    const char* geometry;
    unsigned long bytes;   // the whole disk
    const char* to;        // the container made of it
    const char* libdsk;    // libdsk's type of it for cpmtools; nullptr: read back as raw
    const char* listed;    // the start of track 0's line in the listing
    // The diskdef by name gives the same geometry: from the libdsk format
    // it names, or (p112, cpm86-720) from its 160 tracks, more than a
    // drive steps to, two sides of 80.
    bool named = false;
};

std::ostream& operator<<(std::ostream& o, const Machine& m) { return o << m.diskdef; }

const Machine machines[] = {
    // Two sides, alternate: today's one-sided reading made it 160 cylinders of one side.
    {"p112", "80x2x18x512", 80UL * 2 * 18 * 512, "edsk", "edsk", "0.0    DD MFM   18x512   1  2", true},
    {"cpm86-720", "80x2x9x512", 80UL * 2 * 9 * 512, "imd", "imd", "0.0    250k MFM 9x512    1", true},
    // Sectors from 0x41, as libdsk's cpcsys format numbers them.
    {"cpcsys", "40x1x9x512,first=65", 40UL * 9 * 512, "edsk", "edsk", "0.0    DD MFM   9x512    65 66", true},
    // 8-inch single density: FM at 500k.
    {"ibm-3740", "77x1x26x128,fm", 77UL * 26 * 128, "imd", nullptr, "0.0    500k FM  26x128   1"},
};

class RawGeometry : public testing::TestWithParam<Machine> {
protected:
    tool::ScratchDir dir;

    int cpmtools(const std::vector<std::string>& argv) {
        const std::string log = dir / "cpmtools.log";
        const int status = tool::run_logged(argv, log);
        if (status != 0) ADD_FAILURE() << argv[0] << ": " << text(fixture::read_file(log));
        return status;
    }
};

TEST_P(RawGeometry, ConvertedDiskIsReadByCpmtools) {
    const Machine& m = GetParam();
    const std::string raw = dir.put("disk.img", Bytes(m.bytes, 0xE5));
    ASSERT_EQ(cpmtools({MKFS_CPM_EXE, "-f", m.diskdef, raw}), 0);
    fixture::Random rng(m.bytes);
    Bytes file(9000 + rng.below(4000));
    for (unsigned char& c : file) c = static_cast<unsigned char>(rng.next());
    const std::string name = dir.put("file.bin", file);
    ASSERT_EQ(cpmtools({CPMCP_EXE, "-f", m.diskdef, raw, name, "0:"}), 0);

    const std::string out = dir / (std::string("disk.") + m.to);
    tool::Result r = tool::run({"--type", "raw", "--geometry", m.geometry, "--to", m.to, raw, out});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = tool::run({"--list", out});
    EXPECT_NE(r.out.find(m.listed), std::string::npos) << r.out;
    if (m.named) {
        // The diskdef named gives a raw image the same geometry.
        tool::Options named;
        named.env = {"BOOTLAY_DISKDEFS=" CPMTOOLS_DISKDEFS};
        const std::string by_name = dir / (std::string("named.") + m.to);
        r = tool::run({"--type", "raw", "--layout", m.diskdef, "--to", m.to, raw, by_name}, named);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(fixture::read_file(by_name) == fixture::read_file(out));
    }

    std::vector<std::string> type;
    std::string image = out;
    if (m.libdsk) {
        type = {"-T", m.libdsk};
    } else {
        // Back to raw, as the first: byte-identical.
        image = dir / "back.img";
        r = tool::run({"--to", "raw", out, image});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(fixture::read_file(image) == fixture::read_file(raw));
    }
    std::vector<std::string> fsck = {FSCK_CPM_EXE, "-f", m.diskdef};
    fsck.insert(fsck.end(), type.begin(), type.end());
    fsck.push_back(image);
    EXPECT_EQ(cpmtools(fsck), 0);
    std::vector<std::string> cp = {CPMCP_EXE, "-f", m.diskdef};
    cp.insert(cp.end(), type.begin(), type.end());
    const std::string back = dir / "back.bin";
    cp.insert(cp.end(), {image, "0:file.bin", back});
    ASSERT_EQ(cpmtools(cp), 0);
    EXPECT_TRUE(fixture::read_file(back) == file);
}

INSTANTIATE_TEST_SUITE_P(Machines, RawGeometry, testing::ValuesIn(machines),
                         [](const testing::TestParamInfo<Machine>& i) {
                             std::string n = i.param.diskdef;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// A file that ends before its geometry does is read as cpmtools reads it,
// the rest 0xE5, and the listing counts those sectors; one longer than its
// geometry is refused at its first byte past it, nothing made.
TEST(RawGeometrySize, ShortReadAsFormattedLongRefused) {
    tool::ScratchDir dir;
    const unsigned long whole = 77UL * 26 * 128;
    Bytes disk(whole);
    fixture::Random rng(whole);
    for (unsigned char& c : disk) c = static_cast<unsigned char>(rng.next());
    // Cut where cpmtools leaves an 8-inch disk it wrote a file to.
    const Bytes cut(disk.begin(), disk.begin() + 49792);
    const std::string short_img = dir.put("short.img", cut);
    tool::Result r = tool::run({"--type", "raw", "--geometry", "77x1x26x128,fm", "--to", "raw", short_img, dir / "out.img"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Bytes want = cut;
    want.resize(whole, 0xE5);
    EXPECT_TRUE(fixture::read_file(dir / "out.img") == want);
    r = tool::run({"--type", "raw", "--geometry", "77x1x26x128,fm", "--layout", "26x128*2", "--list", short_img});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("The image ends at byte 49792, before its geometry does: 1613 sectors read as 0xE5."),
              std::string::npos)
        << r.out;
    r = tool::run({"--type", "raw", "--geometry", "77x1x26x128,fm", "--layout", "26x128*2", "--list", "--json", short_img});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"past_end\":{\"at\":49792,\"sectors\":1613}"), std::string::npos) << r.out;
    // A whole image has nothing past its end.
    const std::string whole_img = dir.put("whole.img", disk);
    r = tool::run({"--type", "raw", "--geometry", "77x1x26x128,fm", "--layout", "26x128*2", "--list", "--json", whole_img});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"past_end\":null"), std::string::npos) << r.out;

    Bytes longer = disk;
    longer.push_back(0x12);
    const std::string long_img = dir.put("long.img", longer);
    r = tool::run({"--type", "raw", "--geometry", "77x1x26x128,fm", "--to", "imd", long_img, dir / "long.imd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Unsupported image layout at byte " + std::to_string(whole));
    EXPECT_FALSE(tool::exists(dir / "long.imd"));
}

// The write without --to reads a raw image by the geometry given: its
// checks name the geometry's places and sector numbers, a file longer than
// it is refused, and the system goes where the layout's pieces lie.
TEST(RawGeometryWrite, TheWriteReadsByTheGeometry) {
    tool::ScratchDir dir;
    const unsigned long whole = 40UL * 9 * 512;
    const std::string disk = dir.put("disk.img", Bytes(whole, 0xE5));
    ASSERT_EQ(tool::run_logged({MKFS_CPM_EXE, "-f", "cpcsys", disk}, dir / "mkfs.log"), 0);
    fixture::Random rng(whole);
    Bytes file(5000), system(20000);
    for (unsigned char& c : file) c = static_cast<unsigned char>(rng.next());
    for (unsigned char& c : system) c = static_cast<unsigned char>(rng.next());
    const std::string name = dir.put("f.bin", file);
    ASSERT_EQ(tool::run_logged({CPMCP_EXE, "-f", "cpcsys", disk, name, "0:"}, dir / "cpmcp.log"), 0);
    const std::string sys = dir.put("sys.bin", system);
    Bytes longer = fixture::read_file(disk);
    longer.push_back(0x12);
    const std::string long_img = dir.put("long.img", longer);
    tool::Options diskdefs;
    diskdefs.env = {"BOOTLAY_DISKDEFS=" CPMTOOLS_DISKDEFS};
    const struct {
        const char* image;
        const char* geometry;
        const char* layout;
        bool dry;
        int status;
        const char* says;  // where the tool's standard output holds it
    } cases[] = {
        {disk.c_str(), "40x1x9x512,first=65", "9x512*3", false, 1,
         "Directory in the boot area: track 2.0 sector 65 holds F.BIN"},
        {disk.c_str(), "40x1x9x512,first=65", "9x512*2", true, 0, "\n1.0    250k MFM 9x512    65#10 66#11"},
        // The layout counts tracks cylinder by cylinder, whatever the file's order.
        {disk.c_str(), "20x2x9x512,outout,first=65", "9x512*2", true, 0, "\n0.1    250k MFM 9x512    65#10 66#11"},
        {disk.c_str(), "20x2x9x512,first=65", "9x512*2", true, 0, "\n0.1    250k MFM 9x512    65#10 66#11"},
        {long_img.c_str(), "40x1x9x512,first=65", "9x512*2", false, 1, "Unsupported image layout at byte 184320"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.geometry) + " " + c.layout);
        const std::string out = dir / "out.img";
        std::vector<std::string> args = {"--type", "raw", "--geometry", c.geometry, "--layout", c.layout};
        if (c.dry) args.push_back("--dry-run");
        args.insert(args.end(), {c.image, sys, out});
        tool::Result r = tool::run(args, diskdefs);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(("\n" + r.out).find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(tool::exists(out), c.status == 0 && !c.dry);
    }
    // The system over the boot tracks' sectors, the rest as it was.
    const std::string out = dir / "out.img";
    tool::Result r = tool::run(
        {"--type", "raw", "--geometry", "40x1x9x512,first=65", "--layout", "9x512*2", disk, sys, out}, diskdefs);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Bytes want = fixture::read_file(disk);
    std::copy(system.begin() + 2048, system.begin() + 2048 + 18 * 512, want.begin());
    EXPECT_TRUE(fixture::read_file(out) == want);
}

// Every bad part of the spelling is refused, naming what is wrong.
TEST(RawGeometrySpelling, EveryBadPartIsRefused) {
    tool::ScratchDir dir;
    const std::string img = dir.put("disk.img", Bytes(40 * 9 * 512, 0xE5));
    const struct {
        const char* spec;
        const char* why;
    } cases[] = {
        {"", "it is CYLINDERSxHEADSxSECTORSxSIZE"},
        {"40x1x9", "it is CYLINDERSxHEADSxSECTORSxSIZE"},
        {"40x1x9x512x", "it is CYLINDERSxHEADSxSECTORSxSIZE"},
        {"40X1x9x512", "it is CYLINDERSxHEADSxSECTORSxSIZE"},
        {"0x1x9x512", "cylinders are 1 to 255"},
        {"256x1x9x512", "cylinders are 1 to 255"},
        {"40x3x9x512", "heads are 1 or 2"},
        {"40x0x9x512", "heads are 1 or 2"},
        {"40x1x0x512", "sectors per track are 1 to 255"},
        {"40x1x9x500", "a sector holds 128"},
        {"40x1x9x32768", "a sector holds 128"},
        {"40x1x9x512,", "a part is first=N"},
        {"40x1x9x512,sides", "a part is first=N"},
        {"40x1x9x512,fmx", "a part is first=N"},
        {"40x1x9x512,first=256", "the sectors' numbers, from first=N, are 0 to 255"},
        {"40x1x9x512,first=250", "the sectors' numbers, from first=N, are 0 to 255"},
        {"40x1x9x512,first=", "the sectors' numbers, from first=N, are 0 to 255"},
        {"40x1x9x512,rate=100", "rate= is 125 to 1000 kbit/s"},
        {"40x1x9x512,rpm=1000", "rpm= is 150 to 600"},
        // A part that contradicts an earlier one, rather than the last winning.
        {"40x1x9x512,fm,mfm", "a part contradicts an earlier one"},
        {"40x1x9x512,mfm,fm", "a part contradicts an earlier one"},
        {"40x2x9x512,alt,outout", "a part contradicts an earlier one"},
        {"40x2x9x512,outback,rate=300,outout", "a part contradicts an earlier one"},
        {"40x1x9x512,rate=250,rate=500", "a part contradicts an earlier one"},
        {"40x1x9x512,rpm=300,rpm=360", "a part contradicts an earlier one"},
        {"40x1x9x512,first=1,first=0", "a part contradicts an earlier one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        tool::Result r = tool::run({"--type", "raw", "--geometry", c.spec, "--list", img});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind(std::string("Invalid geometry ") + c.spec + ": " + c.why, 0), 0u) << r.out;
    }
    tool::Result r = tool::run({"--list", img, "--geometry"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "--geometry needs CYLINDERSxHEADSxSECTORSxSIZE");
    // Every part at once is taken, and a part given again alike.
    r = tool::run({"--type", "raw", "--geometry", "40x1x9x512,first=0,outback,mfm,rate=300,rpm=360,outback,mfm,rate=300", "--list",
                   "--layout", "9x512", img});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("0.0    300k MFM 9x512    0#1 1#2 2#3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n39.0   300k MFM 9x512    0 1 2 3 4 5 6 7 8\n"), std::string::npos) << r.out;
}

// --geometry describes a raw image: the input read as one, or the output
// made as one. Given for neither, it is refused before anything is read
// or made, rather than dropped; every raw use still takes it.
TEST(RawGeometryUse, OnlyWhereTheInputOrTheOutputIsRaw) {
    tool::ScratchDir dir;
    Bytes raw_bytes(40 * 9 * 512);
    fixture::Random rng(40);
    for (unsigned char& c : raw_bytes) c = static_cast<unsigned char>(rng.next());
    const std::string raw = dir.put("disk.img", raw_bytes);
    const std::string imd = dir.put("disk.imd", fixture::build(fixture::plain_disk(6)));
    Bytes system(2048 + 2 * 512);
    for (unsigned char& c : system) c = static_cast<unsigned char>(rng.next());
    const std::string sys = dir.put("sys.bin", system);
    const std::string edsk = dir / "disk.edsk";
    ASSERT_EQ(tool::run({"--type", "raw", "--geometry", "40x1x9x512", "--to", "edsk", raw, edsk}).status, 0);
    const std::string g = "40x1x9x512";
    const std::string not_raw = "--geometry describes a raw image, but neither the input is read as one "
                                "(--type raw) nor the output made as one (--to raw)";
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;  // the start of standard output
        const char* makes;  // the output's name in dir, or nullptr
    } cases[] = {
        {"the list of an IMD", {"--list", "--geometry", g, imd}, 1, not_raw, nullptr},
        {"the list of an IMD by --type", {"--list", "--type", "imd", "--geometry", g, imd}, 1, not_raw, nullptr},
        {"the extract of an IMD", {"--extract", "--geometry", g, imd, dir / "x.bin"}, 1, not_raw, "x.bin"},
        {"the write of an IMD", {"--geometry", g, "--layout", "9x512:2", imd, sys, dir / "w.imd"}, 1, not_raw, "w.imd"},
        {"an IMD into EDSK", {"--geometry", g, "--to", "edsk", imd, dir / "c.edsk"}, 1, not_raw, "c.edsk"},
        {"the list of a raw image", {"--list", "--type", "raw", "--geometry", g, "--layout", "9x512", raw}, 0, "",
         nullptr},
        {"a raw image into EDSK", {"--type", "raw", "--geometry", g, "--to", "edsk", raw, dir / "r.edsk"}, 0, "",
         "r.edsk"},
        {"an EDSK into raw", {"--geometry", g, "--to", "raw", edsk, dir / "back.img"}, 0, "", "back.img"},
        {"the write of a raw image",
         {"--type", "raw", "--geometry", g, "--layout", "9x512:2", raw, sys, dir / "w.img"}, 0, "", "w.img"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tool::Result r = tool::run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out.rfind(c.says, 0), 0u) << r.out;
        if (c.makes) {
            EXPECT_EQ(tool::exists(dir / c.makes), c.status == 0);
        }
    }
    EXPECT_TRUE(fixture::read_file(dir / "back.img") == raw_bytes);
}

// The file's track order places each of its tracks, as libdsk's raw, rawoo
// and rawob store them.
TEST(RawGeometryOrder, EachOrderPlacesTheFilesTracks) {
    tool::ScratchDir dir;
    const std::string img = dir.put("disk.img", Bytes(6 * 128, 0xE5));
    const struct {
        const char* order;
        const char* places;
    } cases[] = {
        {"alt", "0.0 0.1 1.0 1.1 2.0 2.1 "},
        {"outout", "0.0 1.0 2.0 0.1 1.1 2.1 "},
        {"outback", "0.0 1.0 2.0 2.1 1.1 0.1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        tool::Result r = tool::run(
            {"--type", "raw", "--geometry", std::string("3x2x1x128,") + c.order, "--layout", "1x128", "--list", img});
        ASSERT_EQ(r.status, 0) << r.out;
        std::string places;
        for (std::size_t at = 0; (at = r.out.find("    250k MFM", at)) != std::string::npos; ++at)
            places += r.out.substr(r.out.rfind('\n', at) + 1, at - r.out.rfind('\n', at) - 1) + " ";
        EXPECT_EQ(places, c.places) << r.out;
    }
}

}  // namespace
