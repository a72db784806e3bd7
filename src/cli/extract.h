// --extract's runner: bootlay --extract infile cpmfile, the system read
// back from the image's boot area into a system file.
#pragma once

#include "cli/options.h"

namespace bootlay {

// names: the image, the system file. Returns the exit status.
int run_extract(char** names, const Options& options);

}  // namespace bootlay
