// The prefix bootlay is installed under (/usr for /usr/bin/bootlay), one
// way per platform: linux/install_prefix.cpp asks the kernel where the
// running executable lies; posix/install_prefix.cpp, for systems without
// such a call, gives the prefix the build was configured with.
#pragma once

#include "core/bounds.h"

namespace bootlay {

// Without a slash at its end; false when it cannot be told or does not fit.
bool install_prefix(char (&dir)[layout_path_max]);

// The directory the running executable lies in, where the system tells it
// (Linux); false elsewhere, or when it does not fit.
bool executable_directory(char (&dir)[layout_path_max]);

}  // namespace bootlay
