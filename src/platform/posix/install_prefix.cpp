// The install prefix where the system does not say where the running
// executable lies: the one the build was configured with.
#include "platform/install_prefix.h"

#include <cstdio>

#ifndef BOOTLAY_INSTALL_PREFIX
#error "BOOTLAY_INSTALL_PREFIX comes from the build: CMAKE_INSTALL_PREFIX"
#endif

namespace bootlay {

bool executable_directory(char (&)[layout_path_max]) { return false; }

bool install_prefix(char (&dir)[layout_path_max]) {
    int n = std::snprintf(dir, sizeof dir, "%s", BOOTLAY_INSTALL_PREFIX);
    return n > 0 && static_cast<std::size_t>(n) < sizeof dir;
}

}  // namespace bootlay
