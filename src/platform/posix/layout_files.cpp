// Where the layouts files lie on POSIX systems; see layout_files.h.
#include "platform/layout_files.h"
#include "platform/install_prefix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The data directory the install rules put the layouts in: relative to the
// install prefix, as GNUInstallDirs has it, unless the packager made it
// absolute.
#ifndef BOOTLAY_DATADIR
#error "BOOTLAY_DATADIR comes from the build: CMAKE_INSTALL_DATADIR"
#endif

namespace bootlay {

namespace {

void put(char (&to)[layout_path_max], const char* a, const char* b) {
    int n = std::snprintf(to, sizeof to, "%s%s", a, b);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof to) to[0] = '\0';
}

}  // namespace

void find_layout_files(LayoutFilePaths& paths) {
    // XDG: a relative XDG_CONFIG_HOME is not to be used.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config && config[0] == '/')
        put(paths.user, config, "/bootlay/layouts");
    else if (home && home[0] == '/')
        put(paths.user, home, "/.config/bootlay/layouts");

    // bin/bootlay beside share/bootlay/layouts (or wherever the data
    // directory is), wherever the prefix is; in a build tree, which has
    // none, the source tree's data/layouts, linked beside the executable by
    // the build.
    constexpr const char* installed = BOOTLAY_DATADIR "/bootlay/layouts";
    char dir[layout_path_max];
    if (installed[0] == '/') {
        put(paths.installed, installed, "");
    } else if (install_prefix(dir)) {
        int n = std::snprintf(paths.installed, sizeof paths.installed, "%s/%s", dir, installed);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof paths.installed) paths.installed[0] = '\0';
    }
    char built[layout_path_max];
    if (::access(paths.installed, F_OK) != 0 && executable_directory(dir)) {
        put(built, dir, "/data/layouts");
        if (built[0] && ::access(built, F_OK) == 0) std::memcpy(paths.installed, built, sizeof built);
    }

    const char* chosen = std::getenv("BOOTLAY_DISKDEFS");
    paths.diskdefs_chosen = chosen != nullptr;
    put(paths.diskdefs, chosen ? chosen : "/etc/cpmtools/diskdefs", "");
}

std::FILE* open_layout_file(const char* path, bool& missing) {
    std::FILE* f = std::fopen(path, "r");
    missing = !f && (errno == ENOENT || errno == ENOTDIR);
    return f;
}

}  // namespace bootlay
