#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "platform/process.h"

namespace bootlay {

namespace {

UINT console_code_page = 0;
// A console is written unbuffered, byte by byte, by the C runtime: a UTF-8
// character would reach it in pieces, and show as two. Whole messages, then.
char out_buffer[1 << 16], err_buffer[1 << 16];

// After the last message, which may still wait in a buffer.
void restore_console() {
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(console_code_page);
}

// The command line as Windows holds it, in UTF-16, turned into UTF-8: the
// manifest's UTF-8 code page does that for the C runtime's own arguments
// only on Windows 10 1903 and later. False leaves the arguments as they are.
bool utf8_arguments(int& argc, char**& argv) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return false;
    auto** utf8 = static_cast<char**>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(char*)));
    bool ok = utf8 != nullptr;
    for (int i = 0; ok && i < n; ++i) {
        int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        utf8[i] = size > 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(size))) : nullptr;
        ok = utf8[i] && WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8[i], size, nullptr, nullptr) == size;
    }
    LocalFree(wide);
    if (!ok) return false;  // what was allocated goes with the process
    argc = n;
    argv = utf8;
    return true;
}

// The names wildcards stand for, in room of fixed size: the list takes at
// most 1024 images, and more than that is not expanded.
constexpr int max_expanded = 4096;
char* expanded[max_expanded];
char expanded_text[1 << 20];
std::size_t expanded_used = 0;
wchar_t pattern[32768];
char match[3 * MAX_PATH + 1];

// A copy of n bytes of a name in expanded_text; nullptr when there is no room.
char* keep(const char* text, std::size_t n) {
    if (n + 1 > sizeof expanded_text - expanded_used) return nullptr;
    char* at = expanded_text + expanded_used;
    std::memcpy(at, text, n);
    at[n] = '\0';
    expanded_used += n + 1;
    return at;
}

// Where the last component of a name starts.
std::size_t last_component(const char* name) {
    std::size_t at = 0;
    for (std::size_t i = 0; name[i]; ++i)
        if (name[i] == '\\' || name[i] == '/' || (i == 1 && name[1] == ':')) at = i + 1;
    return at;
}

bool has_wildcard(const char* name) {
    // The \\?\ prefix has a ? of its own.
    const char* last = name + last_component(name);
    return std::strpbrk(last, "*?") != nullptr;
}

// Ordered as Windows lists a folder: letters without regard to case.
bool before(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y || x == 0) return x < y;
    }
}

// Appends the files name matches to expanded from `used` on; false when
// none does (or there is no room), with expanded as it was.
bool expand(const char* name, int& used) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, pattern, 32768) <= 1) return false;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    const int first = used;
    const std::size_t text_before = expanded_used, dir = last_component(name);
    bool room = true;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
            continue;
        int n = WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, match, sizeof match, nullptr, nullptr);
        if (n <= 1) continue;
        char* at = used < max_expanded ? keep(name, dir) : nullptr;
        if (at && keep(match, static_cast<std::size_t>(n - 1))) {
            // The two copies lie one after the other: one name, without the
            // first's end.
            std::memmove(at + dir, at + dir + 1, static_cast<std::size_t>(n));
            --expanded_used;
            expanded[used++] = at;
        } else {
            room = false;
        }
    } while (room && FindNextFileW(h, &found));
    FindClose(h);
    if (!room || used == first) {
        used = first;
        expanded_used = text_before;
        return false;
    }
    std::sort(expanded + first, expanded + used, before);
    return true;
}

}  // namespace

void expand_wildcards(char**& names, int& count) {
    bool any = false;
    for (int i = 0; i < count && !any; ++i) any = has_wildcard(names[i]);
    if (!any) return;
    int used = 0;
    for (int i = 0; i < count; ++i) {
        if (has_wildcard(names[i]) && expand(names[i], used)) continue;
        if (used == max_expanded) return;  // too many: all left as given
        expanded[used++] = names[i];
    }
    names = expanded;
    count = used;
}

std::size_t console_code_page_text(std::FILE* to, const unsigned char* text, std::size_t size,
                                   unsigned char* decoded, std::size_t room) {
    DWORD mode = 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(to)));
    if (console_code_page == 0 || console_code_page == CP_UTF8 || size == 0 || size > room / 3 ||
        !GetConsoleMode(h, &mode))
        return 0;
    int wide_n = MultiByteToWideChar(console_code_page, 0, reinterpret_cast<const char*>(text),
                                     static_cast<int>(size), pattern, 32768);
    if (wide_n <= 0) return 0;
    int n = WideCharToMultiByte(CP_UTF8, 0, pattern, wide_n, reinterpret_cast<char*>(decoded),
                                static_cast<int>(room), nullptr, nullptr);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void prepare_process(int& argc, char**& argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
    utf8_arguments(argc, argv);
    // A console shows the UTF-8 bytes of a name as its characters only in
    // code page UTF-8; the user's own is back once the tool has ended.
    console_code_page = GetConsoleOutputCP();
    if (console_code_page != 0 && console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restore_console);
}

}  // namespace bootlay
