// Where the layouts files lie on Windows; see layout_files.h. Names are
// UTF-8 here, UTF-16 to Windows.
#include "platform/layout_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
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

}  // namespace

void find_layout_files(LayoutFilePaths& paths) {
    char user_dir[layout_path_max] = {}, exe_dir[layout_path_max] = {};
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    if (appdata && appdata[0] && narrow(appdata, user_dir)) put(paths.user, user_dir, "\\bootlay\\layouts");

    // In the ZIP, the layouts file lies beside bootlay.exe.
    DWORD n = GetModuleFileNameW(nullptr, wide, wide_max);
    if (n > 0 && n < wide_max) {
        if (wchar_t* slash = std::wcsrchr(wide, L'\\')) {
            *slash = L'\0';
            if (narrow(wide, exe_dir)) put(paths.installed, exe_dir, "\\layouts");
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
    if (user_dir[0]) put(paths.diskdefs, user_dir, "\\bootlay\\diskdefs");
    if (!there(paths.diskdefs) && exe_dir[0]) put(paths.diskdefs, exe_dir, "\\diskdefs");
}

std::FILE* open_layout_file(const char* path, bool& missing) {
    missing = false;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, wide_max) <= 1) return nullptr;
    std::FILE* f = _wfopen(wide, L"r");
    missing = !f && errno == ENOENT;
    // Windows refuses a directory as access denied: said as what it is.
    DWORD attributes = !f && errno == EACCES ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) errno = EISDIR;
    return f;
}

}  // namespace bootlay
