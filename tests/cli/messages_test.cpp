// What a person is told when a run is refused: the message on standard
// output as scripts have always read it, and after it, on standard error,
// the system's reason and the hints, each on a line of its own.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A directory every user may enter and read, unlike a ScratchDir: a run as
// another user reaches the files the test makes in it.
struct OpenDir {
    tool::ScratchDir dir;
    OpenDir() { chmod(dir.path().c_str(), 0755); }
};

// The tool as another user runs it: a copy in a directory every user may
// enter, so that what it reads beside itself (a build tree's layouts) is
// not closed to that user by wherever the tests were checked out.
const std::string& open_copy() {
    static OpenDir d;
    static const std::string copy = [] {
        const std::string to = d.dir / std::filesystem::path(tool::executable()).filename().string();
        std::filesystem::copy_file(tool::executable(), to);
        chmod(to.c_str(), 0755);
        return to;
    }();
    return copy;
}

// Runs the tool as a user whom the permissions of a file stop: nobody, when
// the tests run as root, who is stopped by none.
tool::Result run_unprivileged(const std::vector<std::string>& args, tool::Options o = {}) {
    if (geteuid() != 0) return tool::run(args, o);
    o.exe = "/usr/bin/setpriv";
    return tool::run(join({"--reuid=65534", "--regid=65534", "--clear-groups", open_copy()}, args), o);
}

// Every refusal that comes from the system: the message on standard output
// as it always was, without a line break, and "bootlay: NAME: REASON" on
// standard error, whichever form, and whichever file it concerns.
TEST(Reasons, FollowEveryRefusalTheSystemIsTheCauseOf) {
    OpenDir d;
    const std::string in = d.dir.put("in.imd", fixture::image(4));
    const std::string sys = d.dir.put("cpm.com", fixture::system_file(10240));
    const std::string locked = d.dir.put("locked.imd", fixture::image(4));
    chmod(locked.c_str(), 0);
    const std::string missing = d.dir / "missing.imd", dir = d.dir / "a dir", out = d.dir / "out.imd";
    std::filesystem::create_directory(dir);
    chmod(dir.c_str(), 0755);
    const std::string shut = d.dir / "shut";
    std::filesystem::create_directory(shut);
    chmod(shut.c_str(), 0555);
    const std::string no_such = "No such file or directory", denied = "Permission denied", is_dir = "Is a directory",
                      full = "No space left on device";
    // Names the output's own walk refuses, as the system would.
    const std::string loop = d.dir / "loop", too_long = d.dir / std::string(300, 'n');
    std::filesystem::create_symlink("loop", loop);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
        std::string name, reason;
    } cases[] = {
        {"a missing image", {missing, sys, out}, "Ogiltigt infilnamn " + missing, missing, no_such},
        {"a missing system file", {in, missing, out}, "Ogiltigt cpmfilnamn " + missing, missing, no_such},
        {"an output in a missing directory", {in, sys, missing + "/out.imd"}, "Ogiltigt utfilnamn " + missing + "/out.imd",
         missing + "/out.imd", no_such},
        {"an image that may not be read", {locked, sys, out}, "Ogiltigt infilnamn " + locked, locked, denied},
        {"a system file that may not be read", {in, locked, out}, "Ogiltigt cpmfilnamn " + locked, locked, denied},
        {"an output in a directory that may not be written", {in, sys, shut + "/out.imd"},
         "Ogiltigt utfilnamn " + shut + "/out.imd", shut + "/out.imd", denied},
        {"a directory as the image", {dir, sys, out}, "Ogiltigt infilnamn " + dir, dir, is_dir},
        {"a directory as the system file", {in, dir, out}, "Ogiltigt cpmfilnamn " + dir, dir, is_dir},
        {"a directory as the output", {in, sys, dir}, "Ogiltigt utfilnamn " + dir, dir, is_dir},
        {"an output that is a loop of links", {in, sys, loop}, "Ogiltigt utfilnamn " + loop, loop,
         "Too many levels of symbolic links"},
        {"an output name too long for a file name", {in, sys, too_long}, "Ogiltigt utfilnamn " + too_long, too_long,
         "File name too long"},
        {"a full disk", {in, sys, "/dev/full"}, "Write error /dev/full", "/dev/full", full},
        {"the extract's missing image", {"-x", missing, out}, "Ogiltigt infilnamn " + missing, missing, no_such},
        {"the extract to a full disk", {"-x", in, "/dev/full"}, "Write error /dev/full", "/dev/full", full},
        {"the extract into a directory", {"-x", in, dir}, "Ogiltigt cpmfilnamn " + dir, dir, is_dir},
        {"the list of an image that may not be read", {"--list", locked}, "Ogiltigt infilnamn " + locked, locked,
         denied},
        {"the list of a directory", {"--list", dir}, "Ogiltigt infilnamn " + dir, dir, is_dir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool::Result r = run_unprivileged(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "bootlay: " + c.name + ": " + c.reason + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(tool::exists(out));
    }
    // The list opens every image before it reads any: each keeps its own.
    tool::Result r = run_unprivileged({"--list", missing, dir, locked});
    EXPECT_EQ(r.err, "bootlay: " + missing + ": " + no_such + "\nbootlay: " + dir + ": " + is_dir + "\nbootlay: " +
                         locked + ": " + denied + "\n");
    EXPECT_EQ(r.status, 1);
}

// A file system that fills up half way, or one mounted read-only: each
// says so after its message. The mounts are this test's own (a mount
// namespace of its own), and need root.
TEST(Reasons, OfAFullOrReadOnlyFileSystem) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "a mount namespace of its own: " << strerror(errno);
    checks::Files f(fixture::image(200));  // about 900 KiB
    tool::ScratchDir mounts;
    const std::string full = mounts / "full", read_only = mounts / "read-only";
    std::filesystem::create_directory(full);
    std::filesystem::create_directory(read_only);
    if (mount("none", full.c_str(), "tmpfs", 0, "size=64k") != 0 ||
        mount("none", read_only.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "tmpfs: " << strerror(errno);
    struct Case {
        std::string out, message, reason;
    } cases[] = {
        {full + "/out.imd", "Write error " + full + "/out.imd", "No space left on device"},
        {read_only + "/out.imd", "Ogiltigt utfilnamn " + read_only + "/out.imd", "Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        tool::Result r = tool::run({f.in, f.sys, c.out});
        EXPECT_EQ(r.out, c.message);
        EXPECT_EQ(r.err, "bootlay: " + c.out + ": " + c.reason + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(tool::exists(c.out));
    }
    umount2(full.c_str(), MNT_DETACH);
    umount2(read_only.c_str(), MNT_DETACH);
}

// A reader gone from the pipe the output goes down: the message goes to
// standard error (standard output is the image), the reason on a line of
// its own after it.
TEST(Reasons, OfAClosedPipeFollowTheMessageOnItsOwnLine) {
    checks::Files f(fixture::image(200));
    tool::Options head;
    head.stdout_read_limit = 100;
    tool::Result r = tool::run({f.in, f.sys, "/dev/stdout"}, head);
    EXPECT_EQ(r.err, "Write error /dev/stdout\nbootlay: /dev/stdout: Broken pipe\n");
    EXPECT_EQ(r.status, 1);
}

// What the tool itself prints (a listing, the layouts, the help) that does
// not reach standard output fails the run with the system's reason, for a
// full disk and for a reader gone alike.
TEST(Reasons, OfStandardOutputThatTakesNotAllOfTheToolsOwnOutput) {
    checks::Files f(fixture::image(80));
    tool::Options full, head;
    full.stdout_file = "/dev/full";
    head.stdout_read_limit = 10;
    // Where SIGPIPE is not ignored, the listing ends by it, as ls does.
    head.ignored = {SIGPIPE};
    // More than a pipe holds (1 MiB at most), so that the listing is still
    // being written when its reader goes.
    std::vector<std::string> many = {"--list"};
    many.insert(many.end(), 300, f.in);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const tool::Options& options;
        std::string reason;
    } cases[] = {
        {"a listing to a full disk", {"--list", f.in}, full, "No space left on device"},
        {"a JSON listing to a full disk", {"--list", "--json", f.in}, full, "No space left on device"},
        {"the layouts to a full disk", {"--layouts"}, full, "No space left on device"},
        {"the help to a full disk", {"--help"}, full, "No space left on device"},
        {"a listing down a closed pipe", many, head, "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool::Result r = tool::run(c.args, c.options);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("bootlay: standard output: " + c.reason + "\n"), std::string::npos) << r.err;
    }
}

// Where standard output and standard error are one file (2>&1), the reason
// starts a line of its own; standard output's bytes are those it always
// had, and a run with nothing to add adds no line break.
TEST(Reasons, StartALineOfTheirOwnInTheSameFile) {
    checks::Files f;
    const std::string missing = f.dir / "missing.imd";
    tool::Options both;
    both.stderr_to_stdout = true;
    tool::Result r = tool::run({missing, f.sys, f.out}, both);
    EXPECT_EQ(r.out, "Ogiltigt infilnamn " + missing + "\nbootlay: " + missing + ": No such file or directory\n");
    EXPECT_EQ(r.status, 1);

    both.stdout_file = f.dir / "log";
    r = tool::run({"--layout", "18x128@x", f.in, f.sys, f.out}, both);
    EXPECT_EQ(fixture::read_file(f.dir / "log"),
              text("Invalid layout 18x128@x: @ is followed by OFFSET, in decimal or 0x hex"));
    EXPECT_EQ(r.status, 1);
}

// On a terminal the message ends with a line break, so that the prompt
// does not run on after it; what follows on standard error comes after the
// message, never before it.
TEST(Terminal, TheMessageEndsItsLineAndTheHintsFollowIt) {
    checks::Files f;
    const std::string missing = f.dir / "missing.imd";
    const std::string reason = "bootlay: " + missing + ": No such file or directory\n";
    const std::string types = "bootlay: TYPE is one of imd, dsk, edsk, d88, raw, td0, hfe\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out, err;
        bool one_message = true;  // one message, then its hints
        std::string on_terminal = "";  // when not the message and a line break
    } cases[] = {
        {"a reason", {missing, f.sys, f.out}, "Ogiltigt infilnamn " + missing, reason},
        {"no reason", {"--frobnicate", f.in}, "Unknown option --frobnicate", ""},
        {"a hint", {"--type", "img", f.in, f.sys, f.out}, "Invalid type img", types},
        {"the usage", {f.in}, "Usage: bootlay infile.imd cpmfile.com outfile.imd", ""},
        // Each image's message ends its line anyway: the next name needs one.
        {"the list of two images", {"--list", missing, missing},
         missing + ":\nOgiltigt infilnamn " + missing + "\n\n" + missing + ":\nOgiltigt infilnamn " + missing + "\n",
         reason + reason, false,
         missing + ":\nOgiltigt infilnamn " + missing + "\n\n" + missing + ":\nOgiltigt infilnamn " + missing + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool::Options terminal;
        terminal.stdout_terminal = true;
        tool::Result r = tool::run(c.args, terminal);
        EXPECT_EQ(r.out, c.on_terminal.empty() ? c.out + "\n" : c.on_terminal);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        // One terminal for both, as a shell has it.
        terminal.stderr_to_stdout = true;
        r = tool::run(c.args, terminal);
        if (c.one_message) {
            EXPECT_EQ(r.out, c.out + "\n" + c.err);
        }
        // Neither: the message as it always was.
        r = tool::run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// An image's own text header that has no line break at its end (as
// imaging tools often leave the comment) gets one on a terminal, the
// write's and the extract's, so that the prompt does not run on after it;
// a pipe gets its bytes as they are.
TEST(Terminal, AHeaderWithoutALineBreakEndsItsLine) {
    fixture::Disk disk = fixture::plain_disk(4);
    disk.text = "IMD 1.18: 01/01/2000 00:00:00\r\nno line break";
    checks::Files f(fixture::build(disk));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{f.in, f.sys, f.out}, std::vector<std::string>{"-x", f.in, f.cpm}}) {
        SCOPED_TRACE(args[0]);
        std::filesystem::remove(f.out);
        std::filesystem::remove(f.cpm);
        tool::Options terminal;
        terminal.stdout_terminal = true;
        tool::Result r = tool::run(args, terminal);
        EXPECT_EQ(r.out, "IMD 1.18: 01/01/2000 00:00:00\r\nno line break\n");
        EXPECT_EQ(r.status, 0) << r.err;
        std::filesystem::remove(f.out);
        std::filesystem::remove(f.cpm);
        r = tool::run(args);
        EXPECT_EQ(r.out, "IMD 1.18: 01/01/2000 00:00:00\r\nno line break");
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// A refused image is followed by what its content says it is: the format
// it is in, when --type named another; --type raw, when it is in none and
// its length fits a raw disk of the layout. Nothing when neither is so.
TEST(Hints, SayWhatARefusedImageIs) {
    checks::Files f;
    const std::string raw = f.dir.put("disk.img", Bytes(77 * 26 * 128, 0xE5));
    const std::string junk = f.dir.put("junk.bin", Bytes(1000, 0x55));
    const std::string raw_hint = " is in none of the formats bootlay recognises; if it is a raw disk, --type raw "
                                 "reads it as one\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out, err;
        int status = 1;
    } cases[] = {
        {"--type dsk on an IMD image", {"--type", "dsk", f.in, f.sys, f.out}, "Unsupported image layout at byte 49",
         "bootlay: " + f.in + " is in the imd format, not dsk: without --type it is read as such\n"},
        {"--type d88 on an IMD image, listed", {"-l", "--type=d88", f.in}, "Unsupported image layout at byte 32",
         "bootlay: " + f.in + " is in the imd format, not d88: without --type it is read as such\n"},
        // Read as IMD, as the write always read an image of no format known.
        {"a raw disk written", {raw, f.sys, f.out}, "Unsupported image layout at byte 256256",
         "bootlay: " + raw + raw_hint},
        {"a raw disk listed", {"--list", raw}, "Unknown image format " + raw, "bootlay: " + raw + raw_hint},
        {"a raw disk extracted", {"-x", raw, f.cpm}, "Unknown image format " + raw, "bootlay: " + raw + raw_hint},
        {"a raw disk under another layout", {"--layout", "26x128*2", raw, f.sys, f.out},
         "Unsupported image layout at byte 256256", "bootlay: " + raw + raw_hint},
        {"a length no raw disk has", {"--list", junk}, "Unknown image format " + junk, ""},
        {"an IMD image the layout does not fit", {"--layout", "26x128", f.in, f.sys, f.out},
         "Unsupported image layout at byte 45", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool::Result r = tool::run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(tool::exists(f.out));
    }
    // From a pipe, the format the content shows is hinted as from a file,
    // since recognition has already seen the first bytes; a raw disk's
    // hint needs a length, which a pipe does not have.
    const std::string image(f.image.begin(), f.image.end());
    const std::string raw_bytes(77 * 26 * 128, '\xE5');
    struct Piped {
        const char* what;
        const std::string& bytes;
        std::vector<std::string> args;
        std::string out, err;
    } piped[] = {
        {"--type dsk on an IMD image, written", image, {"--type", "dsk", "/dev/stdin", f.sys, f.out},
         "Unsupported image layout at byte 49",
         "bootlay: /dev/stdin is in the imd format, not dsk: without --type it is read as such\n"},
        {"--type d88 on an IMD image, listed", image, {"-l", "--type=d88", "/dev/stdin"},
         "Unsupported image layout at byte 32",
         "bootlay: /dev/stdin is in the imd format, not d88: without --type it is read as such\n"},
        {"a raw disk listed", raw_bytes, {"--list", "/dev/stdin"}, "Unknown image format /dev/stdin", ""},
    };
    for (const Piped& c : piped) {
        SCOPED_TRACE(c.what);
        tool::Result r = tool::run(c.args, &c.bytes);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(tool::exists(f.out));
    }
    // Taken at its word, the raw disk is read as one (and written under a
    // name that names no other container).
    tool::Result r = tool::run({"--type", "raw", "--layout", "26x128*2", raw, f.sys, f.out + ".img"});
    EXPECT_EQ(r.status, 0) << r.out;
    // No hint; only the system file's bytes past the smaller boot area.
    EXPECT_EQ(r.err, "bootlay: " + f.sys + ": 1536 bytes from byte 8704 on are not written; the boot area takes bytes 2048..8703\n");
}

// A user whose HOME cannot be read (sudo -u, su without -l, a service)
// is warned that the layouts file there is skipped, and the run goes on.
TEST(LayoutsFiles, AHomeThatCannotBeReadIsAWarning) {
    OpenDir d;
    const std::string home = d.dir / "home";
    std::filesystem::create_directories(home + "/.config/bootlay");
    fixture::write_file(home + "/.config/bootlay/layouts", text("mine 9x512\n"));
    // Closed to everyone, its owner too, when the tests are not run by root.
    chmod(home.c_str(), 0);
    const std::string in = d.dir.put("in.imd", fixture::image(4));
    chmod(in.c_str(), 0644);
    tool::Options o;
    o.env = {"XDG_CONFIG_HOME=", "HOME=" + home};
    tool::Result r = run_unprivileged({"--list", in}, o);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nBoot area fits the layout.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "bootlay: warning: " + home + "/.config/bootlay/layouts: Permission denied; skipped\n");
    r = run_unprivileged({"--layouts"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "bootlay: warning: " + home + "/.config/bootlay/layouts: Permission denied; skipped\n");
    chmod(home.c_str(), 0700);  // for the scratch directory to be removed
}

}  // namespace
