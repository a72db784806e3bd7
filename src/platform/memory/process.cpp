// process.h in memory: there is nothing inherited to let go.
#include "platform/process.h"

namespace bootlay {

void prepare_process(int&, char**&) {}

}  // namespace bootlay
