// What becomes of the output's name when a run fails, is refused or is
// killed, where the output is written in place, and where the text header
// and the messages are shown.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "fixture.h"
#include "output_builds.h"
#include "output_cases.h"
#include "tool.h"

using fixture::Bytes;
using tool::Entry;
using tool::ScratchDir;
using tool::snapshot;

namespace {

const std::string text_header = "IMD 1.18: 01/01/2000 00:00:00\r\nCP/M disk\n";

mode_t mode_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path);
    return st.st_mode & 07777;
}

// A run that fails after much of the output was written leaves the name as
// it was: an old output whole, with its mode; an absent name absent; and no
// other file behind.
TEST(Failures, LeaveTheDirectoryAsItWas) {
    LargeDisk d;
    const std::size_t bad = fixture::record_offset(590, 3);
    Bytes refused = d.image;
    refused[bad] = 0x09;  // no such record type
    d.dir.put("refused.imd", refused);
    struct Case {
        const char* what;
        std::string infile;
        long long file_size_limit;
        std::vector<int> ignored;
        std::string message;
    } cases[] = {
        {"a layout refusal late in the image", d.dir / "refused.imd", -1, {},
         "Unsupported image layout at byte " + std::to_string(bad)},
        {"the file size limit half way, SIGXFSZ at its default", d.in,
         static_cast<long long>(d.image.size() / 2), {}, "Write error " + d.out},
        {"the file size limit half way, SIGXFSZ ignored", d.in,
         static_cast<long long>(d.image.size() / 2), {SIGXFSZ}, "Write error " + d.out},
    };
    for (const Build& b : builds) {
        for (const Case& c : cases) {
            for (bool old_output : {true, false}) {
                SCOPED_TRACE(std::string(b.what) + ", " + c.what + (old_output ? ", over an old output" : ", new name"));
                if (old_output) d.put_old_output();
                else std::filesystem::remove(d.out);
                const std::vector<Entry> before = snapshot(d.dir.path());
                tool::Options o = with_exe(b);
                o.file_size_limit = c.file_size_limit;
                o.ignored = c.ignored;
                tool::Result r = tool::run({c.infile, d.sys, d.out}, o);
                EXPECT_EQ(r.out, c.message);
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(snapshot(d.dir.path()), before);
            }
        }
    }
}

// Where each of a process's descriptors leads.
std::vector<std::string> open_files(pid_t pid) {
    std::vector<std::string> targets;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ec;
        auto t = std::filesystem::read_symlink(e.path(), ec);
        if (!ec) targets.push_back(t.string());
    }
    return targets;
}

// Writes bytes from..to of the image into the FIFO the tool reads.
void feed(int fd, const Bytes& image, std::size_t from, std::size_t to) {
    while (from < to) {
        ssize_t put = write(fd, image.data() + from, to - from);
        ASSERT_GT(put, 0) << "the tool stopped reading";
        from += static_cast<std::size_t>(put);
    }
}

// A run stopped by a signal while its input is still arriving through a
// FIFO leaves nothing behind: every signal whose default action ends the
// process, those a user sends and those a limit or a timer sends (SIGXCPU
// at "ulimit -t"). SIGKILL cannot be caught: only an unnamed temporary file
// survives it without a trace.
TEST(Signals, StoppedRunLeavesTheDirectoryAsItWas) {
    LargeDisk d;
    const std::string fifo = d.dir / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const Build& build;
        int sig;
    } cases[] = {
        {builds[1], SIGINT}, {builds[1], SIGTERM}, {builds[1], SIGHUP}, {builds[1], SIGQUIT},
        {builds[1], SIGUSR1}, {builds[1], SIGUSR2}, {builds[1], SIGALRM}, {builds[1], SIGVTALRM},
        {builds[1], SIGPROF}, {builds[1], SIGXCPU}, {builds[1], SIGPOLL}, {builds[1], SIGRTMIN},
        {builds[1], SIGRTMAX},
        {builds[0], SIGTERM}, {builds[0], SIGUSR1}, {builds[0], SIGKILL},  // last: it may be skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.build.what) + ", " + strsignal(c.sig));
        d.put_old_output();
        const std::vector<Entry> before = snapshot(d.dir.path());
        tool::Child child({fifo, d.sys, d.out}, with_exe(c.build));
        int feed_fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(feed_fd, 0);
        // Once this much has gone into the FIFO, the tool has read all but a
        // pipe's worth of it, and written all but its two buffer blocks.
        feed(feed_fd, d.image, 0, 1 << 20);
        if (HasFatalFailure()) return;
        // The output being written: a hidden file in the directory, or one
        // that has no name.
        std::vector<Entry> during = snapshot(d.dir.path());
        bool unnamed = false;
        for (const std::string& t : open_files(child.pid()))
            if (t.rfind(d.dir.path() + "/", 0) == 0 && t.ends_with(" (deleted)")) unnamed = true;
        if (c.build.exe == builds[1].exe) {
            ASSERT_EQ(during.size(), before.size() + 1);
            EXPECT_EQ(during[0].name.rfind(".out.imd.", 0), 0u) << during[0].name;
        } else if (unnamed) {
            EXPECT_EQ(during, before);
        } else if (c.sig == SIGKILL) {
            close(feed_fd);
            GTEST_SKIP() << "the file system of " << d.dir.path() << " has no unnamed temporary files";
        }
        ASSERT_EQ(kill(child.pid(), c.sig), 0);
        tool::Result r = child.wait();
        close(feed_fd);
        EXPECT_EQ(r.status, 128 + c.sig);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(d.dir.path()), before);
    }
}

// A signal the user had ignored (nohup) stays ignored: the run goes on to
// its end, and its hidden file takes the name.
TEST(Signals, IgnoredSignalsAreNotCaught) {
    LargeDisk d;
    const std::string fifo = d.dir / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (int sig : {SIGHUP, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        d.put_old_output();
        tool::Options o = with_exe(builds[1]);
        o.ignored = {sig};
        tool::Child child({fifo, d.sys, d.out}, o);
        int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        feed(fd, d.image, 0, 1 << 20);
        ASSERT_EQ(kill(child.pid(), sig), 0);
        feed(fd, d.image, 1 << 20, d.image.size());
        close(fd);
        tool::Result r = child.wait();
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
        EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.fifo", "in.imd", "out.imd"}));
    }
}

// A reader that goes away early ("| head -c 100", or a FIFO's reader that
// closes it) is a failed write like any other: "Write error", status 1, not
// a silent end by SIGPIPE.
TEST(Signals, ClosedPipeIsAWriteError) {
    LargeDisk d;
    tool::Options head;
    head.stdout_read_limit = 100;
    tool::Result r = tool::run({d.in, d.sys, "/dev/stdout"}, head);
    EXPECT_EQ(r.err, "Write error /dev/stdout");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.size(), 100u);

    const std::string fifo = d.dir / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
    tool::Child child({d.in, d.sys, fifo});
    char some[100];
    ssize_t got = 0;
    while (got < 1) got = read(reader, some, sizeof some);
    close(reader);
    r = child.wait();
    EXPECT_EQ(r.out, "Write error " + fifo);
    EXPECT_EQ(r.status, 1);
}

// An existing output keeps its mode, and its owner and group where the tool
// may set them; a new one is made 0666 less the umask.
TEST(Success, ModeAndOwnerAreKept) {
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        for (mode_t mode : {0640, 0600, 0664, 02755}) {
            d.put_old_output(mode);
            // A change of owner clears the set-id bits: the mode goes after.
            bool chowned = geteuid() == 0 && chown(d.out.c_str(), 1234, 5678) == 0;
            ASSERT_EQ(chmod(d.out.c_str(), mode), 0);
            tool::Result r = tool::run({d.in, d.sys, d.out}, with_exe(b));
            EXPECT_EQ(r.out, text_header);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(fixture::read_file(d.out), expect);
            EXPECT_EQ(mode_of(d.out), mode);
            if (chowned) {
                struct stat st;
                ASSERT_EQ(stat(d.out.c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, 1234u);
                EXPECT_EQ(st.st_gid, 5678u);
            }
            EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "out.imd"}));
        }
        for (mode_t mask : {022, 077, 002}) {
            std::filesystem::remove(d.out);
            mode_t was = umask(mask);
            tool::Result r = tool::run({d.in, d.sys, d.out}, with_exe(b));
            umask(was);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(mode_of(d.out), 0666 & ~mask) << std::oct << mask;
        }
    }
}

// The hidden file a named temporary is written to, ready before its first
// byte, already has the old file's group and ACL: no one the old file kept
// out can read it meanwhile.
TEST(Success, NamedTemporaryHasTheOldGroupAndACLBeforeItsFirstByte) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the old file another group";
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    d.put_old_output(0640);
    ASSERT_EQ(chown(d.out.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(d.out.c_str(), 0640), 0);
    bool with_acl = access(SETFACL_EXE, X_OK) == 0 &&
                    tool::run_program(SETFACL_EXE, {"-m", "u:4321:r", d.out}).status == 0;
    char acl[256];
    ssize_t acl_size = getxattr(d.out.c_str(), "system.posix_acl_access", acl, sizeof acl);
    StopAt stop("created");
    tool::Child child({d.in, d.sys, d.out}, with_exe(stopping_builds[1]));
    ASSERT_TRUE(stopped(child.pid()));
    std::string hidden;
    for (const std::string& name : d.dir.entries())
        if (name.rfind(".out.imd.", 0) == 0) hidden = d.dir / name;
    ASSERT_FALSE(hidden.empty()) << "no hidden file";
    struct stat st;
    ASSERT_EQ(stat(hidden.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 0077 & ~0040, 0u) << std::oct << st.st_mode;
    if (with_acl) {
        char got[256];
        ssize_t got_size = getxattr(hidden.c_str(), "system.posix_acl_access", got, sizeof got);
        ASSERT_EQ(got_size, acl_size);
        EXPECT_EQ(std::memcmp(got, acl, static_cast<std::size_t>(acl_size)), 0);
    }
    ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
    tool::Result r = child.wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), expect);
}

// Through a symbolic link, the file it names receives the image, beside
// itself; the link stays a link.
TEST(Success, SymlinkStaysAndItsFileIsReplaced) {
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    ASSERT_EQ(mkdir((d.dir / "sub").c_str(), 0755), 0);
    const std::string target = d.dir / "sub/target.imd";
    const mode_t mask = umask(0);
    umask(mask);
    struct Case {
        const char* what;
        std::string link_to;   // what out.imd points to
        bool target_exists;
    } cases[] = {
        {"relative link", "sub/target.imd", true},
        {"absolute link", target, true},
        {"link to a link", "second-link", true},
        {"link to a name not there yet", "sub/target.imd", false},
    };
    for (const Build& b : builds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.what) + ", " + c.what);
            std::filesystem::remove(d.out);
            std::filesystem::remove(d.dir / "second-link");
            std::filesystem::remove(target);
            if (c.target_exists) {
                d.dir.put("sub/target.imd", d.old);
                chmod(target.c_str(), 0604);
            }
            ASSERT_EQ(symlink(c.link_to.c_str(), d.out.c_str()), 0);
            ASSERT_EQ(symlink("sub/target.imd", (d.dir / "second-link").c_str()), 0);
            tool::Result r = tool::run({d.in, d.sys, d.out}, with_exe(b));
            EXPECT_EQ(r.out, text_header);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(std::filesystem::read_symlink(d.out).string(), c.link_to);
            EXPECT_EQ(fixture::read_file(target), expect);
            EXPECT_EQ(mode_of(target), c.target_exists ? 0604 : 0666 & ~mask);
            EXPECT_EQ(tool::list(d.dir / "sub"), std::vector<std::string>{"target.imd"});
            EXPECT_EQ(d.dir.entries(),
                      (std::vector<std::string>{"cpm.com", "in.imd", "out.imd", "second-link", "sub"}));
        }
    }
}

// A file with two names is written in place: replacing it would part the
// names, so both see the new image.
TEST(InPlace, HardLinkedOutputIsWrittenThroughBothNames) {
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        d.put_old_output();
        std::filesystem::remove(d.dir / "other.imd");
        ASSERT_EQ(link(d.out.c_str(), (d.dir / "other.imd").c_str()), 0);
        tool::Result r = tool::run({d.in, d.sys, d.out}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixture::read_file(d.out), expect);
        EXPECT_EQ(fixture::read_file(d.dir / "other.imd"), expect);
        EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "other.imd", "out.imd"}));
    }
}

// A write-protected output is refused, though its directory would let a
// new file be renamed over it.
TEST(Refusal, WriteProtectedOutputIsKept) {
    LargeDisk d;
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        d.put_old_output(0644);
        Unwritable guard(d.out);
        if (!guard.done()) GTEST_SKIP() << "cannot make " << d.out << " unwritable here";
        tool::Result r = tool::run({d.in, d.sys, d.out}, with_exe(b));
        EXPECT_EQ(r.out, "Ogiltigt utfilnamn " + d.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tool::list(d.dir.path()), (std::vector<std::string>{"cpm.com", "in.imd", "out.imd"}));
        EXPECT_EQ(fixture::read_file(d.out), d.old);
    }
}

// Where no new file can be made beside a writable output, it is written in
// place; a name that is not there yet is refused, and nothing is made.
TEST(InPlace, DirectoryWithoutRoomForANewFile) {
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    const std::string locked = d.dir / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    fixture::write_file(locked + "/out.imd", d.old);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        Unwritable guard(locked);
        if (!guard.done()) GTEST_SKIP() << "cannot make " << locked << " unwritable here";
        tool::Result r = tool::run({d.in, d.sys, locked + "/out.imd"}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixture::read_file(locked + "/out.imd"), expect);

        r = tool::run({d.in, d.sys, locked + "/new.imd"}, with_exe(b));
        EXPECT_EQ(r.out, "Ogiltigt utfilnamn " + locked + "/new.imd");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tool::list(locked), std::vector<std::string>{"out.imd"});
    }
}

bool is_char_device(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// A device or a FIFO is written as it is, and stays what it was; nothing is
// made in its directory.
TEST(InPlace, DevicesAndFifosAreWrittenAsTheyAre) {
    ScratchDir dir;
    const Bytes image = fixture::image(4), system = fixture::system_file(8704);
    const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system);
    const std::string fifo = dir / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        const std::vector<std::string> dev_before = tool::list("/dev");
        tool::Result r = tool::run({in, sys, "/dev/null"}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(is_char_device("/dev/null"));
        r = tool::run({in, sys, "/dev/full"}, with_exe(b));
        EXPECT_EQ(r.out, "Write error /dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(is_char_device("/dev/full"));
        EXPECT_EQ(tool::list("/dev"), dev_before);

        // The image is smaller than the FIFO holds: read once the run is over.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        r = tool::run({in, sys, fifo}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        Bytes got(image.size() + 1);
        ssize_t n = read(reader, got.data(), got.size());
        close(reader);
        ASSERT_GE(n, 0);
        got.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(got, fixture::rewritten(image, system));
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "out.fifo"}));
    }
}

// Finding out that the output is an input, by any name, opens nothing for
// writing: file watchers see no write and no change to either input.
TEST(Refusal, InputNamedAsOutputIsNeverOpenedForWriting) {
    ScratchDir dir;
    const Bytes image = fixture::image(4), system = fixture::system_file(8704);
    const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system);
    ASSERT_EQ(link(in.c_str(), (dir / "in-link.imd").c_str()), 0);
    ASSERT_EQ(symlink(sys.c_str(), (dir / "cpm-sym.com").c_str()), 0);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        expect_refused_unopened(dir, in, sys,
                                {in, dir / "./in.imd", dir / "in-link.imd", sys, dir / "cpm-sym.com"},
                                with_exe(b));
    }
}

// Too short a header still leaves an empty output, over an old one (its
// mode kept) and under a new name.
TEST(Unchanged, NoHeaderLeavesAnEmptyOutput) {
    LargeDisk d;
    d.dir.put("in.imd", Bytes(d.image.begin(), d.image.begin() + 64));
    for (const Build& b : builds) {
        for (bool old_output : {true, false}) {
            SCOPED_TRACE(std::string(b.what) + (old_output ? ", over an old output" : ", new name"));
            if (old_output) d.put_old_output(0604);
            else std::filesystem::remove(d.out);
            tool::Result r = tool::run({d.in, d.sys, d.out}, with_exe(b));
            EXPECT_EQ(r.out, "No header");
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(fixture::read_file(d.out), Bytes());
            if (old_output) {
                EXPECT_EQ(mode_of(d.out), 0604);
            }
            EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "out.imd"}));
        }
    }
}

// When the output is standard output, the stream holds the image alone: the
// text header and every message go to standard error.
TEST(StandardOutput, HoldsTheImageAlone) {
    LargeDisk d;
    d.image = fixture::image(8);
    d.dir.put("in.imd", d.image);
    const Bytes expect = fixture::rewritten(d.image, d.system);
    const std::string expect_text(expect.begin(), expect.end());

    // bootlay in.imd cpm.com /dev/stdout | gzip
    tool::Result r = tool::run({d.in, d.sys, "/dev/stdout"});
    EXPECT_EQ(r.out, expect_text);
    EXPECT_EQ(r.err, text_header);
    EXPECT_EQ(r.status, 0);

    // bootlay in.imd cpm.com out.imd > out.imd
    tool::Options o;
    o.stdout_file = d.out;
    r = tool::run({d.in, d.sys, d.out}, o);
    EXPECT_EQ(fixture::read_file(d.out), expect);
    EXPECT_EQ(r.err, text_header);
    EXPECT_EQ(r.status, 0);

    // A failure's message too; what went down the pipe before it stays.
    Bytes bad = d.image;
    const std::size_t at = fixture::record_offset(7, 4);
    bad[at] = 0x09;
    d.dir.put("in.imd", bad);
    r = tool::run({d.in, d.sys, "/dev/stdout"});
    EXPECT_EQ(r.err, "Unsupported image layout at byte " + std::to_string(at));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, expect_text.substr(0, r.out.size()));

    // Any other output leaves standard error alone.
    d.dir.put("in.imd", d.image);
    r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.err, "");
}

// A message that comes before the output is opened goes to standard error
// too when the output's name is standard output: the stream still holds
// nothing but what the image would have been ("| gzip > boot.imd.gz").
TEST(StandardOutput, EarlyMessagesStayOutOfTheImageStream) {
    LargeDisk d;
    const std::string missing = d.dir / "missing.imd";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"missing infile", {missing, d.sys, "/dev/stdout"}, "Ogiltigt infilnamn " + missing},
        {"missing cpmfile", {d.in, missing, "/dev/stdout"}, "Ogiltigt cpmfilnamn " + missing},
        {"missing infile, > out.imd", {missing, d.sys, d.out}, "Ogiltigt infilnamn " + missing},
        {"missing cpmfile, > out.imd", {d.in, missing, d.out}, "Ogiltigt cpmfilnamn " + missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool::Options o;
        if (c.args[2] == d.out) o.stdout_file = d.out;
        tool::Result r = tool::run(c.args, o);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        if (!o.stdout_file.empty()) {
            EXPECT_EQ(fixture::read_file(d.out), Bytes());
        }
    }
    // To any other output, the message goes to standard output as ever.
    tool::Result r = tool::run({missing, d.sys, d.out});
    EXPECT_EQ(r.out, "Ogiltigt infilnamn " + missing);
    EXPECT_EQ(r.err, "");
}

// The image with its text header replaced by these bytes.
Bytes with_text(const std::string& text) {
    Bytes image = fixture::image(3);
    Bytes b(text.begin(), text.end());
    b.insert(b.end(), image.begin() + 41, image.end());  // from the 0x1A on
    return b;
}

// The text header comes from the image. A terminal is shown it character by
// character in UTF-8: a valid sequence as it is, but a C1 control (U+0080..
// U+009F, which a terminal acts on); C0 controls but line breaks and tabs,
// and DEL, as \xNN; and every byte that is not part of a valid sequence
// (Latin-1 or CP437 text, a lone continuation byte, a cut, overlong or
// surrogate sequence) as \xNN. A pipe gets the bytes as they are.
TEST(Terminal, TextHeaderIsShownByUtf8Sequence) {
    LargeDisk d;
    struct Case {
        const char* what;
        std::string text, shown;
    } cases[] = {
        {"Swedish letters", "Diskett \xc3\x85\xc3\x84\xc3\x96 \xc3\xa5\xc3\xa4\xc3\xb6",
         "Diskett \xc3\x85\xc3\x84\xc3\x96 \xc3\xa5\xc3\xa4\xc3\xb6"},
        {"en dash, euro, OE ligature, no-break space", "\xe2\x80\x93 \xe2\x82\xac \xc5\x92 \xc2\xa0.",
         "\xe2\x80\x93 \xe2\x82\xac \xc5\x92 \xc2\xa0."},
        {"CJK, a four-byte emoji, the last code point and U+FFFD",
         "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82 \xf4\x8f\xbf\xbf \xef\xbf\xbd",
         "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82 \xf4\x8f\xbf\xbf \xef\xbf\xbd"},
        {"C1 controls as UTF-8, first and last", "a\xc2\x9b" "2J\xc2\x80\xc2\x85\xc2\x9f",
         "a\\xc2\\x9b" "2J\\xc2\\x80\\xc2\\x85\\xc2\\x9f"},
        {"C0 controls and DEL; tab, CR and LF kept", "\x1b[H\x07\x08\x0c\x7f\t\r\n.",
         "\\x1b[H\\x07\\x08\\x0c\\x7f\t\r\n."},
        {"lone continuation bytes, 8-bit CSI", "\x85\x9b" "2J\xbf", "\\x85\\x9b" "2J\\xbf"},
        {"Latin-1 and CP437 letters", "\xe5\xe4\xf6 \x86\x84\x94", "\\xe5\\xe4\\xf6 \\x86\\x84\\x94"},
        {"a sequence cut by another character", "\xe2\x82" "A\xf0\x9f\x99!", "\\xe2\\x82" "A\\xf0\\x9f\\x99!"},
        {"a sequence cut by the end of the text", "end \xe2\x82", "end \\xe2\\x82"},
        {"overlong forms", "\xc0\x80\xc1\xbf\xe0\x80\x80\xf0\x80\x80\x80",
         "\\xc0\\x80\\xc1\\xbf\\xe0\\x80\\x80\\xf0\\x80\\x80\\x80"},
        {"a surrogate, past U+10FFFF, bytes never in UTF-8", "\xed\xa0\x80\xf4\x90\x80\x80\xf5\xff",
         "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xf5\\xff"},
        {"a bad lead byte before a good sequence", "\xc3\xc3\xa9", "\\xc3\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.image = with_text(c.text);
        d.dir.put("in.imd", d.image);

        tool::Options terminal;
        terminal.stdout_terminal = true;
        tool::Result r = tool::run({d.in, d.sys, d.out}, terminal);
        EXPECT_EQ(r.out, c.shown);
        EXPECT_EQ(r.status, 0);

        r = tool::run({d.in, d.sys, d.out});
        EXPECT_EQ(r.out, c.text);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
    }
}

}  // namespace
