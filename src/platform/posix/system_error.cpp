// system_error.h on POSIX: the errno value, worded by strerror.
#include "platform/system_error.h"

#include <cstring>

namespace bootlay {

namespace {
int noted = 0;
}

void note_system_error(int err) { noted = err; }

const char* system_error_text() { return noted ? std::strerror(noted) : nullptr; }

SystemError noted_system_error() { return static_cast<SystemError>(noted); }
void note_again(SystemError error) { noted = static_cast<int>(error); }

}  // namespace bootlay
