// Runs a program as on a kernel without Landlock: a seccomp filter of its
// own makes the three Landlock calls fail with ENOSYS (their numbers are
// the same on x86_64 and i386), then the program is run with it in force.
//
//     no_landlock PROGRAM [ARG ...]
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: no_landlock PROGRAM [ARG ...]\n", stderr);
        return 2;
    }
    constexpr unsigned first = 444, last = 446;  // landlock_create_ruleset .. landlock_restrict_self
    sock_filter prog[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<unsigned>(offsetof(seccomp_data, nr))},
        {BPF_JMP | BPF_JGE | BPF_K, 0, 2, first},
        {BPF_JMP | BPF_JGT | BPF_K, 1, 0, last},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | ENOSYS},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    sock_fprog fprog = {static_cast<unsigned short>(sizeof prog / sizeof prog[0]), prog};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog, 0, 0) != 0) {
        std::perror("no_landlock: seccomp");
        return 125;
    }
    // The filter is what it says: Landlock is not to be had.
    if (syscall(444, nullptr, 0, 1u) != -1 || errno != ENOSYS) {
        std::fputs("no_landlock: Landlock still answers\n", stderr);
        return 125;
    }
    execv(argv[1], argv + 1);
    std::perror("no_landlock: exec");
    return 126;
}
