#include "core/sysio.h"
#include "platform/system_error.h"
#include "platform/unix/primitives.h"

#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

namespace bootlay {

namespace {

// A failure's errno is noted where it happens, for the front end to name.
ssize_t noted(ssize_t r) {
    if (r < 0 && errno != EINTR) note_system_error(errno);
    return r;
}

// The descriptor whose first write waits on prepare (unix/primitives.h).
int waiting_fd = -1;
bool (*waiting_prepare)(int) = nullptr;

bool ready_to_write(int fd) {
    if (fd != waiting_fd) return true;
    waiting_fd = -1;
    if (waiting_prepare(fd)) return true;
    note_system_error(errno);
    return false;
}

}  // namespace

void before_first_write(int fd, bool (*prepare)(int fd)) {
    waiting_fd = fd;
    waiting_prepare = prepare;
}

ssize_t sys_read(int fd, void* dst, std::size_t n) { return noted(::read(fd, dst, n)); }

ssize_t sys_writev(int fd, const Span* spans, int count) {
    if (!ready_to_write(fd)) return -1;
    iovec v[8];
    if (count > 8) count = 8;
    for (int i = 0; i < count; ++i) v[i] = {const_cast<unsigned char*>(spans[i].data), spans[i].size};
    return noted(::writev(fd, v, count));
}

ssize_t sys_pread(int fd, void* dst, std::size_t n, off_t offset) {
    return noted(::pread(fd, dst, n, offset));
}

// By seeking: the reader's sandbox lets it seek and write, not pwrite.
bool sys_write_at(int fd, const void* src, std::size_t n, off_t offset) {
    if (!ready_to_write(fd)) return false;
    const off_t back = ::lseek(fd, 0, SEEK_CUR);
    if (back < 0 || ::lseek(fd, offset, SEEK_SET) != offset) return false;
    const auto* p = static_cast<const unsigned char*>(src);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return ::lseek(fd, back, SEEK_SET) == back;
}

// By seeking, not fstat: the reader's sandbox lets it seek its
// descriptors, but not call what fstat is made of, which names a path. A
// pipe cannot be positioned; the offset is put back as it was.
bool sys_rewind(int fd) { return noted(::lseek(fd, 0, SEEK_SET)) == 0; }

off_t sys_file_size(int fd) {
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return -1;
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (::lseek(fd, at, SEEK_SET) != at) return -1;
    return end;
}

bool sys_output_positioned(int fd) {
    if (::lseek(fd, 0, SEEK_CUR) >= 0) return true;
    note_system_error(errno);
    return false;
}

}  // namespace bootlay
