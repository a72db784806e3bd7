// Where the front end touches the file system: opening the two inputs and
// the output, refusing an output that is one of the inputs, and putting the
// finished output in place.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace bootlay {

struct OpenFile {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    // Not opened for want of descriptors or memory, not for the name.
    bool short_of_resources = false;
};

// Opens an existing file for reading; fd is -1 when it cannot be opened or
// is a directory, and short_of_resources tells when the name is not why.
OpenFile open_input(const char* name);

// The first bytes of an existing regular file, up to n, and its length,
// for a look at what it holds: the count read, or -1 when the name is no
// regular file that can be read (none at all, a device, a FIFO, which is
// never opened so that it cannot block the run).
long read_existing_head(const char* name, unsigned char* bytes, std::size_t n, long long& size);

// The output image: the descriptor it is written through, and the identity
// of the file the name stood for, once known (also for a refused name).
struct Output {
    // Set before open_output: a regular file written in place is emptied
    // only by empty_in_place, once there is something to write, rather than
    // at open, so that a run refused before that leaves it as it was.
    bool empty_late = false;
    int fd = -1;
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

enum class OutputOpen { ok, invalid, failed };

// Gets the output ready to be written: everything it needs is opened, and
// an output written in place locked, before this returns. A name that
// cannot be written, or that stands for any of the inputs, is refused (invalid)
// with nothing created or changed, and without opening an input for
// writing. A regular file is written to a new file beside it, which takes
// its place only at commit_output; a device, a FIFO, a file with more hard
// links, one mounted over its name, or one in a directory where no file can
// be made, is written in place. failed: the output cannot be prepared (a
// full disk, too few descriptors), and nothing is changed. A name that
// changes while it is looked at is looked at again. One output per process.
// The inputs a run holds open, which its output must not be: up to two.
struct Inputs {
    static constexpr int max = 2;
    const OpenFile* file[max] = {};
    int count = 0;
};

OutputOpen open_output(const char* name, const Inputs& inputs, Output& out);

// What open_output would say of the name, told without making, opening or
// changing anything (a dry run): invalid for a directory, any of the
// inputs, a file that may not be written, or a new name in a directory
// that is not there or takes no new file; failed for want of resources.
// What only writing can tell (a full disk) it does not.
OutputOpen look_at_output(const char* name, const Inputs& inputs);

// Empties a regular file written in place that open_output left whole
// (empty_late); true when there is nothing to do.
bool empty_in_place(const Output& out);

// Empties such a file only as the first byte is written to it, rather than
// now, so that a run refused before then (an output misnamed for its
// container, a conversion's output that cannot take its header put last)
// leaves it as it was; a write that finds it cannot be emptied fails.
// Where that cannot be put off, it is emptied now (false when it cannot be).
bool empty_before_writing(const Output& out);

// Closes the complete output and puts it under its name; false when that
// fails, and then the name holds what it held before.
bool commit_output(Output& out);

// Closes an output that is not to be used: the name holds what it held
// before (in place: what was written so far).
void discard_output(Output& out);

// The directory the output's new file is made, linked and renamed in, open
// until commit_output or discard_output; -1 when the output is written in
// place.
int output_directory(const Output& out);

// In a process that is to write the output's bytes and do nothing else
// (see separate.h): lets go of what only giving the output its name needs,
// which stays with the process that commits: the output's directory, and
// removing a hidden name on a signal that ends the run, for which
// on_ending_signal (with the signal held) is called instead.
void forgo_naming(Output& out, void (*on_ending_signal)(int));

// True when something is there under the name (a file, a directory, a
// device, a link, dangling or not); told without opening it.
bool output_exists(const char* name);

// True when the output is the file standard output writes to.
bool is_standard_output(const Output& out);

// True when the name stands for the file standard output writes to; tells
// without opening anything, so that it may be asked before any message.
bool names_standard_output(const char* name);

}  // namespace bootlay
