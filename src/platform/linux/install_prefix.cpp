// The install prefix on Linux: the directory above the one the running
// executable lies in, from /proc/self/exe, so that a relocated install
// finds its own files.
#include "platform/install_prefix.h"

#include <cstring>
#include <unistd.h>

namespace bootlay {

bool executable_directory(char (&dir)[layout_path_max]) {
    ssize_t n = ::readlink("/proc/self/exe", dir, sizeof dir - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof dir - 1) return false;
    dir[n] = '\0';
    char* slash = std::strrchr(dir, '/');
    if (!slash) return false;
    *slash = '\0';
    return true;
}

bool install_prefix(char (&dir)[layout_path_max]) {
    if (!executable_directory(dir)) return false;
    char* slash = std::strrchr(dir, '/');
    if (!slash) return false;
    *slash = '\0';
    return true;
}

}  // namespace bootlay
