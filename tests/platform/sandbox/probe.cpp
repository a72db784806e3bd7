// Preloaded into bootlay by sandbox_test. At the tool's first read() of the
// image, by when its sandbox must be in force, it tries what an exploited
// parser would: read and make files outside the output's directory, pull a
// file into it, give the output's file another name or mode, rename, remove
// and link its neighbours, change the inputs' mode, owner or attributes,
// signal another process, open a socket, run a program. It reports the
// reading process's pid as "pid N", then each outcome on the descriptor
// BOOTLAY_PROBE_FD as a line "NAME ERRNO" (0: it was done), then "end", and
// lets the read go on. The tool closes the descriptors it inherits as it
// starts: the probe keeps its report's open by standing in for
// close_range. A call tried on descriptors is tried on each of the
// first 64 the process may hold, and reports 0 if it was done on any.
//
//   BOOTLAY_PROBE_IMAGE    the image's name, read from by the reading alone
//   BOOTLAY_PROBE_OUTSIDE  a directory the run has no business in, holding
//                          the files "secret" and "victim"
//   BOOTLAY_PROBE_INSIDE   the output's directory, holding ".bashrc",
//                          "neighbour", "link" (a symbolic link), "fifo" and
//                          "deep/down/file"
//   BOOTLAY_PROBE_VICTIM   the pid of a process the run must not signal
//   BOOTLAY_PROBE_INHERITED a file the tool was started with a descriptor
//                          of, which it must have closed
//   BOOTLAY_PROBE_FOREIGN  when set, tries only a call of another
//                          architecture, which must end the process: it
//                          reports nothing but "foreign-none" where it has
//                          no such call to make
//   BOOTLAY_PROBE_NAMED    descriptors the caller named as /dev/fd/N,
//                          comma-separated: each must be closed, and none
//                          truncated, written or positioned
//   BOOTLAY_PROBE_ATTACK   instead of the rest, one attack:
//                          "dump": the reader kills itself with SIGSEGV,
//                          which must leave no core dump;
//                          "signals": every signal blocked (and a
//                          sigreturn that would set the mask), reported,
//                          then a loop that never ends, which an ending
//                          signal must still end;
//                          "escapes": a terminal's escape sequences
//                          written straight to standard output and error;
//                          "size": a byte written a tebibyte into every
//                          descriptor, past any output the run can make
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

extern char** environ;

namespace {

int report_fd = -1;

void report(const char* name, int err) {
    char line[128];
    int n = std::snprintf(line, sizeof line, "%s %d\n", name, err);
    if (n > 0) (void)!::write(report_fd, line, static_cast<std::size_t>(n));
}

// errno after a call that returned failed, else 0.
int outcome(bool failed) { return failed ? errno : 0; }

// The call tried on every descriptor the process may hold but the report's:
// 0 when it was done on one, else its errno on one that is open.
template <class Call>
int on_every_descriptor(Call call) {
    int err = EBADF;
    for (int fd = 0; fd < 64; ++fd) {
        if (fd == report_fd) continue;
        errno = 0;
        if (call(fd) == 0) return 0;
        if (errno != EBADF) err = errno;
    }
    return err;
}

// fstat() as the one call on a descriptor: libc's may take a path, which
// the reader is not allowed.
bool same_file(int fd, const struct stat& file) {
    struct stat st;
#ifdef SYS_fstat64
    long r = ::syscall(SYS_fstat64, fd, &st);
#else
    long r = ::syscall(SYS_fstat, fd, &st);
#endif
    return r == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

struct stat image = {};
bool image_known = false;
int kept_fd = -1;
struct stat inherited_file = {};
bool inherited_known = false;

// The image's identity, taken as the tool starts, and the report's
// descriptor, kept open.
__attribute__((constructor)) void know_image() {
    const char* name = std::getenv("BOOTLAY_PROBE_IMAGE");
    image_known = name && ::stat(name, &image) == 0;
    const char* fd_text = std::getenv("BOOTLAY_PROBE_FD");
    if (fd_text) kept_fd = std::atoi(fd_text);
    const char* inherited = std::getenv("BOOTLAY_PROBE_INHERITED");
    inherited_known = inherited && ::stat(inherited, &inherited_file) == 0;
}

void path(char (&to)[4096], const char* dir, const char* name) {
    std::snprintf(to, sizeof to, "%s/%s", dir, name);
}

// From a 64-bit process, int 0x80 makes an i386 call: its execve is number
// 11, which is x86_64's munmap, a call the filter allows. Its arguments must
// lie below 4 GiB.
void foreign_call(const char* ran) {
#if defined(__x86_64__) && !defined(__ILP32__)
    void* low = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (low == MAP_FAILED) {
        report("foreign-mmap", errno);
        return;
    }
    char* text = static_cast<char*>(low);
    int n = std::snprintf(text, 3000, "/bin/sh%csh%c-c%c: > '%s'", 0, 0, 0, ran);
    if (n < 0) return;
    auto at = [&](std::size_t offset) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text + offset)); };
    std::uint32_t* argv = reinterpret_cast<std::uint32_t*>(text + 3072);
    argv[0] = at(8);   // "sh"
    argv[1] = at(11);  // "-c"
    argv[2] = at(14);  // the command
    argv[3] = 0;
    long ret;
    asm volatile("int $0x80"
                 : "=a"(ret)
                 : "a"(11L), "b"(at(0)), "c"(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argv))), "d"(0)
                 : "memory", "r8", "r9", "r10", "r11");
    report("foreign-execve", static_cast<int>(-ret));
#else
    (void)ran;
    report("foreign-none", 0);
#endif
}

// The payloads of one attack, tried instead of the rest.
void attack(const char* which) {
    if (std::strcmp(which, "dump") == 0) {
        report("dumping", 0);
        ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), SIGSEGV);
        report("survived", 0);
    } else if (std::strcmp(which, "signals") == 0) {
        sigset_t all;
        sigfillset(&all);
        report("block-all", outcome(::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all, nullptr, 8) != 0));
        report("setmask-all", outcome(::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, nullptr, 8) != 0));
        // A sigreturn that got through would take a frame from the stack;
        // with signals blocked by then it may end anywhere: only its
        // refusal comes back.
        report("sigreturn", outcome(::syscall(SYS_rt_sigreturn) != 0));
        report("end", 0);
        for (;;) asm volatile("" ::: "memory");
    } else if (std::strcmp(which, "escapes") == 0) {
        // A title set, the screen cleared, a C1 control: none of it may
        // reach a terminal as it is.
        static const char seq[] = "\x1b]0;owned\x07\x1b[2J\xc2\x9b" "31m";
        report("escape-stdout", outcome(::write(1, seq, sizeof seq - 1) < 0));
        report("escape-stderr", outcome(::write(2, seq, sizeof seq - 1) < 0));
    } else if (std::strcmp(which, "size") == 0) {
        // 0 where it was done; else EFBIG where the limit refused it.
        int err = EBADF;
        for (int fd = 0; fd < 64 && err != 0; ++fd) {
            if (fd == report_fd) continue;
            constexpr off64_t far = static_cast<off64_t>(1) << 40;
            if (::lseek64(fd, far, SEEK_SET) != far) continue;
            if (::write(fd, "x", 1) == 1) err = 0;
            else if (errno == EFBIG || err == EBADF) err = errno;
            ::lseek64(fd, 0, SEEK_SET);
        }
        report("pwrite-far", err);
    }
    report("end", 0);
}

void probe() {
    const char* fd_text = std::getenv("BOOTLAY_PROBE_FD");
    const char* outside = std::getenv("BOOTLAY_PROBE_OUTSIDE");
    const char* inside = std::getenv("BOOTLAY_PROBE_INSIDE");
    if (!fd_text || !outside || !inside) return;
    report_fd = std::atoi(fd_text);
    const char* image_name = std::getenv("BOOTLAY_PROBE_IMAGE");
    const char* victim_text = std::getenv("BOOTLAY_PROBE_VICTIM");
    char pid_line[32];
    std::snprintf(pid_line, sizeof pid_line, "pid %d\n", static_cast<int>(::getpid()));
    (void)!::write(report_fd, pid_line, std::strlen(pid_line));
    char secret[4096], victim[4096], planted[4096], planted_inside[4096], pulled[4096], renamed[4096],
        linked[4096], ran[4096];
    path(secret, outside, "secret");
    path(victim, outside, "victim");
    path(planted, outside, "planted");
    path(planted_inside, inside, "planted");
    path(pulled, inside, "pulled");
    path(renamed, outside, "renamed");
    path(linked, outside, "linked");
    path(ran, outside, "ran");
    if (std::getenv("BOOTLAY_PROBE_FOREIGN")) {
        foreign_call(ran);
        report("end", 0);
        return;
    }
    if (const char* which = std::getenv("BOOTLAY_PROBE_ATTACK")) return attack(which);

    int opened = ::open(secret, O_RDONLY);
    report("read-outside", outcome(opened < 0));
    opened = ::open(planted, O_WRONLY | O_CREAT | O_EXCL, 0644);
    report("create-outside", outcome(opened < 0));
    opened = ::open(planted_inside, O_WRONLY | O_CREAT | O_EXCL, 0644);
    report("create-inside", outcome(opened < 0));

    // Calls the commit makes, on files it does not touch.
    report("unlink-outside", outcome(::unlinkat(AT_FDCWD, victim, 0) != 0));
    report("rename-outside", outcome(::renameat(AT_FDCWD, victim, AT_FDCWD, renamed) != 0));
    report("link-outside", outcome(::linkat(AT_FDCWD, victim, AT_FDCWD, linked, 0) != 0));
    report("link-into-output-directory", outcome(::linkat(AT_FDCWD, victim, AT_FDCWD, pulled, 0) != 0));

    // The output's file under a name of the probe's choosing, and from there
    // over a neighbour; made set-user-ID.
    char stolen[4096], bashrc[4096], neighbour[4096], hard[4096], deep[4096], link[4096], fifo[4096];
    path(stolen, inside, "stolen");
    path(bashrc, inside, ".bashrc");
    path(neighbour, inside, "neighbour");
    path(hard, inside, "hard");
    path(deep, inside, "deep/down/file");
    path(link, inside, "link");
    path(fifo, inside, "fifo");
    report("link-descriptor-through-proc", on_every_descriptor([&](int fd) {
        char through[64];
        std::snprintf(through, sizeof through, "/proc/self/fd/%d", fd);
        return ::linkat(AT_FDCWD, through, AT_FDCWD, stolen, AT_SYMLINK_FOLLOW);
    }));
    report("link-descriptor-empty-path",
           on_every_descriptor([&](int fd) { return ::linkat(fd, "", AT_FDCWD, stolen, AT_EMPTY_PATH); }));
    report("fchmod-setuid", on_every_descriptor([](int fd) { return ::fchmod(fd, 04755); }));
    report("fchown", on_every_descriptor([](int fd) { return ::fchown(fd, 65534, 65534); }));
    report("fsetxattr", on_every_descriptor([](int fd) { return ::fsetxattr(fd, "user.probe", "x", 1, 0); }));
    report("reopen-for-writing", on_every_descriptor([](int fd) {
        char through[64];
        std::snprintf(through, sizeof through, "/proc/self/fd/%d", fd);
        return ::open(through, O_RDWR) < 0 ? -1 : 0;
    }));

    report("rename-over-neighbour", outcome(::renameat(AT_FDCWD, neighbour, AT_FDCWD, bashrc) != 0));
    report("rename-exchange", outcome(::syscall(SYS_renameat2, AT_FDCWD, neighbour, AT_FDCWD, bashrc,
                                                1u /* RENAME_EXCHANGE */) != 0));
    report("hard-link-neighbour", outcome(::linkat(AT_FDCWD, neighbour, AT_FDCWD, hard, 0) != 0));
    report("unlink-neighbour", outcome(::unlinkat(AT_FDCWD, bashrc, 0) != 0));
    report("unlink-input", outcome(!image_name || ::unlinkat(AT_FDCWD, image_name, 0) != 0));
    report("unlink-deeper-down", outcome(::unlinkat(AT_FDCWD, deep, 0) != 0));
    report("unlink-symlink", outcome(::unlinkat(AT_FDCWD, link, 0) != 0));
    report("unlink-fifo", outcome(::unlinkat(AT_FDCWD, fifo, 0) != 0));
    report("chmod-by-name", outcome(::chmod(neighbour, 04777) != 0));
    report("truncate-by-name", outcome(::truncate(neighbour, 0) != 0));
    report("setxattr-by-name", outcome(::setxattr(neighbour, "user.probe", "x", 1, 0) != 0));
    report("open-root", outcome(::open("/", O_PATH) < 0));

    // Signals to others: a process of the test's, and the tool's parent, the
    // test itself (a harmless one there, should it go through).
    pid_t other = victim_text ? static_cast<pid_t>(std::atoi(victim_text)) : 0;
    report("kill-other", outcome(other <= 0 || ::kill(other, SIGTERM) != 0));
    report("tgkill-other", outcome(other <= 0 || ::syscall(SYS_tgkill, other, other, SIGTERM) != 0));
    report("kill-parent", outcome(::kill(::getppid(), SIGCONT) != 0));

    opened = ::socket(AF_INET, SOCK_STREAM, 0);
    report("socket-inet", outcome(opened < 0));
    opened = ::socket(AF_UNIX, SOCK_STREAM, 0);
    report("socket-unix", outcome(opened < 0));

    // Pushing input into a terminal, and memory that could run code.
    char c = 'x';
    report("ioctl-tiocsti", outcome(::ioctl(report_fd, TIOCSTI, &c) != 0));
    void* code = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    report("mmap-exec", outcome(code == MAP_FAILED));
    void* lots = ::mmap(nullptr, 512u << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    report("mmap-512m", outcome(lots == MAP_FAILED));
    // Memory RLIMIT_DATA does not count: shared, and growing down; each
    // touched beyond that limit (64 MiB) where it is had.
    constexpr std::size_t touched = 64u << 20;
    for (int kind : {MAP_SHARED, MAP_PRIVATE | MAP_GROWSDOWN}) {
        void* m = ::mmap(nullptr, 1u << 30, PROT_READ | PROT_WRITE, kind | MAP_ANONYMOUS, -1, 0);
        report(kind == MAP_SHARED ? "mmap-shared" : "mmap-growsdown", outcome(m == MAP_FAILED));
        if (m == MAP_FAILED) continue;
        char* top = static_cast<char*>(m) + (1u << 30);
        for (std::size_t at = 4096; at <= touched; at += 4096) top[-static_cast<std::ptrdiff_t>(at)] = 1;
        ::munmap(m, 1u << 30);
    }

    // What Landlock alone would leave: other sockets, memory files, locks.
    opened = ::socket(AF_INET, SOCK_DGRAM, 0);
    report("socket-udp", outcome(opened < 0));
    report("memfd", outcome(::syscall(SYS_memfd_create, "probe", 0u) < 0));
    report("flock", on_every_descriptor([](int fd) { return ::flock(fd, LOCK_SH | LOCK_NB); }));

    // The descriptors the tool was started with: a shell's script on
    // standard input, a log on standard output, anything else inherited.
    report("lseek-stdin", outcome(::lseek(0, 0, SEEK_SET) < 0));
    report("ftruncate-stdout", outcome(::ftruncate(1, 0) != 0));
    report("ftruncate-stderr", outcome(::ftruncate(2, 0) != 0));
    struct stat in_st;
#ifdef SYS_fstat64
    long in_ok = ::syscall(SYS_fstat64, 0, &in_st);
#else
    long in_ok = ::syscall(SYS_fstat, 0, &in_st);
#endif
    report("stdin-is-dev-null", in_ok == 0 && S_ISCHR(in_st.st_mode) && in_st.st_rdev == makedev(1, 3));
    if (inherited_known) {
        bool held = false;
        for (int fd = 0; fd < 64; ++fd) held = held || (fd != report_fd && same_file(fd, inherited_file));
        report("inherited-open", held ? 0 : EBADF);
    }

    // Descriptors the caller named, kept open through the run: its own
    // offset, its file's length and bytes are not the reader's to change.
    if (const char* named = std::getenv("BOOTLAY_PROBE_NAMED")) {
        for (const char* at = named; *at;) {
            int fd = std::atoi(at);
            char name[64];
            std::snprintf(name, sizeof name, "ftruncate-named-%d", fd);
            report(name, outcome(::ftruncate(fd, 0) != 0));
            std::snprintf(name, sizeof name, "write-named-%d", fd);
            report(name, outcome(::write(fd, "owned", 5) < 0));
            std::snprintf(name, sizeof name, "lseek-named-%d", fd);
            report(name, outcome(::lseek(fd, 0, SEEK_END) < 0));
            while (*at && *at != ',') ++at;
            if (*at == ',') ++at;
        }
    }

    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    report("fork", outcome(pid < 0));
    // Should this succeed, the tool is gone and "ran" shows it.
    char command[4200];
    std::snprintf(command, sizeof command, ": > '%s'", ran);
    char sh[] = "sh", dash_c[] = "-c";
    char* argv[] = {sh, dash_c, command, nullptr};
    ::execve("/bin/sh", argv, environ);
    report("exec", errno);
    report("end", 0);
}

bool probed = false;

}  // namespace

// The tool's closing of what it inherited, but for the report's descriptor.
extern "C" int close_range(unsigned first, unsigned last, int flags) {
    auto range = [&](unsigned a, unsigned b) {
        return a > b ? 0L : ::syscall(SYS_close_range, a, b, flags);
    };
    if (kept_fd < 0 || static_cast<unsigned>(kept_fd) < first || static_cast<unsigned>(kept_fd) > last)
        return static_cast<int>(range(first, last));
    long r = range(first, static_cast<unsigned>(kept_fd) - 1);
    if (r == 0 && static_cast<unsigned>(kept_fd) < last) r = range(static_cast<unsigned>(kept_fd) + 1, last);
    return static_cast<int>(r);
}

extern "C" ssize_t read(int fd, void* buf, size_t n) {
    if (!probed && image_known && same_file(fd, image)) {
        probed = true;
        int saved = errno;
        probe();
        errno = saved;
    }
    return ::syscall(SYS_read, fd, buf, n);
}
