// Runs a program as on a kernel without Landlock, or on one whose sandbox
// refuses to be put in force: a seccomp filter of its own answers the
// calls in question, then the program is run with it in force.
//
//     no_landlock PROGRAM [ARG ...]                 the three Landlock calls fail with ENOSYS
//     no_landlock --landlock-fails PROGRAM [ARG ...] landlock_restrict_self fails with EPERM
//     no_landlock --seccomp-fails PROGRAM [ARG ...]  installing a seccomp filter fails with EACCES
//
// (The Landlock numbers are the same on x86_64 and i386.)
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int first_arg = 1;
    enum { no_landlock, landlock_fails, seccomp_fails } mode = no_landlock;
    if (argc > 1 && std::strcmp(argv[1], "--landlock-fails") == 0) mode = landlock_fails, first_arg = 2;
    if (argc > 1 && std::strcmp(argv[1], "--seccomp-fails") == 0) mode = seccomp_fails, first_arg = 2;
    if (argc <= first_arg) {
        std::fputs("usage: no_landlock [--landlock-fails | --seccomp-fails] PROGRAM [ARG ...]\n", stderr);
        return 2;
    }
    constexpr unsigned first = 444, last = 446;  // landlock_create_ruleset .. landlock_restrict_self
    const unsigned nr = static_cast<unsigned>(offsetof(seccomp_data, nr));
    const unsigned arg0 = static_cast<unsigned>(offsetof(seccomp_data, args));
    sock_filter without[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, nr},
        {BPF_JMP | BPF_JGE | BPF_K, 0, 2, first},
        {BPF_JMP | BPF_JGT | BPF_K, 1, 0, last},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | ENOSYS},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    sock_filter refusing_landlock[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, nr},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, last},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | EPERM},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    // prctl(PR_SET_SECCOMP, ...) and seccomp(), by their numbers on x86_64
    // and on i386 (a 32-bit build's tool); PR_GET_SECCOMP still says that
    // seccomp is there.
    const unsigned arch = static_cast<unsigned>(offsetof(seccomp_data, arch));
    sock_filter refusing_seccomp[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, arch},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 3, AUDIT_ARCH_I386},
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, nr},
        {BPF_JMP | BPF_JEQ | BPF_K, 8, 0, 354 /* i386 seccomp */},
        {BPF_JMP | BPF_JEQ | BPF_K, 3, 6, 172 /* i386 prctl */},
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, nr},
        {BPF_JMP | BPF_JEQ | BPF_K, 5, 0, 317 /* x86_64 seccomp */},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 3, 157 /* x86_64 prctl */},
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, arg0},
        {BPF_JMP | BPF_JEQ | BPF_K, 2, 0, PR_SET_SECCOMP},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | EACCES},
    };
    sock_fprog fprog = {};
    if (mode == no_landlock) fprog = {static_cast<unsigned short>(sizeof without / sizeof without[0]), without};
    if (mode == landlock_fails)
        fprog = {static_cast<unsigned short>(sizeof refusing_landlock / sizeof refusing_landlock[0]), refusing_landlock};
    if (mode == seccomp_fails)
        fprog = {static_cast<unsigned short>(sizeof refusing_seccomp / sizeof refusing_seccomp[0]), refusing_seccomp};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog, 0, 0) != 0) {
        std::perror("no_landlock: seccomp");
        return 125;
    }
    // The filter is what it says.
    if (mode == no_landlock && (syscall(444, nullptr, 0, 1u) != -1 || errno != ENOSYS)) {
        std::fputs("no_landlock: Landlock still answers\n", stderr);
        return 125;
    }
    if (mode == seccomp_fails && (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog, 0, 0) != -1 || errno != EACCES)) {
        std::fputs("no_landlock: seccomp still takes a filter\n", stderr);
        return 125;
    }
    execv(argv[first_arg], argv + first_arg);
    std::perror("no_landlock: exec");
    return 126;
}
