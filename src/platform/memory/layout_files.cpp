// layout_files.h in memory: the same three files as on POSIX, by the same
// names, read from the host; the installed layouts are built in (from
// data/layouts), unless the host holds a file of that name.
#include "platform/layout_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory/host_error.h"

namespace bootlay {

// data/layouts, put here by the build (installed_layouts.cpp).
extern const char installed_layouts[];
extern const std::size_t installed_layouts_size;

namespace {

constexpr const char* installed_name = "/usr/share/bootlay/layouts";

void put(char (&to)[layout_path_max], const char* a, const char* b) {
    int n = std::snprintf(to, sizeof to, "%s%s", a, b);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof to) to[0] = '\0';
}

// A host file read through stdio, a piece at a time.
ssize_t read_host(void* cookie, char* into, std::size_t n) {
    const long r = bootlay_host_read(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)), into, n, -1);
    if (r < 0) {
        errno = host_errno(static_cast<int>(r));
        return -1;
    }
    return r;
}

int close_host(void* cookie) {
    bootlay_host_discard(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)));
    return 0;
}

}  // namespace

void find_layout_files(LayoutFilePaths& paths) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config && config[0] == '/')
        put(paths.user, config, "/bootlay/layouts");
    else if (home && home[0] == '/')
        put(paths.user, home, "/.config/bootlay/layouts");
    put(paths.installed, installed_name, "");
    const char* chosen = std::getenv("BOOTLAY_DISKDEFS");
    paths.diskdefs_chosen = chosen != nullptr;
    put(paths.diskdefs, chosen ? chosen : "/etc/cpmtools/diskdefs", "");
}

std::FILE* open_layout_file(const char* path, bool& missing) {
    const int fd = bootlay_host_open(path);
    missing = false;
    if (fd < 0) {
        if (fd == bootlay_host_missing && std::strcmp(path, installed_name) == 0)
            return ::fmemopen(const_cast<char*>(installed_layouts), installed_layouts_size, "r");
        missing = fd == bootlay_host_missing;
        errno = host_errno(fd);
        return nullptr;
    }
    std::FILE* f = ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "r",
                                 {read_host, nullptr, nullptr, close_host});
    if (!f) bootlay_host_discard(fd);
    return f;
}

}  // namespace bootlay
