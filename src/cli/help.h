// --help: its text, with the names --type takes from the table of formats.
#pragma once

namespace bootlay {

// Prints the help to standard output: 0, or status_failed when it could not
// be written.
int print_help();

}  // namespace bootlay
