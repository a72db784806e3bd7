#include "tool.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tool {

Result run(const std::vector<std::string>& args, const std::string* stdin_data) {
    return run_program(BOOTLAY_EXE, args, stdin_data);
}

Result run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::string* stdin_data) {
    int out_pipe[2], in_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    if (stdin_data && pipe(in_pipe) != 0) throw std::runtime_error("pipe");
    // A pipe of one page: the tool's reads come back short, as from a slow
    // producer.
#ifdef F_SETPIPE_SZ
    if (stdin_data) fcntl(in_pipe[1], F_SETPIPE_SZ, 4096);
#endif

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[1]);
    if (stdin_data) {
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_addclose(&actions, in_pipe[0]);
        posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
    }

    std::vector<char*> argv;
    std::string runner = BOOTLAY_RUNNER, exe = program;
    if (!runner.empty()) argv.push_back(runner.data());
    argv.push_back(exe.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The tool may exit before it has read its input: the write below must
    // then fail, not kill the test. The tool itself starts with SIGPIPE as
    // a user's shell gives it.
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipe_only);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    pid_t pid;
    int err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(out_pipe[1]);
    if (stdin_data) {
        close(in_pipe[0]);
        // Feeds all of it, or stops when the tool has stopped reading.
        for (std::size_t done = 0; err == 0 && done < stdin_data->size();) {
            ssize_t put = write(in_pipe[1], stdin_data->data() + done, stdin_data->size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
        }
        close(in_pipe[1]);
    }
    if (err != 0) throw std::runtime_error(std::string("cannot start ") + argv[0]);

    Result r;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(out_pipe[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(chunk, static_cast<std::size_t>(n));
    }
    close(out_pipe[0]);
    int ws;
    while (waitpid(pid, &ws, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid");
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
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

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace tool
