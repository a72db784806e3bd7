// Runs the real bootlay executable, as a user would, in a scratch directory.
#pragma once

#include <string>
#include <vector>

#include "fixture.h"

namespace tool {

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // everything written to standard output
};

// Runs bootlay (BOOTLAY_EXE, started by BOOTLAY_RUNNER when there is one)
// with these arguments; stdin_data, when given, is fed to the tool's
// standard input through a pipe that holds one page at a time.
Result run(const std::vector<std::string>& args, const std::string* stdin_data = nullptr);
// Runs another program for the system bootlay is built for, as run() does.
Result run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::string* stdin_data = nullptr);

// A fresh directory, removed with everything in it when it goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::string put(const std::string& name, const fixture::Bytes& bytes) const;
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

bool exists(const std::string& path);

}  // namespace tool
