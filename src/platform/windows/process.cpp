#include <cstdio>
#include <cstdlib>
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

}  // namespace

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
