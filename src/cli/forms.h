// The three forms as the front end runs them: each opens its files, runs
// its reading of the image, puts its output in place and says how it went.
// Each returns the exit status.
#pragma once

#include "core/layout.h"

namespace bootlay {

int write_form(const char* infile, const char* cpmfile, const char* outfile, const Layout& layout);
int extract_form(const char* infile, const char* cpmfile, const Layout& layout);
int list_form(const char* infile, const Layout& layout);

}  // namespace bootlay
