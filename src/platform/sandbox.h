// Least privilege for each process of a run. The process that reads the
// inputs (the reader) keeps reading and writing the descriptors it holds,
// the console and ending; the one that gives the output its name (the
// committer) never reads a byte of input and keeps the file access the
// commit needs. See separate.h for how a run is split between them.
#pragma once

namespace bootlay {

// Best effort: what the system does not offer is left out, and the run
// goes on whatever happens here. No-ops where there is no sandbox (not
// Linux, or a sanitizer build).
#ifdef BOOTLAY_SANDBOX
// Before the committer is started: no new privileges, and file access
// confined to making and removing the output's regular file in
// output_dir_fd, its directory. The committer keeps this; the reader
// narrows it.
void confine_commit_files(int output_dir_fd);
// In the reader, before the first byte of input is read: no file access by
// name at all, no signal to another process, no new process; only calls on
// the descriptors it holds.
void confine_reader();
// Opening files for writing confined, for good, to the file file_fd
// (O_PATH) stands for; false where that cannot be had (no Landlock).
bool confine_writing_to(int file_fd);
#else
inline void confine_commit_files(int) {}
inline void confine_reader() {}
inline bool confine_writing_to(int) { return false; }
#endif

}  // namespace bootlay
