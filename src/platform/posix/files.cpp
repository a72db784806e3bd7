// unix/primitives.h with plain POSIX calls, for systems without Linux's own
// (macOS, the BSDs): nothing is held but names, so what is opened is
// checked to be the file looked at; a new file always has a hidden name;
// there is no portable call for ACLs and extended attributes.
#include "platform/unix/primitives.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/statfs.h>
#endif

namespace bootlay {

namespace {

// How a directory on the way is opened: for searching alone where the
// system can, else for reading.
#ifdef O_SEARCH
constexpr int directory_access = O_SEARCH;
#else
constexpr int directory_access = O_RDONLY;
#endif
constexpr int directory_flags = directory_access | O_DIRECTORY | O_CLOEXEC;

}  // namespace

bool out_of_resources(int err) {
    return err == ENOSPC || err == EDQUOT || err == EMFILE || err == ENFILE || err == ENOMEM || err == EIO ||
           err == ENOLCK;
}

int open_directory(int at, const char* name) {
    return name ? ::openat(at, name, directory_flags | O_NOFOLLOW) : ::open("/", directory_flags);
}

ssize_t read_link(int dir, const char* name, struct stat& link, char* to, std::size_t size) {
    if (::fstatat(dir, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISLNK(link.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return ::readlinkat(dir, name, to, size);
}

// Only Linux's /proc has such links; this layer is built and tested there too.
bool links_resolved_by_system(int dir) {
#ifdef __linux__
    struct statfs fs;
    int got = dir == AT_FDCWD ? ::statfs(".", &fs) : ::fstatfs(dir, &fs);
    return got == 0 && fs.f_type == 0x9fa0 /* PROC_SUPER_MAGIC */;
#else
    (void)dir;
    return false;
#endif
}

bool hold_file(int dir, const char* name, bool follow, struct stat& st, int& held) {
    held = -1;
    return ::fstatat(dir, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool may_write(int, int dir, const char* name) { return ::faccessat(dir, name, W_OK, AT_EACCESS) == 0; }

// There is no statx: the rename then fails, a Write error with the file as it was.
bool mount_point(int) { return false; }

// There is no descriptor to reopen the file looked at through: it is opened
// by its name in its directory without following a link, or (a link the
// system resolves itself) by the whole name, and checked. So a name swapped
// for an input in that very moment has the input opened for writing,
// though never written.
Look reopen_in_place(const char* whole_name, int, int dir, const char* name, bool follow, const struct stat& st,
                     const Inputs&, int& fd) {
    constexpr int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    fd = follow ? ::open(whole_name, flags) : ::openat(dir, name, flags | O_NOFOLLOW);
    // Gone, or a link put in its place (ELOOP; EMLINK on FreeBSD): it is changing.
    if (fd < 0) return errno == ENOENT || errno == ELOOP || errno == EMLINK ? Look::again : trouble(errno);
    return opened_as_looked_at(fd, st);
}

int make_unnamed(int, mode_t) {
    errno = EOPNOTSUPP;
    return -1;
}

bool link_unnamed(int, int, const char*) {
    errno = EOPNOTSUPP;
    return false;
}

bool copy_attributes(int, const char*, const struct stat&, int) { return true; }

// The system's generator, where a descriptor can be had for it.
bool system_random(unsigned char* r, std::size_t n) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool got = ::read(fd, r, n) == static_cast<ssize_t>(n);
    ::close(fd);
    return got;
}

}  // namespace bootlay
