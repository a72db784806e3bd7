// What becomes of the output's name, for the write's image and the
// extract's system file alike, when a run fails, is refused or is killed,
// where the output is written in place, and where the text header and the
// messages are shown. With the tool as built and with the build that always
// falls back to a named temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <span>

#include "checks.h"
#include "fixture.h"
#include "output_builds.h"
#include "output_cases.h"
#include "tool.h"

using checks::same;
using fixture::Bytes;
using tool::Entry;
using tool::ScratchDir;
using tool::snapshot;

namespace {

using fixture::text_header;

mode_t mode_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path);
    return st.st_mode & 07777;
}

// A form that writes a file under a name it is given: the write (its image
// to outfile) or the extract (the system to cpmfile).
struct Form {
    const char* name;
    bool extract;
    // The message for an output name that is refused, before the name.
    const char* refused;

    std::vector<std::string> args(const std::string& in, const std::string& sys, const std::string& out) const {
        if (extract) return {"--extract", in, out};
        return {in, sys, out};
    }
    // What the output must hold for an image the form accepts.
    Bytes expected(const Bytes& image, const Bytes& system) const {
        if (extract) return fixture::extract_verdict(image, fixture::default_layout()).output;
        return fixture::rewritten(image, system);
    }
    // The inputs, which the output must never be.
    std::vector<std::string> inputs(const std::string& in, const std::string& sys) const {
        if (extract) return {in};
        return {in, sys};
    }
};

const Form forms[] = {{"Write", false, "Ogiltigt utfilnamn "}, {"Extract", true, "Ogiltigt cpmfilnamn "}};

// LargeDisk with the form's output: out.imd for the write, got.com for the
// extract, and what it must hold.
struct Disk : LargeDisk {
    const Form& form;
    std::string name, output;
    Bytes want;
    explicit Disk(const Form& f) : form(f) {
        name = f.extract ? "got.com" : "out.imd";
        output = dir / name;
        want = f.expected(image, system);
    }
    std::vector<std::string> args(const std::string& infile, const std::string& to) const {
        return form.args(infile, sys, to);
    }
    std::vector<std::string> args() const { return args(in, output); }
    void put_old(mode_t mode = 0640) const {
        dir.put(name, old);
        chmod(output.c_str(), mode);
    }
    // The directory's names: the inputs, the output and these, sorted.
    std::vector<std::string> entries_with(std::vector<std::string> more = {}) const {
        more.insert(more.end(), {"cpm.com", "in.imd", name});
        std::sort(more.begin(), more.end());
        return more;
    }
};

class Output : public testing::TestWithParam<Form> {};

// A run that fails after much of the output was written leaves the name as
// it was: an old output whole, with its mode; an absent name absent; and no
// other file behind.
TEST_P(Output, FailureLeavesTheDirectoryAsItWas) {
    Disk d(GetParam());
    const std::size_t bad = fixture::record_offset(590, 3);
    Bytes refused = d.image;
    refused[bad] = 0x09;  // no such record type
    d.dir.put("refused.imd", refused);
    const long long half = static_cast<long long>(d.want.size() / 2);
    d.dir.put("short.imd", Bytes(d.image.begin(), d.image.begin() + 64));
    struct Case {
        const char* what;
        bool write_only;  // the extract reads no further than the boot area
        std::string infile;
        long long file_size_limit;
        std::vector<int> ignored;
        std::string message;
        int status = 1;
        std::string err = "";
    } cases[] = {
        {"an image too short for a header", false, d.dir / "short.imd", -1, {}, "No header", 255},
        {"a layout refusal late in the image", true, d.dir / "refused.imd", -1, {},
         "Unsupported image layout at byte " + std::to_string(bad)},
        {"the file size limit half way, SIGXFSZ at its default", false, d.in, half, {}, "Write error " + d.output,
         1, "bootlay: " + d.output + ": File too large\n"},
        {"the file size limit half way, SIGXFSZ ignored", false, d.in, half, {SIGXFSZ}, "Write error " + d.output,
         1, "bootlay: " + d.output + ": File too large\n"},
    };
    for (const Build& b : builds) {
        for (const Case& c : cases) {
            if (c.write_only && d.form.extract) continue;
            for (bool old_output : {true, false}) {
                SCOPED_TRACE(std::string(b.what) + ", " + c.what + (old_output ? ", over an old output" : ", new name"));
                if (old_output) d.put_old();
                else std::filesystem::remove(d.output);
                const std::vector<Entry> before = snapshot(d.dir.path());
                tool::Options o = with_exe(b);
                o.file_size_limit = c.file_size_limit;
                o.ignored = c.ignored;
                tool::Result r = tool::run(d.args(c.infile, d.output), o);
                EXPECT_EQ(r.out, c.message);
                EXPECT_EQ(r.err, c.err);
                EXPECT_EQ(r.status, c.status);
                EXPECT_EQ(snapshot(d.dir.path()), before);
            }
        }
    }
}

// An input that opens but cannot be read is a read error, with the name as
// it was.
TEST_P(Output, UnreadableInputIsAReadError) {
    Disk d(GetParam());
    d.put_old();
    const std::vector<Entry> before = snapshot(d.dir.path());
    tool::Result r = tool::run(d.args("/proc/self/mem", d.output));
    EXPECT_EQ(r.out, "Read error /proc/self/mem");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(d.dir.path()), before);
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

// Writes bytes from..to of the image into the FIFO the tool reads.
void feed(int fd, const Bytes& image, std::size_t from, std::size_t to) {
    while (from < to) {
        ssize_t put = write(fd, image.data() + from, to - from);
        ASSERT_GT(put, 0) << "the tool stopped reading";
        from += static_cast<std::size_t>(put);
    }
}

struct SignalCase {
    const Build& build;
    int sig;
};
// The write: every signal whose default action ends the process, those a
// user sends and those a limit or a timer sends (SIGXCPU at "ulimit -t").
// SIGKILL cannot be caught: only an unnamed temporary file survives it
// without a trace.
// The extract under fewer. SIGKILL last: it may be skipped.
std::vector<SignalCase> signal_cases(bool extract) {
    std::vector<SignalCase> cases;
    if (extract) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) cases.push_back({named_build, sig});
        if (unnamed_build)
            for (int sig : {SIGINT, SIGTERM, SIGKILL}) cases.push_back({*unnamed_build, sig});
        return cases;
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                    SIGPOLL, SIGRTMIN, SIGRTMAX})
        cases.push_back({named_build, sig});
    if (unnamed_build)
        for (int sig : {SIGTERM, SIGUSR1, SIGKILL}) cases.push_back({*unnamed_build, sig});
    return cases;
}

// A run stopped by a signal while its input is still arriving through a
// FIFO leaves nothing behind. The write is stopped once it has written much
// of its image, the extract half way through the boot area, waiting for the
// rest.
TEST_P(Output, SignalStoppedRunLeavesTheDirectoryAsItWas) {
    Disk d(GetParam());
    const std::string fifo = d.dir / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const bool extract = d.form.extract;
    for (const SignalCase& c : signal_cases(extract)) {
        SCOPED_TRACE(std::string(c.build.what) + ", " + strsignal(c.sig));
        d.put_old();
        const std::vector<Entry> before = snapshot(d.dir.path());
        tool::Child child(d.args(fifo, d.output), with_exe(c.build));
        int feed_fd = open_feed(fifo, child.pid());
        ASSERT_GE(feed_fd, 0) << "the tool did not open the image";
        if (extract) {
            feed(feed_fd, d.image, 0, 5000);
        } else {
            // Once this much has gone into the FIFO, the tool has read all
            // but a pipe's worth of it, and written all but its two buffer
            // blocks.
            feed(feed_fd, d.image, 0, 1 << 20);
        }
        if (HasFatalFailure()) return;
        if (!extract) {
            // The output being written: a hidden file in the directory, or
            // one that has no name.
            std::vector<Entry> during = snapshot(d.dir.path());
            bool unnamed = false;
            for (const std::string& t : open_files(child.pid()))
                if (t.rfind(d.dir.path() + "/", 0) == 0 && t.ends_with(" (deleted)")) unnamed = true;
            if (c.build.exe == named_build.exe) {
                ASSERT_EQ(during.size(), before.size() + 1);
                EXPECT_EQ(during[0].name.rfind(".out.imd.", 0), 0u) << during[0].name;
            } else if (unnamed) {
                EXPECT_EQ(during, before);
            } else if (c.sig == SIGKILL) {
                close(feed_fd);
                GTEST_SKIP() << "the file system of " << d.dir.path() << " has no unnamed temporary files";
            }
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
        tool::Options o = with_exe(named_build);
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
    EXPECT_EQ(r.err, "Write error /dev/stdout\nbootlay: /dev/stdout: Broken pipe\n");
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
    EXPECT_EQ(r.err, "bootlay: " + fifo + ": Broken pipe\n");
    EXPECT_EQ(r.status, 1);
}

// An existing output keeps its mode, and its owner and group where the tool
// may set them; a new one is made 0666 less the umask. Nothing else is left
// in the directory.
TEST_P(Output, ModeAndOwnerAreKept) {
    Disk d(GetParam());
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        for (mode_t mode : {0640, 0600, 0664, 02755}) {
            d.put_old(mode);
            // A change of owner clears the set-id bits: the mode goes after.
            bool chowned = geteuid() == 0 && chown(d.output.c_str(), 1234, 5678) == 0;
            ASSERT_EQ(chmod(d.output.c_str(), mode), 0);
            tool::Result r = tool::run(d.args(), with_exe(b));
            EXPECT_EQ(r.out, text_header);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(same(fixture::read_file(d.output), d.want));
            EXPECT_EQ(mode_of(d.output), mode);
            if (chowned) {
                struct stat st;
                ASSERT_EQ(stat(d.output.c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, 1234u);
                EXPECT_EQ(st.st_gid, 5678u);
            }
            EXPECT_EQ(d.dir.entries(), d.entries_with());
        }
        for (mode_t mask : {022, 077, 002}) {
            std::filesystem::remove(d.output);
            mode_t was = umask(mask);
            tool::Result r = tool::run(d.args(), with_exe(b));
            umask(was);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(mode_of(d.output), 0666 & ~mask) << std::oct << mask;
            EXPECT_EQ(d.dir.entries(), d.entries_with());
        }
    }
}

// The hidden file a named temporary is written to, ready before its first
// byte, already has the old file's group and ACL: no one the old file kept
// out can read it meanwhile.
TEST(Success, NamedTemporaryHasTheOldGroupAndACLBeforeItsFirstByte) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the old file another group";
    if (stopping_builds.size() < 2) GTEST_SKIP() << no_stopping_build;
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

// Through a symbolic link, the file it names receives the output, beside
// itself; the link stays a link.
TEST_P(Output, SymlinkStaysAndItsFileIsReplaced) {
    Disk d(GetParam());
    ASSERT_EQ(mkdir((d.dir / "sub").c_str(), 0755), 0);
    const std::string target = d.dir / "sub/target";
    const mode_t mask = umask(0);
    umask(mask);
    struct Case {
        const char* what;
        std::string link_to;   // what the output's name points to
        bool target_exists;
    } cases[] = {
        {"relative link", "sub/target", true},
        {"absolute link", target, true},
        {"link to a link", "second-link", true},
        {"link to a name not there yet", "sub/target", false},
    };
    for (const Build& b : builds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.what) + ", " + c.what);
            std::filesystem::remove(d.output);
            std::filesystem::remove(d.dir / "second-link");
            std::filesystem::remove(target);
            if (c.target_exists) {
                d.dir.put("sub/target", d.old);
                chmod(target.c_str(), 0604);
            }
            ASSERT_EQ(symlink(c.link_to.c_str(), d.output.c_str()), 0);
            ASSERT_EQ(symlink("sub/target", (d.dir / "second-link").c_str()), 0);
            tool::Result r = tool::run(d.args(), with_exe(b));
            EXPECT_EQ(r.out, text_header);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(std::filesystem::read_symlink(d.output).string(), c.link_to);
            EXPECT_TRUE(same(fixture::read_file(target), d.want));
            EXPECT_EQ(mode_of(target), c.target_exists ? 0604 : 0666 & ~mask);
            EXPECT_EQ(tool::list(d.dir / "sub"), std::vector<std::string>{"target"});
            EXPECT_EQ(d.dir.entries(), d.entries_with({"second-link", "sub"}));
        }
    }
}

// A file with two names is written in place: replacing it would part the
// names, so both see the new output.
TEST_P(Output, HardLinkedOutputIsWrittenThroughBothNames) {
    Disk d(GetParam());
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        d.put_old();
        std::filesystem::remove(d.dir / "other");
        ASSERT_EQ(link(d.output.c_str(), (d.dir / "other").c_str()), 0);
        tool::Result r = tool::run(d.args(), with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same(fixture::read_file(d.output), d.want));
        EXPECT_TRUE(same(fixture::read_file(d.dir / "other"), d.want));
        EXPECT_EQ(d.dir.entries(), d.entries_with({"other"}));
    }
}

// A file written in place (two names) is emptied only as the first byte
// goes to it: a write refused before then, for its output's name or for a
// conversion's output, leaves it as it was, under both names.
TEST(WriteInPlace, RefusalBeforeTheFirstByteLeavesAHardLinkedFileAsItWas) {
    const Bytes image = fixture::image(10), system = fixture::system_file(8704), old(3000, 0x4f);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* output;
        std::string out;
    };
    const Case cases[] = {
        {"an IMD image written under an HFE name", {}, "out.hfe",
         "Output name OUT names another container than IMD: give --to, or --force"},
        {"a conversion to D88 under an HFE name", {"--to", "d88"}, "out.hfe",
         "Output name OUT names another container than D88: give --to, or --force"},
    };
    for (const Build& b : builds)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.what) + ", " + c.what);
            ScratchDir dir;
            const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system);
            const std::string out = dir.put(c.output, old);
            ASSERT_EQ(link(out.c_str(), (dir / "other").c_str()), 0);
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {in, sys, out});
            tool::Result r = tool::run(args, with_exe(b));
            std::string want = c.out;
            want.replace(want.find("OUT"), 3, out);
            EXPECT_EQ(r.out, want);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(same(fixture::read_file(out), old));
            EXPECT_TRUE(same(fixture::read_file(dir / "other"), old));
        }
}

// A file written in place (two names) is emptied only once the system has
// been read whole: a refused image, or one too short for a header, leaves it
// as it was.
TEST(ExtractInPlace, RefusedImageLeavesAHardLinkedFileAsItWas) {
    Disk d(forms[1]);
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
            ASSERT_EQ(link(d.output.c_str(), (d.dir / "other.com").c_str()), 0);
            tool::Result r = tool::run(d.args(), with_exe(b));
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, c.out);
            EXPECT_TRUE(same(fixture::read_file(d.output), d.old));
            EXPECT_TRUE(same(fixture::read_file(d.dir / "other.com"), d.old));
        }
    }
}

// A write-protected output is refused and kept, though its directory would
// let a new file be renamed over it.
TEST_P(Output, WriteProtectedOutputIsKept) {
    Disk d(GetParam());
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        d.put_old(0644);
        Unwritable guard(d.output);
        if (!guard.done()) GTEST_SKIP() << "cannot make " << d.output << " unwritable here";
        tool::Result r = tool::run(d.args(), with_exe(b));
        EXPECT_EQ(r.out, d.form.refused + d.output);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tool::list(d.dir.path()), d.entries_with());
        EXPECT_EQ(fixture::read_file(d.output), d.old);
    }
}

// Where no new file can be made beside a writable output, it is written in
// place; a name that is not there yet is refused, and nothing is made.
TEST_P(Output, DirectoryWithoutRoomForANewFileIsWrittenInPlace) {
    Disk d(GetParam());
    const std::string locked = d.dir / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    fixture::write_file(locked + "/" + d.name, d.old);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        Unwritable guard(locked);
        if (!guard.done()) GTEST_SKIP() << "cannot make " << locked << " unwritable here";
        tool::Result r = tool::run(d.args(d.in, locked + "/" + d.name), with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same(fixture::read_file(locked + "/" + d.name), d.want));

        r = tool::run(d.args(d.in, locked + "/new"), with_exe(b));
        EXPECT_EQ(r.out, d.form.refused + locked + "/new");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tool::list(locked), std::vector<std::string>{d.name});
    }
}

bool is_char_device(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// A device or a FIFO is written as it is, and stays what it was; nothing is
// made in its directory.
TEST_P(Output, DevicesAndFifosAreWrittenAsTheyAre) {
    const Form& form = GetParam();
    ScratchDir dir;
    const Bytes image = fixture::image(4), system = fixture::system_file(8704);
    const Bytes want = form.expected(image, system);
    const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system);
    const std::string fifo = dir / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        const std::vector<std::string> dev_before = tool::list("/dev");
        tool::Result r = tool::run(form.args(in, sys, "/dev/null"), with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(is_char_device("/dev/null"));
        r = tool::run(form.args(in, sys, "/dev/full"), with_exe(b));
        EXPECT_EQ(r.out, "Write error /dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(is_char_device("/dev/full"));
        EXPECT_EQ(tool::list("/dev"), dev_before);

        // The output is smaller than the FIFO holds: read once the run is over.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        r = tool::run(form.args(in, sys, fifo), with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        Bytes got(want.size() + 1);
        ssize_t n = read(reader, got.data(), got.size());
        close(reader);
        ASSERT_GE(n, 0);
        got.resize(static_cast<std::size_t>(n));
        EXPECT_TRUE(same(got, want));
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "out.fifo"}));
    }
}

// Finding out that the output is an input, by any name (itself, with ./ in
// it, a hard link, a symbolic link), opens nothing for writing: file
// watchers see no write and no change to an input, and the directory stays
// as it was.
TEST_P(Output, InputNamedAsOutputIsNeverOpenedForWriting) {
    const Form& form = GetParam();
    ScratchDir dir;
    const std::string in = dir.put("in.imd", fixture::image(4));
    const std::string sys = dir.put("cpm.com", fixture::system_file(8704));
    const std::vector<std::string> inputs = form.inputs(in, sys);
    std::vector<std::string> spellings;
    for (const std::string& input : inputs) {
        const std::string name = std::filesystem::path(input).filename();
        ASSERT_EQ(link(input.c_str(), (dir / ("link-" + name)).c_str()), 0);
        ASSERT_EQ(symlink(input.c_str(), (dir / ("sym-" + name)).c_str()), 0);
        spellings.insert(spellings.end(), {input, dir / ("./" + name), dir / ("link-" + name), dir / ("sym-" + name)});
    }
    const std::vector<Entry> before = snapshot(dir.path());
    checks::Watch watch(inputs);
    for (const Build& b : builds) {
        for (const std::string& same_file : spellings) {
            SCOPED_TRACE(std::string(b.what) + ", " + same_file);
            tool::Result r = tool::run(form.args(in, sys, same_file), with_exe(b));
            EXPECT_EQ(r.out, form.refused + same_file);
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(watch.seen()) << "an input was opened for writing";
        }
    }
    EXPECT_EQ(snapshot(dir.path()), before);
}

// When the output is standard output, the stream holds the image or the
// system alone: the text header and every message go to standard error.
TEST_P(Output, StandardOutputHoldsTheOutputAlone) {
    Disk d(GetParam());
    d.image = fixture::image(8);
    d.dir.put("in.imd", d.image);
    d.want = d.form.expected(d.image, d.system);
    const std::string want(d.want.begin(), d.want.end());

    // bootlay in.imd cpm.com /dev/stdout | gzip
    tool::Result r = tool::run(d.args(d.in, "/dev/stdout"));
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, text_header);
    EXPECT_EQ(r.status, 0);

    // bootlay in.imd cpm.com out.imd > out.imd
    tool::Options o;
    o.stdout_file = d.output;
    r = tool::run(d.args(), o);
    EXPECT_TRUE(same(fixture::read_file(d.output), d.want));
    EXPECT_EQ(r.err, text_header);
    EXPECT_EQ(r.status, 0);

    // A failure's message too; before it, at most a prefix of the output.
    Bytes bad_type = d.image;
    bad_type[fixture::record_offset(7, 4)] = 0x09;
    Bytes no_data = d.image;
    no_data[fixture::record_offset(1, 3)] = 0x00;  // the rest is taken as records from here
    enum Which { both, write_only, extract_only };
    struct Case {
        Which which;
        Bytes image;
        std::string message;
        int status;
    } cases[] = {
        {write_only, bad_type, "Unsupported image layout at byte " + std::to_string(fixture::record_offset(7, 4)), 1},
        {extract_only, no_data, "Unreadable sector at byte " + std::to_string(fixture::record_offset(1, 3)), 1},
        {extract_only, checks::slice(d.image, 0, 5000), "Unsupported image layout at byte 5000", 1},
        {extract_only, checks::slice(d.image, 0, 64), "No header", 255},
    };
    for (const Case& c : cases) {
        if (c.which == (d.form.extract ? write_only : extract_only)) continue;
        SCOPED_TRACE(c.message);
        d.dir.put("bad.imd", c.image);
        r = tool::run(d.args(d.dir / "bad.imd", "/dev/stdout"));
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, want.substr(0, r.out.size()));
    }

    // Any other output leaves standard error alone.
    r = tool::run(d.args());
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
        // The reason on a line of its own, as the message is on the same stream.
        EXPECT_EQ(r.err, c.message + "\nbootlay: " + missing + ": No such file or directory\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        if (!o.stdout_file.empty()) {
            EXPECT_EQ(fixture::read_file(d.out), Bytes());
        }
    }
    // To any other output, the message goes to standard output as ever.
    tool::Result r = tool::run({missing, d.sys, d.out});
    EXPECT_EQ(r.out, "Ogiltigt infilnamn " + missing);
    EXPECT_EQ(r.err, "bootlay: " + missing + ": No such file or directory\n");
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
TEST_P(Output, TerminalIsShownTheTextHeaderByUtf8Sequence) {
    Disk d(GetParam());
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
        // A carriage return that is no line break would let the rest cover
        // what the line showed before it.
        {"a lone carriage return, one before a tab, one at the end", "Disk A\rDisk B\r\t.\r",
         "Disk A\\x0dDisk B\\x0d\t.\\x0d"},
        {"lone continuation bytes, 8-bit CSI", "\x85\x9b" "2J\xbf", "\\x85\\x9b" "2J\\xbf"},
        {"Latin-1 and CP437 letters", "\xe5\xe4\xf6 \x86\x84\x94", "\\xe5\\xe4\\xf6 \\x86\\x84\\x94"},
        {"a sequence cut by another character", "\xe2\x82" "A\xf0\x9f\x99!", "\\xe2\\x82" "A\\xf0\\x9f\\x99!"},
        {"a sequence cut by the end of the text", "end \xe2\x82", "end \\xe2\\x82"},
        {"overlong forms", "\xc0\x80\xc1\xbf\xe0\x80\x80\xf0\x80\x80\x80",
         "\\xc0\\x80\\xc1\\xbf\\xe0\\x80\\x80\\xf0\\x80\\x80\\x80"},
        {"a surrogate, past U+10FFFF, bytes never in UTF-8", "\xed\xa0\x80\xf4\x90\x80\x80\xf5\xff",
         "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xf5\\xff"},
        {"a bad lead byte before a good sequence", "\xc3\xc3\xa9", "\\xc3\xc3\xa9"},

        {"an escape, BEL, DEL, an 8-bit CSI and a letter", "IMD 1.18: 01/01/2000 00:00:00\r\n\x1b[H\x07\x7f\t\x9b\xc3\xa9\n",
         "IMD 1.18: 01/01/2000 00:00:00\r\n\\x1b[H\\x07\\x7f\t\\x9b\xc3\xa9\n"},
    };
    // The texts are not all of an IMD image: the extract is told it is one.
    std::vector<std::string> args = d.args();
    if (d.form.extract) args.insert(args.begin(), "--type=imd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.image = with_text(c.text);
        d.dir.put("in.imd", d.image);

        tool::Options terminal;
        terminal.stdout_terminal = true;
        tool::Result r = tool::run(args, terminal);
        // A text that does not end its line is ended there.
        EXPECT_EQ(r.out, c.shown + (c.text.back() == '\n' ? "" : "\n"));
        EXPECT_EQ(r.status, 0);

        r = tool::run(args);
        EXPECT_EQ(r.out, c.text);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same(fixture::read_file(d.output), d.form.expected(d.image, d.system)));
    }
}

// Named in the test's name and in its listing, not as bytes.
void PrintTo(const Form& form, std::ostream* os) { *os << form.name; }
std::string form_name(const testing::TestParamInfo<Form>& form) { return form.param.name; }
INSTANTIATE_TEST_SUITE_P(Forms, Output, testing::ValuesIn(forms), form_name);

}  // namespace

namespace {

// What /proc says a process's descriptors lead to, by number.
std::map<int, std::string> descriptors_of(pid_t pid) {
    std::map<int, std::string> all;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::error_code ec;
        all[std::stoi(e.path().filename().string())] = std::filesystem::read_symlink(e.path(), ec).string();
    }
    return all;
}

// The tool keeps no descriptor it was started with but standard output
// and error, and standard input where a name is /dev/stdin; a descriptor
// that a name gives as /dev/fd/N (a shell's <(...)) is kept and read.
TEST(Descriptors, InheritedOnesAreClosedUnlessNamed) {
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    const std::string log = d.dir.put("log", Bytes(10, 0x4c));
    const std::string fifo = d.dir / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        // Held in its first open, of the FIFO, once it has let go of what
        // it inherited.
        int inherited = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(inherited, 0);
        tool::Options o;
        o.inherited = {inherited};
        tool::Child child({fifo, d.sys, d.out}, o);
        close(inherited);
        std::map<int, std::string> held;
        for (int tries = 0; tries < 5000; ++tries) {
            held = descriptors_of(child.pid());
            if (held.size() <= 3 && held.count(0) && held[0] == "/dev/null") break;
            usleep(1000);
        }
        EXPECT_EQ(held.count(3), 0u) << "descriptor 3 kept: " << held[3];
        EXPECT_EQ(held[0], "/dev/null");
        int feed = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        ASSERT_EQ(write(feed, d.image.data(), d.image.size()), static_cast<ssize_t>(d.image.size()));
        close(feed);
        tool::Result r = child.wait();
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(fixture::read_file(d.out), expect);
        EXPECT_EQ(fixture::read_file(log), Bytes(10, 0x4c));
    }
    // Named descriptors are read.
    int image = open(d.in.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(image, 0);
    tool::Options o;
    o.inherited = {image};
    std::filesystem::remove(d.out);
    tool::Result r = tool::run({"/dev/fd/3", d.sys, d.out}, o);
    close(image);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fixture::read_file(d.out), expect);
    const std::string piped(d.image.begin(), d.image.end());
    std::filesystem::remove(d.out);
    r = tool::run({"/dev/stdin", d.sys, d.out}, &piped);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fixture::read_file(d.out), expect);
}

// Started with standard output or error closed (">&-"), the tool gives
// neither number to a file of its run, where the messages would go: the
// write succeeds as it would with the header shown nowhere.
TEST(Descriptors, AClosedStandardOneIsGivenToNoFileOfTheRun) {
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    for (const char* closed : {">&-", "2>&-", ">&- 2>&-"}) {
        SCOPED_TRACE(closed);
        std::filesystem::remove(d.out);
        tool::Options o;
        o.exe = "/bin/sh";
        tool::Result r = tool::run({"-c", std::string("exec \"$0\" \"$@\" ") + closed, tool::executable(), d.in, d.sys, d.out}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fixture::read_file(d.out), expect);
        EXPECT_EQ(fixture::read_file(d.in), d.image);
    }
}

}  // namespace
