// The command line: options first, then the file names of the form they
// pick. Nothing here opens a file or prints.
#pragma once

#include "core/layout.h"
#include "formats/format.h"

namespace bootlay {

enum class Form { write, extract, list };

struct Options {
    Form form = Form::write;
    Layout layout = default_layout();
    const ImageFormat* type = nullptr;  // --type, or by content
    int first_name = 1;                 // argv's first file name
};

enum class Parsed { run, help, version, layouts, failed };

// What a failed parse says: its parts, printed one after another.
struct OptionError {
    const char* parts[4] = {};
    // A line for standard error after the message, when there is one.
    const char* note = nullptr;
};

// Reads the options in order up to the first argument that is not one (a
// lone "-" is a file name) or up to "--". --help and --version are acted on
// where they stand; the first bad option is reported instead of anything
// after it.
Parsed parse_options(int argc, char** argv, Options& options, OptionError& error);

}  // namespace bootlay
