// Where the files of named layouts lie, one set of rules per platform
// (posix/layout_files.cpp, windows/layout_files.cpp): the user's layouts
// file, the one installed with bootlay (found from where the executable
// lies), and cpmtools' disk definitions.
#pragma once

#include <cstdio>

#include "core/bounds.h"

namespace bootlay {

struct LayoutFilePaths {
    // Empty where there is none to look at.
    char user[layout_path_max] = {};
    char installed[layout_path_max] = {};
    char diskdefs[layout_path_max] = {};
    // BOOTLAY_DISKDEFS named it: then its absence is worth a word.
    bool diskdefs_chosen = false;
};

void find_layout_files(LayoutFilePaths& paths);

// Opens a file for reading as text; null with `missing` set when there is no
// such file, null alone when it is there but cannot be opened.
std::FILE* open_layout_file(const char* path, bool& missing);

}  // namespace bootlay
