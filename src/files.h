// Where the front end touches the file system: opening the two inputs and
// the output, and refusing an output that is one of the inputs.
#pragma once

#include <sys/types.h>

namespace bootlay {

struct OpenFile {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};

// Opens an existing file for reading; fd is -1 when it cannot be opened or
// is a directory.
OpenFile open_input(const char* name);

enum class OutputOpen { ok, invalid, truncate_failed };

// Opens the output for writing, creating it if needed. An output that is the
// same file as either input is refused before anything is written to it; a
// regular file is emptied only after that check.
OutputOpen open_output(const char* name, const OpenFile& a, const OpenFile& b, OpenFile& out);

}  // namespace bootlay
