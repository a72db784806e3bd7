// --to's runner: the write, its output the disk in another container.
#pragma once

#include "cli/options.h"

namespace bootlay {

// As run_write, with options.to set. Returns the exit status.
int run_convert(char** names, const Options& options);

}  // namespace bootlay
