#include "tool.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace tool {

namespace {

void close_if_open(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// A pseudo-terminal in raw mode (no line-break translation): the tool's
// side is returned, the test's is put in master.
int raw_terminal(int& master) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("posix_openpt");
    int side = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw;
    if (side < 0 || tcgetattr(side, &raw) != 0) throw std::runtime_error("pty");
    cfmakeraw(&raw);
    if (tcsetattr(side, TCSANOW, &raw) != 0) throw std::runtime_error("tcsetattr");
    return side;
}

}  // namespace

Child::Child(const std::vector<std::string>& args, const Options& options)
    : stdin_data_(options.stdin_data), stdout_read_limit_(options.stdout_read_limit) {
    int out_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1};
    int child_out = -1;
    if (options.stdout_terminal) {
        // The tool writes to the terminal's side; the test reads the other.
        child_out = raw_terminal(out_fd_);
    } else if (!options.stdout_file.empty()) {
        child_out = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (child_out < 0) throw std::runtime_error("cannot open " + options.stdout_file);
    } else {
        if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        child_out = out_pipe[1];
        out_fd_ = out_pipe[0];
    }
    if (stdin_data_) {
        if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // A pipe of one page: the tool's reads come back short, as from a
        // slow producer.
#ifdef F_SETPIPE_SZ
        fcntl(in_pipe[1], F_SETPIPE_SZ, 4096);
#endif
        in_fd_ = in_pipe[1];
    }
    int child_err = -1;
    if (options.stderr_to_stdout) {
        child_err = child_out;
    } else if (options.stderr_terminal) {
        child_err = raw_terminal(err_terminal_);
    } else {
        err_fd_ = fixture::memory_file({});
        child_err = err_fd_;
    }

    // The environment: the test's, with the settings that keep the user's
    // named layouts out, then the test's own.
    std::vector<std::string> settings = {std::string("XDG_CONFIG_HOME=") + absent_config,
                                         std::string("APPDATA=") + absent_config, "BOOTLAY_DISKDEFS="};
    settings.insert(settings.end(), options.env.begin(), options.env.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    for (const std::string& s : settings) {
        // NAME alone takes NAME out of the environment.
        const bool unset = s.find('=') == std::string::npos;
        const std::string key = unset ? s + "=" : s.substr(0, s.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.compare(0, key.size(), key) == 0; });
        if (!unset) environment.push_back(s);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The descriptors are close-on-exec; dup2 clears that on the copies.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_out, 1);
    posix_spawn_file_actions_adddup2(&actions, child_err, 2);
    if (stdin_data_) posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    // Nothing else open, as from a shell: whatever the test runner left
    // open would count against a descriptor limit.
    int next_fd = 3;
    for (int fd : options.inherited) posix_spawn_file_actions_adddup2(&actions, fd, next_fd++);
    posix_spawn_file_actions_addclosefrom_np(&actions, next_fd);

    std::string exe = options.exe.empty() ? executable() : options.exe;
    std::string runner = tool::runner();
    std::vector<char*> argv;
    if (!runner.empty()) argv.push_back(runner.data());
    argv.push_back(exe.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The tool may exit before it has read its input: the writes to it must
    // then fail, not kill the test. The tool itself starts with the signals
    // at their defaults, as a user's shell gives them, but those asked to be
    // ignored.
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                    SIGPROF, SIGXCPU, SIGPOLL})
        sigaddset(&defaults, sig);
    for (int sig : options.ignored) sigdelset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    // An ignored signal and a resource limit pass from parent to child: set
    // for the spawn, then put back.
    std::vector<struct sigaction> dispositions(options.ignored.size());
    for (std::size_t i = 0; i < options.ignored.size(); ++i) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(options.ignored[i], &ignore, &dispositions[i]);
    }
    rlimit fsize_before, nofile_before;
    getrlimit(RLIMIT_FSIZE, &fsize_before);
    getrlimit(RLIMIT_NOFILE, &nofile_before);
    if (options.file_size_limit >= 0) {
        rlimit limited = fsize_before;
        limited.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
        if (setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit");
    }
    if (options.open_files_limit >= 0) {
        rlimit limited = nofile_before;
        limited.rlim_cur = static_cast<rlim_t>(options.open_files_limit);
        if (setrlimit(RLIMIT_NOFILE, &limited) != 0) throw std::runtime_error("setrlimit");
    }
    int err = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
    if (options.file_size_limit >= 0) setrlimit(RLIMIT_FSIZE, &fsize_before);
    if (options.open_files_limit >= 0) setrlimit(RLIMIT_NOFILE, &nofile_before);
    for (std::size_t i = 0; i < options.ignored.size(); ++i)
        sigaction(options.ignored[i], &dispositions[i], nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(child_out);
    if (err_terminal_ >= 0) close(child_err);
    close_if_open(in_pipe[0]);
    if (err != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + exe);
    }
}

Child::~Child() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int ws;
        while (waitpid(pid_, &ws, 0) < 0 && errno == EINTR) {
        }
    }
    close_if_open(out_fd_);
    close_if_open(in_fd_);
    close_if_open(err_fd_);
    close_if_open(err_terminal_);
}

Result Child::wait() {
    if (in_fd_ >= 0) {
        // Feeds all of it, or stops when the tool has stopped reading.
        for (std::size_t done = 0; done < stdin_data_->size();) {
            ssize_t put = write(in_fd_, stdin_data_->data() + done, stdin_data_->size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
        }
        close_if_open(in_fd_);
    }
    Result r;
    // Up to the end of a pipe; a terminal's other side reads EIO once the
    // tool has closed its side and everything it wrote has been read.
    char chunk[4096];
    while (out_fd_ >= 0) {
        std::size_t want = sizeof chunk;
        if (stdout_read_limit_ >= 0) {
            std::size_t left = static_cast<std::size_t>(stdout_read_limit_) - r.out.size();
            if (left == 0) break;
            want = std::min(want, left);
        }
        ssize_t n = read(out_fd_, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(chunk, static_cast<std::size_t>(n));
    }
    close_if_open(out_fd_);
    int ws;
    while (waitpid(pid_, &ws, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid");
    pid_ = -1;
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    if (err_terminal_ >= 0) {
        for (;;) {
            ssize_t n = read(err_terminal_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            r.err.append(chunk, static_cast<std::size_t>(n));
        }
        close_if_open(err_terminal_);
    } else if (err_fd_ >= 0) {
        fixture::Bytes err = fixture::file_contents(err_fd_);
        r.err.assign(err.begin(), err.end());
        close_if_open(err_fd_);
    }
    // A sanitizer's report, or whatever else the tool said on its way to an
    // unexpected end, is shown with the failing test; so is what a runner
    // said when the run failed with nothing on standard output, which the
    // tool never does (Wine, under load, was seen to end so).
    const bool silent_failure = r.status == 1 && r.out.empty() && !runner().empty();
    if (((r.status != 0 && r.status != 1 && r.status != 255) && !r.err.empty()) || silent_failure)
        std::fprintf(stderr, "bootlay exited with %d, its standard error:\n%s\n", r.status, r.err.c_str());
    return r;
}

namespace {

// A setting of the environment, or this build's own when it is not set.
std::string setting(const char* name, const char* default_value) {
    const char* v = std::getenv(name);
    return v ? v : default_value;
}

}  // namespace

std::string executable() { return setting("BOOTLAY_TEST_EXE", BOOTLAY_EXE); }
std::string runner() { return setting("BOOTLAY_TEST_RUNNER", ""); }
bool portable_files() { return setting("BOOTLAY_TEST_FILES", BOOTLAY_FILES) == "portable"; }
std::string named_temp_executable() { return setting("BOOTLAY_TEST_NAMED_TEMP_EXE", BOOTLAY_NAMED_TEMP_EXE); }
std::string seams_executable() { return setting("BOOTLAY_TEST_SEAMS_EXE", BOOTLAY_SEAMS_EXE); }
std::string sandbox_probe() { return setting("BOOTLAY_TEST_PROBE", BOOTLAY_PROBE); }
std::string write_probe() { return setting("BOOTLAY_TEST_WRITE_PROBE", ""); }
bool sanitized() { return setting("BOOTLAY_TEST_SANITIZED", BOOTLAY_SANITIZED) == "1"; }

namespace {

// Wine, now and then (some times in ten thousand runs, of any program:
// tests/platform/windows/wine_start_failure.sh), cannot map the page it
// keeps at a fixed address for every process, finds something of the new
// process there, and ends with status 1 before the program has run a line. Its
// wine-run lets that one error through (WINEDEBUG err+virtual).
bool wine_did_not_start(const Result& r) {
    return !runner().empty() && r.status == 1 && r.out.empty() &&
           r.err.find("wine: failed to map the shared user data") != std::string::npos;
}

}  // namespace

Result run(const std::vector<std::string>& args, const Options& options) {
    Result r = Child(args, options).wait();
    // The program never started, so nothing was touched: it is started
    // again, for that failure alone.
    for (int again = 0; again < 3 && wine_did_not_start(r); ++again) r = Child(args, options).wait();
    return r;
}

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bootlay-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::put(const std::string& name, const fixture::Bytes& bytes) const {
    std::string p = *this / name;
    fixture::write_file(p, bytes);
    return p;
}

std::vector<std::string> ScratchDir::entries() const { return list(path_); }

std::vector<std::string> list(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void PrintTo(const Entry& e, std::ostream* os) {
    *os << e.name << " mode " << std::oct << e.mode << std::dec << " owner " << e.uid << ":" << e.gid;
    if (!e.link.empty()) *os << " -> " << e.link;
    *os << ", " << e.bytes.size() << " bytes";
}

std::vector<Entry> snapshot(const std::string& dir) {
    std::vector<Entry> all;
    for (const std::string& name : list(dir)) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path);
        Entry e{name, st.st_mode, st.st_uid, st.st_gid, {}, {}};
        if (S_ISLNK(st.st_mode)) e.link = std::filesystem::read_symlink(path).string();
        if (S_ISREG(st.st_mode)) e.bytes = fixture::read_file(path);
        all.push_back(e);
    }
    return all;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int run_logged(const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error("cannot start " + args[0]);
    int ws;
    while (waitpid(pid, &ws, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid");
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

}  // namespace tool
