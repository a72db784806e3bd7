// Least privilege for each process of a run. The process that reads the
// inputs (the reader) keeps reading and writing the descriptors it holds,
// the console and ending; the one that gives the output its name (the
// committer) never reads a byte of input and keeps the file access the
// commit needs. See separate.h for how a run is split between them.
#pragma once

namespace bootlay {

// What the system does not offer is left out; what it offers and fails to
// put in force fails the run (false), before any byte is written. No-ops
// where there is no sandbox (not Linux, or a sanitizer build).
enum class Confinement { done, unavailable, failed };

// The descriptors the reader may position and truncate, the inputs' and
// the output's: the tool opens them one after another, so they are one
// run of numbers.
struct Positioned {
    int low = -1;
    int high = -1;
    void add(int fd) {
        if (fd < 0) return;
        if (low < 0 || fd < low) low = fd;
        if (fd > high) high = fd;
    }
};

#ifdef BOOTLAY_SANDBOX
constexpr bool sandbox_built_in = true;
// Before the committer is started: no new privileges, and file access
// confined to making and removing the output's regular file in
// output_dir_fd, its directory. The committer keeps this; the reader
// narrows it.
bool confine_commit_files(int output_dir_fd);
// In the reader, before the first byte of input is read: no file access by
// name at all, no network, no signal to another process, no new process,
// memory capped; only calls on the descriptors it holds, and lseek and
// ftruncate only on those of `positioned`.
bool confine_reader(Positioned positioned);
// Opening files for writing confined, for good, to the file file_fd
// (O_PATH) stands for.
Confinement confine_writing_to(int file_fd);
#else
constexpr bool sandbox_built_in = false;
inline bool confine_commit_files(int) { return true; }
inline bool confine_reader(Positioned) { return true; }
inline Confinement confine_writing_to(int) { return Confinement::unavailable; }
#endif

}  // namespace bootlay
