// system_error.h on POSIX: the errno value, worded by strerror.
#include "platform/system_error.h"

#include <cstdio>
#include <cstring>

namespace bootlay {

namespace {
int noted = 0;
// The failure was the sandbox's, not the file's.
bool of_sandbox = false;
}

void note_system_error(int err) {
    noted = err;
    of_sandbox = false;
}

void note_sandbox_refused(int err) {
    noted = err;
    of_sandbox = true;
}

const char* system_error_text() {
    if (!noted) return nullptr;
    if (!of_sandbox) return std::strerror(noted);
    static char text[160];
    std::snprintf(text, sizeof text, "the sandbox could not be put in force: %s", std::strerror(noted));
    return text;
}

SystemError noted_system_error() { return static_cast<SystemError>(noted); }
void note_again(SystemError error) { note_system_error(static_cast<int>(error)); }

}  // namespace bootlay
