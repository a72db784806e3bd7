// Layouts by name, as a user sees them: where a name is looked up and in
// which order, NAME@OFFSET, unknown and unusable names, broken layouts
// files and diskdefs, what a diskdef's boot tracks become, --layouts, the
// list's Fits line, and the layouts file installed with bootlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixture.h"
#include "forms_cases.h"
#include "tool.h"

namespace {

using fixture::Bytes;
using checks::same;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

bool windows_build() {
    const std::string exe = tool::executable();
    return exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0;
}

// What bootlay.exe shows of a path under Wine, as this system names it: its
// Z: drive is the root, and backslashes separate.
std::string as_here(std::string s) {
    if (!windows_build()) return s;
    for (std::size_t at; (at = s.find("Z:\\")) != std::string::npos;) s.erase(at, 2);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// The tool as installed under a prefix of its own: bin/bootlay beside
// share/bootlay/layouts, or on Windows bootlay.exe beside layouts.txt, as in
// the ZIP. Named layouts files go in the same scratch directory.
struct Installation {
    tool::ScratchDir dir;
    std::string exe, installed, user_config, user, diskdefs;
    std::vector<std::string> env;

    Installation() {
        const bool windows = windows_build();
        const std::string bin = windows ? dir.path() + "/prefix" : dir.path() + "/prefix/bin";
        std::filesystem::create_directories(bin);
        exe = bin + (windows ? "/bootlay.exe" : "/bootlay");
        std::filesystem::copy_file(tool::executable(), exe);
        installed = windows ? dir.path() + "/prefix/layouts.txt" : dir.path() + "/prefix/share/bootlay/layouts";
        std::filesystem::create_directories(std::filesystem::path(installed).parent_path());
        user_config = dir / "config";
        user = user_config + "/bootlay/layouts";
        std::filesystem::create_directories(user_config + "/bootlay");
        diskdefs = dir / "diskdefs";
        env = {"XDG_CONFIG_HOME=" + user_config, "APPDATA=" + user_config, "BOOTLAY_DISKDEFS=" + diskdefs};
    }

    tool::Result run(const std::vector<std::string>& args, tool::Options o = {}) const {
        o.exe = exe;
        o.env.insert(o.env.begin(), env.begin(), env.end());
        tool::Result r = tool::run(args, o);
        r.out = as_here(r.out);
        r.err = as_here(r.err);
        return r;
    }

    // --layouts taken apart: name -> {spelling, where from}.
    std::map<std::string, std::pair<std::string, std::string>> layouts() const {
        tool::Result r = run({"--layouts"});
        EXPECT_EQ(r.status, 0) << r.out;
        std::map<std::string, std::pair<std::string, std::string>> m;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            // The description, if any, follows.
            std::string name, spelling, from;
            words >> name >> spelling >> from;
            EXPECT_FALSE(from.empty()) << line;
            EXPECT_EQ(m.count(name), 0u) << "listed twice: " << name;
            m[name] = {spelling, from};
        }
        return m;
    }

    // The layout --list shows for the option: "Layout ...: ..." spells it.
    std::string listed_layout(const std::string& layout) const {
        checks::Files f;
        tool::Result r = run({"--list", "--layout", layout, f.in});
        std::size_t at = r.out.find("\nLayout ");
        if (r.status != 0 || at == std::string::npos) return "(" + r.out + ")";
        return r.out.substr(at + 8, r.out.find(": ", at) - at - 8);
    }
};

const char* const diskdefs_text =
    "# Comments and blank lines between entries\n"
    "\n"
    "diskdef shared\n"
    "  seclen 512\n"
    "  tracks 40\n"
    "  sectrk 9\n"
    "  blocksize 1024   ; a comment of the other kind\n"
    "  maxdir 64\n"
    "  skew 1\n"
    "  boottrk 1\n"
    "  os 2.2\n"
    "end\n"
    "diskdef only-here\n"
    "  seclen 128\n  tracks 77\n  sectrk 26\n  boottrk 2\n"
    "end\n";

// The same name in each file: the user's wins, then the installed one,
// then diskdefs; a name in one file only is found there.
TEST(NamedLayouts, AreLookedUpInTheUsersFileThenTheInstalledOneThenDiskdefs) {
    struct Case {
        const char* what;
        bool user, installed, diskdefs;
        std::string shared;  // what "shared" is, or the message
    } cases[] = {
        {"all three", true, true, true, "26x128*2@2048"},
        {"no user's file", false, true, true, "16x256:2-16@0"},
        {"only diskdefs", false, false, true, "9x512@2048"},
        {"the user's and diskdefs", true, false, true, "26x128*2@2048"},
        {"none", false, false, false, "(Unknown layout shared)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Wine sets %APPDATA% from its own prefix, whatever the test says.
        if (c.user && windows_build()) continue;
        Installation s;
        if (c.user) fixture::write_file(s.user, text("shared 26x128*2\nmine 10x512@0\n"));
        if (c.installed) fixture::write_file(s.installed, text("# installed\nshared 16x256:2-16@0\nours 1x128\n"));
        if (c.diskdefs) fixture::write_file(s.diskdefs, text(diskdefs_text));
        EXPECT_EQ(s.listed_layout("shared"), c.shared);
        const auto m = s.layouts();
        if (c.user) {
            EXPECT_EQ(m.at("shared").second, s.user + ":1");
            EXPECT_EQ(m.at("mine"), std::make_pair(std::string("10x512@0"), s.user + ":2"));
        } else if (c.installed) {
            EXPECT_EQ(m.at("shared").second, s.installed + ":2");
        } else if (c.diskdefs) {
            EXPECT_EQ(m.at("shared").second, s.diskdefs + ":3");
        }
        if (c.installed) {
            EXPECT_EQ(m.at("ours"), std::make_pair(std::string("1x128@2048"), s.installed + ":3"));
        }
        if (c.diskdefs) {
            EXPECT_EQ(m.at("only-here"), std::make_pair(std::string("26x128*2@2048"), s.diskdefs + ":13"));
        }
        std::size_t files = c.user + c.installed + c.diskdefs;
        EXPECT_EQ(m.size(), c.user * 2u + c.installed * 2u + c.diskdefs * 2u - (files > 1 ? files - 1 : 0));
    }
}

// Without XDG_CONFIG_HOME, or with a relative one, the user's file is
// ~/.config/bootlay/layouts.
TEST(NamedLayouts, TheUsersFileIsUnderHomeWithoutAnAbsoluteXdgConfigHome) {
    if (windows_build()) GTEST_SKIP() << "Windows has %APPDATA% instead";
    Installation s;
    const std::string home = s.dir / "home";
    std::filesystem::create_directories(home + "/.config/bootlay");
    fixture::write_file(home + "/.config/bootlay/layouts", text("homely 26x128,26x256\n"));
    fixture::write_file(s.user, text("homely 8x512\n"));
    for (const std::string& xdg : {std::string("XDG_CONFIG_HOME="), std::string("XDG_CONFIG_HOME=config")}) {
        tool::Options o;
        o.env = {xdg, "HOME=" + home};
        checks::Files f;
        tool::Result r = s.run({"--list", "--layout", "homely", f.in}, o);
        EXPECT_NE(r.out.find("\nLayout 26x128,26x256@2048: "), std::string::npos) << xdg << "\n" << r.out;
    }
    // An absolute one is used.
    EXPECT_EQ(s.listed_layout("homely"), "8x512@2048");
}

// On Windows, without BOOTLAY_DISKDEFS, diskdefs.txt beside bootlay.exe
// is read, as the ZIP carries it (%APPDATA%\bootlay\diskdefs comes first,
// but Wine keeps %APPDATA% where it will).
TEST(NamedLayouts, OnWindowsDiskdefsBesideTheExecutableAreRead) {
    if (!windows_build()) GTEST_SKIP() << "Linux has /etc/cpmtools/diskdefs";
    Installation s;
    s.env.back() = "BOOTLAY_DISKDEFS";  // not set at all
    const std::string beside = s.dir.path() + "/prefix/diskdefs.txt";
    fixture::write_file(beside, text(diskdefs_text));
    const auto m = s.layouts();
    ASSERT_EQ(m.count("only-here"), 1u);
    EXPECT_EQ(m.at("only-here"), std::make_pair(std::string("26x128*2@2048"), beside + ":13"));
}

// A name takes the system from 2048, or from its spelling's own offset in a
// layouts file, unless @OFFSET follows it; a name is written, extracted and
// listed as its spelling is, byte for byte.
TEST(NamedLayouts, AreTheirSpellingsWithTheOffsetAfterTheName) {
    Installation s;
    fixture::write_file(s.installed, text("own-offset 26x128,26x128@0x100\nplain\t26x128:2-26,26x128 # a comment\n"
                                     "1715 26x128,26x128:3-26\n"));
    fixture::write_file(s.diskdefs, text(diskdefs_text));
    const struct {
        std::string option, spelling;
    } cases[] = {
        {"own-offset", "26x128*2@256"},          {"own-offset@0", "26x128*2@0"},
        {"plain", "26x128:2-26,26x128@2048"}, {"plain@0x80", "26x128:2-26,26x128@128"},
        {"plain@12000", "26x128:2-26,26x128@12000"}, {"1715", "26x128,26x128:3-26@2048"},
        {"only-here", "26x128*2@2048"},      {"only-here@0", "26x128*2@0"},
        {"only-here@00010", "26x128*2@10"},
    };
    const fixture::Disk disk =
        fixture::interleaved(fixture::blank_disk(fixture::Layout{{{26, 128, 26}, {26, 128, 26}}}, 10), 3);
    checks::Files f(fixture::build(disk), fixture::system_file(20000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(s.listed_layout(c.option), c.spelling);
        for (const std::vector<std::string>& form :
             // The disk is blank: its boot area is extracted only when forced.
             {std::vector<std::string>{f.in, f.sys, f.out}, std::vector<std::string>{"--force", "-x", f.in, f.cpm}}) {
            const std::string made = form[1] == "-x" ? f.cpm : f.out;
            tool::Result by_spelling = s.run(forms::join({"--layout", c.spelling}, form));
            ASSERT_EQ(by_spelling.status, 0) << by_spelling.out;
            const Bytes want = fixture::read_file(made);
            std::remove(made.c_str());
            tool::Result by_name = s.run(forms::join({"--layout=" + c.option}, form));
            EXPECT_EQ(by_name.out, by_spelling.out);
            EXPECT_EQ(by_name.status, 0);
            EXPECT_TRUE(same(fixture::read_file(made), want));
        }
    }
}

// An alias in a layouts file (NAME = OTHER) is the other's layout, a
// diskdef's too, whose write it makes byte for byte; a name near an alias
// is told it; an alias of bad names is a warning, and one of a layout's
// name leaves the layout as it is.
TEST(NamedLayouts, AliasesAreTheLayoutsTheyName) {
    Installation s;
    fixture::write_file(s.installed, text("kaypro = kp\nsame = kp\nold 26x128*2\nold = kp\nbad! = kp\n"));
    fixture::write_file(s.diskdefs, text("diskdef kp\n seclen 512\n tracks 40\n sectrk 10\n blocksize 1024\n"
                                         " maxdir 64\n boottrk 1\nend\n"));
    fixture::Layout kp;
    kp.tracks = {{10, 512, 10}};
    checks::Files f(fixture::build(fixture::plain_disk(kp, 4)), fixture::system_file(2048 + 5120));
    tool::Result by_name = s.run({"--layout", "kp", f.in, f.sys, f.out});
    ASSERT_EQ(by_name.status, 0) << by_name.out;
    const Bytes want = fixture::read_file(f.out);
    std::remove(f.out.c_str());
    for (const char* alias : {"kaypro", "same"}) {
        SCOPED_TRACE(alias);
        tool::Result r = s.run({"--layout", alias, f.in, f.sys, f.out});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, by_name.out);
        EXPECT_TRUE(same(fixture::read_file(f.out), want));
        std::remove(f.out.c_str());
    }
    EXPECT_NE(s.run({"--layout", "kaypr", f.in, f.sys, f.out}).err.find("bootlay: did you mean kaypro? "),
              std::string::npos);
    EXPECT_EQ(s.listed_layout("old"), "26x128*2@2048");
    const tool::Result layouts = s.run({"--layouts"});
    EXPECT_NE(layouts.err.find(s.installed + ":5: bad!: "), std::string::npos);
    // A diskdef is described by its tracks.
    EXPECT_NE(layouts.out.find(s.diskdefs + ":1  cpmtools: 40 tracks of 10x512, 1 boot track\n"), std::string::npos)
        << layouts.out;
}

// Unknown and unusable names, and what only looks like a name: one message,
// status 1, nothing opened; where the tool looked, on a terminal only.
TEST(NamedLayouts, UnknownOrUnusableNamesOpenNothing) {
    Installation s;
    fixture::write_file(s.installed, text("known 1x128\n"));
    fixture::write_file(s.diskdefs, text("diskdef nosys\n seclen 128\n tracks 77\n sectrk 26\n boottrk 0\nend\n"));
    checks::Files f;
    const struct {
        std::string layout, message;
    } cases[] = {
        {"unknown", "Unknown layout unknown"},
        {"unknown@0", "Unknown layout unknown"},
        {"Known", "Unknown layout Known"},  // names are case-sensitive
        {"18", "Unknown layout 18"},
        {"x", "Unknown layout x"},
        {"x128", "Unknown layout x128"},
        {"nosys", "Unusable layout nosys: it has no boot tracks"},
        {"known@", "Invalid layout known@: @ is followed by OFFSET, in decimal or 0x hex"},
        {"known@0x10000", "Invalid layout known@0x10000: OFFSET is at most 65535"},
        {"known,1x128", "Invalid layout known,1x128: a track is COUNTxSIZE, then :USED or :LOW-HIGH, then *N, in decimal"},
        {"18X128", "Invalid layout 18X128: a track is COUNTxSIZE, then :USED or :LOW-HIGH, then *N, in decimal"},
    };
    checks::Watch watch({f.in, f.sys}, checks::Watch::opens);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        std::vector<std::vector<std::string>> forms = {{"--layout", c.layout, f.in, f.sys, f.out},
                                                       {"-x", "--layout=" + c.layout, f.in, f.cpm}};
        // A diskdef without boot tracks gives the list its geometry (TheDiskAloneTakesADataDisk).
        if (c.layout != "nosys") forms.push_back({"--layout", c.layout, "--list", f.in});
        for (const std::vector<std::string>& args : forms) {
            tool::Result r = s.run(args);
            EXPECT_EQ(r.out, c.message);
            // Only a name not found has hints after it.
            EXPECT_EQ(r.err.empty(), c.message.rfind("Unknown", 0) != 0) << r.err;
            EXPECT_EQ(r.status, 1);
        }
        EXPECT_FALSE(watch.seen()) << "an input was opened";
    }
    EXPECT_FALSE(tool::exists(f.out) || tool::exists(f.cpm));

    // What follows the message, on standard error, to any stream: the names
    // nearest the one given, then every file looked in and what became of it
    // (the user's, which Wine keeps where it will, is not there).
    fixture::write_file(s.installed, text("known 1x128\nibm-3740 26x128*2\nibm-3741 26x128*2\nfar-away 9x512\n"));
    auto expect_hints = [&](const tool::Result& r, const std::string& first, const std::string& files) {
        const std::size_t second = r.err.find('\n') + 1;
        EXPECT_EQ(r.err.substr(0, second), first + "\n");
        const std::string looked = r.err.substr(second);
        if (!windows_build()) {
            EXPECT_EQ(looked, "bootlay: looked in " + s.user + " (not there), " + files + "\n");
        }
        EXPECT_EQ(looked.rfind("bootlay: looked in ", 0), 0u) << looked;
        EXPECT_TRUE(looked.size() > files.size() && looked.compare(looked.size() - files.size() - 1, files.size(), files) == 0)
            << looked;
        EXPECT_EQ(r.status, 1);
    };
    const std::string files = s.installed + " and " + s.diskdefs;
    tool::Result r = s.run({"--layout", "ibm3740", f.in, f.sys, f.out});
    EXPECT_EQ(r.out, "Unknown layout ibm3740");
    expect_hints(r, "bootlay: did you mean ibm-3740? bootlay --layouts lists the known layouts", files);
    r = s.run({"--layout", "ibm-374", f.in, f.sys, f.out});
    expect_hints(r, "bootlay: did you mean ibm-3740 or ibm-3741? bootlay --layouts lists the known layouts", files);
    r = s.run({"--layout", "nothing-like-it", f.in, f.sys, f.out});
    expect_hints(r, "bootlay: bootlay --layouts lists the known layouts", files);
    // Case aside, two digits swapped are one slip; a file that cannot be
    // read is warned of first, and named as skipped.
    std::filesystem::remove(s.diskdefs);
    std::filesystem::create_directories(s.diskdefs);
    r = s.run({"--layout", "IBM-3470", f.in, f.sys, f.out});
    const std::string warning = "bootlay: warning: " + s.diskdefs + ": Is a directory; skipped\n";
    ASSERT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
    r.err.erase(0, warning.size());
    expect_hints(r, "bootlay: did you mean ibm-3740? bootlay --layouts lists the known layouts",
                 s.installed + " and " + s.diskdefs + " (skipped: Is a directory)");

    if (windows_build()) return;  // Wine's terminals are not these
    // On a terminal the message ends its line; the hints follow it.
    tool::Options o;
    o.stderr_terminal = true;
    o.stdout_terminal = true;
    r = s.run({"--layout", "ibm3740", f.in, f.sys, f.out}, o);
    EXPECT_EQ(r.out, "Unknown layout ibm3740\n");
    EXPECT_EQ(r.err.rfind("bootlay: warning: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nbootlay: did you mean ibm-3740? "), std::string::npos) << r.err;
}

// A broken line in either layouts file is a warning that names the file,
// the line and each mistake, and is passed over: every run that reads the
// file (a name, --list, --layouts) goes on with the rest of it.
// A diskdef without boot tracks (a data disk) is a name for its disk's
// geometry where no system is written: --to with two names, its dry run,
// and the list read a raw image by it; the write and the extract, which
// need a boot area, refuse it as before, the write into another container
// too. Its alias, from a layouts file, is the same.
TEST(NamedLayouts, TheDiskAloneTakesADataDisk) {
    Installation s;
    fixture::write_file(s.installed, text("data = nosys\n"));
    fixture::write_file(s.diskdefs, text("diskdef nosys\n seclen 512\n tracks 40\n sectrk 9\n boottrk 0\n"
                                         " libdsk:format cpcdata\nend\n"));
    Bytes disk(40 * 9 * 512);
    fixture::Random rng(40);
    for (unsigned char& b : disk) b = static_cast<unsigned char>(rng.next() >> 40);
    checks::Files f(disk);
    const std::string unusable = "Unusable layout nosys: it has no boot tracks";
    for (const char* name : {"nosys", "data"}) {
        SCOPED_TRACE(name);
        tool::Result r = s.run({"--type", "raw", "--layout", name, "--to", "imd", f.in, f.out});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The geometry is the diskdef's libdsk format's: sectors from 0xC1.
        r = s.run({"--list", f.out});
        EXPECT_NE(r.out.find("\n0.0    250k MFM 9x512    193 194 195 196 197 198 199 200 201\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\n39.0   250k MFM 9x512    193 "), std::string::npos) << r.out;
        r = s.run({"--to", "raw", f.out, f.dir / "back.img"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(fixture::read_file(f.dir / "back.img") == disk);
        std::filesystem::remove(f.out);
        r = s.run({"-n", "--type", "raw", "--layout", name, "--to", "imd", f.in, f.out});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(tool::exists(f.out));
        r = s.run({"--list", "--type", "raw", "--layout", name, f.in});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // A raw image has no header text: its first track starts the list.
        EXPECT_EQ(r.out.rfind("0.0    250k MFM 9x512    193 ", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("image ends"), std::string::npos) << r.out;
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--type", "raw", "--layout", "nosys", "--to", "imd", f.in, f.sys, f.out},
          std::vector<std::string>{"-n", "--type", "raw", "--layout", "nosys", "--to", "imd", f.in, f.sys, f.out},
          std::vector<std::string>{"--type", "raw", "--layout", "nosys", f.in, f.sys, f.out},
          std::vector<std::string>{"-x", "--type", "raw", "--layout", "nosys", f.in, f.cpm}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        tool::Result r = s.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, unusable);
    }
    EXPECT_FALSE(tool::exists(f.out) || tool::exists(f.cpm));
}

TEST(LayoutsFiles, ABrokenLineIsAWarningAndPassedOver) {
    const std::string track_form = "a track is COUNTxSIZE, then :USED or :LOW-HIGH, then *N, in decimal; skipped";
    const std::string name_rule =
        "a NAME is letters, digits, - and _, first a letter or a digit, and not spelled as a SPEC; skipped";
    const std::string two_words = "a line is a NAME and its SPEC; skipped";
    const std::string too_long = "the line is longer than 1023 characters; skipped";
    const struct {
        std::string contents;
        std::vector<std::string> warnings;  // each after "FILE:"
    } cases[] = {
        {"wanted 1x128\nlonely\n", {"2: lonely: " + two_words}},
        {"wanted 1x128\ntoo 1x128 many\n", {"2: too: " + two_words}},
        {"wanted 1x128\n\n# fine\n  wanted2 1x128 # fine\nbad 18X128\n", {"5: 18X128: " + track_form}},
        {"wanted 1x128\n18x128 1x128\n", {"2: 18x128: " + name_rule}},
        {"wanted 1x128\nsome.thing 1x128\n", {"2: some.thing: " + name_rule}},
        {"wanted 1x128\nby-name wanted\n", {"2: wanted: " + track_form}},
        {"wanted 1x128\nother 1x128\nwanted 9x512\n", {"3: wanted: named on line 1 already; skipped"}},
        // Two mistakes on one line, each told.
        {"-dash 0x128\nwanted 1x128\n",
         {"1: -dash: " + name_rule, "1: 0x128: a track holds 1 to 255 sectors; skipped"}},
        {"wanted 1x128\n# " + std::string(2000, 'c') + "\n", {"2: " + too_long}},
        {"wanted 1x128\n#" + std::string(1023, 'c') + "\n", {"2: " + too_long}},  // 1024 characters
        // The rest of a long line is not read as a line of its own.
        {"#" + std::string(3000, 'c') + "\nwanted 1x128\n", {"1: " + too_long}},
        // Nor when the rest runs on over several of the file's reads.
        {"#" + std::string(40000, 'c') + "\nwanted 1x128\n", {"1: " + too_long}},
        {"wanted 1x128\nno-newline 1x128,", {"2: 1x128,: " + track_form}},
    };
    for (const bool installed : {false, true}) {
        if (!installed && windows_build()) continue;  // Wine's %APPDATA% is its own
        for (const auto& c : cases) {
            SCOPED_TRACE(c.contents.substr(0, 60));
            Installation s;
            s.env.back() = "BOOTLAY_DISKDEFS=";
            const std::string& file = installed ? s.installed : s.user;
            fixture::write_file(file, text(c.contents));
            std::string err;
            for (const std::string& w : c.warnings) err += "bootlay: warning: " + file + ":" + w + "\n";
            checks::Files f;
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"--layout", "wanted", f.in, f.sys, f.out},
                  std::vector<std::string>{"--list", f.in}, std::vector<std::string>{"--layouts"}}) {
                tool::Result r = s.run(args);
                EXPECT_EQ(r.err, err) << args[0];
                EXPECT_EQ(r.status, args[0] == "--layout" ? 1 : 0) << args[0] << ": " << r.out;
            }
            // The good line is known: the layout is 1x128, which this disk does not fit.
            EXPECT_EQ(s.run({"--layout", "wanted", f.in, f.sys, f.out}).out.rfind("Unsupported image layout", 0), 0u);
        }
    }
    // A good file with every allowed spelling, for contrast.
    Installation s;
    s.env.back() = "BOOTLAY_DISKDEFS=";
    fixture::write_file(s.installed, text("# header\n\n  a_b-C9\t 1x128:1*2,9x512:2-3  # trailing\r\n9z 1x128\n#" +
                                     std::string(1022, 'c') + "\nlast 1x128"));
    const auto m = s.layouts();
    EXPECT_EQ(m.at("a_b-C9").first, "1x128*2,9x512:2-3@2048");
    EXPECT_EQ(m.at("9z").first, "1x128@2048");
    EXPECT_EQ(m.at("last").second, s.installed + ":6") << "after a line of 1023 characters, and with no line break";
    EXPECT_EQ(s.run({"--layouts"}).err, "");

    // A file of many reads: each line read whole wherever a read ends in it.
    std::string many;
    for (int i = 0; i < 400; ++i) many += "m" + std::to_string(i) + " 1x128 # " + std::string(200 + i % 7, 'p') + "\n";
    fixture::write_file(s.installed, text(many));
    const auto all = s.layouts();
    EXPECT_EQ(all.size(), 400u);
    for (int i = 0; i < 400; ++i) {
        const auto e = all.find("m" + std::to_string(i));
        ASSERT_NE(e, all.end()) << i;
        EXPECT_EQ(e->second, std::make_pair(std::string("1x128@2048"), s.installed + ":" + std::to_string(i + 1)));
    }
    EXPECT_EQ(s.run({"--layouts"}).err, "");
}

// A layouts or diskdefs file that is there but cannot be read is a warning
// with the system's reason, and the other files still count; one that is
// not there is no news, but for diskdefs the user named.
TEST(LayoutsFiles, OneThatCannotBeReadIsAWarning) {
    const std::string is_dir = "Is a directory";
    for (const char* which : {"installed", "user", "diskdefs"}) {
        // Wine's %APPDATA% is its own: the other layouts go in the user's file.
        if (windows_build() && std::string(which) != "diskdefs") continue;
        SCOPED_TRACE(which);
        Installation s;
        const std::string& unreadable =
            std::string(which) == "installed" ? s.installed : std::string(which) == "user" ? s.user : s.diskdefs;
        std::filesystem::create_directories(unreadable);  // a directory where the file would be
        if (&unreadable != &s.installed) fixture::write_file(s.installed, text("elsewhere 18x128,9x512\n"));
        else fixture::write_file(s.user, text("elsewhere 18x128,9x512\n"));
        if (&unreadable != &s.diskdefs) fixture::write_file(s.diskdefs, {});
        const std::string warning = "bootlay: warning: " + unreadable + ": " + is_dir + "; skipped\n";
        // A system file that ends where the layout's system does: the one
        // line on standard error is the skipped file's.
        checks::Files f(fixture::image(4), fixture::system_file(8960));
        tool::Result r = s.run({"--layouts"});
        EXPECT_EQ(r.err, warning);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("elsewhere "), std::string::npos) << r.out;
        r = s.run({"--list", f.in});
        EXPECT_EQ(r.err, warning);
        EXPECT_EQ(r.status, 0);
        r = s.run({"--layout", "elsewhere", f.in, f.sys, f.out});
        EXPECT_EQ(r.err, warning);
        EXPECT_EQ(r.status, 0) << r.out;
    }
    Installation s;
    tool::Result r = s.run({"--layouts"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bootlay: warning: " + s.diskdefs + ": No such file or directory; skipped\n")
        << "diskdefs named and not there";
    EXPECT_EQ(r.status, 0);
    s.env.back() = "BOOTLAY_DISKDEFS=";
    r = s.run({"--layouts"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A line of diskdefs that makes no sense is a warning, as in a layouts
// file, and passed over: the entries around it, and a name found elsewhere,
// still work.
TEST(Diskdefs, ALineThatMakesNoSenseIsAWarningAndPassedOver) {
    const std::string good = "diskdef d\n seclen 128\n tracks 2\n sectrk 1\n boottrk 1\nend\n";
    const struct {
        const char* what;
        std::string contents;
        std::vector<std::string> warnings;  // each after "FILE:"
        bool d_known = true;
    } cases[] = {
        {"a word outside an entry", good + "stray\n",
         {"7: stray: outside a diskdef, and not diskdef NAME; skipped"}},
        {"a diskdef word alone", "diskdef\nend\n" + good,
         {"1: diskdef: outside a diskdef, and not diskdef NAME; skipped",
          "2: end: outside a diskdef, and not diskdef NAME; skipped"}},
        {"a number that is not one", "diskdef d\n seclen 12a\n seclen 128\n tracks 2\n sectrk 1\n boottrk 1\nend\n",
         {"2: seclen: its value is not a number; skipped"}},
        {"no sector size", "diskdef d\n tracks 2\n sectrk 1\n boottrk 1\nend\n",
         {"5: d: a diskdef needs seclen, tracks and sectrk; it is left out"}, false},
        {"an unknown side order", "diskdef d\n seclen 128\n tracks 2\n sectrk 1\n boottrk 1\n sides up\nend\n",
         {"6: up: sides are alt, outback or outout; skipped"}},
        {"three words", "diskdef d\n seclen 128 bytes\n seclen 128\n tracks 2\n sectrk 1\n boottrk 1\nend\n",
         {"2: seclen: a diskdef's line is KEY VALUE, or end; skipped"}},
        {"a key after the end", good + " boottrk 1\n",
         {"7: boottrk: outside a diskdef, and not diskdef NAME; skipped"}},
        {"no end at the end of the file", "diskdef d\n seclen 128\n tracks 2\n sectrk 1\n boottrk 1\n",
         {"5: d: the diskdef has no end; it ends here"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Installation s;
        fixture::write_file(s.installed, text("elsewhere 18x128,9x512\n"));
        fixture::write_file(s.diskdefs, text(c.contents));
        // A diskdef without its end is told where it is used, by name or in
        // --layouts, not by every run: cpmtools' own file has one.
        std::string err, err_unused;
        for (const std::string& w : c.warnings) {
            err += "bootlay: warning: " + s.diskdefs + ":" + w + "\n";
            if (w.find("has no end") == std::string::npos) err_unused += "bootlay: warning: " + s.diskdefs + ":" + w + "\n";
        }
        // A system file that ends where the layout's system does: its one
        // line on standard error is the skipped file's.
        checks::Files f(fixture::image(4), fixture::system_file(8960));
        tool::Result r = s.run({"--layout", "elsewhere", f.in, f.sys, f.out});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, err_unused);
        r = s.run({"--list", f.in});
        EXPECT_EQ(r.err, err_unused);
        r = s.run({"--layouts"});
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out.find("\nd ") != std::string::npos, c.d_known) << r.out;
        if (c.d_known) {
            EXPECT_EQ(s.run({"--layout", "d", f.in, f.sys, f.out}).err, err);
        }
    }
}

// A diskdef's boot tracks as libdsk lays them out in an image: its first
// boottrk logical tracks (bootsec sectors when given), on the image's
// tracks that its side order puts them on, the others between them :0.
// Those that cannot be a layout are refused with their reason.
TEST(Diskdefs, BootTracksBecomeTheLayoutOfTheImagesTracks) {
    const struct {
        const char* name;
        std::string body;
        std::string spelling;  // or the reason it is refused
    } cases[] = {
        {"eight-inch", "seclen 128\ntracks 77\nsectrk 26\nboottrk 2\n", "26x128*2@2048"},
        {"partial", "seclen 128\ntracks 77\nsectrk 26\nboottrk 2\nbootsec 30\n", "26x128,26x128:4@2048"},
        {"offset-zero", "seclen 512\ntracks 40\nsectrk 9\nboottrk 3\noffset 0\n", "9x512*3@2048"},
        {"alternating", "seclen 512\ntracks 160\nsectrk 9\nboottrk 3\nlibdsk:format pcw720\n", "9x512*3@2048"},
        {"out-and-back", "seclen 512\ntracks 160\nsectrk 18\nboottrk 2\nlibdsk:format ibm1440\n",
         "18x512,18x512:0,18x512@2048"},
        {"out-and-out", "seclen 256\ntracks 160\nsectrk 16\nboottrk 3\nlibdsk:format acorn640\n",
         "16x256,16x256:0,16x256,16x256:0,16x256@2048"},
        {"sides-outback", "seclen 128\ntracks 4\nsectrk 1\nboottrk 3\nsides outback\n", "1x128,1x128:0,1x128*2@2048"},
        {"sides-alt", "seclen 512\ntracks 80\nsectrk 10\nboottrk 2\nsides alt\n", "10x512*2@2048"},
        {"back-before-out", "seclen 128\ntracks 4\nsectrk 1\nboottrk 4\nsides outback\n",
         "Unusable layout back-before-out: its boot tracks do not follow the image's order of tracks"},
        {"out-out-wrapping", "seclen 128\ntracks 4\nsectrk 1\nboottrk 3\nsides outout\n",
         "Unusable layout out-out-wrapping: its boot tracks do not follow the image's order of tracks"},
        {"partition", "seclen 512\ntracks 40\nsectrk 9\nboottrk 2\noffset 2trk\n",
         "Unusable layout partition: its file system lies at an offset inside a larger image"},
        {"no-system", "seclen 512\ntracks 40\nsectrk 9\nboottrk 0\n", "Unusable layout no-system: it has no boot tracks"},
        {"strange-libdsk", "seclen 512\ntracks 40\nsectrk 9\nboottrk 2\nlibdsk:format nosuch\n",
         "Unusable layout strange-libdsk: its libdsk format is not one bootlay knows"},
        {"other-sectors", "seclen 256\ntracks 160\nsectrk 18\nboottrk 2\nlibdsk:format pcw720\n",
         "Unusable layout other-sectors: its sectors are not the size of its libdsk format's"},
        {"many-sectors", "seclen 128\ntracks 10\nsectrk 300\nboottrk 1\n",
         "Unusable layout many-sectors: its boot tracks cannot be written as a layout"},
        {"odd-size", "seclen 100\ntracks 10\nsectrk 10\nboottrk 1\n",
         "Unusable layout odd-size: its boot tracks cannot be written as a layout"},
        {"many-tracks", "seclen 128\ntracks 40\nsectrk 1\nboottrk 17\n",
         "Unusable layout many-tracks: its boot tracks cannot be written as a layout"},
        {"large-system", "seclen 8192\ntracks 10\nsectrk 9\nboottrk 1\n",
         "Unusable layout large-system: its boot tracks cannot be written as a layout"},
    };
    std::string file;
    for (const auto& c : cases) file += std::string("diskdef ") + c.name + "\n" + c.body + "end\n\n";
    // Names no --layout could give are passed over; the first of a name wins.
    file += "diskdef pc1.2m\nseclen 512\ntracks 80\nsectrk 15\nboottrk 1\nend\n"
            "diskdef 26x128\nseclen 128\ntracks 77\nsectrk 26\nboottrk 2\nend\n"
            "diskdef eight-inch\nseclen 512\ntracks 77\nsectrk 8\nboottrk 2\nend\n"
            // An entry with no end ends where the next begins, and is told.
            "diskdef unended\nseclen 512\ntracks 40\nsectrk 9\nboottrk 2\n#end\n"
            "diskdef after-unended\nseclen 128\ntracks 77\nsectrk 26\nboottrk 1\nend\n"
            "diskdef at-the-end\nseclen 128\ntracks 77\nsectrk 26\nboottrk 1\n";
    Installation s;
    fixture::write_file(s.diskdefs, text(file));
    const auto m = s.layouts();
    checks::Files f;
    std::size_t usable = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.spelling.rfind("Unusable", 0) == 0) {
            EXPECT_EQ(m.count(c.name), 0u);
            tool::Result r = s.run({"--layout", c.name, f.in, f.sys, f.out});
            EXPECT_EQ(r.out, c.spelling);
            EXPECT_EQ(r.status, 1);
        } else {
            ++usable;
            ASSERT_EQ(m.count(c.name), 1u);
            EXPECT_EQ(m.at(c.name).first, c.spelling);
            EXPECT_EQ(s.listed_layout(c.name), c.spelling);
        }
    }
    EXPECT_EQ(m.count("after-unended") ? m.at("after-unended").first : "", "26x128@2048");
    EXPECT_EQ(m.count("unended") ? m.at("unended").first : "", "9x512*2@2048");
    EXPECT_EQ(m.count("at-the-end") ? m.at("at-the-end").first : "", "26x128@2048");
    EXPECT_EQ(m.size(), usable + 3) << "pc1.2m, 26x128 and the second eight-inch are not listed";
    const tool::Result r = s.run({"--layouts"});
    EXPECT_NE(r.err.find("bootlay: warning: " + s.diskdefs + ":" + std::to_string(std::count(file.begin(), file.begin() + file.find("diskdef after-unended"), '\n') + 1) +
                         ": unended: the diskdef has no end; it ends here\n"),
              std::string::npos)
        << r.err;
}

// --list names every known layout the disk's first tracks match, in the
// order they are looked up, on lines within 79 columns; a layout's tracks
// after its last piece may be missing, but those there must match.
TEST(Fits, NameTheKnownLayoutsTheBootAreaMatches) {
    Installation s;
    fixture::write_file(s.installed, text("eight 26x128*2\n"
                                     "eight-sd-dd 26x128,26x256\n"
                                     "first-only 26x128\n"
                                     "then-nothing 26x128,26x128:0,9x512:0\n"
                                     "bootlay-disk 18x128,9x512,9x512:2\n"
                                     "ranged 18x128:0,9x512:3-9*2@0\n"
                                     "too-many 18x128,9x512*9\n"));
    fixture::write_file(s.diskdefs, text(diskdefs_text));
    const struct {
        const char* what;
        Bytes image;
        std::vector<std::string> fits;
    } cases[] = {
        {"an 8-inch disk, FM then MFM", fixture::build(fixture::eight_inch_disk(5)),
         {"Fits: eight-sd-dd, first-only"}},
        {"its first track alone", fixture::build(fixture::eight_inch_disk(1)), {"Fits: first-only, then-nothing"}},
        {"two tracks of 26x128, then 9x512",
         fixture::build(fixture::blank_disk(fixture::Layout{{{26, 128, 26}, {26, 128, 26}}}, 5)),
         {"Fits: eight, first-only, then-nothing, only-here"}},
        {"bootlay's own", fixture::build(fixture::blank_disk(5)), {"Fits: bootlay-disk, ranged"}},
        {"bootlay's own, two tracks", fixture::build(fixture::blank_disk(2)), {"Fits: none of the known layouts"}},
        {"one track of 9x512", fixture::build(fixture::blank_disk(fixture::Layout{{{9, 512, 9}}}, 4)),
         {"Fits: shared"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tool::ScratchDir d;
        tool::Result r = s.run({"--list", d.put("in.imd", c.image)});
        EXPECT_EQ(r.status, 0);
        std::size_t at = r.out.find("\nFits: ");
        ASSERT_NE(at, std::string::npos) << r.out;
        std::vector<std::string> lines;
        std::istringstream in(r.out.substr(at + 1));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        EXPECT_EQ(lines, c.fits);
    }

    // Many names wrap onto lines indented under the first, none over 79
    // columns, every name there once.
    Installation many;
    std::string file;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("eight-inch-single-density-" + std::to_string(i));
        file += names.back() + " 26x128*2\n";
    }
    fixture::write_file(many.installed, text(file));
    tool::ScratchDir d;
    tool::Result r = many.run(
        {"--list", d.put("in.imd", fixture::build(fixture::blank_disk(fixture::Layout{{{26, 128, 26}, {26, 128, 26}}}, 3)))});
    std::string fits = r.out.substr(r.out.find("\nFits: ") + 1);
    std::istringstream in(fits);
    std::string all;
    unsigned count = 0;
    for (std::string line; std::getline(in, line); ++count) {
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_EQ(line.substr(0, 6), count == 0 ? "Fits: " : "      ") << line;
        EXPECT_EQ(line.back(), in.peek() == EOF ? line.back() : ',') << "a line ends after a comma";
        all += (count ? " " : "") + line.substr(6);
    }
    std::string want;
    for (const std::string& n : names) want += (want.empty() ? "" : ", ") + n;
    EXPECT_EQ(all, want);
}

// The layouts file in the source tree, installed: the default layout under
// a name gives what no option gives, and every entry has its comment.
TEST(InstalledLayouts, HoldTheDefaultUnderANameAndSayWhereEachComesFrom) {
    Installation s;
    std::filesystem::copy_file(BOOTLAY_SOURCE_LAYOUTS, s.installed);
    const auto m = s.layouts();
    ASSERT_EQ(m.count("default"), 1u);
    EXPECT_EQ(m.at("default").first, "18x128,9x512,9x512:2@2048");
    EXPECT_EQ(m.at("default").second.rfind(s.installed + ":", 0), 0u);

    // Each entry follows a comment.
    const Bytes source = fixture::read_file(BOOTLAY_SOURCE_LAYOUTS);
    std::istringstream in(std::string(source.begin(), source.end()));
    std::string previous;
    for (std::string line; std::getline(in, line); previous = line)
        if (!line.empty() && line[0] != '#') {
            EXPECT_EQ(previous.substr(0, 1), "#") << line;
        }

    checks::Files f(fixture::build(fixture::blank_disk(10)), fixture::system_file(9000));
    tool::Result plain = s.run({f.in, f.sys, f.out});
    ASSERT_EQ(plain.status, 0);
    const Bytes want = fixture::read_file(f.out);
    std::remove(f.out.c_str());
    tool::Result named = s.run({"--layout", "default", f.in, f.sys, f.out});
    EXPECT_EQ(named.out, plain.out);
    EXPECT_TRUE(same(fixture::read_file(f.out), want));
    tool::Result list = s.run({"--list", f.in});
    EXPECT_NE(list.out.find("\nFits: default\n"), std::string::npos) << list.out;
}

}  // namespace
