// What the output's name holds on file systems and names out of the common
// run: overlayfs over two file systems, a file mounted over the name,
// symbolic links whose spelled-out targets are long or lead nowhere, too few
// descriptors, and access control lists and extended attributes.
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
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
