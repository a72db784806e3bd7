// A Windows program that holds a file open as an emulator with the disk
// mounted holds it (for reading, sharing reading and writing but not
// deletion), runs the command that follows while it does, and ends with
// that command's status.
// Usage: hold.exe FILE PROGRAM [ARGUMENT]...
#include <cstdio>
#include <cwchar>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 120;
    HANDLE held = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold: cannot open the file: error %lu\n", GetLastError());
        return 121;
    }
    // Each argument quoted: the test's names hold no quotes.
    static wchar_t line[32768];
    std::size_t used = 0;
    for (int i = 2; i < argc; ++i) {
        int n = std::swprintf(line + used, 32768 - used, L"%s\"%ls\"", i > 2 ? L" " : L"", argv[i]);
        if (n < 0) return 122;
        used += static_cast<std::size_t>(n);
    }
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child)) {
        std::fprintf(stderr, "hold: cannot start the command: error %lu\n", GetLastError());
        return 123;
    }
    DWORD status = 124;
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(held);
    return static_cast<int>(status);
}
