// --system-from IMAGE: the system of one disk's boot area written onto
// another in one step. Each run is held to the two steps it replaces,
// --extract into a file and the write of that file: the same output, the
// same messages, the same refusals, with every file as it was after a
// refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "formats/d88_fixture.h"
#include "td0_fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

// `@` in an expected text stands for the scratch directory.
std::string at(const tool::ScratchDir& dir, const std::string& text) {
    std::string s;
    for (char c : text) s += c == '@' ? dir.path() : std::string(1, c);
    return s;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const fixture::Layout eight_inch{{{26, 128, 26}, {26, 256, 26}}, 2048};

// A sector of four directory entries, one of them a live file.
Bytes directory_sector() {
    Bytes b(128, 0xE5);
    const std::string name = "ASM     COM";
    b[0] = 0;
    for (std::size_t i = 0; i < name.size(); ++i) b[1 + i] = static_cast<unsigned char>(name[i]);
    b[12] = b[13] = b[14] = 0;
    b[15] = 8;
    for (std::size_t i = 16; i < 32; ++i) b[i] = 0;
    b[16] = 2;
    return b;
}

// The one-step run and the two steps it stands for, on the same files: a
// source whose boot area holds a system, a target, each named in turn.
struct Case {
    const char* what;
    Bytes source;
    std::string source_name;
    Bytes target;
    std::string target_name;
    std::vector<std::string> write_options;   // the write's, in both
    std::vector<std::string> source_options;  // --system-layout, in the one step
    std::vector<std::string> extract_options; // its counterpart for --extract
    std::string output_name = "out.imd";
};

std::vector<Case> working_cases() {
    const fixture::Disk plain = fixture::plain_disk(6);
    const Bytes blank = fixture::build(fixture::blank_disk(4));
    return {
        {"an IMD's boot area onto a blank IMD", fixture::build(plain), "src.imd", blank, "blank.imd", {}, {}, {}},
        {"a D88's onto an IMD", formats::d88(plain), "src.d88", blank, "blank.imd", {}, {}, {}},
        {"a TeleDisk archive's, a container only read", td0_fixture::archive(fixture::two_sided_disk(5), {}),
         "src.td0", blank, "blank.imd", {}, {}, {}},
        {"an IMD's onto a D88", fixture::build(plain), "src.imd", formats::d88(fixture::blank_disk(4)),
         "blank.d88", {}, {}, {}, "out.d88"},
        {"an 8-inch disk's by --system-layout onto the default layout",
         fixture::build(fixture::plain_disk(eight_inch, 3)), "src8.imd", blank, "blank.imd", {},
         {"--system-layout", "26x128,26x256"}, {"--layout", "26x128,26x256"}},
        {"the source's layout by --layout for both", fixture::build(fixture::plain_disk(eight_inch, 3)),
         "src8.imd", fixture::build(fixture::blank_disk(eight_inch, 3)), "blank8.imd",
         {"--layout", "26x128,26x256"}, {}, {"--layout", "26x128,26x256"}},
        // The write's warning of what it leaves out names the source.
        {"a system longer than the target's boot area", fixture::build(plain), "src.imd", blank, "blank.imd",
         {"--layout", "18x128"}, {"--system-layout", "18x128,9x512,9x512:2"}, {}},
        {"into another container by --to", fixture::build(plain), "src.imd", blank, "blank.imd",
         {"--to", "hfe"}, {}, {}, "out.hfe"},
    };
}

TEST(SystemFrom, OneStepIsTheExtractThenTheWrite) {
    for (const Case& c : working_cases()) {
        SCOPED_TRACE(c.what);
        tool::ScratchDir dir;
        const std::string src = dir.put(c.source_name, c.source), target = dir.put(c.target_name, c.target);
        const tool::Result one = tool::run(join(join(join({"--system-from", src}, c.source_options), c.write_options),
                                                {target, dir / c.output_name}));
        ASSERT_EQ(one.status, 0) << one.out << one.err;
        const tool::Result extract = tool::run(join(join({"--extract"}, c.extract_options), {src, dir / "x.com"}));
        ASSERT_EQ(extract.status, 0) << extract.out;
        const tool::Result two =
            tool::run(join(c.write_options, {target, dir / "x.com", dir / ("two-" + c.output_name)}));
        ASSERT_EQ(two.status, 0) << two.out << two.err;
        EXPECT_EQ(fixture::read_file(dir / c.output_name), fixture::read_file(dir / ("two-" + c.output_name)));
        EXPECT_EQ(one.out, two.out);
        std::string err = two.err;
        for (std::size_t p; (p = err.find(dir / "x.com")) != std::string::npos;) err.replace(p, (dir / "x.com").size(), src);
        EXPECT_EQ(one.err, err);
        // Nothing but the output is made: the system goes through no file.
        std::vector<std::string> made = {c.output_name, "two-" + c.output_name, c.source_name, c.target_name, "x.com"};
        std::sort(made.begin(), made.end());
        EXPECT_EQ(tool::list(dir.path()), made);
    }
}

// A source the extract refuses is refused with the extract's message,
// after the source's name where that names no file; one that cannot be opened as an infile that cannot. Nothing
// is made or changed; --force goes on where the extract's --force does.
TEST(SystemFrom, RefusedSourceIsToldAsTheExtractTellsIt) {
    const Bytes target = fixture::build(fixture::blank_disk(4));
    struct Row {
        const char* what;
        std::string source;  // its name; "" for none
        Bytes bytes;
        std::vector<std::string> options;
        bool forced;  // --force makes it go through
    } rows[] = {
        {"a freshly formatted disk", "blank.imd", fixture::build(fixture::blank_disk(4)), {}, true},
        {"a boot area that does not fit the layout", "src8.imd", fixture::build(fixture::plain_disk(eight_inch, 3)),
         {}, false},
        {"a layout it does not fit, by --system-layout", "src.imd", fixture::build(fixture::plain_disk(4)),
         {"--system-layout", "26x128"}, false},
        {"a disk cut in its boot area", "cut.imd", fixture::cut(fixture::build(fixture::plain_disk(4)), 3000), {},
         false},
        {"no image", "notes.txt", Bytes{'n', 'o', 't', 'e', 's', '\n'}, {}, false},
        {"a file too short for a header", "short.imd", Bytes{'I', 'M', 'D'}, {}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        tool::ScratchDir dir;
        const std::string src = dir.put(r.source, r.bytes), in = dir.put("target.imd", target);
        const std::vector<tool::Entry> was = tool::snapshot(dir.path());
        const tool::Result got = tool::run(join(join({"--system-from", src}, r.options), {in, dir / "out.imd"}));
        std::vector<std::string> extract_options = r.options;
        if (!extract_options.empty()) extract_options[0] = "--layout";
        const tool::Result extract = tool::run(join(join({"-n", "--extract"}, extract_options), {src, dir / "x.com"}));
        EXPECT_NE(got.status, 0);
        EXPECT_EQ(got.status, extract.status);
        EXPECT_EQ(got.out, extract.out.find(src) == std::string::npos ? src + ": " + extract.out : extract.out);
        EXPECT_EQ(tool::snapshot(dir.path()), was);
        const tool::Result forced =
            tool::run(join(join({"--force", "--system-from", src}, r.options), {in, dir / "out.imd"}));
        EXPECT_EQ(forced.status == 0, r.forced) << forced.out;
    }
    // A name that cannot be opened is told as the write's infile is.
    tool::ScratchDir dir;
    const std::string in = dir.put("target.imd", target);
    std::filesystem::create_directory(dir / "a dir");
    for (const std::string& source : {dir / "none.imd", dir / "a dir"}) {
        SCOPED_TRACE(source);
        const tool::Result got = tool::run({"--system-from", source, in, dir / "out.imd"});
        const tool::Result write = tool::run({source, in, dir / "out.imd"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "Ogiltigt infilnamn " + source);
        EXPECT_EQ(got.err, write.err);
        EXPECT_FALSE(tool::exists(dir / "out.imd"));
    }
}

// Every check of the write holds for the target as it does in two steps:
// the same message and status, nothing changed, and --force where the
// write's --force goes on.
TEST(SystemFrom, TargetMeetsEveryCheckOfTheWrite) {
    fixture::Disk with_directory = fixture::plain_disk(6);
    with_directory.tracks[0].records[3].data = directory_sector();
    formats::D88Options locked;
    locked.protect = 0x10;
    struct Row {
        const char* what;
        Bytes target;
        std::string target_name, output_name;
        std::vector<std::string> options;
        std::vector<std::string> source_options = {};  // the one step's own
    } rows[] = {
        {"a directory in the boot area", fixture::build(with_directory), "files.imd", "out.imd", {}},
        {"a write-protected D88", formats::d88(fixture::plain_disk(4), locked), "locked.d88", "out.d88", {}},
        {"an output named as another container", fixture::build(fixture::plain_disk(4)), "t.imd", "out.d88", {}},
        {"a target that misfits the layout", fixture::build(fixture::plain_disk(4)), "t.imd", "out.imd",
         {"--layout", "18x128,9x512,26x256"}, {"--system-layout", "18x128,9x512,9x512:2"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        tool::ScratchDir dir;
        const std::string src = dir.put("src.imd", fixture::build(fixture::plain_disk(6)));
        const std::string in = dir.put(r.target_name, r.target);
        ASSERT_EQ(tool::run({"--extract", src, dir / "x.com"}).status, 0);
        const std::vector<tool::Entry> was = tool::snapshot(dir.path());
        for (const char* dry : {"", "-n"}) {
            SCOPED_TRACE(dry);
            std::vector<std::string> first = join({"--system-from", src}, r.source_options), second;
            if (*dry) first.push_back(dry), second.push_back(dry);
            const tool::Result got = tool::run(join(join(first, r.options), {in, dir / r.output_name}));
            const tool::Result two = tool::run(join(join(second, r.options), {in, dir / "x.com", dir / r.output_name}));
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.status, two.status);
            EXPECT_EQ(got.out, two.out);
            EXPECT_EQ(tool::snapshot(dir.path()), was);
        }
        const tool::Result forced = tool::run(
            join(join(join({"--force", "--system-from", src}, r.source_options), r.options), {in, dir / r.output_name}));
        const tool::Result two_forced = tool::run(join(join({"--force"}, r.options),
                                                       {in, dir / "x.com", dir / ("two-" + r.output_name)}));
        EXPECT_EQ(forced.status, two_forced.status);
        if (forced.status == 0) {
            EXPECT_EQ(fixture::read_file(dir / r.output_name), fixture::read_file(dir / ("two-" + r.output_name)));
        }
    }
}

// The dry run lists the boot area as the two steps' dry run does, and
// makes nothing.
TEST(SystemFrom, DryRunListsWhatTheWriteWouldMake) {
    tool::ScratchDir dir;
    const std::string src = dir.put("src.imd", fixture::build(fixture::plain_disk(6)));
    const std::string in = dir.put("used.imd", fixture::build(fixture::used_disk(5)));
    ASSERT_EQ(tool::run({"--extract", src, dir / "x.com"}).status, 0);
    const std::vector<tool::Entry> was = tool::snapshot(dir.path());
    const tool::Result dry = tool::run({"--system-from", src, "--dry-run", in, dir / "out.imd"});
    const tool::Result two = tool::run({"-n", in, dir / "x.com", dir / "out.imd"});
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(dry.out, two.out);
    EXPECT_NE(dry.out.find("Dry run: nothing written to " + dir / "out.imd"), std::string::npos) << dry.out;
    EXPECT_EQ(tool::snapshot(dir.path()), was);
}

// Names in the wrong places: the write's three names, an output that is an
// input, options that go with --system-from alone. Each is refused before
// anything is made or changed.
TEST(SystemFrom, NamesAndOptionsOutOfPlaceAreRefused) {
    tool::ScratchDir dir;
    const std::string src = dir.put("src.imd", fixture::build(fixture::plain_disk(6)));
    const std::string in = dir.put("target.imd", fixture::build(fixture::blank_disk(4)));
    const std::string cpm = dir.put("cpm.com", fixture::system_file(9984));
    const std::string usage = "Usage: bootlay --system-from image.imd infile.imd outfile.imd";
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string out;
    } rows[] = {
        // The write's habit: cpm.com would be taken for the output.
        {"three names", {"--system-from", src, in, cpm, dir / "out.imd"}, usage},
        {"one name", {"--system-from", src, in}, usage},
        {"the output is the source", {"--system-from", src, in, dir.path() + "/./src.imd"},
         "Ogiltigt utfilnamn @/./src.imd"},
        {"the output is the target", {"--system-from", src, in, in}, "Ogiltigt utfilnamn @/target.imd"},
        {"with --extract", {"--extract", "--system-from", src, in, dir / "out.imd"},
         "Conflicting options --extract and --system-from"},
        {"with --list after it", {"--system-from=" + src, "-l", in}, "Conflicting options --system-from and -l"},
        {"--system-layout without --system-from", {"--system-layout", "26x128", in, cpm, dir / "out.imd"},
         "Option --system-layout goes with --system-from"},
        {"--system-from last", {in, cpm, dir / "out.imd", "--system-from"}, "Option --system-from needs an IMAGE"},
        {"--system-layout last", {"--system-from", src, in, dir / "out.imd", "--system-layout"},
         "Option --system-layout needs a SPEC"},
        {"a bad --system-layout", {"--system-from", src, "--system-layout", "26x100", in, dir / "out.imd"},
         "Invalid layout 26x100: a sector holds 128, 256, 512, 1024, 2048, 4096 or 8192 bytes"},
    };
    const std::vector<tool::Entry> was = tool::snapshot(dir.path());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const tool::Result got = tool::run(r.args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, at(dir, r.out));
        EXPECT_EQ(tool::snapshot(dir.path()), was);
    }
    // The usage and the option are in the help.
    const std::string help = tool::run({"--help"}).out;
    EXPECT_NE(help.find("\n       bootlay --system-from IMAGE [OPTION]... infile outfile\n"), std::string::npos);
    EXPECT_NE(help.find("\n      --system-from IMAGE\n"), std::string::npos);
}

}  // namespace
