// The sandbox on Linux: no new privileges, a Landlock ruleset and a
// seccomp filter for each of the two processes of a run (see sandbox.h).
// Each step is skipped where the kernel lacks it; one that it has and
// refuses fails the run.
#include "platform/sandbox.h"

#include "core/utf8.h"

#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <csignal>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
// descriptors it already holds, on its own memory, or on nothing. The reads
// and writes come first: they are most of a run's calls. fstat is the plain
// call on a descriptor; its newer spellings take a path. No sigreturn: the
// reader's one handler (separate.cpp) ends the process rather than return,
// and a forged signal frame could otherwise set any signal mask.
constexpr long reader_calls[] = {
    // The passage, the messages and the listing.
    __NR_read, __NR_writev, __NR_pread64, __NR_write, __NR_close,
#ifdef __NR_fstat64
    __NR_fstat64,
#else
    __NR_fstat,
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
constexpr std::size_t positioning_count = sizeof positioning_calls / sizeof positioning_calls[0];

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

// The only mappings a reader needs are malloc's: private, anonymous, never
// executable. A shared one is not counted by RLIMIT_DATA, nor one that
// grows down, and a file's would reach past the descriptors.
constexpr std::uint32_t map_kind = 0x0f /* MAP_TYPE */ | MAP_ANONYMOUS | MAP_GROWSDOWN;
static_assert((MAP_SHARED | MAP_PRIVATE | MAP_SHARED_VALIDATE) <= 0x0f, "the mapping's type is its low four bits");

template <std::size_t N>
bool filter_system_calls(const long (&allowed)[N], const Positioned& positioned) {
    // One instruction for each allowed call and each positioned
    // descriptor, and some forty around them.
    sock_filter prog[2 * N + positioning_count + 2 * Positioned::most + 64];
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
    // Each allowed call jumps to one return that allows it, after the
    // list; the last falls past it. The kernel's compiling of the filter
    // at install costs about half a microsecond an instruction here.
    static_assert(N >= 1 && N <= 255, "a jump reaches the return");
    for (std::size_t i = 0; i < N; ++i) {
        const bool last = i + 1 == N;
        put(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(allowed[i]),
                 static_cast<std::uint8_t>(N - 1 - i), last ? 1 : 0));
    }
    put(stmt(BPF_RET | BPF_K, allow));
    // Positioning: each call leads to one test of the descriptor (an int,
    // the argument's low half) against the list, which is exact: a
    // descriptor between two of them is refused.
    for (std::size_t i = 0; i < positioning_count; ++i)
        put(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(positioning_calls[i]),
                 static_cast<std::uint8_t>(positioning_count - i), 0));
    // As the calls: each descriptor jumps to a return that allows, the last
    // of a group falls past it, and past the last group a return refuses.
    // A jump reaches 255 on, so the groups are of at most that many.
    constexpr int group = 255;
    const int fds = positioned.count, groups = (fds + group - 1) / group;
    put(stmt(BPF_JMP | BPF_JA, static_cast<std::uint32_t>(2 + fds + groups)));
    put(stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(0)));
    for (int first = 0; first < fds; first += group) {
        const int k = fds - first < group ? fds - first : group;
        for (int j = 0; j < k; ++j)
            put(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(positioned.fd[first + j]),
                     static_cast<std::uint8_t>(k - 1 - j), j + 1 == k ? 1 : 0));
        put(stmt(BPF_RET | BPF_K, allow));
    }
    put(stmt(BPF_RET | BPF_K, deny));
    put(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    // The mask may lose signals but never gain one: an ending signal that
    // could be blocked would leave only SIGKILL to end a reader taken over
    // (and, written in place, its lock held all the while). A set of none
    // reads the mask; raise()'s own blocking fails harmlessly.
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigprocmask, 0, 9));
    put(stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(0)));
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, SIG_UNBLOCK, 5, 0));
    put(stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(1)));
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 4));
    put(stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(1) + 4));
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, sizeof(void*) == 8 ? 0u : ~0u, 1, 0));
    put(jump(BPF_JMP | BPF_JA, sizeof(void*) == 8 ? 1u : 0u, 0, 0));
    put(stmt(BPF_RET | BPF_K, allow));
    put(stmt(BPF_RET | BPF_K, deny));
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
    // malloc's memory alone.
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(mmap_call), 0, 7));
    put(stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(2)));
    put(jump(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 4, 0));
    put(stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(3)));
    put(stmt(BPF_ALU | BPF_AND | BPF_K, map_kind));
    put(jump(BPF_JMP | BPF_JEQ | BPF_K, MAP_PRIVATE | MAP_ANONYMOUS, 0, 1));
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

// No core dump of either process, to a file or to a handler that
// core_pattern pipes it to (systemd-coredump, apport), whatever its
// limits: a dump would carry what the reader holds out of the sandbox, or
// write it over a file named core where the run was started. Undumpable,
// the kernel makes none; the limit says the same to whoever reads it. The
// filter keeps the reader from undoing either.
bool no_dumps() {
    struct rlimit none = {0, 0};
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::setrlimit(RLIMIT_CORE, &none) == 0;
}

// A limit lowered to soft and hard, never raised: one the user set lower
// is kept.
bool lower_limit(decltype(RLIMIT_DATA) resource, rlim_t soft, rlim_t hard) {
    struct rlimit now;
    if (::getrlimit(resource, &now) != 0) return false;
    struct rlimit lowered = now;
    if (lowered.rlim_max == RLIM_INFINITY || lowered.rlim_max > hard) lowered.rlim_max = hard;
    if (lowered.rlim_cur == RLIM_INFINITY || lowered.rlim_cur > soft) lowered.rlim_cur = soft;
    if (lowered.rlim_cur > lowered.rlim_max) lowered.rlim_cur = lowered.rlim_max;
    if (lowered.rlim_cur == now.rlim_cur && lowered.rlim_max == now.rlim_max) return true;
    return ::setrlimit(resource, &lowered) == 0;
}

// The reader's memory: the most the largest form uses (the passage's
// buffer, the write's and the list's state, stdio's buffers, the C
// library's own), and room to spare, so that an image that takes the
// reader over cannot take the machine's memory with it. RLIMIT_DATA counts
// what it writes; the address space, the program and its libraries too.
constexpr rlim_t reader_memory = 16u << 20;
constexpr rlim_t reader_address_space = 64u << 20;

// CPU time: the largest image of any container takes well under a second;
// past this the reader is sent SIGXCPU, which lets the output go and ends
// the run, and a second later SIGKILL.
constexpr rlim_t reader_cpu_seconds = 30;

// Room for the messages and the text header on a standard output or error
// that is a file, past what it holds already.
constexpr rlim_t message_room = 1u << 20;

rlim_t file_size_bound(const Positioned& positioned) {
    rlim_t bound = positioned.output_bound;
    for (int fd = 1; fd <= 2; ++fd) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<rlim_t>(st.st_size) + message_room > bound)
            bound = static_cast<rlim_t>(st.st_size) + message_room;
    }
    return bound;
}

bool bound_resources(const Positioned& positioned) {
    if (!lower_limit(RLIMIT_DATA, reader_memory, reader_memory) ||
        !lower_limit(RLIMIT_AS, reader_address_space, reader_address_space) ||
        !lower_limit(RLIMIT_CPU, reader_cpu_seconds, reader_cpu_seconds + 1))
        return false;
    if (positioned.output_bound == 0) return true;
    const rlim_t bound = file_size_bound(positioned);
    return lower_limit(RLIMIT_FSIZE, bound, bound);
}

bool kept(const Positioned& positioned, int fd) {
    if (fd <= 2 || fd == positioned.kept[0] || fd == positioned.kept[1]) return true;
    for (int i = 0; i < positioned.count; ++i)
        if (positioned.fd[i] == fd) return true;
    return false;
}

void close_between(int first, int last) {
    if (first > last) return;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
#endif
    long most = ::sysconf(_SC_OPEN_MAX);
    if (most < 0 || most > 65536) most = 65536;
    for (long fd = first; fd <= last && fd < most; ++fd) ::close(static_cast<int>(fd));
}

// Standard input as /dev/null: the inputs are opened afresh, even
// /dev/stdin, so the real one (a shell's script, a terminal) is no
// business of either process. Done once, before the first Landlock ruleset,
// which would refuse the open.
bool stdin_pointed = false;
bool stdin_to_null() {
    if (stdin_pointed) return true;
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // With no descriptor to spare (a list of as many images as "ulimit -n"
    // allows), closed serves as well: nothing is opened once confined.
    if (null < 0 && (errno == EMFILE || errno == ENFILE)) return stdin_pointed = ::close(STDIN_FILENO) == 0;
    if (null < 0) return false;
    stdin_pointed = null == STDIN_FILENO || ::dup2(null, STDIN_FILENO) == STDIN_FILENO;
    if (null != STDIN_FILENO) ::close(null);
    return stdin_pointed;
}

// Every descriptor but those the reader works on is closed: one an
// argument named (/dev/fd/N), which the run reopened, and any other.
bool keep_only(const Positioned& positioned) {
    int highest = 2;
    for (int i = 0; i < positioned.count; ++i)
        if (positioned.fd[i] > highest) highest = positioned.fd[i];
    for (int fd : positioned.kept)
        if (fd > highest) highest = fd;
    int from = 3;
    for (int fd = 3; fd <= highest; ++fd) {
        if (!kept(positioned, fd)) continue;
        close_between(from, fd - 1);
        from = fd + 1;
    }
    close_between(from, INT_MAX);
    return stdin_to_null();
}

// Text through one gate. Where standard output or error is a terminal, the
// reader's descriptor for it is a socket to a process of its own, the
// gate, which holds the terminal and writes what it reads there as the
// tool shows text on a terminal (core/utf8.h): the tool's own text, shown
// so already, passes as it is, and a taken-over reader can send the
// terminal no escape sequence. A pipe or a file is written as before.
// The reader waits for the gates at its end (done_fd), so that all is on
// the terminal before the shell's prompt.
int done_fd = -1;
int done_write_fd = -1;

bool write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Bytes at the end of what has come that may be the start of what the
// next read completes: a sequence begun, or a carriage return before a
// line feed.
bool may_go_on(const unsigned char* p, std::size_t left) {
    if (p[0] == '\r') return left == 1;
    if (p[0] < 0xC2 || p[0] > 0xF4) return false;
    const std::size_t n = p[0] < 0xE0 ? 2 : p[0] < 0xF0 ? 3 : 4;
    if (left >= n) return false;
    for (std::size_t i = 1; i < left; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return false;
    return true;
}

// The gate: its channel on 0, the terminal on 1, its part of done_fd on 2.
[[noreturn]] void gate() {
    unsigned char in[4096 + 4];
    char out[4 * sizeof in];
    std::size_t held = 0;
    bool writing = true;
    for (;;) {
        ssize_t n = ::read(0, in + held, sizeof in - 4);
        if (n < 0 && errno == EINTR) continue;
        const bool end = n <= 0;
        const std::size_t size = held + (end ? 0 : static_cast<std::size_t>(n));
        std::size_t i = 0, used = 0;
        while (i < size) {
            if (!end && size - i < 4 && may_go_on(in + i, size - i)) break;
            TerminalShown shown = terminal_shown(in + i, size - i);
            for (; shown.kept > 0; --shown.kept) out[used++] = static_cast<char>(in[i++]);
            for (; shown.escaped > 0; --shown.escaped, ++i, used += 4) escape_for_terminal(in[i], out + used);
        }
        // A terminal gone takes nothing more; the reader is not held up.
        writing = writing && write_all(1, out, used);
        held = size - i;
        std::memmove(in, in + i, held);
        if (end) ::_exit(0);
    }
}

// Waits for every gate to have put all on its terminal.
void wait_for_gates() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    char c;
    while (::read(done_fd, &c, 1) < 0 && errno == EINTR) {
    }
}

bool same_terminal(int a, int b) {
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// The gate reads its channel and writes its terminal, and may do no more
// than the reader: it takes what the reader sends.
bool confine_gate() {
    const Positioned none;
    return restrict_file_access(-1) != Confinement::failed && bound_resources(none) &&
           filter_system_calls(reader_calls, none);
}

// No descriptor to spare for a gate (a list of as many images as "ulimit
// -n" allows): the terminal is written directly, as without the sandbox,
// the tool's own text escaped all the same.
bool short_of_descriptors() { return errno == EMFILE || errno == ENFILE; }

// Puts a gate before the terminal on fd (1 or 2).
bool open_gate(int fd) {
    if (done_fd < 0) {
        int done[2];
        if (::pipe2(done, O_CLOEXEC) != 0) return short_of_descriptors();
        // Its other end only the gates keep.
        done_fd = done[0];
        done_write_fd = done[1];
        if (std::atexit(wait_for_gates) != 0) return false;
    }
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return short_of_descriptors();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(channel[1], 0) != 0 || (fd != 1 && ::dup2(fd, 1) != 1) || ::dup2(done_write_fd, 2) != 2)
            ::_exit(1);
        close_between(3, INT_MAX);
        if (!confine_gate()) ::_exit(1);
        gate();
    }
    ::close(channel[1]);
    bool put = pid > 0 && ::dup2(channel[0], fd) == fd;
    ::close(channel[0]);
    return put;
}

// A gate before each terminal on standard output and error; one for both
// when they are the same terminal, so that their text keeps its order.
bool gate_terminals() {
    const bool out = ::isatty(STDOUT_FILENO) != 0, err = ::isatty(STDERR_FILENO) != 0;
    const bool one = out && err && same_terminal(STDOUT_FILENO, STDERR_FILENO);
    if (out && !open_gate(STDOUT_FILENO)) return false;
    if (one && ::dup2(STDOUT_FILENO, STDERR_FILENO) != STDERR_FILENO) return false;
    if (err && !one && !open_gate(STDERR_FILENO)) return false;
    if (done_write_fd >= 0) ::close(done_write_fd);
    done_write_fd = -1;
    return true;
}

}  // namespace

// The committer's Landlock is its one confinement: without it (no Landlock,
// or no descriptor for it) the commit still happens in the process that
// never reads.
bool confine_commit_files(int output_dir_fd) {
    return no_new_privileges() && no_dumps() && stdin_to_null() && restrict_file_access(output_dir_fd) != Confinement::failed;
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
bool confine_reader(const Positioned& positioned) {
    return no_new_privileges() && no_dumps() && keep_only(positioned) && gate_terminals() &&
           restrict_file_access(-1) != Confinement::failed && bound_resources(positioned) &&
           filter_system_calls(reader_calls, positioned);
}

}  // namespace bootlay
