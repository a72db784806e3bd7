// sysio.h over the host's files; the descriptors 1 and 2 are standard
// output and error, which the host keeps as byte streams.
#include "core/sysio.h"
#include "platform/memory/host_error.h"

namespace bootlay {

ssize_t sys_read(int fd, void* dst, std::size_t n) { return host_noted(bootlay_host_read(fd, dst, n, -1)); }

ssize_t sys_writev(int fd, const Span* spans, int count) {
    ssize_t total = 0;
    for (int i = 0; i < count; ++i) {
        const long w = host_noted(bootlay_host_write(fd, spans[i].data, spans[i].size, -1));
        if (w < 0) return total > 0 ? total : -1;
        total += w;
    }
    return total;
}

ssize_t sys_pread(int fd, void* dst, std::size_t n, off_t offset) {
    // Standard output is a stream, as a pipe is: it cannot be read back.
    if (bootlay_host_seek(fd, -1) < 0) {
        note_system_error(ESPIPE);
        return -1;
    }
    return host_noted(bootlay_host_read(fd, dst, n, static_cast<double>(offset)));
}

bool sys_write_at(int fd, const void* src, std::size_t n, off_t offset) {
    return host_noted(bootlay_host_write(fd, src, n, static_cast<double>(offset))) == static_cast<long>(n);
}

bool sys_rewind(int fd) {
    if (bootlay_host_seek(fd, 0) == 0) return true;
    note_system_error(ESPIPE);
    return false;
}

off_t sys_file_size(int fd) {
    const double size = bootlay_host_size(fd);
    return size < 0 ? -1 : static_cast<off_t>(size);
}

bool sys_output_positioned(int fd) {
    if (bootlay_host_seek(fd, -1) >= 0) return true;
    note_system_error(ESPIPE);
    return false;
}

}  // namespace bootlay
