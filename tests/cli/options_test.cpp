// The options as a user sees them: every option's message and status,
// what ends the options, usage per form, and --type against the guess.
// Runs on every build of the executable (under Wine too).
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
