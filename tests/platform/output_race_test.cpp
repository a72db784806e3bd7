// What the output's name holds when it changes while a run goes on: another
// run replacing it, a link to an input put in its place, a name that appears
// meanwhile, runs at once on one name and on one hard-linked file. A race is
// shown at its very moment, by a build that stops there, or by counting what
// many runs at once did; never by timing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "output_builds.h"
#include "output_cases.h"
#include "tool.h"

using fixture::Bytes;
using tool::ScratchDir;

namespace {

using fixture::text_header;

// What a descriptor's file holds, from its start.
Bytes contents(int fd) {
    Bytes all;
    unsigned char chunk[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, chunk, sizeof chunk, at);
        if (n < 0) throw std::runtime_error("pread");
        if (n == 0) return all;
        all.insert(all.end(), chunk, chunk + n);
        at += n;
    }
}

// Another run's output takes the name after this run has looked at it: the
// run looks again and its image takes the name; the file that lost the name
// is never written (written in place, it would be cut, and the image would
// never take the name though the run says it did).
TEST(Races, NameReplacedAfterTheLookIsLookedAtAgain) {
    if (stopping_builds.empty()) GTEST_SKIP() << no_stopping_build;
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    for (const Build& b : stopping_builds) {
        for (const char* seam : {"identified", "checked"}) {
            SCOPED_TRACE(std::string(b.what) + ", replaced when " + seam);
            d.put_old_output();
            int old_file = open(d.out.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(old_file, 0);
            tool::Result r;
            {
                StopAt stop(seam);
                tool::Child child({d.in, d.sys, d.out}, with_exe(b));
                ASSERT_TRUE(stopped(child.pid()));
                d.dir.put("other.imd", Bytes(7000, 0x17));
                ASSERT_EQ(rename((d.dir / "other.imd").c_str(), d.out.c_str()), 0);
                ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
                r = child.wait();
            }
            EXPECT_EQ(r.out, text_header);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(fixture::read_file(d.out), expect);
            EXPECT_EQ(contents(old_file), d.old) << "the file that lost the name was written";
            close(old_file);
            EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "out.imd"}));
        }
    }
}

// The name is swapped for a hard link to an input between the run's look at
// it and what follows: the input is never opened for writing, whether the
// output was to be replaced or written in place.
TEST(Races, NameSwappedForAnInputNeverOpensTheInputForWriting) {
    if (stopping_builds.empty()) GTEST_SKIP() << no_stopping_build;
    for (const Build& b : stopping_builds) {
        for (bool hard_linked : {false, true}) {
            // An output written in place is opened for writing right after
            // the look; one that is replaced is also checked first.
            for (const char* seam : {"identified", "checked"}) {
                if (hard_linked && seam == std::string("checked")) continue;
                SCOPED_TRACE(std::string(b.what) + (hard_linked ? ", hard-linked output" : ", single output") +
                             ", swapped when " + seam);
                LargeDisk d;
                d.put_old_output();
                if (hard_linked) {
                    ASSERT_EQ(link(d.out.c_str(), (d.dir / "other.imd").c_str()), 0);
                }
                ASSERT_EQ(link(d.in.c_str(), (d.dir / "in-link.imd").c_str()), 0);
                checks::Watch watch({d.in, d.sys}, checks::Watch::write_opens);
                StopAt stop(seam);
                tool::Child child({d.in, d.sys, d.out}, with_exe(b));
                ASSERT_TRUE(stopped(child.pid()));
                ASSERT_EQ(rename((d.dir / "in-link.imd").c_str(), d.out.c_str()), 0);
                ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
                tool::Result r = child.wait();
                EXPECT_FALSE(watch.seen()) << "an input was opened for writing; the run said: " << r.out;
                EXPECT_EQ(fixture::read_file(d.in), d.image);
                EXPECT_TRUE(r.status == 0 || r.out == "Ogiltigt utfilnamn " + d.out) << r.out;
            }
        }
    }
}

// A new name taken by another file just before the image would take it: the
// image replaces that file, and nothing else is left.
TEST(Races, NewNameThatAppearsMeanwhileIsReplaced) {
    if (stopping_builds.empty()) GTEST_SKIP() << no_stopping_build;
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    for (const Build& b : stopping_builds) {
        SCOPED_TRACE(b.what);
        std::filesystem::remove(d.out);
        StopAt stop("commit");
        tool::Child child({d.in, d.sys, d.out}, with_exe(b));
        ASSERT_TRUE(stopped(child.pid()));
        d.put_old_output();
        ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
        tool::Result r = child.wait();
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixture::read_file(d.out), expect);
        EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "out.imd"}));
    }
}

// The name becomes a directory just before the image would take it: the
// run fails with the system's reason for the rename, the directory is as
// it was, and nothing is left beside it.
TEST(Races, NameThatBecomesADirectoryFailsWithTheReason) {
    if (stopping_builds.empty()) GTEST_SKIP() << no_stopping_build;
    LargeDisk d;
    for (const Build& b : stopping_builds) {
        SCOPED_TRACE(b.what);
        d.put_old_output();
        StopAt stop("commit");
        tool::Child child({d.in, d.sys, d.out}, with_exe(b));
        ASSERT_TRUE(stopped(child.pid()));
        ASSERT_EQ(unlink(d.out.c_str()), 0);
        ASSERT_EQ(mkdir(d.out.c_str(), 0755), 0);
        d.dir.put("out.imd/kept", Bytes(10, 0x17));
        ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
        tool::Result r = child.wait();
        EXPECT_EQ(r.out, "Write error " + d.out);
        // The committer's sandbox, where the kernel has one, keeps it from
        // removing a directory: that is its reason then.
        const std::string reason = "bootlay: " + d.out + ": ";
        EXPECT_TRUE(r.err == reason + "Is a directory\n" || r.err == reason + "Permission denied\n") << r.err;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(fixture::read_file(d.out + "/kept"), Bytes(10, 0x17));
        EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "out.imd"}));
        std::filesystem::remove_all(d.out);
    }
}

// Standard output is a file that is deleted once the run has looked at
// /dev/stdout: a file without a name cannot be replaced, and is written in
// place; it is told from a file that lost its name to another run by being
// found again.
TEST(Races, DeletedFileAsStandardOutputIsWrittenInPlace) {
    if (stopping_builds.empty()) GTEST_SKIP() << no_stopping_build;
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    for (const Build& b : stopping_builds) {
        SCOPED_TRACE(b.what);
        d.put_old_output();
        int kept = open(d.out.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(kept, 0);
        tool::Options o = with_exe(b);
        o.stdout_file = d.out;
        StopAt stop("identified");
        tool::Child child({d.in, d.sys, "/dev/stdout"}, o);
        ASSERT_TRUE(stopped(child.pid()));
        ASSERT_EQ(unlink(d.out.c_str()), 0);
        ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
        tool::Result r = child.wait();
        EXPECT_EQ(r.err, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(contents(kept), expect);
        close(kept);
        EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd"}));
    }
}

// The names made in a directory while it is watched.
class DirectoryWatch {
public:
    explicit DirectoryWatch(const std::string& dir) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
            throw std::runtime_error("inotify " + dir);
    }
    ~DirectoryWatch() { close(fd_); }
    std::vector<std::string> made() {
        std::vector<std::string> names;
        alignas(inotify_event) char events[65536];
        ssize_t n;
        while ((n = read(fd_, events, sizeof events)) > 0) {
            for (char* p = events; p < events + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len) names.push_back(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        }
        return names;
    }

private:
    int fd_ = -1;
};

// An unnamed output is linked straight to a new name: there is no moment at
// which a SIGKILL would leave a hidden file beside it.
TEST(Races, UnnamedOutputTakesANewNameWithoutAHiddenOne) {
    if (!unnamed_build) GTEST_SKIP() << "this file layer makes no unnamed files";
    LargeDisk d;
    DirectoryWatch watch(d.dir.path());
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
    EXPECT_EQ(watch.made(), std::vector<std::string>{"out.imd"});
}

// An output that is replaced is never opened for writing, not even to learn
// whether it may be written: a watcher sees no write to it.
TEST(Races, ReplacedOutputIsNeverOpenedForWriting) {
    LargeDisk d;
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        d.put_old_output();
        checks::Watch watch({d.out}, checks::Watch::write_opens);
        tool::Result r = tool::run({d.in, d.sys, d.out}, with_exe(b));
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(watch.seen()) << "the old output was opened for writing";
        EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
    }
}

// The look at what an existing output holds before the extract replaces it
// walks the name as the output does: another user's link put at the name
// in a sticky directory once the output is ready, to a disk image only the
// run's user may read, is not followed, so the run does not tell what that
// file is (whatever fs.protected_symlinks says), and leaves it alone.
TEST(Races, ExtractLooksThroughNoLinkTheOutputWouldRefuse) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be both users";
    if (stopping_builds.empty()) GTEST_SKIP() << no_stopping_build;
    const Bytes system = fixture::system_file(8704), secret_image = fixture::image(10);
    for (const Build& b : stopping_builds) {
        SCOPED_TRACE(b.what);
        ScratchDir top;
        ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
        const std::string in = top.put("in.imd", fixture::rewritten(fixture::image(77), system));
        const std::string secret = top.put("secret.imd", secret_image), sticky = top / "shared";
        ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
        ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
        ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
        const std::string out = sticky + "/cpm.com";
        StopAt stop("created");
        tool::Child child({"--extract", in, out}, with_exe(b));
        ASSERT_TRUE(stopped(child.pid()));
        pid_t other = fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
            _exit(symlink(secret.c_str(), out.c_str()) == 0 ? 0 : 2);
        }
        int status = -1;
        ASSERT_EQ(waitpid(other, &status, 0), other);
        ASSERT_EQ(status, 0) << "the other user could not make the link";
        ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
        tool::Result r = child.wait();
        EXPECT_EQ(r.out.find(" is an IMD image"), std::string::npos) << r.out;
        EXPECT_EQ(fixture::read_file(secret), secret_image);
    }
}

// Another user flips a link at the output's name in a sticky directory that
// all may write to, towards a file of the run's user elsewhere: however the
// runs fall against the flips, none follows that user's link, so the file
// is never made. Counted over many runs, as root, whatever
// fs.protected_symlinks says.
TEST(Races, AnotherUsersLinkInAStickyDirectoryIsNeverFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be both users";
    ScratchDir top;
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    const Bytes image = fixture::image(77);
    const std::string in = top.put("in.imd", image), sys = top.put("cpm.com", fixture::system_file(8704));
    const std::string sticky = top / "shared", home = top / "home";
    ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    const std::string out = sticky + "/out.imd", profile = home + "/.profile";

    // The other user's loop: the link, then no link, as fast as it goes.
    pid_t flipper = fork();
    ASSERT_GE(flipper, 0);
    if (flipper == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        for (;;) {
            (void)symlink(profile.c_str(), out.c_str());
            (void)unlink(out.c_str());
        }
    }
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        int made = 0, written = 0;
        for (int run = 0; run < 400; ++run) {
            tool::Result r = tool::run({in, sys, out}, with_exe(b));
            if (tool::exists(profile)) {
                ++made;
                std::filesystem::remove(profile);
            }
            // A file of the run's own there is the other user's to keep
            // (the sticky bit): removed for the next run.
            struct stat st;
            bool regular = lstat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            if (regular) {
                ++written;
                std::filesystem::remove(out);
            }
            if (r.status == 0) {
                EXPECT_TRUE(regular) << "a run said it wrote the output";
            }
        }
        EXPECT_EQ(made, 0) << "runs that made the other user's file";
        // The race was run: some runs found the name free and wrote it.
        EXPECT_GT(written, 0);
    }
    kill(flipper, SIGKILL);
    waitpid(flipper, nullptr, 0);
}

bool have_strace() { return access(STRACE_EXE, X_OK) == 0; }

// How many times a call to `what` appears in an strace log.
int calls(const std::string& log, const std::string& what) {
    std::ifstream in(log);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.find(what + "(") != std::string::npos) ++n;
    return n;
}

// Fifty runs at once on one name: each one's image takes the name in turn,
// none writes in place (no run truncates a file), each says it succeeded,
// and the name ends holding a whole image with nothing left beside it.
TEST(Races, RunsAtOnceOnOneNameNeverWriteInPlace) {
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    LargeDisk d;
    d.image = fixture::image(100);
    d.dir.put("in.imd", d.image);
    const Bytes expect = fixture::rewritten(d.image, d.system);
    ScratchDir logs;
    NoLeakCheck under_strace;
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        d.put_old_output();
        constexpr int runs = 50;
        std::vector<std::unique_ptr<tool::Child>> children;
        for (int i = 0; i < runs; ++i) {
            tool::Options o;
            o.exe = STRACE_EXE;
            children.push_back(std::make_unique<tool::Child>(
                std::vector<std::string>{"-f", "-qq", "-e", "trace=ftruncate,truncate", "-o",
                                         logs / std::to_string(i), b.exe, d.in, d.sys, d.out},
                o));
        }
        int failed = 0, truncations = 0;
        for (int i = 0; i < runs; ++i) {
            tool::Result r = children[static_cast<std::size_t>(i)]->wait();
            if (r.status != 0 || r.out != text_header) ++failed;
            truncations += calls(logs / std::to_string(i), "truncate");
        }
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(truncations, 0) << "runs wrote in place";
        EXPECT_EQ(fixture::read_file(d.out), expect);
        EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "out.imd"}));
    }
}

// The system call a process is blocked in, as /proc tells it; -1 when it is
// running or gone.
long blocked_in(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(in >> number)) return -1;
    return number;
}

bool ended(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// An output written in place is locked for the run, and locked before it is
// emptied: a run on a file that another holds locked waits, the file still
// whole, and goes on once the lock is let go.
TEST(InPlaceLock, RunWaitsForTheLockBeforeEmptyingTheFile) {
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        d.put_old_output();
        std::filesystem::remove(d.dir / "other.imd");
        ASSERT_EQ(link(d.out.c_str(), (d.dir / "other.imd").c_str()), 0);
        int holder = open(d.out.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        tool::Child child({d.in, d.sys, d.out}, with_exe(b));
        // It tries the lock, and sleeps between tries.
        bool waited = false;
        while (!waited && !ended(child.pid())) {
            const long call = blocked_in(child.pid());
            waited = call == SYS_flock || call == SYS_nanosleep || call == SYS_clock_nanosleep;
            if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(waited) << "the run did not wait for the lock";
        EXPECT_EQ(fixture::read_file(d.out), d.old);
        close(holder);
        tool::Result r = child.wait();
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixture::read_file(d.out), expect);
    }
}

// Pairs of runs at once on one hard-linked file, each pair with two images:
// the runs follow each other, so the file ends as one whole image, never a
// mix of the two.
TEST(InPlaceLock, RunsAtOnceOnAHardLinkedFileFollowEachOther) {
    LargeDisk d;
    const Bytes other_image = fixture::image(500), other_system = fixture::system_file(7000);
    const std::string other_in = d.dir.put("other-in.imd", other_image);
    const std::string other_sys = d.dir.put("other-cpm.com", other_system);
    const Bytes one = fixture::rewritten(d.image, d.system);
    const Bytes two = fixture::rewritten(other_image, other_system);
    d.put_old_output();
    ASSERT_EQ(link(d.out.c_str(), (d.dir / "other.imd").c_str()), 0);
    int mixed = 0;
    for (int round = 0; round < 20; ++round) {
        tool::Child a({d.in, d.sys, d.out});
        tool::Child b({other_in, other_sys, d.dir / "other.imd"});
        tool::Result ra = a.wait(), rb = b.wait();
        ASSERT_EQ(ra.status, 0) << ra.out;
        ASSERT_EQ(rb.status, 0) << rb.out;
        Bytes got = fixture::read_file(d.out);
        if (got != one && got != two) ++mixed;
    }
    EXPECT_EQ(mixed, 0) << "rounds that left a mix of two images";
}

}  // namespace

namespace {

// Another user, of the group the run's new files are made in, watches the
// output's directory (a sticky one everyone may write to) and opens each
// hidden file the moment it appears: it never opens one. The new file is
// made for its owner alone, and widened only once it has the old file's
// group, of which the watcher is not.
TEST(Races, AnotherUserNeverOpensTheHiddenFile) {
    if (geteuid() != 0) GTEST_SKIP() << "the test plays two users: it needs root";
    LargeDisk d;
    ASSERT_EQ(chmod(d.dir.path().c_str(), 01777), 0);
    struct Tally {
        std::atomic<int> seen, opened, stop, ready;
    };
    void* shared = mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    Tally* tally = new (shared) Tally{};
    pid_t watcher = fork();
    if (watcher == 0) {
        // Of the run's own group (root's), as another user in it would be.
        gid_t groups[] = {0};
        if (setgroups(1, groups) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (in < 0 || inotify_add_watch(in, d.dir.path().c_str(), IN_CREATE) < 0) _exit(1);
        tally->ready = 1;
        alignas(inotify_event) char buf[4096];
        while (!tally->stop) {
            ssize_t n = read(in, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len && std::string(e->name).rfind(".out.imd.", 0) == 0) {
                    ++tally->seen;
                    int fd = open((d.dir / e->name).c_str(), O_RDONLY | O_CLOEXEC);
                    if (fd >= 0) {
                        ++tally->opened;
                        close(fd);
                    }
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        _exit(0);
    }
    ASSERT_GT(watcher, 0);
    while (!tally->ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    constexpr int runs = 100;
    for (int i = 0; i < runs; ++i) {
        d.put_old_output(0640);
        ASSERT_EQ(chown(d.out.c_str(), 0, 4243), 0);
        tool::Options o;
        o.exe = named_build.exe;
        tool::Result r = tool::run({d.in, d.sys, d.out}, o);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tally->stop = 1;
    int status = 0;
    waitpid(watcher, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the watcher could not be set up";
    EXPECT_EQ(tally->seen, runs) << "the watcher saw not every hidden file";
    EXPECT_EQ(tally->opened, 0);
    munmap(shared, sizeof(Tally));
}

// Another user's lock held on a file written in place for ever does not
// hold the run for ever: it gives up after a while, a Write error with the
// lock's reason, the file as it was. The test builds are told to give up
// after a fifth of a second rather than the tool's ten.
TEST(InPlaceLock, LockHeldForEverIsGivenUpOn) {
    if (tool::seams_executable().empty()) GTEST_SKIP() << no_stopping_build;
    LargeDisk d;
    d.put_old_output();
    ASSERT_EQ(link(d.out.c_str(), (d.dir / "other.imd").c_str()), 0);
    int holder = open(d.out.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    for (const Build& b : stopping_builds) {
        SCOPED_TRACE(b.what);
        tool::Options o = with_exe(b);
        o.env = {"BOOTLAY_WAIT_MS=200"};
        tool::Result r = tool::run({d.in, d.sys, d.out}, o);
        EXPECT_EQ(r.out, "Write error " + d.out);
        EXPECT_EQ(r.err, "bootlay: " + d.out + ": " + std::strerror(EWOULDBLOCK) + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(fixture::read_file(d.out), d.old);
    }
    close(holder);
}

}  // namespace
