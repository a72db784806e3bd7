// --to with two names: the disk converted alone, with no system. A CPC data
// disk (no boot tracks, its directory on track 0) made by dskform and
// filled by cpmcp goes into every container the tool makes; each is read
// back, through an EDSK the tool makes of it, by libdsk (every sector, as
// dsktrans dumps them) and by cpmtools (every file, byte for byte).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class ConvertAlone : public testing::Test {
protected:
    tool::ScratchDir dir;
    std::vector<std::pair<std::string, Bytes>> files;
    std::string disk;  // the data disk, an EDSK by libdsk
    Bytes sectors;     // its sectors in order, as dsktrans dumps them

    void SetUp() override {
        disk = dir / "data.dsk";
        const std::string log = dir / "log";
        ASSERT_EQ(tool::run_logged({DSKFORM_EXE, "-type", "edsk", "-format", "cpcdata", disk}, log), 0)
            << text(fixture::read_file(log));
        fixture::Random rng(36);
        for (const char* name : {"one.bin", "two.txt", "three.com"}) {
            Bytes b(1000 + rng.below(20000));
            for (unsigned char& c : b) c = static_cast<unsigned char>(rng.next());
            const std::string path = dir.put(name, b);
            ASSERT_EQ(tool::run_logged({CPMCP_EXE, "-f", "cpcdata", "-T", "edsk", disk, path, "0:"}, log), 0)
                << text(fixture::read_file(log));
            files.emplace_back(name, b);
        }
        sectors = dump(disk, "edsk");
        // 40 tracks of 9 x 512: a dump that failed would compare equal to another.
        ASSERT_EQ(sectors.size(), 40u * 9 * 512);
    }

    // The image's sectors in logical order, as libdsk reads them.
    Bytes dump(const std::string& image, const char* type) {
        const std::string out = dir / "dump.img", log = dir / "log";
        std::remove(out.c_str());
        EXPECT_EQ(tool::run_logged({DSKTRANS_EXE, "-itype", type, "-otype", "raw", "-format", "cpcdata", image, out},
                                   log),
                  0)
            << text(fixture::read_file(log));
        return fixture::read_file(out);
    }

    // Every file, as cpmcp reads it back from the EDSK image.
    void expect_files(const std::string& image) {
        for (const auto& [name, bytes] : files) {
            const std::string back = dir / ("back." + name), log = dir / "log";
            ASSERT_EQ(tool::run_logged({CPMCP_EXE, "-f", "cpcdata", "-T", "edsk", image, "0:" + name, back}, log), 0)
                << name << ": " << text(fixture::read_file(log));
            EXPECT_TRUE(fixture::read_file(back) == bytes) << name;
        }
    }
};

// The write of a system refuses this disk (the default layout does not fit
// it); the conversion alone keeps every sector, the directory on track 0
// among them, in each container, and back.
TEST_F(ConvertAlone, EveryContainerKeepsEverySectorAndFile) {
    const std::string sys = dir.put("cpm.com", fixture::system_file(8704));
    EXPECT_NE(tool::run({"--to", "imd", disk, sys, dir / "with.imd"}).status, 0);
    for (const char* type : {"imd", "dsk", "edsk", "d88", "hfe", "raw"}) {
        SCOPED_TRACE(type);
        const std::string out = dir / (std::string("out.") + type);
        tool::Result r = tool::run({"--to", type, disk, out});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        if (std::string(type) == "raw") {
            // A raw image is the sectors themselves.
            EXPECT_TRUE(fixture::read_file(out) == sectors);
            continue;
        }
        const std::string back = dir / "back.dsk";
        r = tool::run({"--to", "edsk", out, back});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(dump(back, "edsk") == sectors);
        expect_files(back);
    }
    // libdsk reads IMD itself.
    EXPECT_TRUE(dump(dir / "out.imd", "imd") == sectors);
}

// A dry run gives the real run's status and writes nothing; what the real
// run refuses, the dry run refuses alike.
TEST_F(ConvertAlone, DryRunAndRefusals) {
    const std::string out = dir / "out.imd";
    tool::Result r = tool::run({"-n", "--to", "imd", disk, out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Dry run: nothing written to " + out), std::string::npos) << r.out;
    EXPECT_FALSE(tool::exists(out));

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;  // what the message starts with
    };
    const std::string named_hfe = dir / "named.hfe";
    const std::vector<Case> cases = {
        // One name is not enough even for the disk alone.
        {{"--to", "imd", disk}, 1, "Usage: bootlay --to TYPE infile [cpmfile] outfile"},
        {{"--to", "imd", dir / "absent.dsk", out}, 1, "Ogiltigt infilnamn"},
        // The input is never its own output.
        {{"--to", "imd", disk, disk}, 1, "Ogiltigt utfilnamn"},
        // An output named as another container, unless forced.
        {{"--to", "imd", disk, named_hfe}, 1, "Output name"},
        {{"--force", "--to", "imd", disk, named_hfe}, 0, ""},
    };
    for (const Case& c : cases)
        for (const bool dry : {true, false}) {
            std::vector<std::string> args = c.args;
            if (dry) args.insert(args.begin(), "-n");
            SCOPED_TRACE(testing::PrintToString(args));
            r = tool::run(args);
            EXPECT_EQ(r.status, c.status) << r.out << r.err;
            EXPECT_EQ(r.out.substr(0, c.said.size()), c.said) << r.out;
        }
    EXPECT_TRUE(tool::exists(named_hfe));
    EXPECT_FALSE(tool::exists(out));
    // Forced, the output is the container --to names, whatever its name.
    EXPECT_TRUE(dump(named_hfe, "imd") == sectors);
}

}  // namespace
