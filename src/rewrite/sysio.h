// The system calls under the passage, one set per platform (sysio_posix.cpp,
// sysio_win.cpp), so that the rewrite itself is the same everywhere. Each
// behaves as read(2), write(2) and pread(2) do on the front end's descriptors.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace bootlay {

// A 32-bit build must reach past 2 GiB too: build with _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits");

ssize_t sys_read(int fd, void* dst, std::size_t n);
ssize_t sys_write(int fd, const void* src, std::size_t n);
// Fails on a file that cannot be positioned, such as a pipe.
ssize_t sys_pread(int fd, void* dst, std::size_t n, off_t offset);

}  // namespace bootlay
