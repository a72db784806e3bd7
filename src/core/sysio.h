// The system calls under the passage: the core asks for them here, and each
// platform gives them (platform/posix/sysio.cpp, platform/windows/sysio.cpp),
// so that the core itself is the same everywhere. Each
// behaves as read(2), writev(2) and pread(2) do on the front end's descriptors.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace bootlay {

// A 32-bit build must reach past 2 GiB too: build with _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits");

ssize_t sys_read(int fd, void* dst, std::size_t n);
struct Span {
    const unsigned char* data;
    std::size_t size;
};
// Writes the spans in order, as far as the file takes them; may write fewer
// bytes than they hold.
ssize_t sys_writev(int fd, const Span* spans, int count);
// Fails on a file that cannot be positioned, such as a pipe.
ssize_t sys_pread(int fd, void* dst, std::size_t n, off_t offset);
// Writes all n bytes at an offset, where the file can be positioned; false
// otherwise. For a header known only once what follows it is written.
bool sys_write_at(int fd, const void* src, std::size_t n, off_t offset);
// The length of a file that can be positioned (a regular file, a disk);
// -1 for one that cannot (a pipe) or when it cannot be told.
off_t sys_file_size(int fd);
// Puts a file that can be positioned back at its first byte, for a second
// pass over an input; false for one that cannot (a pipe).
bool sys_rewind(int fd);
// Whether an output can be positioned, for a header put last; false for a
// pipe, with the system's reason noted.
bool sys_output_positioned(int fd);

}  // namespace bootlay
