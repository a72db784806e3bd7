// system_error.h on Windows: the Windows errors a user meets most are worded
// as their errno values are, by strerror, so that a reason reads the same on
// every system; any other by FormatMessage, in UTF-8 as the console is
// written.
#include "platform/system_error.h"


#include <cstdio>
#include <cerrno>
#include <cstring>
#include <windows.h>

namespace bootlay {

namespace {

int noted_errno = 0;
DWORD noted_windows = 0;
char text[512];

}  // namespace

void note_system_error(int err) {
    noted_errno = err;
    noted_windows = 0;
}

void note_windows_error(unsigned long code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: note_system_error(ENOENT); return;
    case ERROR_ACCESS_DENIED: note_system_error(EACCES); return;
    case ERROR_DIRECTORY: note_system_error(EISDIR); return;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: note_system_error(ENOSPC); return;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: note_system_error(EPIPE); return;
    case ERROR_TOO_MANY_OPEN_FILES: note_system_error(EMFILE); return;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: note_system_error(ENOMEM); return;
    case ERROR_WRITE_PROTECT: note_system_error(EROFS); return;
    case ERROR_FILE_TOO_LARGE: note_system_error(EFBIG); return;
    default: break;
    }
    noted_windows = code;
    noted_errno = 0;
}

// The errno value in the low half, the Windows code in the high one.
SystemError noted_system_error() {
    return static_cast<SystemError>(static_cast<unsigned>(noted_errno)) | (SystemError{noted_windows} << 32);
}

void note_again(SystemError error) {
    noted_errno = static_cast<int>(error & 0xFFFFFFFFu);
    noted_windows = static_cast<DWORD>(error >> 32);
}

// Reasons Windows words too vaguely for a user to act on, worded as the
// system's own are: they take the place of its text, below the tool's
// message, so they belong with the other system reasons, not the tool's.
constexpr char reason_in_use[] = "in use by another program";
constexpr char reason_device_name[] = "the name of a device, not of a file (a device is written as \\\\.\\NUL)";

const char* system_error_text() {
    if (noted_errno) return std::strerror(noted_errno);
    if (!noted_windows) return nullptr;
    switch (noted_windows) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return reason_in_use;
    case windows_device_name: return reason_device_name;
    default: break;
    }
    wchar_t wide[256];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, noted_windows, 0,
                             wide, sizeof wide / sizeof wide[0], nullptr);
    // Without its line break and final full stop, as strerror words it.
    while (n > 0 && (wide[n - 1] == L'\n' || wide[n - 1] == L'\r' || wide[n - 1] == L' ' || wide[n - 1] == L'.'))
        --n;
    int m = n == 0 ? 0
                   : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), text, sizeof text - 1, nullptr,
                                         nullptr);
    if (m <= 0)
        std::snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(noted_windows));
    else
        text[m] = '\0';
    return text;
}

}  // namespace bootlay
