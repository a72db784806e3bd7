// The recording a conversion gives each track: the source's own, or the
// one --rate and --encoding ask for, in every target that records one
// (IMD's mode, EDSK's rate and encoding, D88's density and media, HFE's
// rate and interface); and a track that does not fit a revolution refused
// with the rate and speed it was taken at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "formats/d88_fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

// The listing's line of track 0.0, from its place to its sector size.
std::string first_track(const std::string& listing) {
    const std::size_t at = listing.find("\n0.0 ");
    return at == std::string::npos ? "" : listing.substr(at + 1, 25);
}

TEST(Density, KeptOrSetInEveryTarget) {
    tool::ScratchDir dir;
    // An 8-inch single-density disk, as a raw image of its geometry.
    const std::string raw = dir.put("sd.img", Bytes(77 * 26 * 128, 0xE5));
    const std::string imd = dir / "sd.imd";
    tool::Result r = tool::run({"--type", "raw", "--geometry", "77x1x26x128,fm", "--to", "imd", raw, imd});
    ASSERT_EQ(r.status, 0) << r.out;
    const struct {
        std::vector<std::string> options;
        const char* to;
        const char* listed;
    } cases[] = {
        // Kept: 500k FM through D88 (2HD media) and back, through EDSK and HFE.
        {{}, "d88", "0.0    500k FM  26x128   "},
        {{}, "edsk", "0.0    HD FM    26x128   "},
        {{"--rpm", "360"}, "hfe", "0.0    500k FM  26x128   "},
        // Set: IMD's mode, EDSK's rate and encoding, D88's density.
        {{"--rate", "300"}, "imd", "0.0    300k FM  26x128   "},
        {{"--rate", "250", "--encoding", "mfm"}, "imd", "0.0    250k MFM 26x128   "},
        {{"--encoding", "mfm"}, "edsk", "0.0    HD MFM   26x128   "},
        {{"--rate", "250"}, "d88", "0.0    single   26x128   "},
        {{"--encoding", "mfm"}, "d88", "0.0    high     26x128   "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        const std::string out = dir / (std::string("out.") + c.to);
        args.insert(args.end(), {"--to", c.to, imd, out});
        SCOPED_TRACE(testing::PrintToString(args));
        r = tool::run(args);
        ASSERT_EQ(r.status, 0) << r.out;
        r = tool::run({"--list", out});
        EXPECT_EQ(first_track(r.out), c.listed) << r.out;
    }
    // D88's media byte: 2HD at 500k, 2D below.
    r = tool::run({"--to", "d88", imd, dir / "hd.d88"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fixture::read_file(dir / "hd.d88").at(0x1B), 0x20);
    r = tool::run({"--rate", "250", "--to", "d88", imd, dir / "dd.d88"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fixture::read_file(dir / "dd.d88").at(0x1B), 0x00);
    // HFE's interface follows the rate, an 8-inch disk's (FM at 500k) too;
    // that disk is made at 360 rpm unless told.
    r = tool::run({"--list", dir / "out.hfe"});
    EXPECT_NE(r.out.find("Interface: IBM PC HD"), std::string::npos) << r.out;
    r = tool::run({"--to", "hfe", imd, dir / "own.hfe"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = tool::run({"--list", dir / "own.hfe"});
    EXPECT_NE(r.out.find("Bit rate: 500 kbit/s, 360 rpm"), std::string::npos) << r.out;
    r = tool::run({"--encoding", "mfm", "--to", "hfe", imd, dir / "hd.hfe"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = tool::run({"--list", dir / "hd.hfe"});
    EXPECT_NE(r.out.find("Bit rate: 500 kbit/s, 300 rpm"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Interface: IBM PC HD"), std::string::npos) << r.out;
}

// A D88's density byte with its media byte: on 2HD media an MFM sector
// marked 0x00, as many PC-98 images have every one, is at 500k (listed
// high), as one marked 0x01 (what bootlay writes) is; on 2D media 0x00 is
// 250k. Each goes into IMD, EDSK and HFE at that rate.
TEST(Density, DoubleDensityOn2hdMediaIsAt500k) {
    tool::ScratchDir dir;
    // 8 tracks of 8 x 1024, the D88 fixture marking each sector 0x00.
    fixture::Disk disk = fixture::blank_disk(fixture::Layout{{{8, 1024, 8}}}, 8);
    for (fixture::Track& t : disk.tracks) t.mode = 0x03;  // 500k MFM, for bootlay's own D88
    formats::D88Options hd;
    hd.media = 0x20;
    const std::string pc98 = dir.put("pc98.d88", formats::d88(disk, hd));
    const std::string dd = dir.put("dd.d88", formats::d88(disk));
    const std::string own = dir / "own.d88";
    tool::Result r = tool::run({"--to", "d88", dir.put("hd.imd", fixture::build(disk)), own});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(fixture::read_file(own).at(0x1B), 0x20);
    ASSERT_EQ(fixture::read_file(pc98).at(0x2B0 + 0x06), 0x00);
    const struct {
        const char* what;
        std::string d88;
        const char* listed;
        const char* imd;
        const char* edsk;
        bool hfe;  // 8 x 1024 fits an HFE revolution at 500k, not at 250k
    } cases[] = {
        {"2HD media, density 0x00", pc98, "0.0    high     8x1024 ", "0.0    500k MFM 8x1024 ",
         "0.0    HD MFM   8x1024 ", true},
        {"2HD media, density 0x01 as bootlay writes", own, "0.0    high     8x1024 ", "0.0    500k MFM 8x1024 ",
         "0.0    HD MFM   8x1024 ", true},
        {"2D media, density 0x00", dd, "0.0    double   8x1024 ", "0.0    250k MFM 8x1024 ",
         "0.0    DD MFM   8x1024 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        r = tool::run({"--list", c.d88});
        EXPECT_EQ(first_track(r.out).substr(0, 23), c.listed) << r.out;
        for (const char* to : {"imd", "edsk"}) {
            const std::string out = dir / (std::string("c.") + to);
            ASSERT_EQ(tool::run({"--to", to, c.d88, out}).status, 0);
            r = tool::run({"--list", out});
            EXPECT_EQ(first_track(r.out).substr(0, 23), std::string(to) == "imd" ? c.imd : c.edsk) << r.out;
        }
        r = tool::run({"--to", "hfe", c.d88, dir / "c.hfe"});
        EXPECT_EQ(r.status, c.hfe ? 0 : 1) << r.out;
        if (c.hfe) {
            r = tool::run({"--list", dir / "c.hfe"});
            EXPECT_NE(r.out.find("Bit rate: 500 kbit/s"), std::string::npos) << r.out;
        }
    }
    // A track at 500k gives the disk 2HD media, on which every MFM track is
    // read at 500k: an MFM track below is refused, either way round, rather
    // than made into a D88 read back otherwise.
    for (const unsigned char later : {std::uint8_t{0x05}, std::uint8_t{0x04}}) {  // 250k, 300k MFM after 500k
        fixture::Disk mixed = disk;
        mixed.tracks[0].mode = 0x00;  // 500k FM
        mixed.tracks[3].mode = later;
        const std::string out = dir / "mixed.d88";
        r = tool::run({"--to", "d88", dir.put("mixed.imd", fixture::build(mixed)), out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Cannot write the disk as D88: track 3.0 is at another data rate than the tracks before it: "
                         "the container reads every MFM track at 500 kbit/s once any track is");
        EXPECT_FALSE(tool::exists(out));
    }
    fixture::Disk low_first = disk;
    low_first.tracks[0].mode = 0x05;
    r = tool::run({"--to", "d88", dir.put("low.imd", fixture::build(low_first)), dir / "low.d88"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Cannot write the disk as D88: track 1.0 is at another data rate", 0), 0u) << r.out;
}

TEST(Density, NoRoomNamesTheRateAndSpeed) {
    tool::ScratchDir dir;
    const std::string raw = dir.put("sd.img", Bytes(77 * 26 * 128, 0xE5));
    const std::string out = dir / "out.hfe";
    tool::Result r =
        tool::run({"--type", "raw", "--geometry", "77x1x26x128,fm", "--rate", "250", "--to", "hfe", raw, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot write the disk as HFE: track 0.0 does not fit the revolution at 250 kbit/s and 300 rpm: "
                     "give --rate or --rpm");
    EXPECT_FALSE(tool::exists(out));
    // The option it names mends it.
    r = tool::run({"--type", "raw", "--geometry", "77x1x26x128,fm", "--rate", "500", "--rpm", "360", "--to", "hfe",
                   raw, out});
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Density, BadEncodingIsRefused) {
    tool::ScratchDir dir;
    tool::Result r = tool::run({"--encoding", "gcr", "--to", "imd", "a", "b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Invalid encoding (fm or mfm): gcr");
    r = tool::run({"--to", "imd", "a", "b", "--encoding"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "--encoding needs fm or mfm");
}

}  // namespace
