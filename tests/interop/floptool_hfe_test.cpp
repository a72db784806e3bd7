// HFE read by a second reader written elsewhere, MAME's floptool: the test
// tree's HFE of a PC disk, and bootlay's write onto it, converted by
// floptool to a plain sector image, are the disk's sectors as the fixture
// describes them, before and with the system. floptool reads HFE version 1
// of more than 42 cylinders, so the disks here have 80.
#include <gtest/gtest.h>

#include <tuple>

#include "fixture.h"
#include "formats/d88_fixture.h"
#include "formats/hfe_fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// 80 cylinders of two sides, `count` x 512 at the IMD mode's rate.
fixture::Disk pc_disk(unsigned char mode, unsigned count, unsigned step) {
    fixture::Disk d;
    for (unsigned c = 0; c < 80; ++c)
        for (unsigned h = 0; h < 2; ++h) {
            fixture::Track t;
            t.mode = mode;
            t.cylinder = static_cast<unsigned char>(c);
            t.head = static_cast<unsigned char>(h);
            t.size_code = 2;
            t.sectors = fixture::interleaved_map(count, step);
            for (unsigned s = 0; s < count; ++s) t.records.push_back(fixture::full_record(t, s));
            if (c % 7 == 3) t.records[1] = {0x02, 0xE5, {}};
            d.tracks.push_back(t);
        }
    return d;
}

TEST(floptool_hfe, InputAndOutputAreTheDisksTheyDescribe) {
    struct Case {
        const char* what;
        fixture::Disk disk;
        fixture::Layout layout;
        formats::HfeOptions options;
    } cases[] = {
        {"720K, 250k MFM", pc_disk(0x05, 9, 1), {{{9, 512, 9}, {9, 512, 9}, {9, 512, 4}}, 0}, {}},
        {"1.44M, 500k MFM, interleave 2", pc_disk(0x03, 18, 2), {{{18, 512, 18}, {18, 512, 9}}, 0x80}, {}},
    };
    cases[1].options.rpm = 300;
    const Bytes system = fixture::system_file(40000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool::ScratchDir dir;
        const std::string in = dir.put("in.hfe", formats::hfe(c.disk, c.options));
        const std::string sys = dir.put("cpm.com", system);
        const std::string out = dir / "out.hfe", log = dir / "floptool.log";
        tool::Result r = tool::run({"--layout", fixture::spelled(c.layout), in, sys, out});
        ASSERT_EQ(r.status, 0) << r.out;

        ASSERT_EQ(tool::run_logged({FLOPTOOL_EXE, "flopconvert", "hfe", "pc", in, dir / "in.img"}, log), 0)
            << text(fixture::read_file(log));
        ASSERT_EQ(tool::run_logged({FLOPTOOL_EXE, "flopconvert", "hfe", "pc", out, dir / "out.img"}, log), 0)
            << text(fixture::read_file(log));
        const Bytes before = fixture::read_file(dir / "in.img");
        const Bytes after = fixture::read_file(dir / "out.img");
        EXPECT_TRUE(before == formats::raw(c.disk));
        EXPECT_TRUE(after == formats::raw(formats::with_system(c.disk, system, c.layout)));
        EXPECT_FALSE(after == before);
    }
}

// An HFE made from an IMD and from a D88 image with --to hfe, read by
// floptool as the disk with the system in it. (A raw image records no
// sides: its tracks become one side's cylinders, more than floptool's 84.)
TEST(floptool_hfe, MadeFromAnotherContainerIsTheDisk) {
    const fixture::Disk disk = pc_disk(0x05, 9, 2);
    const fixture::Layout layout{{{9, 512, 9}, {9, 512, 5}}, 0};
    const Bytes system = fixture::system_file(40000);
    const Bytes want = formats::raw(formats::with_system(disk, system, layout));
    for (const auto& [name, image, type] : std::vector<std::tuple<std::string, Bytes, std::string>>{
             {"in.imd", fixture::build(disk), "imd"}, {"in.d88", formats::d88(disk), "d88"}}) {
        SCOPED_TRACE(name);
        tool::ScratchDir dir;
        const std::string in = dir.put(name, image), sys = dir.put("cpm.com", system);
        const std::string out = dir / "out.hfe", log = dir / "floptool.log";
        tool::Result r = tool::run({"--type", type, "--layout", fixture::spelled(layout), "--to", "hfe", in, sys, out});
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(tool::run_logged({FLOPTOOL_EXE, "flopconvert", "hfe", "pc", out, dir / "out.img"}, log), 0)
            << text(fixture::read_file(log));
        EXPECT_TRUE(fixture::read_file(dir / "out.img") == want);
    }
}

}  // namespace
