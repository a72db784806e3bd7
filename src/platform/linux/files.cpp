// unix/primitives.h with Linux's own calls: files held by O_PATH
// descriptors, reopened and given names through /proc/self/fd, made
// unnamed (O_TMPFILE), their attributes read through a descriptor, bind
// mounts told by statx, random bytes from getrandom.
#include "platform/unix/primitives.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/sandbox.h"
#include "platform/seam.h"

namespace bootlay {

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The path through which a descriptor's own file is reached again.
struct FdPath {
    char text[32];
};
FdPath fd_path(int fd) {
    FdPath p;
    std::snprintf(p.text, sizeof p.text, "/proc/self/fd/%d", fd);
    return p;
}

// Whether opening for writing is confined to the one file to be written
// (see reopen_in_place): once is enough, and a second ruleset would stack.
bool writing_confined = false;

bool on_an_inputs_file_system(dev_t dev, const Inputs& inputs) {
    for (int i = 0; i < inputs.count; ++i)
        if (dev == inputs.file[i]->dev) return true;
    return false;
}

// Room for every attribute name a file may have, and for one value: the
// kernel's own limits.
char attribute_names[65536];
char attribute_value[65536];

}  // namespace

bool out_of_resources(int err) {
    return err == ENOSPC || err == EDQUOT || err == EMFILE || err == ENFILE || err == ENOMEM || err == EIO ||
           err == ENOLCK;
}

int open_directory(int at, const char* name) {
    return name ? ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                : ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

ssize_t read_link(int dir, const char* name, struct stat& link, char* to, std::size_t size) {
    // The link itself, held, so that the one whose owner is told is the one read.
    int fd = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = -1;
    if (::fstat(fd, &link) == 0) {
        if (S_ISLNK(link.st_mode)) n = ::readlinkat(fd, "", to, size);
        else errno = EINVAL;  // no longer a link: the name changed meanwhile
    }
    int err = errno;
    ::close(fd);
    errno = err;
    return n;
}

bool links_resolved_by_system(int dir) {
    struct statfs fs;
    int got = dir == AT_FDCWD ? ::statfs(".", &fs) : ::fstatfs(dir, &fs);
    return got == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

bool hold_file(int dir, const char* name, bool follow, struct stat& st, int& held) {
    held = ::openat(dir, name, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (held < 0) return false;
    if (::fstat(held, &st) == 0) return true;
    int err = errno;
    ::close(held);
    held = -1;
    errno = err;
    return false;
}

bool may_write(int held, int dir, const char* name) {
    if (::faccessat(held, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) return true;
    // Where faccessat takes no AT_EMPTY_PATH, by its name, which was just
    // found to be the file.
    return errno == EINVAL && ::faccessat(dir, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

bool mount_point(int held) {
    struct statx sx;
    return ::statx(held, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 &&
           (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Through the held descriptor, which cannot have come to stand for another
// file. Without /proc, by the name in its directory, not following a link;
// another may swap an input in there between the look and the open, so
// opening for writing is first confined to the file looked at. Where that
// cannot be had, a file an input could be swapped for, one on an input's
// file system, is not opened so.
Look reopen_in_place(const char*, int held, int dir, const char* name, bool follow, const struct stat& st,
                     const Inputs& inputs, int& fd) {
    fd = ::open(fd_path(held).text, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return Look::ok;
    if (errno != ENOENT || follow) return trouble(errno);
    if (!writing_confined) {
        switch (confine_writing_to(held)) {
        case Confinement::done: writing_confined = true; break;
        case Confinement::failed: return Look::failed;
        case Confinement::unavailable:
            if (on_an_inputs_file_system(st.st_dev, inputs)) return Look::invalid;
            break;
        }
    }
    seam("reopen");
    fd = ::openat(dir, name, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ELOOP ? Look::again : trouble(errno);
    return opened_as_looked_at(fd, st);
}

int make_unnamed(int dir, mode_t mode) {
    int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    // It is given a name through /proc, which must be there.
    if (::faccessat(AT_FDCWD, fd_path(fd).text, F_OK, 0) == 0) return fd;
    ::close(fd);
    errno = EOPNOTSUPP;
    return -1;
}

bool link_unnamed(int fd, int dir, const char* name) {
    return ::linkat(AT_FDCWD, fd_path(fd).text, dir, name, AT_SYMLINK_FOLLOW) == 0;
}

// Those the process may set; where one cannot be set, the mode alone is
// what the new file keeps. An ACL the new file took from its directory's
// default goes when the old one had none: the new file is no more open to
// others than the old.
bool copy_attributes(int dir, const char* name, const struct stat& st, int to) {
    static const char acl[] = "system.posix_acl_access";
    // Opened for reading, as a file is read (never through /proc, which may
    // be hidden): one of another kind, or another file, is not read.
    int from = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat now;
    if (from >= 0 && (::fstat(from, &now) != 0 || !same_file(now, st))) {
        ::close(from);
        from = -1;
    }
    ssize_t n = from < 0 ? -1 : ::flistxattr(from, attribute_names, sizeof attribute_names);
    // A file system without attributes has none to read.
    const bool none_there = from >= 0 && n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP);
    bool acl_kept = false;
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(attribute_names + i)) + 1) {
        const char* attribute = attribute_names + i;
        ssize_t size = ::fgetxattr(from, attribute, attribute_value, sizeof attribute_value);
        if (size < 0) continue;
        bool set = ::fsetxattr(to, attribute, attribute_value, static_cast<std::size_t>(size), 0) == 0;
        if (std::strcmp(attribute, acl) == 0) acl_kept = set;
    }
    if (from >= 0) ::close(from);
    if (!acl_kept) ::fremovexattr(to, acl);
    return n >= 0 || none_there;
}

bool system_random(unsigned char* r, std::size_t n) {
    return ::getrandom(r, n, GRND_NONBLOCK) == static_cast<ssize_t>(n);
}

}  // namespace bootlay
