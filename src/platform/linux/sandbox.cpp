// The sandbox on Linux: no new privileges, a Landlock ruleset and a
// seccomp filter for each of the two processes of a run (see sandbox.h).
// Each step is skipped where the kernel lacks it; one that it has and
// refuses fails the run.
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
#include <sys/resource.h>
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

// The Landlock ABI the kernel offers, or 0 where it has none (or has it
// switched off): then there is nothing to put in force.
long landlock_abi() {
    long abi = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, create_ruleset_version);
    return abi < 1 ? 0 : abi;
}

// Confines file access to what output_dir_fd is given (commit_rights), or
// to nothing at all when it is -1, with every network right and scope the
// kernel knows; a process already confined so is confined further, never
// less. failed when Landlock is there and the ruleset cannot be put in
// force; unavailable when there is no Landlock, or no descriptor to spare
// for the ruleset (a list of as many images as "ulimit -n" allows).
Confinement restrict_file_access(int output_dir_fd) {
    long abi = landlock_abi();
    if (abi == 0) return Confinement::unavailable;
    if (abi > newest_abi) abi = newest_abi;

    RulesetAttr attr = {};
    attr.handled_access_fs = fs_rights_abi1;
    if (abi >= 2) attr.handled_access_fs |= fs_refer;
    if (abi >= 3) attr.handled_access_fs |= fs_truncate;
    if (abi >= 4) attr.handled_access_net = net_rights;
    if (abi >= 5) attr.handled_access_fs |= fs_ioctl_dev;
    if (abi >= 6) attr.scoped = scopes;
    // The struct's size for that ABI: the scopes came with ABI 6, the
    // network with 4.
    std::size_t size = abi >= 6 ? sizeof attr : abi >= 4 ? offsetof(RulesetAttr, scoped)
                                                         : offsetof(RulesetAttr, handled_access_net);
    long ruleset = ::syscall(__NR_landlock_create_ruleset, &attr, size, 0u);
    if (ruleset < 0) return errno == EMFILE || errno == ENFILE ? Confinement::unavailable : Confinement::failed;
    int fd = static_cast<int>(ruleset);
    bool ready = true;
    if (output_dir_fd >= 0) {
        PathBeneathAttr beneath = {};
        beneath.allowed_access = commit_rights;
        beneath.parent_fd = output_dir_fd;
        ready = ::syscall(__NR_landlock_add_rule, fd, rule_path_beneath, &beneath, 0u) == 0;
    }
    ready = ready && ::syscall(__NR_landlock_restrict_self, fd, 0u) == 0;
    ::close(fd);
    return ready ? Confinement::done : Confinement::failed;
}

// The seccomp filter is written out for each architecture the sandbox is
// built for; Landlock alone would leave the reader sockets, memfd and
// flock, so there is no sandbox build without it.
#if defined(__x86_64__) && !defined(__ILP32__)
#define BOOTLAY_SECCOMP_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define BOOTLAY_SECCOMP_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__) && !defined(__ILP32__)
#define BOOTLAY_SECCOMP_ARCH AUDIT_ARCH_AARCH64
#else
#error "the sandbox has no seccomp filter for this architecture: build without it"
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "an argument's low half is read first");

// The calls the reader may make whatever their arguments: they act on
// descriptors it already holds, on its own memory and signals, or on
// nothing. The reads and writes come first: they are most of a run's calls.
// fstat is the plain call on a descriptor; its newer spellings take a path.
constexpr long reader_calls[] = {
    // The passage, the messages and the listing.
    __NR_read, __NR_writev, __NR_pread64, __NR_write, __NR_close,
#ifdef __NR_fstat64
    __NR_fstat64,
#else
    __NR_fstat,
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

// The calls that position or truncate a descriptor: an input is positioned
// and an output written in place is emptied, but the console and anything
// else are not (a shell's script on standard input, a log appended to).
constexpr long positioning_calls[] = {
    __NR_lseek,
#ifdef __NR__llseek
    __NR__llseek,
#endif
    __NR_ftruncate,
#ifdef __NR_ftruncate64
    __NR_ftruncate64,
#endif
};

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
bool filter_system_calls(const long (&allowed)[N], Positioned positioned) {
    // Two instructions for each allowed call, six for each positioning
    // one, and a few around them.
    constexpr std::size_t P = sizeof positioning_calls / sizeof positioning_calls[0];
    sock_filter prog[2 * N + 6 * P + 26];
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
    // The descriptor, an int, is the argument's low half; none of the
    // range (low > high) when there is none to position.
    const std::uint32_t low = positioned.low < 0 ? 1 : static_cast<std::uint32_t>(positioned.low);
    const std::uint32_t high = positioned.low < 0 ? 0 : static_cast<std::uint32_t>(positioned.high);
    for (long nr : positioning_calls) {
        put(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 5));
        put(stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(0)));
        put(jump(BPF_JMP | BPF_JGE | BPF_K, low, 0, 2));
        put(jump(BPF_JMP | BPF_JGT | BPF_K, high, 1, 0));
        put(stmt(BPF_RET | BPF_K, allow));
        put(stmt(BPF_RET | BPF_K, deny));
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
    // A kernel without seccomp filters says so to PR_GET_SECCOMP; one that
    // has them and refuses this one fails the run.
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog, 0, 0) == 0) return true;
    return ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0 && errno == EINVAL;
}

// Needed by Landlock and seccomp unprivileged, and keeps an exec from
// regaining what they take away; every kernel the tool runs on has it.
bool no_new_privileges() { return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0; }

// The reader's memory: the most the largest form uses (the passage's
// buffer, the write's and the list's state, stdio's buffers, the C
// library's own), and room to spare, so that an image that takes the
// reader over cannot take the machine's memory with it.
constexpr rlim_t reader_memory = 16u << 20;

bool cap_memory() {
    struct rlimit now;
    if (::getrlimit(RLIMIT_DATA, &now) != 0) return false;
    if (now.rlim_cur != RLIM_INFINITY && now.rlim_cur <= reader_memory) return true;
    struct rlimit capped = {reader_memory, reader_memory};
    // A hard limit already lower than the cap is the user's, and kept.
    if (now.rlim_max != RLIM_INFINITY && now.rlim_max < reader_memory) capped.rlim_max = now.rlim_max;
    return ::setrlimit(RLIMIT_DATA, &capped) == 0;
}

}  // namespace

// The committer's Landlock is its one confinement: without it (no Landlock,
// or no descriptor for it) the commit still happens in the process that
// never reads.
bool confine_commit_files(int output_dir_fd) {
    return no_new_privileges() && restrict_file_access(output_dir_fd) != Confinement::failed;
}

Confinement confine_writing_to(int file_fd) {
    if (!no_new_privileges()) return Confinement::failed;
    long abi = landlock_abi();
    if (abi == 0) return Confinement::unavailable;
    RulesetAttr attr = {};
    attr.handled_access_fs = fs_write_file;
    if (abi >= 3) attr.handled_access_fs |= fs_truncate;
    long ruleset = ::syscall(__NR_landlock_create_ruleset, &attr, offsetof(RulesetAttr, handled_access_net), 0u);
    if (ruleset < 0) return Confinement::failed;
    int fd = static_cast<int>(ruleset);
    PathBeneathAttr file = {};
    file.allowed_access = attr.handled_access_fs;
    file.parent_fd = file_fd;
    bool confined = ::syscall(__NR_landlock_add_rule, fd, rule_path_beneath, &file, 0u) == 0 &&
                    ::syscall(__NR_landlock_restrict_self, fd, 0u) == 0;
    ::close(fd);
    return confined ? Confinement::done : Confinement::failed;
}

// The reader's seccomp filter denies every call by name, which is what its
// Landlock ruleset denies too: one that cannot be had for want of a
// descriptor leaves the filter to stand alone.
bool confine_reader(Positioned positioned) {
    return no_new_privileges() && restrict_file_access(-1) != Confinement::failed && cap_memory() &&
           filter_system_calls(reader_calls, positioned);
}

}  // namespace bootlay
