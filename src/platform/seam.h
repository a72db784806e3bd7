// Where a test build stops itself, once, at the point BOOTLAY_STOP_AT names
// (SIGSTOP), so that a test can change the file system right there. Nothing
// in other builds.
#pragma once

#ifdef BOOTLAY_TEST_SEAMS
#include <csignal>
#include <cstdlib>
#include <cstring>
#endif

namespace bootlay {

#ifdef BOOTLAY_TEST_SEAMS
inline void seam(const char* where) {
    static bool stopped = false;
    const char* at = std::getenv("BOOTLAY_STOP_AT");
    if (stopped || !at || std::strcmp(at, where) != 0) return;
    stopped = true;
    std::raise(SIGSTOP);
}
#else
inline void seam(const char*) {}
#endif

}  // namespace bootlay
