// What the output's name holds on file systems and names out of the common
// run: overlayfs over two file systems, a file mounted over the name,
// symbolic links whose spelled-out targets are long or lead nowhere, too few
// descriptors, and access control lists and extended attributes.
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "fixture.h"
#include "output_builds.h"
#include "output_cases.h"
#include "tool.h"

using fixture::Bytes;
using tool::ScratchDir;

namespace {

using fixture::text_header;

// The late refusal of LargeDisk's image, put beside it as refused.imd.
std::string put_refused(const LargeDisk& d) {
    const std::size_t bad = fixture::record_offset(590, 3);
    Bytes refused = d.image;
    refused[bad] = 0x09;  // no such record type
    return d.dir.put("refused.imd", refused);
}
std::string refusal_message() {
    return "Unsupported image layout at byte " + std::to_string(fixture::record_offset(590, 3));
}

// Mounts made here are this process's own: it has a mount namespace of its
// own, so that none outlives it, even when it ends halfway.
std::optional<std::string> own_mount_namespace() {
    if (geteuid() != 0) return "mounting needs root";
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making mounts private: ") + strerror(errno);
    return std::nullopt;
}

// A mount, taken off when it goes.
class Mount {
public:
    Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
          const std::string& data = "")
        : target_(target) {
        if (mount(source.c_str(), target.c_str(), type, flags, data.empty() ? nullptr : data.c_str()) == 0)
            mounted_ = true;
        else
            error_ = strerror(errno);
    }
    ~Mount() {
        if (mounted_) umount2(target_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string target_;
    bool mounted_ = false;
    std::string error_;
};

// On overlayfs whose lower layer is on another file system than its upper
// one, a file from the lower layer shows another device than its directory.
// It is replaced all the same: a late refusal leaves it whole.
TEST(FileSystems, OverlayOnTwoFileSystemsReplacesTheOutput) {
    if (auto why = own_mount_namespace()) GTEST_SKIP() << *why;
    LargeDisk d;
    const std::string refused = put_refused(d);
    const Bytes expect = fixture::rewritten(d.image, d.system);
    ScratchDir layers;
    for (const char* sub : {"lower", "upper", "merged"})
        ASSERT_EQ(mkdir((layers / sub).c_str(), 0755), 0);
    fixture::write_file(layers / "lower/out.imd", d.old);
    Mount upper("none", layers / "upper", "tmpfs", 0);
    if (!upper.mounted()) GTEST_SKIP() << "tmpfs: " << upper.error();
    ASSERT_EQ(mkdir((layers / "upper/u").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((layers / "upper/w").c_str(), 0755), 0);
    Mount overlay("overlay", layers / "merged", "overlay", 0,
                  "lowerdir=" + layers / "lower" + ",upperdir=" + layers / "upper/u" + ",workdir=" +
                      layers / "upper/w");
    if (!overlay.mounted()) GTEST_SKIP() << "overlay: " << overlay.error();
    const std::string out = layers / "merged/out.imd";
    if (stat_of(out).st_dev == stat_of(layers / "merged").st_dev)
        GTEST_SKIP() << "this overlay shows its files on its own device";

    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        tool::Result r = tool::run({refused, d.sys, out}, with_exe(b));
        EXPECT_EQ(r.out, refusal_message());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(fixture::read_file(out), d.old) << "the late refusal cut the output";
        EXPECT_EQ(tool::list(layers / "merged"), std::vector<std::string>{"out.imd"});
    }
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        tool::Result r = tool::run({d.in, d.sys, out}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixture::read_file(out), expect);
        EXPECT_EQ(tool::list(layers / "merged"), std::vector<std::string>{"out.imd"});
    }
}

// A file bind-mounted over the name, from the same file system, cannot be
// renamed over: it is written in place, through the mount, as documented.
TEST(FileSystems, FileMountedOverTheNameIsWrittenInPlace) {
    if (auto why = own_mount_namespace()) GTEST_SKIP() << *why;
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        d.put_old_output();
        const std::string source = d.dir.put("source.imd", Bytes(3000, 0x33));
        Mount bind(source, d.out, nullptr, MS_BIND);
        if (!bind.mounted()) GTEST_SKIP() << "bind mount: " << bind.error();
        tool::Result r = tool::run({d.in, d.sys, d.out}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixture::read_file(d.out), expect);
        EXPECT_EQ(fixture::read_file(source), expect);
        EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "out.imd", "source.imd"}));
    }
}

// Without /proc, an unnamed file cannot be given a name, nor a file looked
// at be reopened through its descriptor: a hidden named file is written
// instead, and a file written in place is opened by its name, not through a
// link, once it is found to be the file looked at.
TEST(FileSystems, WithoutProcTheOutputIsStillReplacedOrWrittenInPlace) {
    if (tool::sanitized())
        GTEST_SKIP() << "a sanitizer build, as the tool here is, reads its options and stops its threads "
                        "through /proc: it cannot run without it";
    if (auto why = own_mount_namespace()) GTEST_SKIP() << *why;
    if (umount2("/proc", MNT_DETACH) != 0) GTEST_SKIP() << "umount /proc: " << strerror(errno);
    // Mounted again when the test ends, for the tests after it in this process.
    struct ProcBack {
        ~ProcBack() { mount("proc", "/proc", "proc", 0, nullptr); }
    } proc_back;
    ASSERT_NE(access("/proc/self/fd", F_OK), 0);
    LargeDisk d;
    const std::string refused = put_refused(d);
    const Bytes expect = fixture::rewritten(d.image, d.system);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        std::filesystem::remove(d.dir / "other.imd");
        std::filesystem::remove(d.out);
        tool::Result r = tool::run({d.in, d.sys, d.out}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(fixture::read_file(d.out), expect);

        d.put_old_output();
        const std::vector<tool::Entry> before = tool::snapshot(d.dir.path());
        r = tool::run({refused, d.sys, d.out}, with_exe(b));
        EXPECT_EQ(r.out, refusal_message());
        EXPECT_EQ(tool::snapshot(d.dir.path()), before);
        r = tool::run({d.in, d.sys, d.out}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(fixture::read_file(d.out), expect);

        d.put_old_output();
        ASSERT_EQ(link(d.out.c_str(), (d.dir / "other.imd").c_str()), 0);
        r = tool::run({d.in, d.sys, d.out}, with_exe(b));
        EXPECT_EQ(r.out, text_header);
        EXPECT_EQ(fixture::read_file(d.dir / "other.imd"), expect);
        EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd", "other.imd", "out.imd", "refused.imd"}));
    }
}

// Without /proc, a file written in place is opened by its name, which an
// input may be swapped in at between the look and the open: the input is
// never opened for writing, not even for a moment, and the run either
// writes the file it looked at or refuses the name.
TEST(FileSystems, WithoutProcAnInputSwappedInAtTheNameIsNeverOpenedForWriting) {
    if (tool::portable_files())
        GTEST_SKIP() << "the portable file layer holds no file while it looks, with /proc or without";
    if (tool::sanitized()) GTEST_SKIP() << "a sanitizer build cannot run without /proc";
    if (auto why = own_mount_namespace()) GTEST_SKIP() << *why;
    if (umount2("/proc", MNT_DETACH) != 0) GTEST_SKIP() << "umount /proc: " << strerror(errno);
    struct ProcBack {
        ~ProcBack() { mount("proc", "/proc", "proc", 0, nullptr); }
    } proc_back;
    for (const Build& b : stopping_builds) {
        SCOPED_TRACE(b.what);
        LargeDisk d;
        d.put_old_output();
        ASSERT_EQ(link(d.out.c_str(), (d.dir / "other.imd").c_str()), 0);
        ASSERT_EQ(link(d.in.c_str(), (d.dir / "in-link.imd").c_str()), 0);
        checks::Watch watch({d.in, d.sys}, checks::Watch::write_opens);
        StopAt stop("reopen");
        tool::Child child({d.in, d.sys, d.out}, with_exe(b));
        ASSERT_TRUE(stopped(child.pid()));
        ASSERT_EQ(rename((d.dir / "in-link.imd").c_str(), d.out.c_str()), 0);
        ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
        tool::Result r = child.wait();
        EXPECT_FALSE(watch.seen()) << "an input was opened for writing; the run said: " << r.out;
        EXPECT_EQ(fixture::read_file(d.in), d.image);
        EXPECT_EQ(fixture::read_file(d.dir / "other.imd"), d.old);
        EXPECT_EQ(r.out, "Ogiltigt utfilnamn " + d.out);
        EXPECT_EQ(r.status, 1);
    }
}

// Symbolic links are followed as the kernel follows them, a component at a
// time: a spelled-out target as long as a link may hold, a chain of as many
// links as the kernel follows, a link in a linked directory that climbs out
// of it. The file at the end is replaced (a late refusal leaves it whole),
// or made when it is not there yet; the links stay links.
TEST(Symlinks, FollowedAsTheKernelFollowsThem) {
    LargeDisk d;
    const std::string refused = put_refused(d);
    const Bytes expect = fixture::rewritten(d.image, d.system);
    ASSERT_EQ(mkdir((d.dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d.dir / "deep").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d.dir / "deep/er").c_str(), 0755), 0);
    ASSERT_EQ(symlink("deep/er", (d.dir / "linked-dir").c_str()), 0);
    // "./././.../sub/target.imd", one byte short of PATH_MAX: longer than
    // any path that fits in PATH_MAX with the directory before it.
    const std::string tail = "sub/target.imd";
    const std::size_t room = PATH_MAX - 1 - tail.size();
    std::string long_spelling;
    for (std::size_t i = 0; i < room / 2; ++i) long_spelling += "./";
    long_spelling += std::string(room % 2, '/') + tail;
    ASSERT_EQ(long_spelling.size(), static_cast<std::size_t>(PATH_MAX - 1));

    struct Case {
        const char* what;
        std::string name;    // what the tool is given
        std::string target;  // the file that receives the image
        int chain;           // links made from name to target: 0 for one link of `spelling`
        std::string spelling;
    } cases[] = {
        {"a target spelled out to PATH_MAX", d.out, d.dir / "sub/target.imd", 0, long_spelling},
        {"a chain of 40 links", d.out, d.dir / "sub/target.imd", 40, ""},
        {"a link in a linked directory, climbing out of it", d.dir / "linked-dir/out.imd",
         d.dir / "deep/sub-target.imd", 0, "../sub-target.imd"},
    };
    for (const Build& b : builds) {
        for (const Case& c : cases) {
            for (bool target_exists : {true, false}) {
                SCOPED_TRACE(std::string(b.what) + ", " + c.what + (target_exists ? "" : ", dangling"));
                std::filesystem::remove(c.name);
                std::filesystem::remove(c.target);
                for (int i = 1; i < 40; ++i) std::filesystem::remove(d.dir / ("link" + std::to_string(i)));
                if (c.chain == 0) {
                    ASSERT_EQ(symlink(c.spelling.c_str(), c.name.c_str()), 0);
                } else {
                    // name -> link1 -> ... -> link39 -> sub/target.imd
                    ASSERT_EQ(symlink("link1", c.name.c_str()), 0);
                    for (int i = 1; i < c.chain - 1; ++i)
                        ASSERT_EQ(symlink(("link" + std::to_string(i + 1)).c_str(),
                                          (d.dir / ("link" + std::to_string(i))).c_str()), 0);
                    ASSERT_EQ(symlink("sub/target.imd", (d.dir / ("link" + std::to_string(c.chain - 1))).c_str()), 0);
                }
                if (target_exists) {
                    fixture::write_file(c.target, d.old);
                    tool::Result r = tool::run({refused, d.sys, c.name}, with_exe(b));
                    EXPECT_EQ(r.out, refusal_message());
                    EXPECT_EQ(fixture::read_file(c.target), d.old) << "written in place";
                }
                tool::Result r = tool::run({d.in, d.sys, c.name}, with_exe(b));
                EXPECT_EQ(r.out, text_header);
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(fixture::read_file(c.target), expect);
                struct stat st;
                EXPECT_EQ(lstat(c.name.c_str(), &st), 0);
                EXPECT_TRUE(S_ISLNK(st.st_mode));
                const std::string where = std::filesystem::path(c.target).parent_path();
                EXPECT_EQ(tool::list(where).size(), where == d.dir / "deep" ? 2u : 1u) << "left beside the target";
            }
        }
    }
}

// A chain one link longer than the kernel follows, and a loop, are refused
// as the kernel refuses them, and nothing is made.
TEST(Symlinks, TooManyLinksAreRefused) {
    LargeDisk d;
    ASSERT_EQ(symlink("link1", d.out.c_str()), 0);
    for (int i = 1; i < 40; ++i)
        ASSERT_EQ(symlink(("link" + std::to_string(i + 1)).c_str(), (d.dir / ("link" + std::to_string(i))).c_str()), 0);
    ASSERT_EQ(symlink("never.imd", (d.dir / "link40").c_str()), 0);
    ASSERT_EQ(symlink("loop-b", (d.dir / "loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (d.dir / "loop-b").c_str()), 0);
    const std::vector<tool::Entry> before = tool::snapshot(d.dir.path());
    for (const Build& b : builds) {
        for (const std::string& name : {d.out, d.dir / "loop-a"}) {
            SCOPED_TRACE(std::string(b.what) + ", " + name);
            tool::Result r = tool::run({d.in, d.sys, name}, with_exe(b));
            EXPECT_EQ(r.out, "Ogiltigt utfilnamn " + name);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(tool::snapshot(d.dir.path()), before);
        }
    }
}

// With few descriptors to be had ("ulimit -n"), a run either succeeds or
// ends with nothing changed: out of descriptors, the output is a write
// error, found before anything is emptied, never a reason to write in place.
TEST(Limits, TooFewDescriptorsChangeNothing) {
    LargeDisk d;
    const std::string refused = put_refused(d);
    const Bytes expect = fixture::rewritten(d.image, d.system);
    NoLeakCheck few_descriptors;
    for (const Build& b : builds) {
        for (int limit = 4; limit <= 12; ++limit) {
            SCOPED_TRACE(std::string(b.what) + ", ulimit -n " + std::to_string(limit));
            tool::Options o = with_exe(b);
            o.open_files_limit = limit;
            d.put_old_output();
            const std::vector<tool::Entry> before = tool::snapshot(d.dir.path());
            tool::Result r = tool::run({refused, d.sys, d.out}, o);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(tool::snapshot(d.dir.path()), before) << r.out;
            // The inputs are opened first: past them, only the output fails.
            if (limit == 6) {
                EXPECT_EQ(r.out, "Write error " + d.out);
            }

            r = tool::run({d.in, d.sys, d.out}, o);
            if (r.status == 0) {
                EXPECT_EQ(r.out, text_header);
                EXPECT_EQ(fixture::read_file(d.out), expect);
            } else {
                EXPECT_EQ(tool::snapshot(d.dir.path()), before) << r.out;
            }
            if (limit >= 9) {
                EXPECT_EQ(r.status, 0) << r.out;
            }
        }
    }
}

// An extended attribute's value; nullopt when the file has none by that name.
std::optional<Bytes> attribute(const std::string& path, const char* name) {
    Bytes value(65536);
    ssize_t n = getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(n));
    return value;
}

bool setfacl(const std::string& args) {
    return access(SETFACL_EXE, X_OK) == 0 &&
           std::system((std::string(SETFACL_EXE) + " " + args + " 2>/dev/null").c_str()) == 0;
}

// A replaced output keeps its access control list and its extended
// attributes, and gains none: a directory's default ACL, which a new file
// takes, does not come onto a replaced file that had no ACL.
TEST(Attributes, AclAndExtendedAttributesAreKept) {
    LargeDisk d;
    const Bytes expect = fixture::rewritten(d.image, d.system);
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        d.put_old_output(0640);
        if (!setfacl("-m u:1234:rw,g:5678:r " + d.out)) GTEST_SKIP() << "cannot set an ACL on " << d.out;
        ASSERT_EQ(setxattr(d.out.c_str(), "user.origin", "scanner", 7, 0), 0);
        const auto acl = attribute(d.out, "system.posix_acl_access");
        ASSERT_TRUE(acl);
        const mode_t mode = stat_of(d.out).st_mode;
        tool::Result r = tool::run({d.in, d.sys, d.out}, with_exe(b));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixture::read_file(d.out), expect);
        EXPECT_EQ(attribute(d.out, "system.posix_acl_access"), acl);
        EXPECT_EQ(attribute(d.out, "user.origin"), Bytes({'s', 'c', 'a', 'n', 'n', 'e', 'r'}));
        EXPECT_EQ(stat_of(d.out).st_mode, mode);
    }

    const std::string shared = d.dir / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_TRUE(setfacl("-d -m u:1234:rw " + shared));
    for (const Build& b : builds) {
        SCOPED_TRACE(std::string(b.what) + ", in a directory with a default ACL");
        const std::string out = shared + "/out.imd";
        std::filesystem::remove(out);
        fixture::write_file(out, d.old);
        ASSERT_EQ(removexattr(out.c_str(), "system.posix_acl_access"), 0);
        ASSERT_EQ(chmod(out.c_str(), 0600), 0);
        tool::Result r = tool::run({d.in, d.sys, out}, with_exe(b));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(attribute(out, "system.posix_acl_access"), std::nullopt);
        EXPECT_EQ(stat_of(out).st_mode & 07777, 0600u);
    }
}

}  // namespace

namespace {

// A kernel setting (under /proc/sys) for the length of a test, put back
// after; tests that change one hold a lock that every such test takes, so
// that none sees another's value. Empty error: set.
class Sysctl {
public:
    Sysctl(const std::string& name, const std::string& value) : path_("/proc/sys/" + name) {
        // One lock for all of this process's settings at once.
        if (holders_++ == 0) {
            lock_ = open("/tmp/bootlay-test-sysctl.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) {
                error_ = "lock: " + std::string(strerror(errno));
                return;
            }
        }
        std::ifstream in(path_);
        if (!std::getline(in, old_)) {
            error_ = "no " + path_;
            return;
        }
        std::ofstream out(path_);
        out << value << "\n";
        out.flush();
        if (!out) error_ = "cannot set " + path_;
        else changed_ = true;
    }
    ~Sysctl() {
        if (changed_) std::ofstream(path_) << old_ << "\n";
        if (--holders_ == 0 && lock_ >= 0) {
            close(lock_);
            lock_ = -1;
        }
    }
    Sysctl(const Sysctl&) = delete;
    Sysctl& operator=(const Sysctl&) = delete;
    const std::string& error() const { return error_; }

private:
    std::string path_, old_, error_;
    static inline int lock_ = -1, holders_ = 0;
    bool changed_ = false;
};

// Whether another user can reach and run the file.
bool others_can_run(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) return false;
    for (std::filesystem::path dir = std::filesystem::absolute(path).parent_path();; dir = dir.parent_path()) {
        if (stat(dir.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (dir == dir.parent_path()) return true;
    }
}

void own_tree(const std::string& dir, uid_t uid) {
    ASSERT_EQ(chown(dir.c_str(), uid, uid), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        ASSERT_EQ(lchown(e.path().c_str(), uid, uid), 0) << e.path();
}

// Another user's names in a sticky directory everyone may write to (/tmp)
// never lead the run to the user's own files, whatever the kernel's
// fs.protected_symlinks and fs.protected_hardlinks say: a link to a file of
// the user's that has a second name, or to a FIFO, and a linked directory
// on the way, are refused; a hard link to the user's file is replaced, so
// that the file keeps its bytes. For root, and for a user of no privilege.
TEST(StickyDirectories, AnotherUsersNamesNeverLeadToTheUsersFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "the test plays two users: it needs root";
    constexpr uid_t attacker = 65534, user = 4242;
    struct Case {
        const char* what;
        std::string name;  // the output, within the shared directory
        bool replaced;     // else refused
    };
    const Case cases[] = {
        {"another's link to the user's file of two names", "out.imd", false},
        {"another's link to the user's FIFO", "pipe.imd", false},
        {"another's linked directory on the way", "work/thesis.imd", false},
        {"another's hard link to the user's file", "hard.imd", true},
    };
    const Bytes image = fixture::image(12), system = fixture::system_file(8704);
    const Bytes expect = fixture::rewritten(image, system), kept(3000, 0x54);
    for (bool as_root : {true, false}) {
        if (!as_root && !others_can_run(tool::executable())) {
            std::fprintf(stderr, "as a user: not tried, another user cannot run %s here\n", tool::executable().c_str());
            continue;
        }
        for (const char* symlinks : {"0", "1"})
            for (const char* hardlinks : {"0", "1"}) {
                Sysctl protect_symlinks("fs/protected_symlinks", symlinks);
                if (!protect_symlinks.error().empty()) GTEST_SKIP() << protect_symlinks.error();
                Sysctl protect_hardlinks("fs/protected_hardlinks", hardlinks);
                if (!protect_hardlinks.error().empty()) GTEST_SKIP() << protect_hardlinks.error();
                for (const Case& c : cases) {
                    SCOPED_TRACE(std::string(c.what) + (as_root ? ", as root" : ", as a user") +
                                 ", protected_symlinks=" + symlinks + ", protected_hardlinks=" + hardlinks);
                    const uid_t me = as_root ? 0 : user;
                    ScratchDir home, shared;
                    const std::string in = home.put("in.imd", image), sys = home.put("cpm.com", system);
                    const std::string thesis = home.put("thesis.imd", kept);
                    ASSERT_EQ(link(thesis.c_str(), (home / "thesis-copy.imd").c_str()), 0);
                    ASSERT_EQ(mkfifo((home / "pipe").c_str(), 0644), 0);
                    own_tree(home.path(), me);
                    ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
                    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
                    // The other user's names, as that user would make them.
                    ASSERT_EQ(symlink(thesis.c_str(), (shared / "out.imd").c_str()), 0);
                    ASSERT_EQ(symlink((home / "pipe").c_str(), (shared / "pipe.imd").c_str()), 0);
                    ASSERT_EQ(symlink(home.path().c_str(), (shared / "work").c_str()), 0);
                    ASSERT_EQ(link(thesis.c_str(), (shared / "hard.imd").c_str()), 0);
                    for (const char* n : {"out.imd", "pipe.imd", "work"})
                        ASSERT_EQ(lchown((shared / n).c_str(), attacker, attacker), 0);
                    // A reader on the FIFO, so that a write would not wait.
                    int pipe_reader = open((home / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    ASSERT_GE(pipe_reader, 0);
                    const std::vector<tool::Entry> home_before = tool::snapshot(home.path());
                    tool::Options o;
                    std::vector<std::string> args = {in, sys, shared / c.name};
                    if (!as_root) {
                        o.exe = "/usr/bin/setpriv";
                        args.insert(args.begin(), {"--reuid=4242", "--regid=4242", "--clear-groups", "--", tool::executable()});
                    }
                    tool::Result r = tool::run(args, o);
                    char got;
                    EXPECT_LE(read(pipe_reader, &got, 1), 0) << "the FIFO was written";
                    close(pipe_reader);
                    EXPECT_EQ(tool::snapshot(home.path()), home_before);
                    EXPECT_EQ(fixture::read_file(thesis), kept);
                    if (c.replaced) {
                        EXPECT_EQ(r.status, 0) << r.out;
                        EXPECT_EQ(fixture::read_file(shared / c.name), expect);
                        struct stat st;
                        ASSERT_EQ(stat((shared / c.name).c_str(), &st), 0);
                        EXPECT_EQ(st.st_nlink, 1u);
                    } else {
                        EXPECT_EQ(r.out, "Ogiltigt utfilnamn " + (shared / c.name));
                        // As the kernel words its own refusal of such a link.
                        EXPECT_EQ(r.err, "bootlay: " + (shared / c.name) + ": Permission denied\n");
                        EXPECT_EQ(r.status, 1);
                    }
                }
            }
    }
}

// Without /proc, attributes are read through a descriptor of the old file
// all the same: a replaced file keeps its ACL, and one that had none does
// not take its directory's default one, which would open it to others.
TEST(Attributes, WithoutProcAReplacedFileGainsNoAclAndKeepsItsOwn) {
    if (tool::portable_files()) GTEST_SKIP() << "the portable file layer carries no ACL over";
    if (tool::sanitized()) GTEST_SKIP() << "a sanitizer build cannot run without /proc";
    if (std::system("command -v setfacl > /dev/null") != 0) GTEST_SKIP() << "setfacl is not installed";
    if (auto why = own_mount_namespace()) GTEST_SKIP() << *why;
    if (umount2("/proc", MNT_DETACH) != 0) GTEST_SKIP() << "umount /proc: " << strerror(errno);
    struct ProcBack {
        ~ProcBack() { mount("proc", "/proc", "proc", 0, nullptr); }
    } proc_back;
    static const char acl[] = "system.posix_acl_access";
    for (const Build& b : builds) {
        for (bool had_acl : {false, true}) {
            SCOPED_TRACE(std::string(b.what) + (had_acl ? ", an old file with an ACL" : ", an old file without one"));
            LargeDisk d;
            d.put_old_output(0640);
            if (std::system(("setfacl -d -m u:65534:rw " + d.dir.path()).c_str()) != 0)
                GTEST_SKIP() << "this file system takes no ACL";
            if (had_acl) {
                ASSERT_EQ(std::system(("setfacl -m u:65533:r " + d.out).c_str()), 0);
            }
            char before[512] = {};
            ssize_t before_size = getxattr(d.out.c_str(), acl, before, sizeof before);
            tool::Options o;
            o.exe = b.exe;
            tool::Result r = tool::run({d.in, d.sys, d.out}, o);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
            char after[512] = {};
            ssize_t after_size = getxattr(d.out.c_str(), acl, after, sizeof after);
            if (!had_acl) {
                EXPECT_LT(after_size, 0) << "the new file took the directory's default ACL";
            } else {
                ASSERT_GT(before_size, 0);
                EXPECT_EQ(std::string(after, static_cast<std::size_t>(std::max<ssize_t>(after_size, 0))),
                          std::string(before, static_cast<std::size_t>(before_size)));
            }
            struct stat st;
            ASSERT_EQ(stat(d.out.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
    }
}

}  // namespace
