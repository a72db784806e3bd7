// The sandbox on Linux: no new privileges, a Landlock ruleset and a
// seccomp filter for each of the two processes of a run (see sandbox.h).
// Each step is skipped where the kernel lacks it.
#include "platform/sandbox.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bootlay {

namespace {

// Landlock's interface, spelled out here so that the build does not depend
// on how new the installed kernel headers are; these values are the
// kernel's ABI and never change.
#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#endif
#ifndef __NR_landlock_add_rule
#define __NR_landlock_add_rule 445
#endif
#ifndef __NR_landlock_restrict_self
#define __NR_landlock_restrict_self 446
#endif

constexpr unsigned create_ruleset_version = 1u << 0;
constexpr int rule_path_beneath = 1;

struct RulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};

struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};

constexpr std::uint64_t fs_write_file = 1ull << 1;
constexpr std::uint64_t fs_remove_file = 1ull << 5;
constexpr std::uint64_t fs_make_reg = 1ull << 8;
// Every file system right of each ABI: ABI 1 has bits 0 to 12 (execute
// through make_sym); ABI 2 adds refer, 3 truncate, 5 ioctl_dev.
constexpr std::uint64_t fs_rights_abi1 = (1ull << 13) - 1;
constexpr std::uint64_t fs_refer = 1ull << 13;
constexpr std::uint64_t fs_truncate = 1ull << 14;
constexpr std::uint64_t fs_ioctl_dev = 1ull << 15;
// ABI 4: binding and connecting TCP sockets.
constexpr std::uint64_t net_rights = (1ull << 0) | (1ull << 1);
// ABI 6: abstract unix sockets and signals to processes outside the domain.
constexpr std::uint64_t scopes = (1ull << 0) | (1ull << 1);
// The highest ABI whose rights are known here; a newer kernel still takes a
// ruleset of an older ABI.
constexpr long newest_abi = 7;

// What the commit does in the output's directory: a new regular file (the
// temporary, its link, the rename onto the name) and a removed one (the
// temporary's name, the file the rename replaces). All of it in that one
// directory, so no file moves between directories and the refer right is
// not needed.
constexpr std::uint64_t commit_rights = fs_make_reg | fs_remove_file;

// Confines file access to what output_dir_fd is given (commit_rights), or
// to nothing at all when it is -1; a process already confined so is
// confined further, never less.
void restrict_file_access(int output_dir_fd) {
    long abi = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, create_ruleset_version);
    if (abi < 1) return;  // no Landlock in this kernel, or it is off
    if (abi > newest_abi) abi = newest_abi;

    RulesetAttr attr = {};
    attr.handled_access_fs = fs_rights_abi1;
    if (abi >= 2) attr.handled_access_fs |= fs_refer;
    if (abi >= 3) attr.handled_access_fs |= fs_truncate;
    if (abi >= 4) attr.handled_access_net = net_rights;
    if (abi >= 5) attr.handled_access_fs |= fs_ioctl_dev;
    if (abi >= 6) attr.scoped = scopes;
    // An older kernel takes the larger struct while what it does not know
    // is zero.
    long ruleset = ::syscall(__NR_landlock_create_ruleset, &attr, sizeof attr, 0u);
    if (ruleset < 0) return;
    int fd = static_cast<int>(ruleset);
    bool ready = true;
    if (output_dir_fd >= 0) {
        PathBeneathAttr beneath = {};
        beneath.allowed_access = commit_rights;
        beneath.parent_fd = output_dir_fd;
        // Without the rule the commit would fail: no Landlock rather than
        // a failed run.
        ready = ::syscall(__NR_landlock_add_rule, fd, rule_path_beneath, &beneath, 0u) == 0;
    }
    if (ready) ::syscall(__NR_landlock_restrict_self, fd, 0u);
    ::close(fd);
}

// The seccomp filter is written out for the architectures it is tested on;
// elsewhere Landlock alone stands.
#if defined(__x86_64__) && !defined(__ILP32__)
#define BOOTLAY_SECCOMP_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define BOOTLAY_SECCOMP_ARCH AUDIT_ARCH_I386
#endif

#ifdef BOOTLAY_SECCOMP_ARCH

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "an argument's low half is read first");

// The calls the reader may make whatever their arguments: they act on
// descriptors it already holds, on its own memory and signals, or on
// nothing. The reads and writes come first: they are most of a run's calls.
// fstat is the plain call on a descriptor; its newer spellings take a path.
constexpr long reader_calls[] = {
    // The passage, the messages and the listing.
    __NR_read, __NR_writev, __NR_pread64, __NR_write,
#ifdef __NR__llseek
    __NR__llseek,
#endif
    __NR_lseek, __NR_close,
#ifdef __NR_fstat64
    __NR_fstat64,
#else
    __NR_fstat,
#endif
    // An output written in place is emptied once there is something to
    // write to it.
    __NR_ftruncate,
#ifdef __NR_ftruncate64
    __NR_ftruncate64,
#endif
    // libc's raise() and abort() mask signals around sending one to itself.
    __NR_rt_sigprocmask, __NR_rt_sigreturn,
#ifdef __NR_sigreturn
    __NR_sigreturn,
#endif
    __NR_getpid, __NR_gettid, __NR_restart_syscall, __NR_getrandom, __NR_clock_gettime,
#ifdef __NR_clock_gettime64
    __NR_clock_gettime64,
#endif
    // Memory for stdio's buffers.
    __NR_brk, __NR_munmap,
    __NR_exit_group, __NR_exit,
};

#ifdef __NR_mmap2
constexpr long mmap_call = __NR_mmap2;  // i386's __NR_mmap takes its arguments in memory
#else
constexpr long mmap_call = __NR_mmap;
#endif

constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t deny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
constexpr std::uint32_t kill_process = SECCOMP_RET_KILL_PROCESS;

constexpr std::uint32_t arg_low(int i) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(i));
}

constexpr sock_filter stmt(std::uint16_t code, std::uint32_t k) { return {code, 0, 0, k}; }
constexpr sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t jt, std::uint8_t jf) {
    return {code, jt, jf, k};
}

template <std::size_t N>
void filter_system_calls(const long (&allowed)[N]) {
    // Two instructions for each allowed call, and a few around them.
    sock_filter prog[2 * N + 26];
    unsigned short n = 0;
    auto put = [&](sock_filter f) { prog[n++] = f; };

    // On installing a filter the kernel runs it over every call number, to
    // find those it may then allow without running it. Through this list
    // that took well over 100 us, near a tenth of a run on a floppy-size
    // image; a first look at a field that varies (the instruction pointer)
    // makes it give up at once. The filter then runs on each call, which
    // costs nanoseconds.
    put(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer)));
    // A call of another architecture (int 0x80 from a 64-bit process, x32,
    // or 64-bit calls from a 32-bit one) numbers its calls otherwise, and
    // this executable never makes one: only injected code would.
    put(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, BOOTLAY_SECCOMP_ARCH, 1, 0));
    put(stmt(BPF_RET | BPF_K, kill_process));
    put(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#ifdef __x86_64__
    put(jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u /* __X32_SYSCALL_BIT */, 0, 1));
    put(stmt(BPF_RET | BPF_K, kill_process));
#endif
    for (long nr : allowed) {
        put(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
        put(stmt(BPF_RET | BPF_K, allow));
    }
    // A signal to this process alone (raise()): its own pid as the thread
    // group. A signal to any other process fails.
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_tgkill, 0, 4));
    put(stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(0)));
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(::getpid()), 0, 1));
    put(stmt(BPF_RET | BPF_K, allow));
    put(stmt(BPF_RET | BPF_K, deny));
    // isatty() asks for the terminal's settings; no other request.
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, 4));
    put(stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(1)));
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, TCGETS, 0, 1));
    put(stmt(BPF_RET | BPF_K, allow));
    put(stmt(BPF_RET | BPF_K, deny));
    // malloc's memory, never executable.
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(mmap_call), 0, 4));
    put(stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(2)));
    put(jump(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 1, 0));
    put(stmt(BPF_RET | BPF_K, allow));
    put(stmt(BPF_RET | BPF_K, deny));
    // Anything else fails as forbidden: a call libc makes on a path not
    // foreseen here then shows as the run's error, not as a killed process.
    put(stmt(BPF_RET | BPF_K, deny));

    sock_fprog fprog = {n, prog};
    ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog, 0, 0);
}

#endif

// Needed by Landlock and seccomp unprivileged, and keeps an exec from
// regaining what they take away.
bool no_new_privileges() { return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0; }

}  // namespace

void confine_commit_files(int output_dir_fd) {
    if (no_new_privileges()) restrict_file_access(output_dir_fd);
}

bool confine_writing_to(int file_fd) {
    if (!no_new_privileges()) return false;
    long abi = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, create_ruleset_version);
    if (abi < 1) return false;
    RulesetAttr attr = {};
    attr.handled_access_fs = fs_write_file;
    if (abi >= 3) attr.handled_access_fs |= fs_truncate;
    long ruleset = ::syscall(__NR_landlock_create_ruleset, &attr, sizeof attr, 0u);
    if (ruleset < 0) return false;
    int fd = static_cast<int>(ruleset);
    PathBeneathAttr file = {};
    file.allowed_access = attr.handled_access_fs;
    file.parent_fd = file_fd;
    bool confined = ::syscall(__NR_landlock_add_rule, fd, rule_path_beneath, &file, 0u) == 0 &&
                    ::syscall(__NR_landlock_restrict_self, fd, 0u) == 0;
    ::close(fd);
    return confined;
}

void confine_reader() {
    if (!no_new_privileges()) return;
    restrict_file_access(-1);
#ifdef BOOTLAY_SECCOMP_ARCH
    filter_system_calls(reader_calls);
#endif
}

}  // namespace bootlay
