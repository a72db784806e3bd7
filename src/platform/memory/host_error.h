// The host's errors as errno values, noted for the message's second line.
#pragma once

#include <cerrno>

#include "platform/memory/host.h"
#include "platform/system_error.h"

namespace bootlay {

inline int host_errno(int error) {
    switch (error) {
    case bootlay_host_missing: return ENOENT;
    case bootlay_host_too_large: return EFBIG;
    case bootlay_host_full: return ENOSPC;
    default: return EBADF;
    }
}

// r, and the host's error in it noted when it is one.
inline long host_noted(long r) {
    if (r < 0) note_system_error(host_errno(static_cast<int>(r)));
    return r;
}

}  // namespace bootlay
