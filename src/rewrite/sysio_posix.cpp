/*
 * Passes each call straight to its POSIX namesake, leaving short counts, errno and EINTR retries
 * to the caller.
 */
#include "rewrite/sysio.h"

#include <unistd.h>

namespace bootlay {

ssize_t sys_read(int fd, void* dst, std::size_t n) { return ::read(fd, dst, n); }

ssize_t sys_write(int fd, const void* src, std::size_t n) { return ::write(fd, src, n); }

ssize_t sys_pread(int fd, void* dst, std::size_t n, off_t offset) {
    return ::pread(fd, dst, n, offset);
}

}  // namespace bootlay
