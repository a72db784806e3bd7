// files.h on Windows. Names are UTF-8, as prepare_process() gives them. The
// inputs are held with writing by others denied, so that nothing changes
// them under the tool; a file's identity is what Windows says identifies it.
// A regular output is written to a new file beside it, marked for deletion
// until it is complete, so that a failed, interrupted or killed run leaves
// none behind; it then takes the output's place by ReplaceFileW, or
// MoveFileExW for a new name.
#include "platform/files.h"
#include "platform/system_error.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace bootlay {

namespace {

// The longest name Windows takes, in UTF-16.
constexpr int max_name = 32768;
using WideName = wchar_t[max_name];

// A file on a disk is identified by its volume's serial number and its index
// on that volume, which the same file reached by any name shares; a pipe or a
// device has no such identity and is never the same as anything.
struct Identity {
    bool on_disk = false;
    bool directory = false;
    bool read_only = false;
    DWORD volume = 0;
    std::uint64_t index = 0;
    DWORD links = 0;
};

bool identify(HANDLE h, Identity& id) {
    id = Identity{};
    id.on_disk = GetFileType(h) == FILE_TYPE_DISK;
    if (!id.on_disk) return true;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    id.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    id.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    id.links = info.nNumberOfLinks;
    return true;
}

bool same(const Identity& a, const Identity& b) {
    return a.on_disk && b.on_disk && a.volume == b.volume && a.index == b.index;
}

// The name in UTF-16; false when it is not UTF-8 or too long.
bool widen(const char* name, WideName& to) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, to, max_name) > 1;
}

HANDLE handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A descriptor for the handle, which it then owns; -1, the handle closed,
// when there is none to be had.
int descriptor(HANDLE h, int flags) {
    int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
}

// How the output reaches its name.
enum class Way {
    in_place,  // written through the name itself
    replace,   // a new file beside an existing one, which it replaces
    create,    // a new file beside a name not there yet, moved to it
};

// The output under way; one per process. Output's dev and ino are POSIX's:
// the identity Windows has for it is kept here.
struct Replacement {
    Way way = Way::in_place;
    Identity id;             // the output's, when it exists
    bool file_id_known = false;   // and its identity as FileIdInfo tells it
    FILE_ID_INFO file_id = {};
    WideName target = {};    // the file the image is for, links followed
    WideName temp = {};      // the new file beside it
    bool delete_pending = false;  // the new file goes when its handle closes
};
Replacement rep;
WideName given;  // the output's name as given
WideName input;  // an input's name

// What became of making the new file beside the output.
enum class Made { ok, no_room, failed };

Made classify(DWORD err) {
    note_windows_error(err);
    // Out of room or resources: writing in place would fail as well, after
    // emptying the old output.
    switch (err) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NOT_ENOUGH_QUOTA: return Made::failed;
    // Otherwise no file may be made there (no permission, a read-only
    // medium, a missing directory): the name itself is all there is.
    default: return Made::no_room;
    }
}

// A different six letters each call.
void random_suffix(wchar_t* to) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::uint64_t state = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    state += static_cast<std::uint64_t>(now.QuadPart) ^ (std::uint64_t{GetCurrentProcessId()} << 32);
    // splitmix64, which spreads every bit of the state over the result.
    std::uint64_t x = (state += 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    for (int i = 0; i < 6; ++i, x >>= 8) to[i] = static_cast<wchar_t>(letters[(x & 0xFF) % (sizeof letters - 1)]);
    to[6] = L'\0';
}

// rep.temp: ".NAME.XXXXXX" beside rep.target. False when rep.target ends in
// no name a file could have.
bool pick_temp_name() {
    int len = static_cast<int>(std::wcslen(rep.target));
    int base = len;
    while (base > 0 && rep.target[base - 1] != L'\\' && rep.target[base - 1] != L'/' &&
           !(base == 2 && rep.target[1] == L':'))
        --base;
    const wchar_t* last = rep.target + base;
    if (!*last || !std::wcscmp(last, L".") || !std::wcscmp(last, L"..")) return false;
    // A name in a directory is at most 255 characters: room for the dots and
    // the suffix.
    int keep = len - base;
    if (keep > 255 - 8) keep = 255 - 8;
    if (len + 8 >= max_name) return false;
    std::wmemcpy(rep.temp, rep.target, static_cast<std::size_t>(base));
    wchar_t* p = rep.temp + base;
    *p++ = L'.';
    std::wmemcpy(p, last, static_cast<std::size_t>(keep));
    p += keep;
    *p++ = L'.';
    random_suffix(p);
    return true;
}

// Makes the file the image is written to, beside rep.target, marked to be
// deleted when its handle closes: by the process's end, however it ends,
// until commit_output takes the mark off.
Made make_new_file(int& fd) {
    for (int tries = 0; tries < 100; ++tries) {
        if (!pick_temp_name()) return Made::no_room;
        HANDLE h = CreateFileW(rep.temp, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD e = GetLastError();
            if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
            return classify(e);
        }
        FILE_DISPOSITION_INFO gone = {TRUE};
        rep.delete_pending = SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone) != 0;
        fd = descriptor(h, _O_WRONLY);
        if (fd < 0) {
            if (!rep.delete_pending) DeleteFileW(rep.temp);
            return Made::failed;
        }
        return Made::ok;
    }
    return Made::failed;
}

// What identifies the output, taken on a handle of it.
bool identify_output(HANDLE h) {
    if (!identify(h, rep.id)) return false;
    rep.file_id_known =
        rep.id.on_disk && GetFileInformationByHandleEx(h, FileIdInfo, &rep.file_id, sizeof rep.file_id);
    return true;
}

// The output opened to be written in place: shared with readers, never with
// another writer, so that two runs on one file cannot interleave their
// blocks (the second is refused while the first holds it).
HANDLE open_unshared() {
    return CreateFileW(given, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes the output in place through h; when h shares writing, through a
// handle that does not, which must be the same file.
OutputOpen write_in_place(HANDLE h, bool unshared, Output& out) {
    rep.way = Way::in_place;
    if (!unshared) {
        Identity was = rep.id;
        CloseHandle(h);
        h = open_unshared();
        if (h == INVALID_HANDLE_VALUE) return OutputOpen::invalid;
        if (!identify_output(h) || (was.on_disk && !same(was, rep.id))) {
            CloseHandle(h);
            return OutputOpen::invalid;
        }
    }
    out.fd = descriptor(h, _O_WRONLY);
    if (out.fd < 0) return OutputOpen::failed;
    if (!out.empty_late && !empty_in_place(out)) return OutputOpen::failed;
    return OutputOpen::ok;
}

// Whether a file of this identity is what standard output writes to.
// Windows has no name for standard output: it is the output when both are
// the same file on a disk, as by "bootlay in cpm out > out".
bool is_stdout(const Identity& of, bool file_id_known, const FILE_ID_INFO& file_id) {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!of.on_disk || !h || h == INVALID_HANDLE_VALUE) return false;
    Identity id;
    if (identify(h, id)) return same(id, of);
    // A handle that cannot be asked for its attributes, or whose volume is
    // unknown (Wine's, for a file a Unix parent opened), still has its file
    // ID, which no access right guards. A volume of 0 is one not told.
    FILE_ID_INFO fid;
    if (!file_id_known || !GetFileInformationByHandleEx(h, FileIdInfo, &fid, sizeof fid)) return false;
    return std::memcmp(&fid.FileId, &file_id.FileId, sizeof fid.FileId) == 0 &&
           (fid.VolumeSerialNumber == 0 || fid.VolumeSerialNumber == file_id.VolumeSerialNumber);
}

// Closes the new file and removes it, unless its handle did that.
void remove_new_file(int fd) {
    if (fd >= 0) _close(fd);
    if (!rep.delete_pending) DeleteFileW(rep.temp);
    rep.delete_pending = false;
}

// The reason a name could not be opened: a directory is refused as access
// denied, and said as what it is.
void note_input_error(const wchar_t* name, DWORD e) {
    DWORD attributes = e == ERROR_ACCESS_DENIED ? GetFileAttributesW(name) : INVALID_FILE_ATTRIBUTES;
    note_windows_error(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_DIRECTORY
                                                                                                          : e);
}

}  // namespace

OpenFile open_input(const char* name) {
    OpenFile f;
    if (!widen(name, input)) return f;
    // Not a directory: without backup semantics, opening one fails.
    HANDLE h = CreateFileW(input, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        note_input_error(input, e);
        f.short_of_resources = e == ERROR_TOO_MANY_OPEN_FILES || e == ERROR_NOT_ENOUGH_MEMORY ||
                               e == ERROR_OUTOFMEMORY || e == ERROR_NO_SYSTEM_RESOURCES;
        return f;
    }
    Identity id;
    if (!identify(h, id)) {
        CloseHandle(h);
        return f;
    }
    // The C runtime's descriptors run out before the system's handles.
    f.fd = descriptor(h, _O_RDONLY);
    f.short_of_resources = f.fd < 0;
    return f;
}

long read_existing_head(const char* name, unsigned char* bytes, std::size_t n, long long& size) {
    OpenFile f = open_input(name);
    if (f.fd < 0) return -1;
    long got = -1;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(f.fd));
    LARGE_INTEGER length;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &length)) {
        size = length.QuadPart;
        got = 0;
        while (static_cast<std::size_t>(got) < n) {
            const int r = _read(f.fd, bytes + got, static_cast<unsigned>(n - static_cast<std::size_t>(got)));
            if (r < 0) {
                got = -1;
                break;
            }
            if (r == 0) break;
            got += r;
        }
    }
    _close(f.fd);
    return got;
}

OutputOpen open_output(const char* name, const Inputs& inputs, Output& out) {
    if (!widen(name, given)) return OutputOpen::invalid;
    Identity input[Inputs::max];
    for (int i = 0; i < inputs.count; ++i)
        if (!identify(handle(inputs.file[i]->fd), input[i])) return OutputOpen::invalid;
    // A read-only file is refused as Windows refuses to write it, also when
    // it lets the process write it anyway (Wine run by root).
    auto refused = [&](const Identity& id) {
        for (int i = 0; i < inputs.count; ++i)
            if (same(id, input[i])) return true;
        if (id.directory) note_windows_error(ERROR_DIRECTORY);
        else if (id.read_only) note_windows_error(ERROR_ACCESS_DENIED);
        return id.directory || id.read_only;
    };

    // The identity first, by an open that asks for no access to the data:
    // it is not stopped by the inputs' sharing, and opens none for writing.
    HANDLE probe = CreateFileW(given, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        note_input_error(given, e);
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return OutputOpen::invalid;
        // A name not there yet: the new file is made beside it (in a missing
        // directory it cannot be, and the name is refused).
        std::wcscpy(rep.target, given);
        int fd = -1;
        switch (make_new_file(fd)) {
        case Made::ok: rep.way = Way::create; out.fd = fd; return OutputOpen::ok;
        case Made::failed: return OutputOpen::failed;
        case Made::no_room: return OutputOpen::invalid;
        }
    }
    bool identified = identify_output(probe);
    CloseHandle(probe);
    if (!identified) return OutputOpen::invalid;
    out.known = true;
    if (refused(rep.id)) return OutputOpen::invalid;

    // Opened to find out whether it may be written, not truncated, and
    // compared again: the name may have changed in between. Replacing it
    // needs the right to delete it, which a program that holds it without
    // sharing deletion withholds: then it is written in place.
    bool replace = rep.id.on_disk && rep.id.links == 1;
    bool unshared = false;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (replace)
        h = CreateFileW(given, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        replace = false;
        unshared = true;
        h = open_unshared();
    }
    if (h == INVALID_HANDLE_VALUE) return OutputOpen::invalid;
    if (!identify_output(h) || refused(rep.id)) {
        CloseHandle(h);
        return OutputOpen::invalid;
    }
    // Replacing a file of several names would part them from one another.
    if (!rep.id.on_disk || rep.id.links != 1) replace = false;

    // The file the name stands for, through any symbolic links, is the one
    // replaced; when that cannot be told, it is written in place.
    if (replace) {
        DWORD n = GetFinalPathNameByHandleW(h, rep.target, max_name, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        replace = n > 0 && n < static_cast<DWORD>(max_name);
    }
    if (!replace) return write_in_place(h, unshared, out);
    int fd = -1;
    switch (make_new_file(fd)) {
    case Made::ok:
        // Closed, so that nothing of ours stands in the way of replacing it.
        CloseHandle(h);
        rep.way = Way::replace;
        out.fd = fd;
        return OutputOpen::ok;
    case Made::failed: CloseHandle(h); return OutputOpen::failed;
    case Made::no_room: break;
    }
    return write_in_place(h, unshared, out);
}

bool commit_output(Output& out) {
    int fd = out.fd;
    out.fd = -1;
    if (rep.way == Way::in_place) return _close(fd) == 0;

    // From here until it has the name, a run killed leaves the new file.
    bool ok = true;
    if (rep.delete_pending) {
        FILE_DISPOSITION_INFO keep = {FALSE};
        if (SetFileInformationByHandle(handle(fd), FileDispositionInfo, &keep, sizeof keep))
            rep.delete_pending = false;
        else
            ok = false;
    }
    if (_close(fd) != 0) ok = false;
    // ReplaceFileW gives the new file the old one's attributes and security.
    if (ok)
        ok = rep.way == Way::replace ? ReplaceFileW(rep.target, rep.temp, nullptr, 0, nullptr, nullptr) != 0
                                     : MoveFileExW(rep.temp, rep.target, MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) remove_new_file(-1);
    return ok;
}

void discard_output(Output& out) {
    int fd = out.fd;
    out.fd = -1;
    if (rep.way == Way::in_place) {
        if (fd >= 0) _close(fd);
        return;
    }
    remove_new_file(fd);
}

bool empty_in_place(const Output& out) {
    if (rep.way != Way::in_place) return true;
    // As on POSIX, an empty file and a device are left as they are.
    HANDLE h = handle(out.fd);
    LARGE_INTEGER size;
    return !rep.id.on_disk || (GetFileSizeEx(h, &size) && (size.QuadPart == 0 || SetEndOfFile(h)));
}

// Only the Linux sandbox asks for it; there is no such descriptor here.
int output_directory(const Output&) { return -1; }

bool is_standard_output(const Output& out) { return out.known && is_stdout(rep.id, rep.file_id_known, rep.file_id); }

bool names_standard_output(const char* name) {
    // Asked of the file's attributes only, as open_output first asks.
    if (!widen(name, given)) return false;
    HANDLE probe = CreateFileW(given, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    Identity id;
    FILE_ID_INFO file_id = {};
    bool known = identify(probe, id);
    bool file_id_known = known && id.on_disk && GetFileInformationByHandleEx(probe, FileIdInfo, &file_id, sizeof file_id);
    CloseHandle(probe);
    return known && is_stdout(id, file_id_known, file_id);
}

}  // namespace bootlay
