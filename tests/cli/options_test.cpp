// The options and the extract form as a user sees them: every option's
// message and status, what ends the options, usage per form; the extract's
// refusals and messages, what it writes, and what becomes of its output
// name. Runs on every build of the executable (under Wine too).
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"
#include "forms_cases.h"
#include "output_cases.h"
#include "tool.h"

namespace {

using checks::InDirectory;

using fixture::Bytes;
using fixture::Verdict;
using checks::same;
using tool::ScratchDir;

const std::string write_usage = "Usage: bootlay infile.imd cpmfile.com outfile.imd";
const std::string extract_usage = "Usage: bootlay --extract infile.imd cpmfile.com";
const std::string list_usage = "Usage: bootlay --list infile.imd";
using fixture::text_header;

// Option errors and too few file names: one message on standard output, no
// line break, status 1; no file opened, none made.
TEST(Options, ErrorsOpenAndMakeNothing) {
    checks::Files f;
    const std::string track_form = "a track is COUNTxSIZE, then :USED or :LOW-HIGH, then *N, in decimal";
    const std::string &in = f.in, &sys = f.sys, &out = f.out, &cpm = f.cpm;
    const std::string types = "bootlay: TYPE is one of imd, dsk, edsk, d88, raw, td0, hfe\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        // Standard error's first line.
        std::string err = "";
    } cases[] = {
        {{"--frobnicate", in, sys, out}, "Unknown option --frobnicate"},
        {{"-q", in, sys, out}, "Unknown option -q"},
        {{"-X", in, cpm}, "Unknown option -X"},
        {{"-xl", in}, "Unknown option -xl"},  // no bundling
        {{"-xx", in, cpm}, "Unknown option -xx"},
        {{"---", in, sys, out}, "Unknown option ---"},
        {{"--extract=yes", in, cpm}, "Unknown option --extract=yes"},
        {{"--help=1"}, "Unknown option --help=1"},
        {{"--Layout", "1x128", in, sys, out}, "Unknown option --Layout"},
        {{"--layouts=1x128", in, sys, out}, "Unknown option --layouts=1x128"},
        {{"-x", "--frobnicate", in, cpm}, "Unknown option --frobnicate"},
        {{"--layout", "1x128", "--nope", in, sys, out}, "Unknown option --nope"},
        // Options come anywhere before "--", after the names too.
        {{in, sys, out, "--frobnicate"}, "Unknown option --frobnicate"},
        {{in, "-q", sys, out}, "Unknown option -q"},
        {{"--list", in, "--extract"}, "Conflicting options --list and --extract"},
        {{in, cpm, "-x", "--layout"}, "Option --layout needs a SPEC"},
        // Parsed in order: an unknown option before --help or --version.
        {{"--frobnicate", "--help"}, "Unknown option --frobnicate"},
        {{"-z", "-V"}, "Unknown option -z"},
        {{"--nope", "--layouts"}, "Unknown option --nope"},
        {{"--layout", "no-such-name", "--layouts"}, "Unknown layout no-such-name",
         "bootlay: bootlay --layouts lists the known layouts\n"},
        // Layouts are resolved once the parse is over, yet said in the order
        // given: a bad one before a bad option is the message, whichever of
        // several it is; one after the bad option is never looked up.
        {{"--layout", "no-such-name", "--type", "IMD", in, sys, out}, "Unknown layout no-such-name",
         "bootlay: bootlay --layouts lists the known layouts\n"},
        {{"--layout=", "--frobnicate", in, sys, out}, "Invalid layout : SPEC is empty"},
        {{"--layout", "1x128", "--layout", "no-such-name", "-x", in, cpm}, "Unknown layout no-such-name",
         "bootlay: bootlay --layouts lists the known layouts\n"},
        {{"--layout", "no-such-name", "--layout", "1x128", "-x", in, cpm}, "Unknown layout no-such-name",
         "bootlay: bootlay --layouts lists the known layouts\n"},
        {{"--type", "IMD", "--layout", "no-such-name", in, sys, out}, "Invalid type IMD", types},
        // The form chosen twice over, named as spelled, first given first.
        {{"--extract", "--list", in}, "Conflicting options --extract and --list"},
        {{"--list", "--extract", in, cpm}, "Conflicting options --list and --extract"},
        {{"-l", "-x", in, cpm}, "Conflicting options -l and -x"},
        {{"-x", "--list", in, cpm}, "Conflicting options -x and --list"},
        {{"--layout=1x128", "-l", "--layout", "2x128", "-x", in, cpm}, "Conflicting options -l and -x"},
        // --layout needs what follows it, whatever that is.
        {{"--layout"}, "Option --layout needs a SPEC"},
        {{"-x", "--layout"}, "Option --layout needs a SPEC"},
        {{"--layout", "--extract", in, cpm}, "Invalid layout --extract: " + track_form},
        {{"--layout", in, sys, out}, "Invalid layout " + in + ": " + track_form},
        {{"--layout=", in, sys, out}, "Invalid layout : SPEC is empty"},
        // --type names a format the tool knows.
        {{"--type"}, "Option --type needs a TYPE"},
        {{"--type", "IMD", in, sys, out}, "Invalid type IMD", types},
        {{"-l", "--type=", in}, "Invalid type ", types},
        {{"--type", "imd", "--type", "floppy", "-x", in, cpm}, "Invalid type floppy", types},
        // --to lists the types it makes a disk in: not td0, which is only read.
        {{"--to", "gotek", in, sys, out}, "Invalid type gotek", "bootlay: TYPE is one of imd, dsk, edsk, d88, raw, hfe\n"},
        {{"--typo=imd", in}, "Unknown option --typo=imd"},
        // Too few file names for the form.
        {{}, write_usage},
        {{in}, write_usage},
        {{in, sys}, write_usage},
        {{"--"}, write_usage},
        {{"--", in, sys}, write_usage},
        {{"--layout", "26x128,26x256", in, sys}, write_usage},
        {{"--layout=26x128", "--", in}, write_usage},
        {{"-x"}, extract_usage},
        {{"--extract", in}, extract_usage},
        {{"-x", "--", in}, extract_usage},
        {{"--layout=1x128", "-x", in}, extract_usage},
        {{"-x", "-x", in}, extract_usage},
        // The extract takes two names, no more.
        {{"-x", in, cpm, out}, extract_usage},
        {{in, sys, out, "--extract"}, extract_usage},
        {{in, "-x"}, extract_usage},
        {{"-l"}, list_usage},
        {{"--list"}, list_usage},
        {{"--layout", "1x128", "--list", "--"}, list_usage},
    };
    const auto before = tool::snapshot(f.dir.path());
    checks::Watch watch({in, sys}, checks::Watch::opens);
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE("bootlay" + shown);
        tool::Result r = tool::run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(watch.seen()) << "a file was opened";
    }
    EXPECT_EQ(tool::snapshot(f.dir.path()), before);
}

// --help and --version act at once, wherever they come among the options
// (but after an unknown one): to standard output with a line break,
// status 0, nothing opened.
TEST(Options, HelpAndVersionActAtOnce) {
    checks::Files f;
    const auto before = tool::snapshot(f.dir.path());
    checks::Watch watch({f.in, f.sys}, checks::Watch::opens);

    const tool::Result help = tool::run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    ASSERT_FALSE(help.out.empty());
    EXPECT_EQ(help.out.back(), '\n');
    EXPECT_NE(help.out.find('\n'), help.out.size() - 1) << "one line for every form and option";
    // Every form's file names and every option, in both spellings, each a
    // word of its own ("-l" inside "--list" does not count).
    auto has_word = [&](const std::string& word) {
        for (std::size_t at = help.out.find(word); at != std::string::npos; at = help.out.find(word, at + 1)) {
            const char left = at ? help.out[at - 1] : ' ', right = help.out[at + word.size()];
            if (left != '-' && !std::isalnum(static_cast<unsigned char>(left)) &&
                !std::isalnum(static_cast<unsigned char>(right)))
                return true;
        }
        return false;
    };
    for (const char* word : {"infile", "cpmfile", "outfile", "--extract", "-x", "--list", "-l", "--layout",
                             "--layouts", "--type", "--json", "--help", "-h", "--version", "-V"})
        EXPECT_TRUE(has_word(word)) << word;

    // The version, then whether the build has the sandbox.
    const std::string version = "bootlay " BOOTLAY_VERSION "\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-h"}, help.out},
        {{"--help", f.in, f.sys, f.out}, help.out},
        {{"-x", "--help", f.in, f.cpm}, help.out},
        {{"--layout", "1x128", "-h", f.in}, help.out},
        {{"-h", "--frobnicate"}, help.out},
        {{"-h", "--extract", "--list"}, help.out},
        {{"--help", "--version"}, help.out},
        {{"--version"}, version},
        {{"-V"}, version},
        {{"-V", "--help"}, version},
        {{"-l", "--version", f.in}, version},
        {{"--version", f.in, f.sys, f.out}, version},
        {{"--layout=1x128", "-V"}, version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
        tool::Result r = tool::run(c.args);
        if (c.out == version && (r.out == version + "sandbox: built in\n" || r.out == version + "sandbox: not built in\n"))
            r.out = version;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_FALSE(watch.seen()) << "a file was opened";
    EXPECT_EQ(tool::snapshot(f.dir.path()), before);
}

// Options stand anywhere before "--"; after it even "--list" or "-x" is a
// file name, and so is a lone "-" anywhere. A name that begins with "-"
// needs "--" or "./". The write ignores names after its third. The same
// option twice is the option once.
TEST(Options, WhatEndsThemAndWhatIsAFileName) {
    const Bytes image = fixture::image(4), system = fixture::system_file(10240);
    const Bytes written = fixture::rewritten(image, system);
    const Bytes extracted = fixture::extract_verdict(image, fixture::default_layout()).output;
    ASSERT_EQ(extracted.size(), 9984u);
    ScratchDir dir;
    dir.put("--list", image);
    dir.put("-", image);
    dir.put("in.imd", image);
    dir.put("cpm.com", system);
    InDirectory here(dir.path());
    const char* files = std::getenv("BOOTLAY_TEST_FILES");
    const bool windows = files && std::string(files) == "windows";
    struct Case {
        std::vector<std::string> args;
        std::string made;  // the file made, holding `bytes`; empty: none
        const Bytes* bytes;
        std::string out = text_header;
    } cases[] = {
        {{"--", "--list", "cpm.com", "out.imd"}, "out.imd", &written},
        {{"-x", "--", "--list", "got.com"}, "got.com", &extracted},
        {{"-", "cpm.com", "out.imd"}, "out.imd", &written},
        {{"--extract", "-", "got.com"}, "got.com", &extracted},
        {{"--layout", "18x128,9x512,9x512:2", "-", "cpm.com", "out.imd"}, "out.imd", &written},
        {{"in.imd", "cpm.com", "./-x"}, "-x", &written},
        {{"in.imd", "cpm.com", "--", "-x"}, "-x", &written},
        // Forced: the names hold disk images, which --extract does not
        // replace otherwise.
        {{"-x", "--force", "in.imd", "--", "--list"}, "--list", &extracted},
        {{"-x", "in.imd", "--list"}, "", nullptr, "Conflicting options -x and --list"},
        {{"-x", "in.imd", "--force", "-"}, "-", &extracted},
        {{"in.imd", "--extract", "out.imd"}, "out.imd", &extracted},
        {{"in.imd", "cpm.com", "out.imd", "-x"}, "", nullptr, "Usage: bootlay --extract infile.imd cpmfile.com"},
        {{"--", "-x", "in.imd", "got.com"}, "", nullptr, "Ogiltigt infilnamn -x"},
        {{"-x", "in.imd", "got.com", "--frobnicate"}, "", nullptr, "Unknown option --frobnicate"},
        {{"--layout", "18x128,9x512,9x512:2", "in.imd", "cpm.com", "out.imd", "more.imd"}, "out.imd", &written},
        // The layout after the names is the layout: track 0's 18 sectors
        // are not 1.
        {{"in.imd", "cpm.com", "out.imd", "--layout", "1x128"}, "", nullptr, "Unsupported image layout at byte 45"},
        {{"in.imd", "cpm.com", "out.imd", "--layout", "18x128,9x512,9x512:2"}, "out.imd", &written},
        // Names and layouts interleaved: the names keep their order, and
        // the last layout is the layout.
        {{"in.imd", "--layout", "1x128", "cpm.com", "--layout=18x128,9x512,9x512:2", "out.imd"}, "out.imd",
         &written},
        {{"in.imd", "--layout", "18x128,9x512,9x512:2", "cpm.com", "--layout", "1x128", "out.imd"}, "", nullptr,
         "Unsupported image layout at byte 45"},
        {{"-x", "in.imd", "--layout=1x128", "--layout", "18x128,9x512,9x512:2", "got.com"}, "got.com", &extracted},
        {{"-x", "--extract", "in.imd", "got.com"}, "got.com", &extracted},
        {{"--layout=1x128", "--extract", "-x", "--layout", "18x128,9x512,9x512:2", "in.imd", "got.com"},
         "got.com", &extracted},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE("bootlay" + shown);
        dir.put("--list", image);
        dir.put("-", image);
        for (const char* name : {"out.imd", "got.com", "-x", "extra.com", "more.imd"}) std::filesystem::remove(name);
        // On Windows "-" as the output is standard output (the batch test's).
        if (c.made == "-" && windows) continue;
        tool::Result r = tool::run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.bytes ? 0 : 1);
        std::vector<std::string> want = {"-", "--list", "cpm.com", "in.imd"};
        if (!c.made.empty() && c.made != "-" && c.made != "--list") want.push_back(c.made);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(dir.entries(), want);
        if (c.bytes) {
            EXPECT_TRUE(same(fixture::read_file(c.made), *c.bytes));
        }
    }

    // The list form takes its option after the name too, and twice.
    std::filesystem::remove("got.com");
    const tool::Result list = tool::run({"--list", "in.imd"});
    EXPECT_EQ(list.status, 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"in.imd", "-l"},
                                                 std::vector<std::string>{"-l", "--list", "in.imd"}}) {
        tool::Result r = tool::run(args);
        EXPECT_EQ(r.out, list.out) << args[1];
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"-", "--list", "cpm.com", "in.imd"}));
}

// --extract against the boot sectors as the disk description holds them:
// offset zero bytes, then each boot track's pieces from its sectors in the
// order of their numbers (ties in stored order); a compressed sector gives
// its fill byte, deleted and data-error sectors their data.
TEST(Extract, GivesTheBootSectorsBySectorNumber) {
    fixture::Disk disk = fixture::plain_disk(5);
    disk.tracks[0].sectors = {1, 3, 5, 7, 9, 11, 13, 15, 17, 2, 4, 6, 8, 10, 12, 14, 16, 18};
    disk.tracks[1].sectors = fixture::interleaved_map(9, 2);  // 1 6 2 7 3 8 4 9 5
    disk.tracks[2].sectors = {4, 2, 9, 2, 1, 5, 6, 7, 8};     // a tie: the first 2 counts
    disk.tracks[0].records[4] = fixture::Record{0x02, 0x3C, {}};  // sector 9
    disk.tracks[0].records[9].type = 0x03;                        // sector 2, deleted
    disk.tracks[1].records[2].type = 0x05;                        // sector 2, data error
    disk.tracks[1].records[3] = fixture::Record{0x08, 0xC3, {}};  // sector 7, compressed, deleted, error
    disk.tracks[2].records[4].type = 0x07;                        // sector 1, deleted, data error
    disk.tracks[2].records[3] = fixture::Record{0x00, 0, {}};     // the second sector 2: no piece
    disk.tracks[2].head = 0xC0;
    disk.tracks[2].cylinder_map.assign(9, 2);
    disk.tracks[2].head_map.assign(9, 0);
    disk.tracks[3].records[0] = fixture::Record{0x00, 0, {}};  // after the boot tracks: never read
    checks::Files f(fixture::build(disk));

    Bytes want(2048, 0x00);
    auto sector = [&](unsigned t, unsigned slot) {
        const fixture::Record& r = disk.tracks[t].records[slot];
        if (r.type % 2 == 0) want.insert(want.end(), fixture::sector_size(disk.tracks[t].size_code), r.fill);
        else want.insert(want.end(), r.data.begin(), r.data.end());
    };
    for (unsigned slot : {0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8, 17}) sector(0, slot);
    for (unsigned slot : {0, 2, 4, 6, 8, 1, 3, 5, 7}) sector(1, slot);
    sector(2, 4);
    sector(2, 1);
    ASSERT_EQ(want.size(), 9984u);

    tool::Result r = tool::run({"--extract", f.in, f.cpm});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(fixture::read_file(f.cpm), want));
    EXPECT_TRUE(same(fixture::extract_verdict(fixture::build(disk), fixture::default_layout()).output, want));
    EXPECT_EQ(f.dir.entries(), (std::vector<std::string>{"cpm.com", "got.com", "in.imd"}));
}

// What the extract says of an image it refuses, for each of its messages,
// and of one it takes though the write would not: each through the
// executable once, the fixture's verdict agreeing. Where each kind of image
// is refused or taken, core/mutations_test.cpp shows in-process.
TEST(Extract, RefusalsAndTheirOffsets) {
    const Bytes good = fixture::image(5);
    fixture::Disk dataless = fixture::plain_disk(5);
    dataless.tracks[1].records[8] = fixture::Record{0x00, 0, {}};
    const std::size_t t3 = fixture::track_header_offset(3);
    struct Case {
        const char* what;
        Bytes image;
        std::string out;
    } cases[] = {
        {"track 0 has 256-byte sectors", fixture::with_byte(good, 46, 1), "Unsupported image layout at byte 46"},
        {"piece of track 1 data-less", fixture::build(dataless),
         "Unreadable sector at byte " + std::to_string(fixture::offsets(dataless)[1].records[8])},
        {"size code 7 after the boot tracks", fixture::with_byte(good, t3 + 4, 7), text_header},
    };
    checks::Files f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.dir.put("in.imd", c.image);
        std::filesystem::remove(f.cpm);
        const Verdict v = fixture::extract_verdict(c.image, fixture::default_layout());
        EXPECT_EQ(forms::message(v), c.out) << "the fixture";
        tool::Result r = tool::run({"-x", f.in, f.cpm});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        const bool taken = c.out == text_header;
        EXPECT_EQ(r.status, taken ? 0 : 1);
        EXPECT_EQ(tool::exists(f.cpm), taken);
        if (taken) {
            EXPECT_TRUE(same(fixture::read_file(f.cpm), v.output));
        }
        EXPECT_TRUE(same(fixture::read_file(f.in), c.image));
    }
}

// The two commands that copy a system from one disk to another, with names
// in UTF-8: the system extracted from a boot disk, then written onto a data
// disk, whose extract is then the boot disk's. For the default layout and a
// mixed-density one.
TEST(Extract, TwoCommandsCopyASystemFromOneDiskToAnother) {
    struct Case {
        std::vector<std::string> option;
        fixture::Layout layout;
    } cases[] = {
        {{}, fixture::default_layout()},
        {{"--layout", "26x128,26x256:20@0x80"}, {{{26, 128, 26}, {26, 256, 20}}, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.empty() ? "the default layout" : c.option[1]);
        ScratchDir dir;
        const std::string system_disk = dir.put("syst\xc3\xa8me \xe2\x98\x83.imd",
                                                fixture::build(fixture::plain_disk(c.layout, 10)));
        const fixture::Disk data = fixture::used_disk(c.layout, 30);
        const std::string data_disk = dir.put("donn\xc3\xa9" "es.imd", fixture::build(data));
        const std::string cpm = dir / "cpm \xe2\x82\xac.com", boot = dir / "d\xc3\xa9marrage.imd";

        tool::Result r = tool::run(forms::join(forms::join({"--extract"}, c.option), {system_disk, cpm}));
        EXPECT_EQ(r.status, 0) << r.out;
        const Bytes system = fixture::read_file(cpm);
        EXPECT_TRUE(same(system, fixture::extract_verdict(fixture::read_file(system_disk), c.layout).output));
        r = tool::run(forms::join(c.option, {data_disk, cpm, boot}));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, data.text);
        EXPECT_TRUE(same(fixture::read_file(boot), fixture::write_verdict(fixture::build(data), system, c.layout).output));
        r = tool::run(forms::join(forms::join({"-x"}, c.option), {boot, dir / "again.com"}));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(same(fixture::read_file(dir / "again.com"), system));

        const std::string missing = dir / "\xc3\xa5\xc3\xa4\xc3\xb6.imd";
        r = tool::run(forms::join(forms::join({"-x"}, c.option), {missing, cpm}));
        EXPECT_EQ(r.out, "Ogiltigt infilnamn " + missing);
        EXPECT_EQ(r.status, 1);
    }
}

// A name that cannot be opened, or written, and the order in which the two
// are tried; under 65 bytes, no header and no file made or changed.
TEST(Extract, FileNamesAndShortImages) {
    checks::Files f;
    mkdir((f.dir / "a dir").c_str(), 0755);
    const std::string missing = f.dir / "no such %n%s file";
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"-x", missing, f.cpm}, "Ogiltigt infilnamn " + missing, missing + ": No such file or directory"},
        {{"-x", f.dir / "a dir", f.cpm}, "Ogiltigt infilnamn " + f.dir / "a dir", f.dir / "a dir: Is a directory"},
        {{"-x", f.in, f.dir / "a dir"}, "Ogiltigt cpmfilnamn " + f.dir / "a dir", f.dir / "a dir: Is a directory"},
        {{"-x", f.in, missing + "/got.com"}, "Ogiltigt cpmfilnamn " + missing + "/got.com",
         missing + "/got.com: No such file or directory"},
        {{"-x", missing, missing + "/got.com"}, "Ogiltigt infilnamn " + missing, missing + ": No such file or directory"},
        {{"-x", f.in, "/dev/full"}, "Write error /dev/full", "/dev/full: No space left on device"},
    };
    const auto before = tool::snapshot(f.dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        tool::Result r = tool::run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "bootlay: " + c.err + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tool::snapshot(f.dir.path()), before);
    }

    const Bytes old(300, 0x42);
    for (std::size_t size : {0, 1, 64}) {
        for (bool over_old : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (over_old ? " bytes, over an old file" : " bytes"));
            f.dir.put("in.imd", checks::slice(fixture::image(3), 0, size));
            if (over_old) f.dir.put("got.com", old);
            else std::filesystem::remove(f.cpm);
            const auto was = tool::snapshot(f.dir.path());
            tool::Result r = tool::run({"--extract", f.in, f.cpm});
            EXPECT_EQ(r.out, "No header");
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(tool::snapshot(f.dir.path()), was);
        }
    }
}

// The output promise the write gives its output, for the extract's system
// file: a failure leaves an old file whole and an absent name absent, with
// nothing else behind; success replaces it.
TEST(ExtractOutput, FailuresLeaveTheDirectoryAsItWas) {
    const fixture::Disk dataless = [] {
        fixture::Disk d = fixture::plain_disk(40);
        d.tracks[1].records[7] = fixture::Record{0x00, 0, {}};
        return d;
    }();
    Bytes refused = fixture::image(40);
    refused[fixture::record_offset(2, 1)] = 0x0C;
    struct Case {
        const char* what;
        Bytes image;
        std::string out;
    } cases[] = {
        {"a layout refusal in the last piece", refused,
         "Unsupported image layout at byte " + std::to_string(fixture::record_offset(2, 1))},
        {"a data-less piece", fixture::build(dataless),
         "Unreadable sector at byte " + std::to_string(fixture::offsets(dataless)[1].records[7])},
        {"an image cut in its last piece", checks::slice(fixture::image(3), 0, fixture::boot_area_end - 1),
         "Unsupported image layout at byte " + std::to_string(fixture::boot_area_end - 1)},
    };
    checks::Files f;
    const Bytes old(5000, 0x42);
    for (const Case& c : cases) {
        for (bool over_old : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (over_old ? ", over an old file" : ", new name"));
            f.dir.put("in.imd", c.image);
            if (over_old) f.dir.put("got.com", old);
            else std::filesystem::remove(f.cpm);
            const auto before = tool::snapshot(f.dir.path());
            tool::Result r = tool::run({"--extract", f.in, f.cpm});
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(tool::snapshot(f.dir.path()), before);
        }
    }
    // And success over the old file: replaced, nothing else made.
    f.dir.put("in.imd", fixture::image(40));
    f.dir.put("got.com", old);
    tool::Result r = tool::run({"--extract", f.in, f.cpm});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(fixture::read_file(f.cpm), fixture::extract_verdict(fixture::image(40), fixture::default_layout()).output));
    EXPECT_EQ(f.dir.entries(), (std::vector<std::string>{"cpm.com", "got.com", "in.imd"}));
}

// A system file named as the image, by any name, is refused before anything
// is opened for writing: a watcher sees no write and no change.
TEST(ExtractOutput, InfileNamedAsCpmfileIsNeverOpenedForWriting) {
    ScratchDir dir;
    const Bytes image = fixture::image(4);
    const std::string in = dir.put("in.imd", image);
    ASSERT_EQ(link(in.c_str(), (dir / "in-link.imd").c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), (dir / "in-sym.imd").c_str()), 0);
    const auto before = tool::snapshot(dir.path());
    InDirectory here(dir.path());
    checks::Watch watch({in});
    for (const std::string& same_file : {in, dir / "./in.imd", std::string("in.imd"), std::string("./in.imd"),
                                         dir / "in-link.imd", dir / "in-sym.imd", std::string("in-sym.imd")}) {
        SCOPED_TRACE(same_file);
        for (const std::string& infile : {in, std::string("in.imd")}) {
            tool::Result r = tool::run({"--extract", infile, same_file});
            EXPECT_EQ(r.out, "Ogiltigt cpmfilnamn " + same_file);
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(watch.seen()) << "the image was opened for writing";
        }
    }
    EXPECT_EQ(tool::snapshot(dir.path()), before);
}

}  // namespace

// An image without the IMD signature: the write reads it as IMD, as it
// always has; the extract and the list refuse it as a format they do not
// know, making nothing, unless --type imd says what it is.
TEST(Formats, TypeOverridesTheGuess) {
    fixture::Disk disk = fixture::plain_disk(4);
    disk.text = "ImageDisk, renamed by hand\r\n";
    const Bytes image = fixture::build(disk);
    checks::Files f(image);
    const std::string unknown = "Unknown image format " + f.in;

    tool::Result r = tool::run({f.in, f.sys, f.out});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, disk.text);
    EXPECT_TRUE(same(fixture::read_file(f.out), fixture::write_verdict(image, fixture::system_file(10240),
                                                                       fixture::default_layout()).output));

    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"--extract", f.in, f.cpm}, unknown, 1},
        {{"--list", f.in}, unknown, 1},
        {{"--type", "imd", "--extract", f.in, f.cpm}, disk.text, 0},
        {{"-l", "--type=imd", f.in}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::remove(f.cpm.c_str());
        tool::Result got = tool::run(c.args);
        EXPECT_EQ(got.status, c.status) << got.out;
        if (c.args[0] == "-l")
            EXPECT_EQ(got.out.rfind(disk.text + "\n", 0), 0u) << got.out;
        else
            EXPECT_EQ(got.out, c.out);
        const bool extracted = c.status == 0 && c.args.size() == 5;
        EXPECT_EQ(tool::exists(f.cpm), extracted);
        if (extracted) {
            EXPECT_TRUE(same(fixture::read_file(f.cpm),
                             fixture::extract_verdict(image, fixture::default_layout()).output));
        }
    }
}
