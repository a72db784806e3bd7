// Windows: straight to ReadFile and WriteFile on the descriptor's handle, so
// that no byte is translated and a positioned read leaves nothing shared.
#include "core/sysio.h"
#include "platform/system_error.h"

#include <cerrno>
#include <cstdint>
#include <io.h>
#include <windows.h>

namespace bootlay {

namespace {

HANDLE handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// One call moves at most what a DWORD counts.
DWORD chunk(std::size_t n) { return n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n); }

ssize_t failed() {
    note_windows_error(GetLastError());
    errno = EIO;
    return -1;
}

}  // namespace

ssize_t sys_read(int fd, void* dst, std::size_t n) {
    DWORD got = 0;
    if (ReadFile(handle(fd), dst, chunk(n), &got, nullptr)) return got;
    // A pipe whose writer has gone has ended, as on POSIX.
    DWORD e = GetLastError();
    return e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF ? 0 : failed();
}

// One WriteFile a span, stopping where the file took less than was offered,
// or after a span too long for one call: the caller offers the rest again.
ssize_t sys_writev(int fd, const Span* spans, int count) {
    ssize_t total = 0;
    for (int i = 0; i < count; ++i) {
        DWORD want = chunk(spans[i].size), put = 0;
        if (!WriteFile(handle(fd), spans[i].data, want, &put, nullptr)) return total > 0 ? total : failed();
        total += static_cast<ssize_t>(put);
        if (put < want || want < spans[i].size) break;
    }
    return total;
}

ssize_t sys_pread(int fd, void* dst, std::size_t n, off_t offset) {
    HANDLE h = handle(fd);
    // ReadFile ignores the offset on a pipe: it cannot be positioned.
    if (GetFileType(h) == FILE_TYPE_PIPE) {
        errno = ESPIPE;
        note_system_error(ESPIPE);
        return -1;
    }
    OVERLAPPED at = {};
    auto pos = static_cast<std::uint64_t>(offset);
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    DWORD got = 0;
    if (ReadFile(h, dst, chunk(n), &got, &at)) return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : failed();
}

bool sys_write_at(int fd, const void* src, std::size_t n, off_t offset) {
    HANDLE h = handle(fd);
    if (GetFileType(h) != FILE_TYPE_DISK) return false;
    const auto* p = static_cast<const unsigned char*>(src);
    auto pos = static_cast<std::uint64_t>(offset);
    while (n > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(pos);
        at.OffsetHigh = static_cast<DWORD>(pos >> 32);
        DWORD done = 0;
        const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
        if (!WriteFile(h, p, want, &done, &at) || done == 0) return false;
        p += done;
        pos += done;
        n -= done;
    }
    return true;
}

bool sys_rewind(int fd) {
    HANDLE h = handle(fd);
    LARGE_INTEGER start = {};
    return GetFileType(h) == FILE_TYPE_DISK && SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
}

off_t sys_file_size(int fd) {
    HANDLE h = handle(fd);
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) return -1;
    return static_cast<off_t>(size.QuadPart);
}

bool sys_output_positioned(int fd) {
    if (GetFileType(handle(fd)) == FILE_TYPE_DISK) return true;
    note_system_error(ESPIPE);
    return false;
}

}  // namespace bootlay
