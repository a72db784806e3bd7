// separate.h where a run is one process (Windows, the portable file
// layer): nothing to start and no sandbox; the commit follows the reading.
#include "platform/separate.h"

#include "platform/seam.h"

namespace bootlay {

bool start_commit(Commit& commit, Output* out) {
    commit.out = out;
    return true;
}

bool confine_reading(const Commit&, Positioned) { return true; }

Outcome settle_commit(Commit& commit, Verdict verdict) {
    if (!commit.out) return verdict.outcome;
    seam("commit");
    if (verdict.keep) return commit_output(*commit.out) ? verdict.outcome : Outcome::output_write;
    discard_output(*commit.out);
    return verdict.outcome;
}

}  // namespace bootlay
