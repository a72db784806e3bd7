// What becomes of the extract's system file on Linux, as output_test.cpp
// shows for the write's image: a failed or stopped run leaves the name as
// it was; success replaces the file beside it and keeps its mode, owner and
// links; devices and FIFOs are written as they are; standard output holds
// the system alone. With the tool as built and with the build that always
// falls back to a named temporary file.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"
#include "forms_cases.h"
#include "output_builds.h"
#include "output_cases.h"
#include "tool.h"

using fixture::Bytes;
using forms::same;
using tool::Entry;
using tool::snapshot;

namespace {

const std::string text_header = "IMD 1.18: 01/01/2000 00:00:00\r\nCP/M disk\n";

mode_t mode_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path);
    return st.st_mode & 07777;
}

// An image, what its extract must hold, and an old system file under the
// name it is extracted to.
struct Extract {
    tool::ScratchDir dir;
    Bytes image = fixture::image(6);
    Bytes want = fixture::extract_verdict(image, fixture::default_layout()).output;
    Bytes old = Bytes(5000, 0x42);
    std::string in, cpm;
    Extract() {
        in = dir.put("in.imd", image);
        cpm = dir / "cpm.com";
    }
    void put_old(mode_t mode = 0640) const {
        dir.put("cpm.com", old);
        chmod(cpm.c_str(), mode);
    }
};

// The file size limit stops the write of the system file part way: a write
// error, with SIGXFSZ at its default or ignored, and the name as it was.
TEST(ExtractFailures, FileSizeLimitLeavesTheDirectoryAsItWas) {
    Extract d;
    ASSERT_EQ(d.want.size(), 9984u);
    for (const Build& b : builds)
        for (bool ignored : {false, true})
            for (bool old_output : {true, false}) {
                SCOPED_TRACE(std::string(b.what) + (ignored ? ", SIGXFSZ ignored" : ", SIGXFSZ at its default") +
                             (old_output ? ", over an old file" : ", new name"));
                if (old_output) d.put_old();
                else std::filesystem::remove(d.cpm);
                const std::vector<Entry> before = snapshot(d.dir.path());
                tool::Options o = with_exe(b);
                o.file_size_limit = 4000;
                if (ignored) o.ignored = {SIGXFSZ};
                tool::Result r = tool::run({"--extract", d.in, d.cpm}, o);
                EXPECT_EQ(r.out, "Write error " + d.cpm);
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(snapshot(d.dir.path()), before);
            }
}

TEST(ExtractFailures, UnreadableInputIsAReadError) {
    Extract d;
    d.put_old();
    const std::vector<Entry> before = snapshot(d.dir.path());
    tool::Result r = tool::run({"--extract", "/proc/self/mem", d.cpm});
    EXPECT_EQ(r.out, "Read error /proc/self/mem");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(d.dir.path()), before);
}

// The FIFO's writing end, once the tool has opened its reading end; -1 if
// the tool ends first, rather than waiting for ever.
int open_feed(const std::string& fifo, pid_t pid) {
    for (;;) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fcntl(fd, F_SETFL, 0) == 0 ? fd : -1;
        if (errno != ENXIO) return -1;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return -1;
        usleep(1000);
    }
}

// A run stopped by a signal while its image is still arriving through a
// FIFO leaves nothing behind. SIGKILL cannot be caught: only the build with
// unnamed temporary files is stopped that way.
TEST(ExtractSignals, StoppedRunLeavesTheDirectoryAsItWas) {
    Extract d;
    const std::string fifo = d.dir / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const Build& build;
        int sig;
    };
    std::vector<Case> cases;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) cases.push_back({named_build, sig});
    if (unnamed_build) {
        for (int sig : {SIGINT, SIGTERM, SIGKILL}) cases.push_back({*unnamed_build, sig});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.build.what) + ", " + strsignal(c.sig));
        d.put_old();
        const std::vector<Entry> before = snapshot(d.dir.path());
        tool::Child child({"-x", fifo, d.cpm}, with_exe(c.build));
        int feed = open_feed(fifo, child.pid());
        ASSERT_GE(feed, 0) << "the tool did not open the image";
        // Half the boot area: the tool waits for the rest.
        ASSERT_EQ(write(feed, d.image.data(), 5000), 5000);
        ASSERT_EQ(kill(child.pid(), c.sig), 0);
        tool::Result r = child.wait();
        close(feed);
        EXPECT_EQ(r.status, 128 + c.sig);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(d.dir.path()), before);
    }
}

// An old system file keeps its mode, and its owner and group where the tool
// may set them; a new one is made 0666 less the umask. Nothing else is left
// in the directory.
TEST(ExtractSuccess, ModeAndOwnerAreKept) {
    Extract d;
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        for (mode_t mode : {0640, 0600, 0664, 02755}) {
            d.put_old(mode);
            bool chowned = geteuid() == 0 && chown(d.cpm.c_str(), 1234, 5678) == 0;
            ASSERT_EQ(chmod(d.cpm.c_str(), mode), 0);
            tool::Result r = tool::run({"--extract", d.in, d.cpm}, with_exe(b));
            EXPECT_EQ(r.out, text_header);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(same(fixture::read_file(d.cpm), d.want));
            EXPECT_EQ(mode_of(d.cpm), mode);
            if (chowned) {
                struct stat st;
                ASSERT_EQ(stat(d.cpm.c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, 1234u);
                EXPECT_EQ(st.st_gid, 5678u);
            }
            EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd"}));
        }
        for (mode_t mask : {022, 077, 002}) {
            std::filesystem::remove(d.cpm);
            mode_t was = umask(mask);
            tool::Result r = tool::run({"-x", d.in, d.cpm}, with_exe(b));
            umask(was);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(mode_of(d.cpm), 0666 & ~mask) << std::oct << mask;
            EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd"}));
        }
    }
}

// Through a symbolic link, the file it names gets the system, beside
// itself; the link stays. A file with two names is written in place, so
// that both see it.
TEST(ExtractSuccess, LinksAreKept) {
    Extract d;
    ASSERT_EQ(mkdir((d.dir / "sub").c_str(), 0755), 0);
    const std::string target = d.dir / "sub/target.com";
    for (const Build& b : builds) {
        for (const std::string& link_to : {std::string("sub/target.com"), target}) {
            SCOPED_TRACE(std::string(b.what) + ", link to " + link_to);
            std::filesystem::remove(d.cpm);
            d.dir.put("sub/target.com", d.old);
            ASSERT_EQ(symlink(link_to.c_str(), d.cpm.c_str()), 0);
            tool::Result r = tool::run({"--extract", d.in, d.cpm}, with_exe(b));
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(std::filesystem::read_symlink(d.cpm).string(), link_to);
            EXPECT_TRUE(same(fixture::read_file(target), d.want));
            EXPECT_EQ(tool::list(d.dir / "sub"), std::vector<std::string>{"target.com"});
        }
        SCOPED_TRACE(std::string(b.what) + ", hard link");
        std::filesystem::remove(d.cpm);
        std::filesystem::remove(d.dir / "other.com");
        d.put_old();
        ASSERT_EQ(link(d.cpm.c_str(), (d.dir / "other.com").c_str()), 0);
        tool::Result r = tool::run({"--extract", d.in, d.cpm}, with_exe(b));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(same(fixture::read_file(d.cpm), d.want));
        EXPECT_TRUE(same(fixture::read_file(d.dir / "other.com"), d.want));
        EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "other.com", "sub"}));
        std::filesystem::remove(d.dir / "other.com");
    }
}

// A file written in place (two names) is emptied only once the system has
// been read whole: a refused image, or one too short for a header, leaves it
// as it was.
TEST(ExtractInPlace, RefusedImageLeavesAHardLinkedFileAsItWas) {
    Extract d;
    Bytes cut(d.image.begin(), d.image.begin() + 2000);
    Bytes bad = d.image;
    bad[fixture::track_header_offset(1) + 3] = 10;  // track 1 of 10 sectors
    struct Case {
        const char* what;
        Bytes image;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"no header", Bytes(d.image.begin(), d.image.begin() + 64), 255, "No header"},
        {"cut in track 0", cut, 1, "Unsupported image layout at byte 2000"},
        {"a wrong sector count", bad,
         1, "Unsupported image layout at byte " + std::to_string(fixture::track_header_offset(1) + 3)},
    };
    for (const Build& b : builds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.what) + ", " + c.what);
            d.dir.put("in.imd", c.image);
            std::filesystem::remove(d.dir / "other.com");
            d.put_old();
            ASSERT_EQ(link(d.cpm.c_str(), (d.dir / "other.com").c_str()), 0);
            tool::Result r = tool::run({"--extract", d.in, d.cpm}, with_exe(b));
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, c.out);
            EXPECT_TRUE(same(fixture::read_file(d.cpm), d.old));
            EXPECT_TRUE(same(fixture::read_file(d.dir / "other.com"), d.old));
        }
    }
}

// A write-protected system file is refused and kept; where no file can be
// made beside a writable one, it is written in place, and a new name there
// is refused.
TEST(ExtractRefusal, ProtectedFilesAndFullDirectories) {
    Extract d;
    const std::string locked = d.dir / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    fixture::write_file(locked + "/cpm.com", d.old);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        d.put_old(0644);
        {
            Unwritable guard(d.cpm);
            if (!guard.done()) GTEST_SKIP() << "cannot make " << d.cpm << " unwritable here";
            tool::Result r = tool::run({"--extract", d.in, d.cpm}, with_exe(b));
            EXPECT_EQ(r.out, "Ogiltigt cpmfilnamn " + d.cpm);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(fixture::read_file(d.cpm), d.old);
        }
        Unwritable guard(locked);
        if (!guard.done()) GTEST_SKIP() << "cannot make " << locked << " unwritable here";
        tool::Result r = tool::run({"--extract", d.in, locked + "/cpm.com"}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same(fixture::read_file(locked + "/cpm.com"), d.want));
        r = tool::run({"--extract", d.in, locked + "/new.com"}, with_exe(b));
        EXPECT_EQ(r.out, "Ogiltigt cpmfilnamn " + locked + "/new.com");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tool::list(locked), std::vector<std::string>{"cpm.com"});
    }
}

// A device or a FIFO is written as it is; nothing is made beside it.
TEST(ExtractInPlace, DevicesAndFifosAreWrittenAsTheyAre) {
    Extract d;
    const std::string fifo = d.dir / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        const std::vector<std::string> dev_before = tool::list("/dev");
        tool::Result r = tool::run({"--extract", d.in, "/dev/null"}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(tool::list("/dev"), dev_before);

        // The system is smaller than the FIFO holds: read once the run is over.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        r = tool::run({"--extract", d.in, fifo}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        Bytes got(d.want.size() + 1);
        ssize_t n = read(reader, got.data(), got.size());
        close(reader);
        ASSERT_GE(n, 0);
        got.resize(static_cast<std::size_t>(n));
        EXPECT_TRUE(same(got, d.want));
        EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"in.imd", "out.fifo"}));
    }
}

// The image named as the system file, by any name, with the build that makes
// named temporary files too: refused, nothing opened for writing.
TEST(ExtractRefusal, InfileNamedAsCpmfileIsNeverOpenedForWriting) {
    Extract d;
    ASSERT_EQ(link(d.in.c_str(), (d.dir / "in-link.imd").c_str()), 0);
    ASSERT_EQ(symlink(d.in.c_str(), (d.dir / "in-sym.imd").c_str()), 0);
    const std::vector<Entry> before = snapshot(d.dir.path());
    WriteWatch watch({d.in});
    for (const Build& b : builds)
        for (const std::string& same_file : {d.in, d.dir / "./in.imd", d.dir / "in-link.imd", d.dir / "in-sym.imd"}) {
            SCOPED_TRACE(std::string(b.what) + ", " + same_file);
            tool::Result r = tool::run({"--extract", d.in, same_file}, with_exe(b));
            EXPECT_EQ(r.out, "Ogiltigt cpmfilnamn " + same_file);
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(watch.seen()) << "the image was opened for writing";
        }
    EXPECT_EQ(snapshot(d.dir.path()), before);
}

// When the system file is standard output, the stream holds the system
// alone: the text header and every message go to standard error.
TEST(ExtractStandardOutput, HoldsTheSystemAlone) {
    Extract d;
    const std::string want(d.want.begin(), d.want.end());

    // bootlay --extract in.imd /dev/stdout | ...
    tool::Result r = tool::run({"--extract", d.in, "/dev/stdout"});
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, text_header);
    EXPECT_EQ(r.status, 0);

    // bootlay --extract in.imd cpm.com > cpm.com
    tool::Options o;
    o.stdout_file = d.cpm;
    r = tool::run({"-x", d.in, d.cpm}, o);
    EXPECT_TRUE(same(fixture::read_file(d.cpm), d.want));
    EXPECT_EQ(r.err, text_header);
    EXPECT_EQ(r.status, 0);

    // Failures' messages too; what went down the pipe before stays.
    struct Case {
        Bytes image;
        std::string message;
        int status;
    } cases[] = {
        {forms::slice(d.image, 0, 5000), "Unsupported image layout at byte 5000", 1},
        {[&] {
             Bytes b = d.image;
             b[fixture::record_offset(1, 3)] = 0x00;  // the rest is taken as records from here
             return b;
         }(),
         "Unreadable sector at byte " + std::to_string(fixture::record_offset(1, 3)), 1},
        {forms::slice(d.image, 0, 64), "No header", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        d.dir.put("bad.imd", c.image);
        r = tool::run({"--extract", d.dir / "bad.imd", "/dev/stdout"});
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, want.substr(0, r.out.size()));
    }

    // Any other system file leaves standard error alone.
    r = tool::run({"-x", d.in, d.cpm});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.err, "");
}

// The text header comes from the image: a terminal is shown its control
// characters as \xNN, but line breaks and tabs; a pipe gets them as they are.
TEST(ExtractTerminal, ControlCharactersInTheTextHeaderAreShownEscaped) {
    Extract d;
    const std::string comment = "\x1b[H\x07\x7f\t\x9b\xc3\xa9\n";
    ASSERT_EQ(comment.size(), 10u);
    std::copy(comment.begin(), comment.end(), d.image.begin() + 31);
    d.dir.put("in.imd", d.image);
    tool::Options terminal;
    terminal.stdout_terminal = true;
    tool::Result r = tool::run({"--extract", d.in, d.cpm}, terminal);
    EXPECT_EQ(r.out, text_header.substr(0, 31) + "\\x1b[H\\x07\\x7f\t\\x9b\xc3\xa9\n");
    EXPECT_EQ(r.status, 0);
    r = tool::run({"--extract", d.in, d.cpm});
    EXPECT_EQ(r.out, text_header.substr(0, 31) + comment);
    EXPECT_TRUE(same(fixture::read_file(d.cpm), d.want));
}

}  // namespace
