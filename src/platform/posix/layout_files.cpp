// Where the layouts files lie on POSIX systems; see layout_files.h.
#include "platform/layout_files.h"
#include "platform/install_prefix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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

    // bin/bootlay beside share/bootlay/layouts, wherever the prefix is; in
    // a build tree, which has none, the source tree's data/layouts, linked
    // beside the executable by the build.
    char dir[layout_path_max];
    if (install_prefix(dir)) put(paths.installed, dir, "/share/bootlay/layouts");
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
