// separate.h on Linux: where the output takes a name, the process the run
// started in reads, and a child of it, started once the files are open,
// commits. The two speak over a pair of connected sockets (two descriptors
// in all): the reader sends its verdict, the outcome and whether to keep
// the output, a byte each, and waits; the committer puts the output in
// place, answers with the outcome to report (and the system's reason where
// the commit failed), and ends. The committer reads nothing else from the
// reader, and nothing at all from the inputs. The reader is the process a
// shell waits for: its status and its signal are the run's, and the
// committer's end is not waited for.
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

constexpr unsigned char last_outcome = static_cast<unsigned char>(Outcome::output_write);
// In place of a verdict: the reader is ending on a signal, and the output
// is to be let go before it does.
constexpr unsigned char stop_now = 0xFF;

// The committer's answer: the outcome to report, then the reason it noted.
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

// The committer: it waits for the verdict, or for the reader's end, and
// lets the output go unless told to keep it. It reads nothing but these two
// bytes, and is confined by what it inherits (confine_commit_files): a
// seccomp filter of its own cost about 0.1 ms a run, for nothing an image
// could reach.
[[noreturn]] void commit_as_child(int channel, Output& out) {
    unsigned char said[2];
    bool heard = receive(channel, said, sizeof said) && said[0] <= last_outcome && said[1] <= 1;
    unsigned char answer[answer_size] = {stop_now};
    if (heard) {
        note_system_error(0);
        answer[0] = static_cast<unsigned char>(settle(&out, {static_cast<Outcome>(said[0]), said[1] == 1}));
        const SystemError error = noted_system_error();
        std::memcpy(answer + 1, &error, sizeof error);
    } else {
        discard_output(out);
    }
    // Its own end waits for the reader's, which on one processor it would
    // otherwise hold up.
    if (send(channel, answer, sizeof answer) && answer[0] != stop_now) receive(channel, said, 1);
    ::_exit(0);
}

int reader_channel = -1;

// A signal that ends the run, in the reader of a hidden named file: the
// committer removes it, and the reader ends once that is done (its answer,
// or its end), as a run that has one process would.
void stop_then_die(int sig) {
    unsigned char stop[2] = {stop_now, 0};
    unsigned char answer;
    if (::write(reader_channel, stop, sizeof stop) == static_cast<ssize_t>(sizeof stop))
        while (::read(reader_channel, &answer, 1) < 0 && errno == EINTR) {
        }
    // SA_RESETHAND has put back the default action: the signal, held in
    // here, ends the process once the handler returns.
    ::raise(sig);
}

// A sandbox that cannot be had lets the output go unread: a Write error,
// with nothing changed, and the system's reason.
Outcome unconfined(Output* out) {
    note_sandbox_refused(errno);
    if (out) discard_output(*out);
    return Outcome::output_write;
}

}  // namespace

Outcome read_apart(Output* out, Positioned positioned, Verdict (*read)(void* form), void* form) {
    int dir = out ? output_directory(*out) : -1;
    if (dir < 0) {
        // Nothing to name: the commit is a close of the output, if any.
        if (!confine_reader(positioned)) return unconfined(out);
        return settle(out, read(form));
    }
    // Before the fork, so that the reader's confinement is nested in this
    // one, which the committer keeps.
    if (!confine_commit_files(dir)) return unconfined(out);
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        discard_output(*out);
        return Outcome::output_write;
    }
    // Both processes on the processor the run is on: the verdict and the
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
        return Outcome::output_write;
    }
    reader_channel = channel[1];
    forgo_naming(*out, stop_then_die);
    // Unconfined, the reader reads nothing and has the committer let the
    // output go.
    Verdict verdict = {Outcome::output_write, false};
    if (confine_reader(positioned)) verdict = read(form);
    else note_sandbox_refused(errno);
    // Its bytes all written, the output is the committer's alone.
    if (::close(out->fd) != 0 && verdict.keep) {
        note_system_error(errno);
        verdict = {Outcome::output_write, false};
    }
    out->fd = -1;
    seam("commit");
    unsigned char said[2] = {static_cast<unsigned char>(verdict.outcome), verdict.keep};
    unsigned char answer[answer_size] = {};
    // A committer gone before its answer put nothing in place.
    if (!send(channel[1], said, sizeof said) || !receive(channel[1], answer, sizeof answer) ||
        answer[0] > last_outcome) {
        answer[0] = static_cast<unsigned char>(Outcome::output_write);
    } else if (answer[0] == static_cast<unsigned char>(Outcome::output_write)) {
        SystemError error;
        std::memcpy(&error, answer + 1, sizeof error);
        if (error != 0) note_again(error);
    }
    ::close(channel[1]);
    return static_cast<Outcome>(answer[0]);
}

}  // namespace bootlay
