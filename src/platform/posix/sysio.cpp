#include "platform/sysio.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace bootlay {

ssize_t sys_read(int fd, void* dst, std::size_t n) { return ::read(fd, dst, n); }

ssize_t sys_writev(int fd, const Span* spans, int count) {
    iovec v[8];
    if (count > 8) count = 8;
    for (int i = 0; i < count; ++i) v[i] = {const_cast<unsigned char*>(spans[i].data), spans[i].size};
    return ::writev(fd, v, count);
}

ssize_t sys_pread(int fd, void* dst, std::size_t n, off_t offset) {
    return ::pread(fd, dst, n, offset);
}

off_t sys_file_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

}  // namespace bootlay
