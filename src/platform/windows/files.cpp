// files.h on Windows. Names are UTF-8, as prepare_process() gives them. The
// inputs are held with writing by others denied, so that nothing changes
// them under the tool; a file's identity is what Windows says identifies it.
// A regular output is written to a new file beside it, marked for deletion
// until it is complete, so that a failed, interrupted or killed run leaves
// none behind; it then takes the output's place in one rename, under the
// name the file system gave the old file, so that a failure at any step
// leaves the old file as it was. An output another program holds open is
// refused, never written under it.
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
    // What the new file takes over from a file it replaces.
    DWORD attributes = 0;
    FILETIME created = {};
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
    id.attributes = info.dwFileAttributes;
    id.created = info.ftCreationTime;
    return true;
}

bool same(const Identity& a, const Identity& b) {
    return a.on_disk && b.on_disk && a.volume == b.volume && a.index == b.index;
}

bool starts_with(const wchar_t* s, const wchar_t* prefix) { return std::wcsncmp(s, prefix, std::wcslen(prefix)) == 0; }

// The name in UTF-16; false when it is not UTF-8 or too long. A name too
// long for MAX_PATH is made absolute and given the \\?\ prefix, which is
// what lifts that limit where the manifest's longPathAware does not.
WideName long_form;
bool widen(const char* name, WideName& to) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, to, max_name);
    if (n <= 1) return false;
    if (n - 1 < MAX_PATH - 12 || starts_with(to, L"\\\\?\\") || starts_with(to, L"\\\\.\\")) return true;
    const bool unc = starts_with(to, L"\\\\") || starts_with(to, L"//");
    const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
    const std::size_t skip = unc ? 1 : 0;  // \\server becomes \\?\UNC\server
    const std::size_t room = max_name - std::wcslen(prefix);
    DWORD full = GetFullPathNameW(to, static_cast<DWORD>(room), long_form, nullptr);
    if (full == 0 || full >= room) return false;
    std::wcscpy(to, prefix);
    std::wcscat(to, long_form + skip);
    return true;
}

// Whether the last component of a name is one Windows takes for a device
// (NUL, CON, AUX, PRN, COM0 to COM9, LPT0 to LPT9, CONIN$, CONOUT$, whatever
// follows a dot): such a name writes to the device, or to nowhere, not to a
// file. A name in the \\.\ or \\?\ namespace is taken as it is spelled.
bool names_device(const wchar_t* name) {
    if (starts_with(name, L"\\\\?\\") || starts_with(name, L"\\\\.\\")) return false;
    const wchar_t* last = name;
    for (const wchar_t* p = name; *p; ++p)
        if (*p == L'\\' || *p == L'/' || (*p == L':' && p == name + 1)) last = p + 1;
    std::size_t n = 0;
    while (last[n] && last[n] != L'.' && last[n] != L':') ++n;
    while (n > 0 && last[n - 1] == L' ') --n;
    auto is = [&](const wchar_t* device) {
        return n == std::wcslen(device) && _wcsnicmp(last, device, n) == 0;
    };
    if (is(L"CON") || is(L"PRN") || is(L"AUX") || is(L"NUL") || is(L"CONIN$") || is(L"CONOUT$")) return true;
    if (n != 4 || !(_wcsnicmp(last, L"COM", 3) == 0 || _wcsnicmp(last, L"LPT", 3) == 0)) return false;
    const wchar_t digit = last[3];
    return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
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
    bool to_stdout = false;  // "-": standard output's own handle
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

// Whether a program has the file open for its data: a program that has it
// open (an emulator with the disk mounted) would see it change under it,
// or keep the old file's bytes after a replacement. Asked by an open that
// shares nothing, closed at once; false with the reason noted.
bool unheld() {
    HANDLE h = CreateFileW(given, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return CloseHandle(h) != 0;
    note_windows_error(GetLastError());
    return false;
}

// Writes the output in place through h, which it closes: a file on a disk
// only when no other program holds it, through a handle that shares no
// writing and is checked to be the same file.
OutputOpen write_in_place(HANDLE h, Output& out) {
    rep.way = Way::in_place;
    if (rep.id.on_disk) {
        Identity was = rep.id;
        CloseHandle(h);
        if (!unheld()) return OutputOpen::invalid;
        h = open_unshared();
        if (h == INVALID_HANDLE_VALUE) {
            note_windows_error(GetLastError());
            return OutputOpen::invalid;
        }
        if (!identify_output(h) || !same(was, rep.id)) {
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

namespace {

// "-" names standard output, which is written as it is: a pipe, a console, or
// the file cmd opened for "> out.imd", never one of the inputs.
bool is_dash(const char* name) { return name[0] == '-' && name[1] == '\0'; }

bool is_input(const Identity& id, const Inputs& inputs) {
    for (int i = 0; i < inputs.count; ++i) {
        Identity in;
        if (!identify(handle(inputs.file[i]->fd), in) || same(id, in)) return true;
    }
    return false;
}

OutputOpen open_standard_output(const Inputs& inputs, Output& out) {
    HANDLE self = GetCurrentProcess(), h = INVALID_HANDLE_VALUE;
    HANDLE std_out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!std_out || std_out == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(self, std_out, self, &h, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        note_windows_error(GetLastError());
        return OutputOpen::invalid;
    }
    rep.to_stdout = true;
    rep.way = Way::in_place;
    out.known = true;
    // Wine cannot tell the attributes of a file a Unix parent opened as
    // standard output; its file ID it can, which is compared instead.
    bool known = identify_output(h);
    if (!known) {
        rep.id = Identity{};
        rep.file_id_known = GetFileInformationByHandleEx(h, FileIdInfo, &rep.file_id, sizeof rep.file_id);
    }
    bool an_input = known && is_input(rep.id, inputs);
    for (int i = 0; !known && rep.file_id_known && i < inputs.count; ++i) {
        FILE_ID_INFO in;
        an_input = an_input ||
                   (GetFileInformationByHandleEx(handle(inputs.file[i]->fd), FileIdInfo, &in, sizeof in) &&
                    std::memcmp(&in.FileId, &rep.file_id.FileId, sizeof in.FileId) == 0);
    }
    if (an_input) {
        CloseHandle(h);
        return OutputOpen::invalid;
    }
    out.fd = descriptor(h, _O_WRONLY);
    if (out.fd < 0) return OutputOpen::failed;
    return OutputOpen::ok;
}

// The identity of what the name stands for, by an open that asks for no
// access to the data: it is not stopped by the inputs' sharing, and opens
// none for writing. False, the reason noted, when it cannot be opened so.
bool probe_name(Identity& id, bool& file_id_known, FILE_ID_INFO& file_id, DWORD& error) {
    HANDLE probe = CreateFileW(given, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        note_input_error(given, error);
        return false;
    }
    error = 0;
    bool known = identify(probe, id);
    file_id_known = known && id.on_disk && GetFileInformationByHandleEx(probe, FileIdInfo, &file_id, sizeof file_id);
    CloseHandle(probe);
    if (!known) note_windows_error(GetLastError());
    return known;
}

// The output's name in UTF-16 in `given`, refused (false, the reason noted)
// when it cannot be one or names a device by a file's name.
bool output_name(const char* name) {
    if (!widen(name, given)) {
        note_windows_error(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (names_device(given)) {
        note_windows_error(windows_device_name);
        return false;
    }
    return true;
}

}  // namespace

OutputOpen open_output(const char* name, const Inputs& inputs, Output& out) {
    if (is_dash(name)) return open_standard_output(inputs, out);
    if (!output_name(name)) return OutputOpen::invalid;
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

    DWORD error = 0;
    if (!probe_name(rep.id, rep.file_id_known, rep.file_id, error)) {
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return OutputOpen::invalid;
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
    out.known = true;
    if (refused(rep.id)) return OutputOpen::invalid;

    // Opened to find out whether it may be written and replaced, not
    // truncated, and compared again: the name may have changed in between.
    // Replacing it needs the right to delete it, which a program that holds
    // it without sharing deletion withholds: then it is in use, and refused.
    // A device or a pipe is written as it is, in place.
    HANDLE h = INVALID_HANDLE_VALUE;
    if (rep.id.on_disk) {
        h = CreateFileW(given, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
            note_windows_error(ERROR_SHARING_VIOLATION);
            return OutputOpen::invalid;
        }
    }
    // Without the right to delete it (or not on a disk), it can only be
    // written in place.
    bool replace = h != INVALID_HANDLE_VALUE;
    if (!replace) h = open_unshared();
    if (h == INVALID_HANDLE_VALUE) {
        note_windows_error(GetLastError());
        return OutputOpen::invalid;
    }
    Identity was = rep.id;
    if (!identify_output(h) || refused(rep.id) || (was.on_disk && !same(was, rep.id))) {
        CloseHandle(h);
        return OutputOpen::invalid;
    }
    // Replacing a file of several names would part them from one another.
    if (!rep.id.on_disk || rep.id.links != 1) replace = false;

    // The file the name stands for, through any symbolic links, is the one
    // replaced, by the name the file system has for it: of two names that
    // differ in case only (which Wine can show), the one opened, so that the
    // rename cannot reach the other. When that cannot be told, it is
    // written in place.
    if (replace) {
        DWORD n = GetFinalPathNameByHandleW(h, rep.target, max_name, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        replace = n > 0 && n < static_cast<DWORD>(max_name);
    }
    if (!replace) return write_in_place(h, out);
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
    return write_in_place(h, out);
}

OutputOpen look_at_output(const char* name, const Inputs& inputs) {
    if (is_dash(name)) return OutputOpen::ok;
    if (!output_name(name)) return OutputOpen::invalid;
    Identity id;
    bool file_id_known = false;
    FILE_ID_INFO file_id = {};
    DWORD error = 0;
    // A name not there yet is made in its directory, which must be there.
    if (!probe_name(id, file_id_known, file_id, error))
        return error == ERROR_FILE_NOT_FOUND ? OutputOpen::ok : OutputOpen::invalid;
    if (id.directory || id.read_only || is_input(id, inputs)) return OutputOpen::invalid;
    return OutputOpen::ok;
}

bool commit_output(Output& out) {
    int fd = out.fd;
    out.fd = -1;
    if (rep.way == Way::in_place) return _close(fd) == 0;

    // The new file takes the old one's attributes and creation time.
    bool ok = true;
    if (rep.way == Way::replace) {
        FILE_BASIC_INFO basic = {};
        basic.CreationTime.LowPart = rep.id.created.dwLowDateTime;
        basic.CreationTime.HighPart = static_cast<LONG>(rep.id.created.dwHighDateTime);
        basic.FileAttributes = rep.id.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        // Not worth failing the run for.
        SetFileInformationByHandle(handle(fd), FileBasicInfo, &basic, sizeof basic);
    }
    // From here until it has the name, a run killed leaves the new file.
    if (rep.delete_pending) {
        FILE_DISPOSITION_INFO keep = {FALSE};
        if (SetFileInformationByHandle(handle(fd), FileDispositionInfo, &keep, sizeof keep))
            rep.delete_pending = false;
        else
            ok = false;
    }
    if (_close(fd) != 0) ok = false;
    // One rename over the old file: it fails as a whole, leaving the old file
    // under its name, or replaces it. (ReplaceFileW moves the old file aside
    // first, and may then not get it back.)
    if (ok) ok = MoveFileExW(rep.temp, rep.target, MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) {
        note_windows_error(GetLastError());
        remove_new_file(-1);
    }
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

// Emptied now: the passage's writes here go through no hook of the engine's.
bool empty_before_writing(const Output& out) { return empty_in_place(out); }

// Only the Linux sandbox asks for it; there is no such descriptor here.
int output_directory(const Output&) { return -1; }

bool is_standard_output(const Output& out) {
    return rep.to_stdout || (out.known && is_stdout(rep.id, rep.file_id_known, rep.file_id));
}

bool output_exists(const char* name) {
    // Standard output is written, never replaced.
    if (is_dash(name) || !widen(name, given)) return false;
    return GetFileAttributesW(given) != INVALID_FILE_ATTRIBUTES;
}

bool names_standard_output(const char* name) {
    if (is_dash(name)) return true;
    // Asked of the file's attributes only, as open_output first asks.
    if (!widen(name, given) || names_device(given)) return false;
    Identity id;
    bool file_id_known = false;
    FILE_ID_INFO file_id = {};
    DWORD error = 0;
    const bool known = probe_name(id, file_id_known, file_id, error);
    note_system_error(0);
    return known && is_stdout(id, file_id_known, file_id);
}

}  // namespace bootlay
