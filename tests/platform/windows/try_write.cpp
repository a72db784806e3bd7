// A Windows program that tries to open each named file for writing, as any
// other program might while bootlay runs, and says for each, on a line of its
// own, "denied" (a sharing violation), "writable", or the error it met. The
// file is not changed.
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // lines end as on POSIX
    for (int i = 1; i < argc; ++i) {
        HANDLE h = CreateFileW(argv[i], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            std::puts(CloseHandle(h) ? "writable" : "close failed");
        } else if (DWORD e = GetLastError(); e == ERROR_SHARING_VIOLATION) {
            std::puts("denied");
        } else {
            std::printf("error %lu\n", e);
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
