// The write's runner: bootlay infile cpmfile outfile, the system put into
// a copy of the image; with --dry-run, every check and nothing made.
#pragma once

#include "cli/options.h"
#include "forms/write.h"

namespace bootlay {

// names: the image, the system file, the output. With `to` (--to, from
// convert.cpp), the output is the disk in that container. Returns the exit
// status.
int run_write(char** names, const Options& options, const Conversion* to = nullptr);

}  // namespace bootlay
