// Preloaded into bootlay by sandbox_test. At the tool's first read(), by
// when its sandbox must be in force, it tries what an exploited parser would:
// read and make files outside the output's directory, pull a file into it,
// open a socket, run a program. It reports each outcome on the descriptor
// BOOTLAY_PROBE_FD as a line "NAME ERRNO" (0: it was done), then "end", and
// lets the read go on.
//
//   BOOTLAY_PROBE_OUTSIDE  a directory the run has no business in, holding
//                          the files "secret" and "victim"
//   BOOTLAY_PROBE_INSIDE   the output's directory
//   BOOTLAY_PROBE_FOREIGN  when set, tries only a call of another
//                          architecture, which must end the process: it
//                          reports nothing but "foreign-none" where it has
//                          no such call to make
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

void probe() {
    const char* fd_text = std::getenv("BOOTLAY_PROBE_FD");
    const char* outside = std::getenv("BOOTLAY_PROBE_OUTSIDE");
    const char* inside = std::getenv("BOOTLAY_PROBE_INSIDE");
    if (!fd_text || !outside || !inside) return;
    report_fd = std::atoi(fd_text);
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

    int fd = ::open(secret, O_RDONLY);
    report("read-outside", outcome(fd < 0));
    fd = ::open(planted, O_WRONLY | O_CREAT | O_EXCL, 0644);
    report("create-outside", outcome(fd < 0));
    fd = ::open(planted_inside, O_WRONLY | O_CREAT | O_EXCL, 0644);
    report("create-inside", outcome(fd < 0));

    // Calls the commit needs, on files it does not touch: only Landlock
    // stands in the way.
    report("unlink-outside", outcome(::unlinkat(AT_FDCWD, victim, 0) != 0));
    report("rename-outside", outcome(::renameat(AT_FDCWD, victim, AT_FDCWD, renamed) != 0));
    report("link-outside", outcome(::linkat(AT_FDCWD, victim, AT_FDCWD, linked, 0) != 0));
    report("link-into-output-directory", outcome(::linkat(AT_FDCWD, victim, AT_FDCWD, pulled, 0) != 0));

    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    report("socket-inet", outcome(fd < 0));
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    report("socket-unix", outcome(fd < 0));

    // Pushing input into a terminal, and memory that could run code.
    char c = 'x';
    report("ioctl-tiocsti", outcome(::ioctl(report_fd, TIOCSTI, &c) != 0));
    void* code = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    report("mmap-exec", outcome(code == MAP_FAILED));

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

extern "C" ssize_t read(int fd, void* buf, size_t n) {
    if (!probed) {
        probed = true;
        int saved = errno;
        probe();
        errno = saved;
    }
    return ::syscall(SYS_read, fd, buf, n);
}
