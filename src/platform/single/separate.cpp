// separate.h where a run is one process (Windows): the reading, then the
// commit, in turn.
#include "platform/separate.h"

namespace bootlay {

Outcome read_apart(Output* out, Positioned, Verdict (*read)(void* form), void* form) {
    Verdict verdict = read(form);
    if (!out) return verdict.outcome;
    if (verdict.keep) return commit_output(*out) ? verdict.outcome : Outcome::output_write;
    discard_output(*out);
    return verdict.outcome;
}

}  // namespace bootlay
