// Keeps the code that reads a run's inputs apart from the code that gives
// its output a name, a mode and an owner: the reader can then change
// nothing but the bytes of its own output, whatever an image makes it do.
// A runner takes three steps in turn: start_commit, before anything is
// read; confine_reading, then the form's reading if it may go on;
// settle_commit with the reading's verdict.
#pragma once

#include "core/reading.h"
#include "platform/files.h"
#include "platform/sandbox.h"

namespace bootlay {

// What a form's reading came to: the outcome it reports, and whether its
// output takes its name (commit_output) or is let go (discard_output).
struct Verdict {
    Outcome outcome;
    bool keep;
};

// A run's output on its way to its name, from start_commit to
// settle_commit.
struct Commit {
    Output* out = nullptr;  // nullptr: a run with no output
    int channel = -1;       // to the committer, where one was started
};

// Readies the commit of `out` (nullptr: the run makes no file). Where the
// commit names a file (the output's directory is open) and runs are kept
// apart (Linux), a child started here, which never reads a byte of input,
// will commit, and a signal that ends this process has it let the output
// go first. Otherwise (an output written in place; no output) the commit
// is the output's close, here. False when the output cannot be readied so
// (too many processes or descriptors; a sandbox offered by the system that
// cannot be put in force, its reason noted): it is let go, nothing is to
// be read, and the outcome to report is output_write.
bool start_commit(Commit& commit, Output* out);

// Confines this process, the reader, to the console and to descriptors
// already open, `positioned` (the inputs' and the output's) the only ones
// it may position or truncate. False when the sandbox is offered but
// cannot be put in force (its reason noted): the form must then read
// nothing, and settle the commit with {output_write, false}.
bool confine_reading(const Commit& commit, Positioned positioned);

// Puts the output in place on the verdict (a commit that fails makes the
// outcome output_write), and returns the outcome to report: what the form
// shows after (its message, the text header) comes once the output has
// its name.
Outcome settle_commit(Commit& commit, Verdict verdict);

}  // namespace bootlay
