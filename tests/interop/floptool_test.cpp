// bootlay's output read by a second IMD reader written elsewhere, MAME's
// floptool: converted to MAME's own floppy format (mfi, the disk's flux
// track by track), it must be the very disk the fixture says bootlay writes,
// for the default layout and a mixed-density one.
//
// floptool lays every track out on a real drive, so it reads only images
// whose tracks fit: at most 84 cylinders, and no more sectors on a track than
// its data rate (the mode) holds; and on some images cut short it reads past
// their end and aborts. The images here are whole and of the kind it reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "fixture.h"
#include "formats/d88_fixture.h"
#include "tool.h"

extern char** environ;

namespace {

using fixture::Bytes;

// Runs `floptool flopconvert FORMAT mfi IN OUT`; its messages go to LOG.
int convert(const std::string& in, const std::string& out, const std::string& log,
            const std::string& format = "imd") {
    std::vector<std::string> args = {FLOPTOOL_EXE, "flopconvert", format, "mfi", in, out};
    return tool::run_logged(args, log);
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// 8-inch disks of mixed density: 26 x 128 in FM, then 26 x 256 in MFM,
// all of them boot tracks or the first 20 sectors of the second.
const fixture::Layout mixed{{{26, 128, 26}, {26, 256, 26}}, 2048};
const fixture::Layout mixed_part{{{26, 128, 26}, {26, 256, 20}}, 0x80};

// One disk a case, each a test of its own so that they run side by side;
// the image is built when the case runs.
struct Case {
    const char* name;
    Bytes (*image)();
    fixture::Layout layout = fixture::default_layout();
    std::vector<std::string> option = {};
};

const Case cases[] = {
    {"EveryRecordInFull77Tracks", [] { return fixture::image(77); }},
    {"Blank77Tracks", [] { return fixture::build(fixture::blank_disk(77)); }},
    {"Used40Tracks", [] { return fixture::build(fixture::used_disk(40)); }},
    {"TwoSided80Cylinders", [] { return fixture::build(fixture::two_sided_disk(80)); }},
    {"BlankInterleave2", [] { return fixture::build(fixture::interleaved(fixture::blank_disk(77), 2)); }},
    {"UsedInterleave3", [] { return fixture::build(fixture::interleaved(fixture::used_disk(30), 3)); }},
    {"TwoSidedInterleave5",
     [] { return fixture::build(fixture::interleaved(fixture::two_sided_disk(40), 5)); }},
    {"TextHeaderOf200000Bytes",
     [] {
         fixture::Disk long_text = fixture::used_disk(20);
         long_text.text.assign(200000, 'c');
         return fixture::build(long_text);
     }},
    {"MixedDensityBlank77Tracks", [] { return fixture::build(fixture::blank_disk(mixed, 77)); }, mixed,
     {"--layout", "26x128,26x256"}},
    {"MixedDensityUsed40Tracks", [] { return fixture::build(fixture::used_disk(mixed, 40)); }, mixed,
     {"--layout=26x128,26x256@2048"}},
    {"MixedDensityTwoSided77Cylinders", [] { return fixture::build(fixture::two_sided_disk(mixed, 77)); },
     mixed, {"--layout", "26x128,26x256"}},
    {"MixedDensityPartOfTrack1Interleave6",
     [] { return fixture::build(fixture::interleaved(fixture::blank_disk(mixed_part, 77), 6)); }, mixed_part,
     {"--layout", "26x128,26x256:20@0x80"}},
};

class floptool_interop : public testing::TestWithParam<Case> {};

TEST_P(floptool_interop, OutputIsTheDiskTheFixtureDescribes) {
    const Case& c = GetParam();
    const Bytes image = c.image();
    // Not 9984 bytes, the mixed layouts' boot area, which with no @OFFSET
    // is taken for a copy of the boot tracks and refused.
    const Bytes system = fixture::system_file(9900);
    tool::ScratchDir dir;
    const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system);
    const std::string out = dir / "out.imd", log = dir / "floptool.log";
    std::vector<std::string> args = c.option;
    args.insert(args.end(), {in, sys, out});
    tool::Result r = tool::run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    const fixture::Verdict v = fixture::write_verdict(image, system, c.layout);
    ASSERT_EQ(v.kind, fixture::Verdict::Kind::accepted);
    const std::string expected = dir.put("expected.imd", v.output);

    ASSERT_EQ(convert(out, dir / "out.mfi", log), 0) << text(fixture::read_file(log));
    ASSERT_EQ(convert(expected, dir / "expected.mfi", log), 0) << text(fixture::read_file(log));
    ASSERT_EQ(convert(in, dir / "in.mfi", log), 0) << text(fixture::read_file(log));
    const Bytes got = fixture::read_file(dir / "out.mfi");
    EXPECT_TRUE(got == fixture::read_file(dir / "expected.mfi"));
    // floptool sees the system that bootlay wrote: the disk changed.
    EXPECT_FALSE(got == fixture::read_file(dir / "in.mfi"));
}

// Named in the test's name and in its listing, not as bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
std::string case_name(const testing::TestParamInfo<Case>& c) { return c.param.name; }
INSTANTIATE_TEST_SUITE_P(Disks, floptool_interop, testing::ValuesIn(cases), case_name);

// floptool's D88 reader takes bootlay's D88 output as the disk with the
// system in its sectors, as the test tree's writer makes that disk, and
// not as the disk it was.
TEST(floptool_interop, D88InputAndOutputAreTheDisksTheyDescribe) {
    const fixture::Layout eight{{{26, 128, 26}, {26, 256, 20}}, 0x80};
    struct D88Case {
        const char* what;
        fixture::Disk disk;
        fixture::Layout layout = fixture::default_layout();
        formats::D88Options options = {};
    } d88_cases[] = {
        {"blank, 77 tracks", fixture::blank_disk(77)},
        {"two-sided, interleave 5", fixture::interleaved(fixture::two_sided_disk(40), 5)},
        // As a high-density disk, whose tracks hold 26 x 256.
        {"8-inch, interleave 6", fixture::eight_inch_disk(77), eight, {"8INCH", 0, 0x20, false}},
        {"two-sided, a 160-entry table", fixture::two_sided_disk(40), fixture::default_layout(),
         {"SHORT", 0x10, 0, true}},
    };
    const Bytes system = fixture::system_file(9984);
    for (const D88Case& c : d88_cases) {
        SCOPED_TRACE(c.what);
        tool::ScratchDir dir;
        const std::string in = dir.put("in.d88", formats::d88(c.disk, c.options));
        const std::string sys = dir.put("cpm.com", system);
        const std::string expected =
            dir.put("expected.d88", formats::d88(formats::with_system(c.disk, system, c.layout), c.options));
        const std::string out = dir / "out.d88", log = dir / "floptool.log";
        // A write-protected disk is written only when forced.
        std::vector<std::string> args = {"--layout", fixture::spelled(c.layout), in, sys, out};
        if (c.options.protect == 0x10) args.insert(args.begin(), "--force");
        tool::Result r = tool::run(args);
        ASSERT_EQ(r.status, 0) << r.out;

        ASSERT_EQ(convert(in, dir / "in.mfi", log, "d88"), 0) << text(fixture::read_file(log));
        ASSERT_EQ(convert(out, dir / "out.mfi", log, "d88"), 0) << text(fixture::read_file(log));
        ASSERT_EQ(convert(expected, dir / "expected.mfi", log, "d88"), 0) << text(fixture::read_file(log));
        const Bytes got = fixture::read_file(dir / "out.mfi");
        EXPECT_TRUE(got == fixture::read_file(dir / "expected.mfi"));
        EXPECT_FALSE(got == fixture::read_file(dir / "in.mfi"));
    }
}

}  // namespace
