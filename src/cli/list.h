// --list's runner: bootlay --list infile..., what each image holds, as text
// or, with --json, as one JSON document an image.
#pragma once

#include "cli/options.h"

namespace bootlay {

// names: the images, options.names of them. Returns the worst of their
// exit statuses.
int run_list(char** names, const Options& options);

}  // namespace bootlay
