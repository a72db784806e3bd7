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

// The descriptors the reader keeps: those it may position and truncate
// (the inputs' and the output's), those it only reads and writes (its
// channel to the committer), and standard output and error. Every other one
// is closed, and standard input pointed at /dev/null unless it is one of
// them, before the reader reads. output_bound: the largest file the form
// can make of these inputs, for the file size limit; 0 when it cannot be
// told (an input read from a pipe, a conversion).
struct Positioned {
    // The list's images, the output, and the files a run opens besides.
    static constexpr int most = 1024 + 4;
    int fd[most] = {};
    int count = 0;
    int kept[2] = {-1, -1};
    unsigned long long output_bound = 0;
    void add(int f) {
        if (f >= 0 && count < most) fd[count++] = f;
    }
    void keep(int f) {
        if (kept[0] < 0) kept[0] = f;
        else kept[1] = f;
    }
};

#ifdef BOOTLAY_SANDBOX
constexpr bool sandbox_built_in = true;
// Before the committer is started: no new privileges, and file access
// confined to making and removing the output's regular file in
// output_dir_fd, its directory, and no core dump. The committer keeps
// this; the reader narrows it.
bool confine_commit_files(int output_dir_fd);
// In the reader, before the first byte of input is read: no file access by
// name at all, no network, no signal to another process, no new process,
// memory capped; only calls on the descriptors it holds, and lseek and
// ftruncate only on those of `positioned`, every other descriptor closed;
// no core dump, its memory, CPU time and file size bounded, and no signal
// that ends it held off.
bool confine_reader(const Positioned& positioned);
// Opening files for writing confined, for good, to the file file_fd
// (O_PATH) stands for.
Confinement confine_writing_to(int file_fd);
#else
constexpr bool sandbox_built_in = false;
inline bool confine_commit_files(int) { return true; }
inline bool confine_reader(const Positioned&) { return true; }
inline Confinement confine_writing_to(int) { return Confinement::unavailable; }
#endif

}  // namespace bootlay
