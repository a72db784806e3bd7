// separate.h on Linux: where the output takes a name, the process the run
// started in reads, and a child of it, started once the files are open,
// commits. The two speak over a pair of connected sockets (two descriptors
// in all), in codes of their own: the reader sends its word, keep the
// output or let it go, a byte, and waits; the committer does so, answers
// whether the commit failed (and the system's reason it noted), and ends.
// The committer reads nothing else from the reader, and nothing at all from
// the inputs; the outcome the reader reports never crosses. The reader is
// the process a shell waits for: its status and its signal are the run's,
// and the committer's end is not waited for.
#include "platform/separate.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sandbox.h"
#include "platform/seam.h"
#include "platform/system_error.h"

namespace bootlay {

namespace {

// The reader's word, a byte.
constexpr unsigned char let_go = 0;
constexpr unsigned char keep = 1;
// In place of the word: the reader is ending on a signal, and the output
// is to be let go before it does.
constexpr unsigned char stop_now = 0xFF;

// The committer's answer: a byte, then the reason it noted.
constexpr unsigned char settled = 0;       // as the word said
constexpr unsigned char commit_failed = 1;  // told to keep it, it could not
constexpr unsigned char stopped = 0xFF;     // let go on stop_now, or on the reader's end
constexpr std::size_t answer_size = 1 + sizeof(SystemError);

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

// The committer: it waits for the reader's word, or for its end, and lets
// the output go unless told to keep it. It reads nothing but that one
// byte, and is confined by what it inherits (confine_commit_files): a
// seccomp filter of its own cost about 0.1 ms a run, for nothing an image
// could reach.
[[noreturn]] void commit_as_child(int channel, Output& out) {
    unsigned char said = stop_now;
    bool heard = receive(channel, &said, 1) && (said == keep || said == let_go);
    unsigned char answer[answer_size] = {stopped};
    if (heard) {
        note_system_error(0);
        bool failed = false;
        if (said == keep)
            failed = !commit_output(out);
        else
            discard_output(out);
        answer[0] = failed ? commit_failed : settled;
        const SystemError error = noted_system_error();
        std::memcpy(answer + 1, &error, sizeof error);
    } else {
        discard_output(out);
    }
    // Its own end waits for the reader's, which on one processor it would
    // otherwise hold up.
    if (send(channel, answer, sizeof answer) && answer[0] != stopped) receive(channel, &said, 1);
    ::_exit(0);
}

int reader_channel = -1;

// A signal that ends the run, in the reader of a hidden named file: the
// committer removes it, and the reader ends once that is done (its answer,
// or its end), as a run that has one process would.
void stop_then_die(int sig) {
    const unsigned char stop = stop_now;
    unsigned char answer;
    if (::write(reader_channel, &stop, 1) == 1)
        while (::read(reader_channel, &answer, 1) < 0 && errno == EINTR) {
        }
    // SA_RESETHAND has put back the default action: let through, the
    // signal ends the process here. The handler never returns: the reader
    // may not call sigreturn (sandbox.cpp).
    sigset_t just;
    ::sigemptyset(&just);
    ::sigaddset(&just, sig);
    ::raise(sig);
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
    ::_exit(128 + sig);
}

}  // namespace

bool start_commit(Commit& commit, Output* out) {
    commit.out = out;
    int dir = out ? output_directory(*out) : -1;
    // Nothing to name: the commit is a close of the output, if any.
    if (dir < 0) return true;
    // Before the fork, so that the reader's confinement is nested in this
    // one, which the committer keeps. A sandbox that cannot be had lets the
    // output go unread: a Write error, with nothing changed, and the
    // system's reason.
    if (!confine_commit_files(dir)) {
        note_sandbox_refused(errno);
        discard_output(*out);
        return false;
    }
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        discard_output(*out);
        return false;
    }
    // Both processes on the processor the run is on: the word and the
    // answer then pass without waking another processor from its sleep,
    // which took about 0.1 ms each way where it was measured, a tenth of a
    // floppy-size run. The reading is one thread and the committer mostly
    // sleeps, so the run loses no processor it would use.
    int cpu = ::sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    if (cpu >= 0) {
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    pid_t committer = ::fork();
    if (committer == 0) {
        ::close(channel[1]);
        commit_as_child(channel[0], *out);
    }
    ::close(channel[0]);
    if (committer < 0) {
        ::close(channel[1]);
        discard_output(*out);
        return false;
    }
    reader_channel = commit.channel = channel[1];
    forgo_naming(*out, stop_then_die);
    return true;
}

bool confine_reading(const Commit& commit, Positioned positioned) {
    // The reader keeps its channel to the committer, and nothing else but
    // what it reads and writes.
    if (commit.channel >= 0) positioned.keep(commit.channel);
    if (confine_reader(positioned)) return true;
    note_sandbox_refused(errno);
    return false;
}

Outcome settle_commit(Commit& commit, Verdict verdict) {
    if (commit.channel < 0) return settle(commit.out, verdict);
    Output& out = *commit.out;
    // Its bytes all written, the output is the committer's alone.
    if (::close(out.fd) != 0 && verdict.keep) {
        note_system_error(errno);
        verdict = {Outcome::output_write, false};
    }
    out.fd = -1;
    seam("commit");
    const unsigned char said = verdict.keep ? keep : let_go;
    unsigned char answer[answer_size] = {};
    // A committer gone before its answer put nothing in place.
    const bool answered = send(commit.channel, &said, 1) && receive(commit.channel, answer, sizeof answer) &&
                          (answer[0] == settled || answer[0] == commit_failed);
    const Outcome outcome = answered && answer[0] == settled ? verdict.outcome : Outcome::output_write;
    if (answered && outcome == Outcome::output_write) {
        SystemError error;
        std::memcpy(&error, answer + 1, sizeof error);
        if (error != 0) note_again(error);
    }
    ::close(commit.channel);
    commit.channel = -1;
    return outcome;
}

}  // namespace bootlay
