// What becomes of bootlay.exe's output name under Wine when a run fails, is
// refused, is killed or succeeds: what output_test.cpp shows on Linux, as far
// as Windows has it. tool::write_probe() is try_write.exe, run here only as a
// Windows program that does nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"
#include "output_cases.h"
#include "tool.h"

using fixture::Bytes;
using tool::Entry;
using tool::ScratchDir;
using tool::snapshot;

namespace {

using fixture::text_header;

ino_t inode(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path);
    return st.st_ino;
}

// A refusal after much of the output was written leaves the name as it was:
// an old output whole, an absent name absent, and no other file behind.
TEST(WindowsFailures, LateRefusalLeavesTheDirectoryAsItWas) {
    LargeDisk d;
    const std::size_t bad = fixture::record_offset(590, 3);
    Bytes refused = d.image;
    refused[bad] = 0x09;  // no such record type
    d.dir.put("refused.imd", refused);
    for (bool old_output : {true, false}) {
        SCOPED_TRACE(old_output ? "over an old output" : "new name");
        if (old_output) d.put_old_output();
        else std::filesystem::remove(d.out);
        const std::vector<Entry> before = snapshot(d.dir.path());
        tool::Result r = tool::run({d.dir / "refused.imd", d.sys, d.out});
        EXPECT_EQ(r.out, "Unsupported image layout at byte " + std::to_string(bad));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(snapshot(d.dir.path()), before);
    }
}

// A read-only file is refused and kept, as Windows refuses to write it,
// though Wine run by root could write it.
TEST(WindowsFailures, ReadOnlyOutputIsRefusedAndKept) {
    LargeDisk d;
    d.put_old_output();
    ASSERT_EQ(chmod(d.out.c_str(), 0444), 0);  // what Wine shows as read-only
    const std::vector<Entry> before = snapshot(d.dir.path());
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, "Ogiltigt utfilnamn " + d.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(d.dir.path()), before);
}

// Finding out that the output is an input, under any spelling, opens
// neither for writing: a watcher on the Linux side sees no write to either
// (the Wine server opens a file before it finds sharing refused).
TEST(WindowsFailures, InputNamedAsOutputIsNeverOpenedForWriting) {
    ScratchDir dir;
    const Bytes image = fixture::image(4), system = fixture::system_file(8704);
    const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system);
    ASSERT_EQ(link(in.c_str(), (dir / "in-link.imd").c_str()), 0);
    ASSERT_EQ(symlink(sys.c_str(), (dir / "cpm-sym.com").c_str()), 0);
    expect_refused_unopened(dir, in, sys,
                            {in, dir / "IN.IMD", dir / "in-link.imd", dir / "cpm-sym.com"});
}

// The image takes the name whole: over an old output, under a new name, and
// through a symbolic link, whose file receives it while the link stays.
TEST(WindowsSuccess, OutputIsReplacedWithNothingLeftBeside) {
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    ASSERT_TRUE(std::filesystem::create_directory(d.dir / "sub"));
    const std::string target = d.dir / "sub/target.imd";
    enum Kind { old_output, new_name, symlink_to_old };
    for (Kind kind : {old_output, new_name, symlink_to_old}) {
        SCOPED_TRACE(kind == old_output ? "over an old output" : kind == new_name ? "new name" : "through a link");
        std::filesystem::remove(d.out);
        std::filesystem::remove(target);
        if (kind == old_output) d.put_old_output();
        if (kind == symlink_to_old) {
            d.dir.put("sub/target.imd", d.old);
            ASSERT_EQ(symlink("sub/target.imd", d.out.c_str()), 0);
        }
        tool::Result r = tool::run({d.in, d.sys, d.out});
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixture::read_file(d.out), expect);
        EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "out.imd", "sub"}));
        if (kind == symlink_to_old) {
            EXPECT_TRUE(std::filesystem::is_symlink(d.out));
            EXPECT_EQ(tool::list(d.dir / "sub"), std::vector<std::string>{"target.imd"});
        }
    }
}

// A file with two names is written in place: replacing it would part the
// names, so both see the new image, still one file. A device named as one
// is written as it is: \\.\NUL makes no file of that name.
TEST(WindowsInPlace, HardLinkedOutputAndNulDevice) {
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    d.put_old_output();
    ASSERT_EQ(link(d.out.c_str(), (d.dir / "other.imd").c_str()), 0);
    const ino_t file = inode(d.out);
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), expect);
    EXPECT_EQ(fixture::read_file(d.dir / "other.imd"), expect);
    EXPECT_EQ(inode(d.out), file);
    EXPECT_EQ(inode(d.dir / "other.imd"), file);

    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(d.dir.path().c_str()), 0);
    const std::vector<std::string> before = d.dir.entries();
    r = tool::run({"in.imd", "cpm.com", "\\\\.\\NUL"});
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.dir.entries(), before);
}

// The extract's system file takes its name as the write's output does: the
// image named as it, under any spelling (IN.IMD too: Windows names are not
// case-sensitive), is refused with nothing opened for writing; an old file
// is replaced with nothing left beside it; one with two names is written in
// place; \\.\NUL makes no file.
TEST(WindowsExtract, SystemFileTakesItsNameAsTheOutputDoes) {
    ScratchDir dir;
    const Bytes image = fixture::image(4);
    const Bytes expect = fixture::extract_verdict(image, fixture::default_layout()).output;
    const std::string in = dir.put("in.imd", image), got = dir / "got.com";
    ASSERT_EQ(link(in.c_str(), (dir / "in-link.imd").c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), (dir / "in-sym.imd").c_str()), 0);
    {
        const std::vector<Entry> before = snapshot(dir.path());
        checks::Watch watch({in});
        for (const std::string& same : {in, dir / "IN.IMD", dir / "in-link.imd", dir / "in-sym.imd"}) {
            SCOPED_TRACE(same);
            tool::Result r = tool::run({"--extract", in, same});
            EXPECT_EQ(r.out, "Ogiltigt cpmfilnamn " + same);
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(watch.seen()) << "the image was opened for writing";
        }
        EXPECT_EQ(snapshot(dir.path()), before);
    }

    dir.put("got.com", Bytes(5000, 0x42));
    tool::Result r = tool::run({"--extract", in, got});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(got), expect);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"got.com", "in-link.imd", "in-sym.imd", "in.imd"}));

    dir.put("got.com", Bytes(5000, 0x42));
    ASSERT_EQ(link(got.c_str(), (dir / "other.com").c_str()), 0);
    const ino_t file = inode(got);
    r = tool::run({"-x", in, got});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fixture::read_file(dir / "other.com"), expect);
    EXPECT_EQ(inode(got), file);

    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::vector<std::string> before = dir.entries();
    r = tool::run({"-x", "in.imd", "\\\\.\\NUL"});
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.entries(), before);
}

// Too short a header leaves the output as it was, as every refusal does:
// an old one whole, a new name absent.
TEST(WindowsUnchanged, NoHeaderLeavesTheOutputAsItWas) {
    LargeDisk d;
    d.dir.put("in.imd", Bytes(d.image.begin(), d.image.begin() + 64));
    for (bool old_output : {true, false}) {
        SCOPED_TRACE(old_output ? "over an old output" : "new name");
        if (old_output) d.put_old_output();
        else std::filesystem::remove(d.out);
        const auto before = tool::snapshot(d.dir.path());
        tool::Result r = tool::run({d.in, d.sys, d.out});
        EXPECT_EQ(r.out, "No header");
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(tool::snapshot(d.dir.path()), before);
    }
}

// When standard output is the output file ("bootlay in cpm out > out"), the
// file holds the image alone and the text header goes to standard error;
// another file as standard output gets the header as ever.
TEST(WindowsStandardOutput, SameFileHoldsTheImageAlone) {
    LargeDisk d;
    d.image = fixture::image(8);
    d.dir.put("in.imd", d.image);
    tool::Options o;
    o.stdout_file = d.out;
    tool::Result r = tool::run({d.in, d.sys, d.out}, o);
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
    EXPECT_EQ(r.err, text_header);
    EXPECT_EQ(r.status, 0);

    o.stdout_file = d.dir / "shown.txt";
    r = tool::run({d.in, d.sys, d.out}, o);
    EXPECT_EQ(fixture::read_file(o.stdout_file), Bytes(text_header.begin(), text_header.end()));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // A message from before the output is opened goes to standard error too.
    const std::string missing = d.dir / "missing.imd";
    o.stdout_file = d.out;
    r = tool::run({missing, d.sys, d.out}, o);
    EXPECT_EQ(r.err, "Ogiltigt infilnamn " + missing + "\nbootlay: " + missing + ": No such file or directory\n");
    EXPECT_EQ(fixture::read_file(d.out), Bytes());
    EXPECT_EQ(r.status, 1);
}

// Writes bytes from..to of the image into the FIFO the tool reads; the FIFO
// is open for reading too (Wine reads a FIFO without a writer as ended), so
// writes that find it full wait for the tool.
void feed(int fd, const Bytes& image, std::size_t from, std::size_t to) {
    while (from < to) {
        ssize_t put = write(fd, image.data() + from, to - from);
        if (put > 0) {
            from += static_cast<std::size_t>(put);
        } else if (put < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, -1);
        } else if (put < 0 && errno != EINTR) {
            FAIL() << "the tool stopped reading";
        }
    }
}

// A run stopped while its input is still arriving through a FIFO leaves the
// name as it was and nothing beside it: the new file is marked for deletion
// until it is complete, so even SIGKILL (TerminateProcess to Windows) leaves
// none. SIGINT is what Wine makes a Ctrl-C of.
TEST(WindowsKilled, StoppedRunLeavesTheDirectoryAsItWas) {
    LargeDisk d;
    const std::string fifo = d.dir / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (int sig : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        d.put_old_output();
        const std::vector<Entry> before = snapshot(d.dir.path());
        int feed_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(feed_fd, 0);
        tool::Child child({fifo, d.sys, d.out});
        // Once this much has gone into the FIFO, the tool has read all but a
        // pipe's worth of it, and written much of it.
        feed(feed_fd, d.image, 0, 1 << 20);
        if (HasFatalFailure()) return;
        // The output being written: a hidden file beside the old one.
        std::vector<std::string> during = d.dir.entries();
        ASSERT_EQ(during.size(), before.size() + 1);
        EXPECT_EQ(during[0].rfind(".out.imd.", 0), 0u) << during[0];
        ASSERT_EQ(kill(child.pid(), sig), 0);
        tool::Result r = child.wait();
        close(feed_fd);
        // Wine ends the run at Ctrl-C with status 0.
        if (sig != SIGINT) {
            EXPECT_EQ(r.status, 128 + sig);
        }
        EXPECT_EQ(r.out, "");
        // The Wine server closes a killed process's handles, which deletes
        // the file, on its own time: a program it has run to its end since
        // comes after that.
        tool::Result after = tool::run_program(tool::write_probe(), {});
        EXPECT_EQ(after.status, 0);
        EXPECT_EQ(snapshot(d.dir.path()), before);
    }
}

// An output written in place is held against writing by other programs
// while the run writes it, so that two runs cannot interleave their blocks;
// readers may still open it, and once the run has ended it is writable.
TEST(WindowsInPlace, HardLinkedOutputIsHeldAgainstOtherWriters) {
    LargeDisk d;
    const std::string fifo = d.dir / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    d.put_old_output();
    ASSERT_EQ(link(d.out.c_str(), (d.dir / "other.imd").c_str()), 0);
    int feed_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feed_fd, 0);
    tool::Child child({fifo, d.sys, d.out});
    feed(feed_fd, d.image, 0, 1 << 20);
    if (HasFatalFailure()) return;
    tool::Result held = tool::run_program(tool::write_probe(), {d.out, d.dir / "other.imd"});
    feed(feed_fd, d.image, 1 << 20, d.image.size());
    close(feed_fd);
    tool::Result r = child.wait();
    EXPECT_EQ(held.out, "denied\ndenied\n");
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
    tool::Result after = tool::run_program(tool::write_probe(), {d.out});
    EXPECT_EQ(after.out, "writable\n");
}

}  // namespace
