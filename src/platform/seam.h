// Where a test build stops itself, once, at the point BOOTLAY_STOP_AT names
// (SIGSTOP), so that a test can change the file system right there; and how
// long it waits before it gives up, shortened by BOOTLAY_WAIT_MS, so that a
// test of the giving up need not wait it out. Nothing in other builds.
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

// ms, or BOOTLAY_WAIT_MS where that is a shorter wait in decimal.
inline long seam_wait_ms(long ms) {
    const char* given = std::getenv("BOOTLAY_WAIT_MS");
    if (!given || *given == '\0') return ms;
    long shorter = 0;
    for (const char* c = given; *c; ++c) {
        if (*c < '0' || *c > '9' || shorter > ms) return ms;
        shorter = shorter * 10 + (*c - '0');
    }
    return shorter < ms ? shorter : ms;
}
#else
inline void seam(const char*) {}
inline long seam_wait_ms(long ms) { return ms; }
#endif

}  // namespace bootlay
