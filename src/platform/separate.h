// Keeps the code that reads a run's inputs apart from the code that gives
// its output a name, a mode and an owner: the reader can then change
// nothing but the bytes of its own output, whatever an image makes it do.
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

// Runs read(form), the part of a form that reads its inputs and writes its
// output's bytes through descriptors already open, then puts the output in
// place on the verdict (a commit that fails makes the outcome
// output_write). Returns the outcome once the output has its name, so that
// what the form shows after (its message, the text header) comes after
// that. read runs in this process, confined to its descriptors and the
// console; where the commit names a file (the output's directory is open),
// a child started here, which never reads a byte of input, commits, and a
// signal that ends this process has it let the output go first. Otherwise
// (an output written in place; no output at all, out being nullptr) the
// commit is the output's close, here. An output that cannot be readied so
// (too many processes or descriptors), or whose sandbox is offered by the
// system but cannot be put in force, is let go without a read:
// output_write. positioned: the inputs' and the output's descriptors, the
// only ones the reading may position or truncate.
Outcome read_apart(Output* out, Positioned positioned, Verdict (*read)(void* form), void* form);

}  // namespace bootlay
