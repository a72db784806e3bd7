// separate.h where a run is one process (Windows, the portable file
// layer): the reading, then the commit, in turn.
#include "platform/separate.h"

#include "platform/seam.h"

namespace bootlay {

Outcome read_apart(Output* out, Positioned, Verdict (*read)(void* form), void* form) {
    Verdict verdict = read(form);
    if (!out) return verdict.outcome;
    seam("commit");
    if (verdict.keep) return commit_output(*out) ? verdict.outcome : Outcome::output_write;
    discard_output(*out);
    return verdict.outcome;
}

}  // namespace bootlay
