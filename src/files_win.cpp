// files.h on Windows. Names are UTF-8, as prepare_process() gives them. The
// inputs are held with writing by others denied, so that nothing changes
// them under the tool; a file's identity is what Windows says identifies it.
#include "files.h"

#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace bootlay {

namespace {

// The longest name Windows takes, in UTF-16.
wchar_t wide_name[32768];

// The name in UTF-16, or nullptr when it is not UTF-8 or too long.
const wchar_t* wide(const char* name) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide_name,
                                static_cast<int>(sizeof wide_name / sizeof *wide_name));
    return n > 1 ? wide_name : nullptr;
}

// A file on a disk is identified by its volume's serial number and its index
// on that volume, which the same file reached by any name shares; a pipe or a
// device has no such identity and is never the same as anything.
struct Identity {
    bool on_disk = false;
    DWORD volume = 0;
    std::uint64_t index = 0;
};

bool identify(HANDLE h, Identity& id) {
    id.on_disk = GetFileType(h) == FILE_TYPE_DISK;
    if (!id.on_disk) return true;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

bool same(const Identity& a, const Identity& b) {
    return a.on_disk && b.on_disk && a.volume == b.volume && a.index == b.index;
}

HANDLE handle(const OpenFile& f) { return reinterpret_cast<HANDLE>(_get_osfhandle(f.fd)); }

// A descriptor for the handle, which it then owns; -1, the handle closed,
// when there is none to be had.
int descriptor(HANDLE h, int flags) {
    int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
}

}  // namespace

OpenFile open_input(const char* name) {
    OpenFile f;
    const wchar_t* w = wide(name);
    if (!w) return f;
    // Not a directory: without backup semantics, opening one fails.
    HANDLE h = CreateFileW(w, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return f;
    Identity id;
    if (!identify(h, id)) {
        CloseHandle(h);
        return f;
    }
    f.fd = descriptor(h, _O_RDONLY);
    return f;
}

OutputOpen open_output(const char* name, const OpenFile& a, const OpenFile& b, OpenFile& out) {
    const wchar_t* w = wide(name);
    if (!w) return OutputOpen::invalid;
    // An input is refused here already, for writing it is denied; a new
    // file is created, an existing one kept whole until it has been checked.
    HANDLE h = CreateFileW(w, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return OutputOpen::invalid;
    // Compared anyway, for a file system that does not keep to sharing.
    Identity id, ia, ib;
    if (!identify(h, id) || !identify(handle(a), ia) || !identify(handle(b), ib) ||
        same(id, ia) || same(id, ib)) {
        CloseHandle(h);
        return OutputOpen::invalid;
    }
    out.fd = descriptor(h, _O_WRONLY);
    if (out.fd < 0) return OutputOpen::invalid;
    // As on POSIX, an empty file and a device are left as they are.
    LARGE_INTEGER size;
    if (id.on_disk && (!GetFileSizeEx(h, &size) || (size.QuadPart > 0 && !SetEndOfFile(h))))
        return OutputOpen::truncate_failed;
    return OutputOpen::ok;
}

}  // namespace bootlay
