// process.h on POSIX: the tool holds no descriptor it was not given for its
// work. Every inherited one but standard input, output and error is closed,
// unless an argument names it (/dev/fd/N, as a shell's <(...) gives it);
// standard input is /dev/null unless an argument names it ("-",
// /dev/stdin). So the code that reads an image cannot reach a shell's
// script on standard input, nor a log or a lock the caller holds open.
#include "platform/process.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bootlay {

namespace {

// The descriptor an argument names, as /dev/fd/N or /proc/self/fd/N; -1
// for any other argument.
int named_descriptor(const char* arg) {
    const char* digits = nullptr;
    if (std::strncmp(arg, "/dev/fd/", 8) == 0) digits = arg + 8;
    else if (std::strncmp(arg, "/proc/self/fd/", 14) == 0) digits = arg + 14;
    if (!digits || *digits < '0' || *digits > '9') return -1;
    char* end = nullptr;
    long fd = std::strtol(digits, &end, 10);
    return *end == '\0' && fd <= INT_MAX ? static_cast<int>(fd) : -1;
}

void close_from(int first, int last) {
    if (first > last) return;
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
#endif
    // Where there is no close_range, as far as the system lets a process
    // open descriptors.
    long most = ::sysconf(_SC_OPEN_MAX);
    if (most < 0 || most > 65536) most = 65536;
    for (long fd = first; fd <= last && fd < most; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

void prepare_process(int& argc, char**& argv) {
    // A standard descriptor the caller closed (">&-") is /dev/null, so that
    // no file the run opens takes its number and the messages meant for it.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDWR) < 0) break;
    // The descriptors named, which are kept: few, so sorted in place.
    constexpr int most_kept = 64;
    int kept[most_kept];
    int count = 0;
    bool stdin_named = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-") == 0 || std::strcmp(arg, "/dev/stdin") == 0) stdin_named = true;
        int fd = named_descriptor(arg);
        if (fd == 0) stdin_named = true;
        if (fd < 3 || count == most_kept) continue;
        int at = count++;
        while (at > 0 && kept[at - 1] > fd) {
            kept[at] = kept[at - 1];
            --at;
        }
        kept[at] = fd;
    }
    int next = 3;
    for (int i = 0; i < count; ++i) {
        close_from(next, kept[i] - 1);
        next = kept[i] + 1;
    }
    close_from(next, INT_MAX);
    if (stdin_named) return;
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0) return;
    if (null != STDIN_FILENO) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
}

}  // namespace bootlay
