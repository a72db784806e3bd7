// Where the layouts files lie on Windows; see layout_files.h. Names are
// UTF-8 here, UTF-16 to Windows.
#include "platform/layout_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace bootlay {

namespace {

constexpr DWORD wide_max = 32768;
wchar_t wide[wide_max];

bool narrow(const wchar_t* from, char (&to)[layout_path_max]) {
    int n = WideCharToMultiByte(CP_UTF8, 0, from, -1, to, static_cast<int>(sizeof to), nullptr, nullptr);
    if (n <= 0) to[0] = '\0';
    return n > 0;
}

void put(char (&to)[layout_path_max], const char* a, const char* b) {
    int n = std::snprintf(to, sizeof to, "%s%s", a, b);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof to) to[0] = '\0';
}

// Whether a file is there, by its UTF-8 name.
bool there(const char* path) {
    if (path[0] == '\0' || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, wide_max) <= 1)
        return false;
    return GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

// dir\name.txt, the name Notepad saves and Explorer opens, where it is
// there, else dir\name.
void put_either(char (&to)[layout_path_max], const char* dir, const char* name) {
    char text_name[64];
    std::snprintf(text_name, sizeof text_name, "%s.txt", name);
    put(to, dir, text_name);
    if (!there(to)) put(to, dir, name);
}

}  // namespace

void find_layout_files(LayoutFilePaths& paths) {
    char user_dir[layout_path_max] = {}, exe_dir[layout_path_max] = {};
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    if (appdata && appdata[0] && narrow(appdata, user_dir)) put_either(paths.user, user_dir, "\\bootlay\\layouts");

    // In the ZIP, the layouts and the diskdefs lie beside bootlay.exe, as
    // text files.
    DWORD n = GetModuleFileNameW(nullptr, wide, wide_max);
    if (n > 0 && n < wide_max) {
        if (wchar_t* slash = std::wcsrchr(wide, L'\\')) {
            *slash = L'\0';
            if (narrow(wide, exe_dir)) put(paths.installed, exe_dir, "\\layouts.txt");
        }
    }

    // No cpmtools package puts its diskdefs in one place on Windows: unless
    // BOOTLAY_DISKDEFS names them, the user's beside the user's layouts
    // file, or else those beside bootlay.exe.
    const wchar_t* chosen = _wgetenv(L"BOOTLAY_DISKDEFS");
    paths.diskdefs_chosen = chosen != nullptr;
    if (chosen) {
        if (!narrow(chosen, paths.diskdefs)) paths.diskdefs[0] = '\0';
        return;
    }
    if (user_dir[0]) put_either(paths.diskdefs, user_dir, "\\bootlay\\diskdefs");
    if (!there(paths.diskdefs) && exe_dir[0]) put(paths.diskdefs, exe_dir, "\\diskdefs.txt");
}

namespace {

// A UTF-16 file (as PowerShell 5 and Notepad's "Unicode" write them) as
// UTF-8 in a temporary file of its own, deleted when closed; the reader
// takes UTF-8 alone. big: big-endian. Null when it cannot be made.
std::FILE* as_utf8(std::FILE* in, bool big) {
    wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
    HANDLE h = INVALID_HANDLE_VALUE;
    if (GetTempPathW(MAX_PATH + 1, dir) && GetTempFileNameW(dir, L"bl", 0, name)) {
        h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) DeleteFileW(name);
    }
    if (h == INVALID_HANDLE_VALUE) {
        std::fclose(in);
        return nullptr;
    }
    static unsigned char raw[1 << 15];
    static wchar_t wide_text[(1 << 14) + 1];
    static char utf8[3 * (1 << 14) + 4];
    std::size_t kept = 0;  // bytes of raw carried into the next round
    bool ok = true;
    for (;;) {
        std::size_t got = std::fread(raw + kept, 1, sizeof raw - kept, in);
        std::size_t bytes = kept + got;
        if (got == 0 && std::ferror(in)) ok = false;
        std::size_t units = bytes / 2;
        // A high surrogate at the end waits for its other half.
        if (got > 0 && units > 0) {
            const unsigned last = big ? (raw[2 * units - 2] << 8 | raw[2 * units - 1])
                                      : (raw[2 * units - 1] << 8 | raw[2 * units - 2]);
            if (last >= 0xD800 && last < 0xDC00) --units;
        }
        for (std::size_t i = 0; i < units; ++i)
            wide_text[i] = static_cast<wchar_t>(big ? (raw[2 * i] << 8 | raw[2 * i + 1]) : (raw[2 * i + 1] << 8 | raw[2 * i]));
        int n = units == 0 ? 0
                           : WideCharToMultiByte(CP_UTF8, 0, wide_text, static_cast<int>(units), utf8,
                                                 static_cast<int>(sizeof utf8), nullptr, nullptr);
        DWORD put = 0;
        if (units > 0 && (n <= 0 || !WriteFile(h, utf8, static_cast<DWORD>(n), &put, nullptr) ||
                          put != static_cast<DWORD>(n)))
            ok = false;
        kept = bytes - 2 * units;
        std::memmove(raw, raw + 2 * units, kept);
        if (!ok || got == 0) break;
    }
    std::fclose(in);
    LARGE_INTEGER start = {};
    int fd = ok && SetFilePointerEx(h, start, nullptr, FILE_BEGIN)
                 ? _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY)
                 : -1;
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "r");
    if (!f) _close(fd);
    return f;
}

}  // namespace

std::FILE* open_layout_file(const char* path, bool& missing) {
    missing = false;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, wide_max) <= 1) return nullptr;
    // Read as bytes, to tell its encoding by its byte-order mark.
    std::FILE* f = _wfopen(wide, L"rb");
    missing = !f && errno == ENOENT;
    // Windows refuses a directory as access denied: said as what it is.
    DWORD attributes = !f && errno == EACCES ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) errno = EISDIR;
    if (!f) return f;
    unsigned char mark[3] = {};
    const std::size_t n = std::fread(mark, 1, sizeof mark, f);
    const bool little = n >= 2 && mark[0] == 0xFF && mark[1] == 0xFE, big = n >= 2 && mark[0] == 0xFE && mark[1] == 0xFF;
    if (little || big) {
        std::FILE* text = std::fseek(f, 2, SEEK_SET) == 0 ? as_utf8(f, big) : (std::fclose(f), nullptr);
        if (!text) errno = EIO;
        return text;
    }
    // As text from here: a UTF-8 mark (Notepad's) is passed over.
    const long from = n == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF ? 3 : 0;
    if (_setmode(_fileno(f), _O_TEXT) < 0 || std::fseek(f, from, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

}  // namespace bootlay
