// Least privilege for the rest of the run: once every file is open, the
// process gives up everything but reading and writing those descriptors,
// giving the output its name, handling signals and exiting.
#pragma once

namespace bootlay {

// Call once every file the run needs is open (the inputs, the output or its
// temporary file, the output's directory) and before the first byte of an
// input is read. output_dir_fd is the directory in which the commit makes,
// links, renames and removes the output's regular file; -1 when the run
// makes no file there (an output written in place, or no output at all).
// Best effort: what the system does not offer is left out, and the run goes
// on whatever happens here. A no-op where there is no sandbox (not Linux, or
// a sanitizer build).
#ifdef BOOTLAY_SANDBOX
void enter_sandbox(int output_dir_fd);
#else
inline void enter_sandbox(int) {}
#endif

}  // namespace bootlay
