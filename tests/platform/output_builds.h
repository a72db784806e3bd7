// The builds of the tool that the Linux output tests run, and what those
// tests share beyond output_cases.h.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "tool.h"

struct Build {
    const char* what;
    std::string exe;
};
// The portable file layer has one way, a hidden named file, and a build of
// it that stops where a test asks. The Linux one uses an unnamed temporary
// file where the file system has them, and has a build that always falls
// back to a named one; both of its ways are built to stop where a test asks
// (BOOTLAY_STOP_AT).
inline const Build named_build = {"named temporary file",
                                  tool::portable_files() ? tool::executable() : tool::named_temp_executable()};
inline const std::vector<Build> builds =
    tool::portable_files() ? std::vector<Build>{named_build}
                           : std::vector<Build>{{"unnamed temporary file", tool::executable()}, named_build};
inline const Build* const unnamed_build = tool::portable_files() ? nullptr : &builds[0];
inline const std::vector<Build> stopping_builds =
    tool::portable_files()
        ? std::vector<Build>{{"named temporary file", tool::seams_executable()}}
        : std::vector<Build>{{"unnamed temporary file", tool::seams_executable()}, named_build};

// Why a test of a moment that only a stopping build can show is skipped.
inline const char* const no_stopping_build =
    "no build of the tool here stops where a test asks";

inline tool::Options with_exe(const Build& b) {
    tool::Options o;
    o.exe = b.exe;
    return o;
}

inline struct stat stat_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path);
    return st;
}

// The runs started while it lives stop themselves at the named point (see
// seam() in platform/seam.h).
class StopAt {
public:
    explicit StopAt(const char* where) { setenv("BOOTLAY_STOP_AT", where, 1); }
    ~StopAt() { unsetenv("BOOTLAY_STOP_AT"); }
    StopAt(const StopAt&) = delete;
    StopAt& operator=(const StopAt&) = delete;
};

// In a sanitizer build, the runs started while it lives skip the leak check:
// LeakSanitizer stops the process's threads through ptrace and /proc, which
// it cannot do under strace, nor with too few descriptors. Elsewhere it
// does nothing.
class NoLeakCheck {
public:
    NoLeakCheck() {
        const char* was = std::getenv("ASAN_OPTIONS");
        had_ = was != nullptr;
        if (had_) was_ = was;
        setenv("ASAN_OPTIONS", (had_ ? was_ + ":detect_leaks=0" : std::string("detect_leaks=0")).c_str(), 1);
    }
    ~NoLeakCheck() {
        if (had_) setenv("ASAN_OPTIONS", was_.c_str(), 1);
        else unsetenv("ASAN_OPTIONS");
    }
    NoLeakCheck(const NoLeakCheck&) = delete;
    NoLeakCheck& operator=(const NoLeakCheck&) = delete;

private:
    bool had_ = false;
    std::string was_;
};

// Waits until the run has stopped itself (true) or has ended (false, and
// left to be waited for).
inline bool stopped(pid_t pid) {
    siginfo_t info = {};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
        if (errno != EINTR) throw std::runtime_error("waitid");
    if (info.si_code != CLD_STOPPED) return false;
    // Takes the stop off the record, so that the run's end is what is waited for next.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED) != 0)
        if (errno != EINTR) throw std::runtime_error("waitid");
    return true;
}
