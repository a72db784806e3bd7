// Runs the real bootlay executable, as a user would, in a scratch directory.
#pragma once

#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

#include "fixture.h"

namespace tool {

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error
};

// How the tool is started; the defaults are a user's shell with a pipe on
// standard output.
struct Options {
    // Fed to the tool's standard input through a pipe that holds one page at
    // a time.
    const std::string* stdin_data = nullptr;
    // Another build of the tool, or another program for the system it is
    // built for, instead of executable(); started by runner() (Wine for a
    // Windows build) when there is one.
    std::string exe;
    // Standard output is a pseudo-terminal in raw mode (no line-break
    // translation), or this file, created or truncated as by "> file".
    bool stdout_terminal = false;
    std::string stdout_file;
    // RLIMIT_FSIZE in bytes, when not negative.
    long long file_size_limit = -1;
    // RLIMIT_NOFILE, as by "ulimit -n", when not negative.
    long long open_files_limit = -1;
    // Descriptors of the test's that the tool inherits, as 3, 4, ... in
    // this order; every other one above 2 is closed.
    std::vector<int> inherited;
    // Standard output (a pipe) is read up to this many bytes and then closed,
    // as by "| head -c N", when not negative.
    long long stdout_read_limit = -1;
    // Signals that start ignored (as nohup leaves SIGHUP) rather than at
    // their default action.
    std::vector<int> ignored;
    // Standard error is a pseudo-terminal too (its own), read into err.
    bool stderr_terminal = false;
    // Standard error is standard output's file, as by "2>&1": all of it is
    // read into out.
    bool stderr_to_stdout = false;
    // NAME=VALUE settings over the test's environment. By default the tool
    // knows no named layouts, whatever the user running the tests has: its
    // user's layouts file is looked for in a directory that is not there
    // (XDG_CONFIG_HOME, APPDATA) and no diskdefs are read (BOOTLAY_DISKDEFS
    // empty); the build tree's executable knows the source tree's
    // data/layouts, one copied elsewhere (beside no share/bootlay/layouts)
    // no installed one.
    // NAME alone (no =) takes NAME out of the environment.
    std::vector<std::string> env;
};

// Where the tool looks for the user's layouts file by default in a test.
constexpr const char* absent_config = "/nonexistent/bootlay-test-config";

// A run of the tool that a test may act on while it goes, e.g. send it a
// signal; killed and reaped if never waited for.
class Child {
public:
    explicit Child(const std::vector<std::string>& args, const Options& options = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Feeds standard input, reads standard output to its end, and waits.
    Result wait();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1, in_fd_ = -1, err_fd_ = -1;
    int err_terminal_ = -1;  // the other side of a terminal on standard error
    const std::string* stdin_data_ = nullptr;
    long long stdout_read_limit_ = -1;
};

Result run(const std::vector<std::string>& args, const Options& options);
inline Result run(const std::vector<std::string>& args, const std::string* stdin_data = nullptr) {
    Options o;
    o.stdin_data = stdin_data;
    return run(args, o);
}
inline Result run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string* stdin_data = nullptr) {
    Options o;
    o.stdin_data = stdin_data;
    o.exe = program;
    return run(args, o);
}

// Runs another program, as given (argv[0] its path), its standard output
// and error into the file log, created or truncated; its exit status, or
// 128 + the signal that ended it.
int run_logged(const std::vector<std::string>& argv, const std::string& log);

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

// What the tests run is told at run time, so that one build of the suite
// tests any build of the tool: the tool of another build (a Windows one
// under Wine, a 32-bit one, one with the portable file layer) is named in
// the environment, each setting defaulting to this build's own:
//   BOOTLAY_TEST_EXE             the tool
//   BOOTLAY_TEST_RUNNER          what starts it, such as Wine; none by default
//   BOOTLAY_TEST_FILES           "portable" when it has the plain POSIX file
//                                layer, "linux" when Linux's
//   BOOTLAY_TEST_NAMED_TEMP_EXE  its build that always takes a named
//   BOOTLAY_TEST_SEAMS_EXE       temporary file, its build that stops where
//   BOOTLAY_TEST_PROBE           a test asks, and the sandbox's probe (see
//                                cmake/test-builds.cmake)
//   BOOTLAY_TEST_WRITE_PROBE     try_write.exe, beside bootlay.exe
//   BOOTLAY_TEST_SANITIZED       "1" when the tool is built with a sanitizer
std::string executable();
std::string runner();
bool portable_files();
std::string named_temp_executable();
std::string seams_executable();
std::string sandbox_probe();
std::string write_probe();
bool sanitized();
// The names in a directory, sorted.
std::vector<std::string> list(const std::string& dir);

// An entry of a directory, down to the bytes: name, type, mode, owner, link
// target and contents.
struct Entry {
    std::string name;
    mode_t mode;
    uid_t uid;
    gid_t gid;
    std::string link;
    fixture::Bytes bytes;
    bool operator==(const Entry&) const = default;
};
void PrintTo(const Entry& e, std::ostream* os);
// Everything a directory holds, sorted by name.
std::vector<Entry> snapshot(const std::string& dir);

}  // namespace tool
