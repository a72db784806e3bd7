// separate.h on Linux: a replaced or new output is committed by the process
// that opened the files, the reading done by a child of it. The two speak
// over a pair of connected sockets, two descriptors in all: the reader sends its verdict (the outcome and
// whether to keep the output, a byte each) and waits; the committer puts
// the output in place, answers with the outcome to report, and ends as the
// reader does. The committer reads nothing else from the reader, and
// nothing at all from the inputs.
#include "platform/separate.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sandbox.h"

namespace bootlay {

namespace {

// The exit status of a run that failed, as for any other failure.
constexpr int failed_status = 1;
constexpr unsigned char last_outcome = static_cast<unsigned char>(Outcome::output_write);

// The output in place on the verdict; the outcome to report.
Outcome settle(Output* out, Verdict verdict) {
    if (!out) return verdict.outcome;
    if (verdict.keep) return commit_output(*out) ? verdict.outcome : Outcome::output_write;
    discard_output(*out);
    return verdict.outcome;
}

bool send(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// False at an end before `size` bytes: the other process is gone.
bool receive(int fd, unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The committer ends as the reader did: with its status, or by its signal.
[[noreturn]] void end_as(pid_t reader) {
    int status = 0;
    while (::waitpid(reader, &status, 0) < 0)
        if (errno != EINTR) ::_exit(failed_status);
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        // The reader's core dump, if it left one, is the one of use.
        struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::signal(sig, SIG_DFL);
        sigset_t set;
        ::sigemptyset(&set);
        ::sigaddset(&set, sig);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(sig);
        ::_exit(128 + sig);
    }
    ::_exit(failed_status);
}

// The reader's side: confined before its first read, it lets go of the
// output once its bytes are written, tells its verdict and waits for the
// outcome.
Outcome read_as_child(pid_t committer, int channel, Output& out, Verdict (*read)(void*), void* form) {
    // Gone with the committer: nobody else would put the output in place.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != committer) ::_exit(failed_status);
    forgo_naming(out);
    confine_reader();
    Verdict verdict = read(form);
    if (::close(out.fd) != 0 && verdict.keep) verdict = {Outcome::output_write, false};
    out.fd = -1;
    unsigned char said[2] = {static_cast<unsigned char>(verdict.outcome), verdict.keep};
    unsigned char answer = 0;
    if (!send(channel, said, sizeof said) || !receive(channel, &answer, 1) || answer > last_outcome)
        ::_exit(failed_status);
    ::close(channel);
    return static_cast<Outcome>(answer);
}

}  // namespace

Outcome read_apart(Output* out, Verdict (*read)(void* form), void* form) {
    int dir = out ? output_directory(*out) : -1;
    if (dir < 0) {
        // Nothing to name: the commit is a close of the output, if any.
        confine_reader();
        return settle(out, read(form));
    }
    // Before the fork, so that the reader's confinement is nested in this
    // one: the committer then remains able to end it (the death signal).
    confine_commit_files(dir);
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        discard_output(*out);
        return Outcome::output_write;
    }
    pid_t committer = ::getpid();
    pid_t reader = ::fork();
    if (reader == 0) {
        ::close(channel[0]);
        return read_as_child(committer, channel[1], *out, read, form);
    }
    ::close(channel[1]);
    if (reader < 0) {
        ::close(channel[0]);
        discard_output(*out);
        return Outcome::output_write;
    }
    confine_committer();
    unsigned char said[2];
    bool heard = receive(channel[0], said, sizeof said) && said[0] <= last_outcome && said[1] <= 1;
    if (heard) {
        unsigned char answer =
            static_cast<unsigned char>(settle(out, {static_cast<Outcome>(said[0]), said[1] == 1}));
        send(channel[0], &answer, 1);
    } else {
        discard_output(*out);
    }
    ::close(channel[0]);
    end_as(reader);
}

}  // namespace bootlay
