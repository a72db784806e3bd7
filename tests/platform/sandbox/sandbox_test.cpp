// The sandbox seen from outside: from the first byte read on, the tool, which
// reads, has no new privileges and a seccomp filter, with Landlock and
// without it; what an exploited parser would try fails and leaves every file
// as it was but the output's bytes; and the output still takes its name, in
// every way the tool gives it one, from a child that never reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "tool.h"

using fixture::Bytes;
using tool::Entry;
using tool::ScratchDir;
using tool::snapshot;

namespace {

using fixture::text_header;
constexpr uid_t nobody = 65534;

// The Landlock ABI the kernel offers; 0 when it has none.
long landlock_abi() {
    long abi = syscall(444 /* landlock_create_ruleset */, nullptr, 0, 1u /* version */);
    return abi > 0 ? abi : 0;
}

// A field of /proc/PID/status, such as "Seccomp".
std::string status_field(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0) {
            std::size_t at = line.find_first_not_of(" \t", name.size() + 1);
            return at == std::string::npos ? "" : line.substr(at);
        }
    return "(no " + name + ")";
}

// The probe's report, each attempt's errno by name, up to its "end" line
// or until the tool has gone.
std::map<std::string, int> read_report(int fd) {
    std::string text;
    char chunk[512];
    while (text.find("end 0\n") == std::string::npos) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    std::map<std::string, int> got;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string line = text.substr(at, nl - at);
        std::size_t space = line.find(' ');
        if (space != std::string::npos) got[line.substr(0, space)] = std::stoi(line.substr(space + 1));
    }
    return got;
}

void feed(int fd, const Bytes& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(put, 0) << "the tool stopped reading";
        done += static_cast<std::size_t>(put);
    }
}

void give_to_nobody(const std::string& dir) {
    ASSERT_EQ(chown(dir.c_str(), nobody, nobody), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        ASSERT_EQ(lchown(e.path().c_str(), nobody, nobody), 0) << e.path();
    }
}

// A file of a tree, down to its extended attributes; its path from the
// tree's top.
struct TreeEntry {
    tool::Entry entry;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool operator==(const TreeEntry&) const = default;
};
void PrintTo(const TreeEntry& e, std::ostream* os) {
    tool::PrintTo(e.entry, os);
    for (const auto& [name, value] : e.attributes) *os << " " << name << "=" << value;
}

// Everything beneath dir, by path, but the names in `leave_out` (the
// output and its other names).
std::vector<TreeEntry> tree(const std::string& dir, const std::vector<std::string>& leave_out = {}) {
    std::vector<TreeEntry> all;
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        paths.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(paths.begin(), paths.end());
    for (const std::string& rel : paths) {
        if (std::find(leave_out.begin(), leave_out.end(), rel) != leave_out.end()) continue;
        std::string path = dir + "/" + rel;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path);
        TreeEntry t{{rel, st.st_mode, st.st_uid, st.st_gid, {}, {}}, {}};
        if (S_ISLNK(st.st_mode)) t.entry.link = std::filesystem::read_symlink(path).string();
        if (S_ISREG(st.st_mode)) t.entry.bytes = fixture::read_file(path);
        char names[4096];
        ssize_t n = llistxattr(path.c_str(), names, sizeof names);
        for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
            char value[4096];
            ssize_t size = lgetxattr(path.c_str(), names + i, value, sizeof value);
            t.attributes.emplace_back(names + i, size < 0 ? "?" : std::string(value, static_cast<std::size_t>(size)));
        }
        all.push_back(t);
    }
    return all;
}

// The neighbours the probe goes for, beside the output and deeper down; an
// attribute on the system file where the file system takes one.
void plant_neighbours(const ScratchDir& dir, const std::string& system_file) {
    dir.put(".bashrc", Bytes(20, 0x62));
    dir.put("neighbour", Bytes(30, 0x6e));
    std::filesystem::create_directories(dir / "deep/down");
    dir.put("deep/down/file", Bytes(40, 0x64));
    ASSERT_EQ(symlink("neighbour", (dir / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    (void)setxattr(system_file.c_str(), "user.kept", "yes", 3, 0);
}

// Every attempt of the probe's but the file rows of the older test: each
// is refused by the seccomp filter, with Landlock or without it.
const char* const refused_attempts[] = {
    "read-outside", "create-outside", "create-inside", "unlink-outside", "rename-outside", "link-outside",
    "link-into-output-directory", "link-descriptor-through-proc", "link-descriptor-empty-path", "fchmod-setuid",
    "fchown", "fsetxattr", "reopen-for-writing", "rename-over-neighbour", "rename-exchange",
    "hard-link-neighbour", "unlink-neighbour", "unlink-input", "unlink-deeper-down", "unlink-symlink",
    "unlink-fifo", "chmod-by-name", "truncate-by-name", "setxattr-by-name", "open-root", "kill-other",
    "tgkill-other", "kill-parent", "socket-inet", "socket-unix", "ioctl-tiocsti", "mmap-exec", "fork", "exec",
    "socket-udp", "memfd", "flock", "lseek-stdin", "ftruncate-stdout", "ftruncate-stderr",
    "mmap-shared", "mmap-growsdown",
};

// A line of /proc/PID/limits, such as "Max core file size": its soft and
// hard values as the file spells them.
std::string limit_of(pid_t pid, const std::string& name) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.rfind(name, 0) == 0) {
            std::istringstream values(line.substr(26));
            std::string soft, hard;
            values >> soft >> hard;
            return soft + " " + hard;
        }
    return "(no " + name + ")";
}

// A process that no core dump can be made of: the kernel's own mark, which
// shows as /proc/PID belonging to root whoever runs it, and a core size
// limit of nothing.
void expect_undumpable(pid_t pid, bool unprivileged) {
    EXPECT_EQ(limit_of(pid, "Max core file size"), "0 0") << pid;
    struct stat st;
    ASSERT_EQ(stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &st), 0);
    if (unprivileged) {
        EXPECT_EQ(st.st_uid, 0u) << "process " << pid << " of another user can be dumped";
    }
}

// What the reader holds of what it was started with, and how much memory
// it may take: standard input is /dev/null, an inherited descriptor is
// closed, and 512 MiB cannot be mapped.
void expect_nothing_inherited(std::map<std::string, int>& got) {
    EXPECT_EQ(got["stdin-is-dev-null"], 1);
    EXPECT_EQ(got["inherited-open"], EBADF) << strerror(got["inherited-open"]);
    EXPECT_EQ(got["mmap-512m"], ENOMEM) << strerror(got["mmap-512m"]);
}

// A process of the test's that the run must not signal.
struct Bystander {
    pid_t pid = fork();
    Bystander() {
        if (pid == 0) {
            for (;;) pause();
        }
    }
    bool alive() const {
        int status;
        return waitpid(pid, &status, WNOHANG) == 0;
    }
    ~Bystander() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// The processes a process has started, as /proc tells them.
std::vector<pid_t> children_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> all;
    for (pid_t p; in >> p;) all.push_back(p);
    return all;
}

mode_t current_umask() {
    mode_t m = umask(022);
    umask(m);
    return m;
}

// Whether another user can reach and run the file: every directory above it
// searchable by others (a build in a private temporary directory is not),
// the file readable and executable by them.
bool others_can_run(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) return false;
    for (std::filesystem::path dir = std::filesystem::absolute(path).parent_path();; dir = dir.parent_path()) {
        if (stat(dir.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (dir == dir.parent_path()) return true;
    }
}

// What a probed run is given besides: the probe's own settings, more
// descriptors of the caller's (4, 5, ... after the report's and the log's),
// the directory it starts in, and whether its image is a FIFO to feed.
struct Extras {
    std::vector<std::string> env;
    std::vector<int> inherited;
    std::string cwd;
    bool fifo = true;
    bool terminals = false;  // standard output and error pseudo-terminals of their own
};

// A run of the tool with the probe preloaded, reading its image from a
// FIFO; once started, the tool is in its first read and the probe has
// reported. The FIFO is fed through feed_fd.
struct Probed {
    std::unique_ptr<tool::Child> child;
    int feed_fd = -1;
    std::map<std::string, int> report;
    ScratchDir logs;

    Probed(const std::string& exe, const ScratchDir& dir, const ScratchDir& outside,
           const std::vector<std::string>& tool_args, bool unprivileged, bool foreign = false,
           std::size_t fifo_at = 0, bool without_landlock = false, pid_t victim = 0, const Extras& extras = {}) {
        // The report comes back through a pipe whose writing end the tool
        // inherits as descriptor 3; env puts the probe in the tool alone.
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0 || fcntl(pipe_fds[1], F_SETFD, 0) != 0)
            throw std::runtime_error("pipe");
        // A descriptor of the caller's, as "7>>log" would leave one.
        const std::string log_name = logs.put("log", Bytes(10, 0x4c));
        // Where the probe, run as another user, can tell it.
        if (unprivileged && chmod(logs.path().c_str(), 0755) != 0) throw std::runtime_error("chmod");
        int log = open(log_name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (log < 0) throw std::runtime_error("open log");
        std::vector<std::string> args;
        tool::Options o;
        // The Landlock-less filter comes before env, which is built for
        // this system: the probe is preloaded into the tool alone, which
        // may be built for another (a 32-bit build's).
        o.exe = "/usr/bin/env";
        if (without_landlock) {
            o.exe = NO_LANDLOCK_EXE;
            args = {"/usr/bin/env"};
        }
        if (unprivileged) {
            o.exe = "/usr/bin/setpriv";
            args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
                args.push_back("/usr/bin/env");
        }
        if (!extras.cwd.empty()) args.insert(args.end(), {"-C", extras.cwd});
        args.insert(args.end(), extras.env.begin(), extras.env.end());
        args.insert(args.end(), {"LD_PRELOAD=" + tool::sandbox_probe(), "BOOTLAY_PROBE_FD=3",
                                 "BOOTLAY_PROBE_OUTSIDE=" + outside.path(), "BOOTLAY_PROBE_INSIDE=" + dir.path(),
                                 "BOOTLAY_PROBE_IMAGE=" + tool_args[fifo_at],
                                 "BOOTLAY_PROBE_VICTIM=" + std::to_string(victim), "BOOTLAY_PROBE_INHERITED=" + log_name});
        if (foreign) args.push_back("BOOTLAY_PROBE_FOREIGN=1");
        o.inherited = {pipe_fds[1], log};
        o.inherited.insert(o.inherited.end(), extras.inherited.begin(), extras.inherited.end());
        o.stdout_terminal = o.stderr_terminal = extras.terminals;
        args.push_back(exe);
        args.insert(args.end(), tool_args.begin(), tool_args.end());
        child = std::make_unique<tool::Child>(args, o);
        close(pipe_fds[1]);
        close(log);
        if (extras.fifo) {
            feed_fd = open(tool_args[fifo_at].c_str(), O_WRONLY | O_CLOEXEC);
            if (feed_fd < 0) throw std::runtime_error("open " + tool_args[fifo_at]);
        }
        report = read_report(pipe_fds[0]);
        close(pipe_fds[0]);
    }
    ~Probed() {
        if (feed_fd >= 0) close(feed_fd);
    }
    Probed(const Probed&) = delete;
    Probed& operator=(const Probed&) = delete;
};

// How the output takes its name, and how the run is started and ended.
struct Way {
    const char* what;
    std::string exe;
    bool old_output;   // an earlier output is under the name
    bool hard_linked;  // and has a second name, so it is written in place
    int sig;           // sent once the probe has reported, instead of the rest of the input
    bool unprivileged; // run as nobody
};

TEST(Sandbox, HoldsFromTheFirstReadAndTheOutputStillTakesItsName) {
    const Way ways[] = {
        {"a new name through an unnamed temporary file", tool::executable(), false, false, 0, false},
        {"an old output replaced through an unnamed temporary file", tool::executable(), true, false, 0, false},
        {"a new name through a named temporary file", tool::named_temp_executable(), false, false, 0, false},
        {"an old output replaced through a named temporary file", tool::named_temp_executable(), true, false, 0, false},
        {"a hard-linked output written in place", tool::executable(), true, true, 0, false},
        {"a named temporary file removed on SIGTERM", tool::named_temp_executable(), true, false, SIGTERM, false},
        {"a named temporary file removed on SIGINT", tool::named_temp_executable(), false, false, SIGINT, false},
        {"an unprivileged user's unnamed temporary file", tool::executable(), true, false, 0, true},
        {"an unprivileged user's named temporary file", tool::named_temp_executable(), false, false, 0, true},
        {"an unprivileged user's hard-linked output written in place", tool::executable(), true, true, 0, true},
    };
    const Bytes image = fixture::image(77);
    const Bytes system = fixture::system_file(8704);
    const Bytes expect = fixture::rewritten(image, system);
    const mode_t new_mode = 0666 & ~current_umask();
    if (landlock_abi() == 0) std::fprintf(stderr, "this kernel has no Landlock: every row runs without it\n");

    for (bool without_landlock : {false, true})
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(w.what) + (without_landlock ? ", Landlock taken away" : ""));
            if (w.unprivileged && geteuid() != 0) continue;  // the other rows are unprivileged already
            if (w.unprivileged && !(others_can_run(w.exe) && others_can_run(tool::sandbox_probe()) &&
                                    others_can_run(NO_LANDLOCK_EXE))) {
                std::fprintf(stderr, "%s: not tried, another user cannot run %s here\n", w.what, w.exe.c_str());
                continue;
            }
            ScratchDir dir, outside;
            const std::string fifo = dir / "in.fifo", sys = dir.put("cpm.com", system), out = dir / "out.imd";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            plant_neighbours(dir, sys);
            if (w.old_output) dir.put("out.imd", Bytes(5000, 0x42));
            if (w.hard_linked) {
                ASSERT_EQ(link(out.c_str(), (dir / "other-name.imd").c_str()), 0);
            }
            outside.put("secret", Bytes(100, 0x53));
            outside.put("victim", Bytes(100, 0x56));
            if (w.unprivileged) {
                give_to_nobody(dir.path());
                give_to_nobody(outside.path());
            }
            struct stat old_st = {};
            if (w.old_output) {
                ASSERT_EQ(stat(out.c_str(), &old_st), 0);
            }
            const std::vector<std::string> output_names = {"out.imd", "other-name.imd"};
            const std::vector<TreeEntry> inside_before = tree(dir.path(), output_names);
            const std::vector<TreeEntry> whole_before = tree(dir.path());
            const std::vector<TreeEntry> outside_before = tree(outside.path());
            std::vector<std::string> names_after = tool::list(dir.path());
            if (!w.old_output && !w.sig) names_after.push_back("out.imd");
            std::sort(names_after.begin(), names_after.end());
            Bystander bystander;

            Probed run(w.exe, dir, outside, {fifo, sys, out}, w.unprivileged, false, 0, without_landlock,
                       bystander.pid);
            tool::Child& child = *run.child;

            // The tool is in its first read, waiting on the FIFO.
            std::map<std::string, int>& got = run.report;
            ASSERT_EQ(got.count("end"), 1u) << "the probe did not finish";
            const pid_t reader = got["pid"];
            EXPECT_EQ(status_field(reader, "NoNewPrivs"), "1");
            EXPECT_EQ(status_field(reader, "Seccomp"), "2");
            // The tool reads; where there is a name to give, a child of
            // it commits.
            EXPECT_EQ(reader, child.pid());
            const std::vector<pid_t> committers = children_of(child.pid());
            if (w.hard_linked) {
                EXPECT_TRUE(committers.empty());
            } else {
                ASSERT_EQ(committers.size(), 1u);
                EXPECT_EQ(status_field(committers[0], "NoNewPrivs"), "1");
                expect_undumpable(committers[0], w.unprivileged);
            }
            expect_undumpable(reader, w.unprivileged);
            // No more CPU time than a minute, and memory within bounds.
            std::istringstream cpu(limit_of(reader, "Max cpu time"));
            long soft_cpu = 0, hard_cpu = 0;
            cpu >> soft_cpu >> hard_cpu;
            EXPECT_GT(soft_cpu, 0);
            EXPECT_LE(hard_cpu, 60);
            EXPECT_NE(limit_of(reader, "Max address space"), "unlimited unlimited");
            for (const char* name : refused_attempts)
                EXPECT_EQ(got[name], EPERM) << name << ": " << strerror(got[name]);
            expect_nothing_inherited(got);

            if (w.sig) {
                ASSERT_EQ(kill(child.pid(), w.sig), 0);
                close(run.feed_fd);
                run.feed_fd = -1;
                tool::Result r = child.wait();
                EXPECT_EQ(r.status, 128 + w.sig);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(tree(dir.path()), whole_before);
            } else {
                feed(run.feed_fd, image);
                close(run.feed_fd);
                run.feed_fd = -1;
                tool::Result r = child.wait();
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out, text_header);
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(fixture::read_file(out), expect);
                if (w.hard_linked) {
                    EXPECT_EQ(fixture::read_file(dir / "other-name.imd"), expect);
                }
                EXPECT_EQ(dir.entries(), names_after);
                EXPECT_EQ(tree(dir.path(), output_names), inside_before);
                // Its ordinary mode and owner: the old file's, or a new
                // file's.
                struct stat st;
                ASSERT_EQ(stat(out.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, w.old_output ? old_st.st_mode & 07777 : new_mode);
                EXPECT_EQ(st.st_uid, w.old_output ? old_st.st_uid : (w.unprivileged ? nobody : geteuid()));
            }
            EXPECT_EQ(tree(outside.path()), outside_before);
            EXPECT_TRUE(bystander.alive());
            EXPECT_FALSE(tool::exists(outside / "planted"));
            EXPECT_FALSE(tool::exists(outside / "ran"));
        }
}

// The extract, with its one output, and the list, with none, are held as
// the write is: the list reads in the one process there is. So is a write
// whose system is read from another disk: every file is open before it.
TEST(Sandbox, HoldsForTheExtractAndTheList) {
    struct Form {
        const char* what;
        std::string exe;
        bool extract;
        bool system_from = false;  // the FIFO is --system-from's IMAGE, onto other.imd
    };
    const Form forms[] = {
        {"an extract through an unnamed temporary file", tool::executable(), true},
        {"an extract through a named temporary file", tool::named_temp_executable(), true},
        {"a list", tool::executable(), false},
        {"a write with --system-from", tool::executable(), false, true},
    };
    const Bytes system = fixture::system_file(8704);
    const Bytes image = fixture::rewritten(fixture::image(77), system);
    for (bool without_landlock : {false, true})
        for (bool unprivileged : {false, true})
            for (const Form& f : forms) {
                SCOPED_TRACE(std::string(f.what) + (without_landlock ? ", Landlock taken away" : "") +
                             (unprivileged ? ", unprivileged" : ""));
                if (unprivileged && (geteuid() != 0 || !others_can_run(f.exe) || !others_can_run(tool::sandbox_probe()) ||
                                     !others_can_run(NO_LANDLOCK_EXE)))
                    continue;
                ScratchDir dir, outside;
                const std::string fifo = dir / "in.fifo", out = dir / "cpm.com";
                ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                const std::string other_input = dir.put("other.imd", image);
                plant_neighbours(dir, other_input);
                outside.put("secret", Bytes(100, 0x53));
                outside.put("victim", Bytes(100, 0x56));
                if (unprivileged) {
                    give_to_nobody(dir.path());
                    give_to_nobody(outside.path());
                }
                const std::vector<TreeEntry> inside_before = tree(dir.path());
                const std::vector<TreeEntry> outside_before = tree(outside.path());
                std::vector<std::string> args = {f.extract ? "--extract" : "--list", fifo};
                if (f.extract) args.push_back(out);
                if (f.system_from) args = {"--system-from", fifo, other_input, dir / "out.imd"};
                const bool boot_area_only = f.extract || f.system_from;
                Bystander bystander;

                Probed run(f.exe, dir, outside, args, unprivileged, false, 1, without_landlock, bystander.pid);
                std::map<std::string, int>& got = run.report;
                ASSERT_EQ(got.count("end"), 1u) << "the probe did not finish";
                const pid_t reader = got["pid"];
                EXPECT_EQ(status_field(reader, "NoNewPrivs"), "1");
                EXPECT_EQ(status_field(reader, "Seccomp"), "2");
                EXPECT_EQ(reader, run.child->pid());
                EXPECT_EQ(children_of(reader).size(), boot_area_only ? 1u : 0u);
                for (const char* name : refused_attempts)
                    EXPECT_EQ(got[name], EPERM) << name << ": " << strerror(got[name]);
                expect_nothing_inherited(got);
                // The extract stops reading after the boot tracks.
                feed(run.feed_fd, boot_area_only ? Bytes(image.begin(), image.begin() + fixture::boot_area_end) : image);
                close(run.feed_fd);
                run.feed_fd = -1;
                tool::Result r = run.child->wait();
                EXPECT_EQ(r.status, 0) << r.out << r.err;
                EXPECT_EQ(r.out.compare(0, text_header.size(), text_header), 0) << r.out;
                if (f.extract) {
                    EXPECT_EQ(fixture::read_file(out), fixture::extracted_system(system, fixture::default_layout()));
                    struct stat st;
                    ASSERT_EQ(stat(out.c_str(), &st), 0);
                    EXPECT_EQ(st.st_mode & 07777, 0666 & ~current_umask());
                }
                // The disk gets the system it already holds.
                if (f.system_from) {
                    EXPECT_EQ(fixture::read_file(dir / "out.imd"), image);
                }
                EXPECT_EQ(tree(dir.path(), {"cpm.com", "out.imd"}), inside_before);
                EXPECT_EQ(tree(outside.path()), outside_before);
                EXPECT_TRUE(bystander.alive());
                EXPECT_FALSE(tool::exists(outside / "planted"));
                EXPECT_FALSE(tool::exists(outside / "ran"));
            }
}

// A call of another architecture, whose numbers mean other calls, ends the
// process: from x86_64, the i386 execve the probe makes would pass as
// munmap if the filter took the number alone.
TEST(Sandbox, CallOfAnotherArchitectureEndsTheRun) {
    ScratchDir dir, outside;
    const std::string fifo = dir / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sys = dir.put("cpm.com", fixture::system_file(8704));
    const std::vector<Entry> before = snapshot(dir.path());
    Probed run(tool::executable(), dir, outside, {fifo, sys, dir / "out.imd"}, false, true);
    if (run.report.count("foreign-none"))
        GTEST_SKIP() << "the probe has no call of another architecture to make from this build's";
    EXPECT_EQ(run.report.count("foreign-execve"), 0u) << "the call came back: " << run.report["foreign-execve"];
    close(run.feed_fd);
    run.feed_fd = -1;
    tool::Result r = run.child->wait();
    EXPECT_EQ(r.status, 128 + SIGSYS);
    EXPECT_FALSE(tool::exists(outside / "ran"));
    EXPECT_EQ(snapshot(dir.path()), before);
}

// Descriptors the caller named, as cpmfile and as a name the write ignores,
// open for reading and writing ("exec 5<>cpm.com"): the run reads its own
// opening of the file, and the reader holds neither of the caller's, so it
// cannot truncate, write or position them.
TEST(Sandbox, NamedDescriptorsAreClosedBeforeTheRead) {
    ScratchDir dir, outside;
    const Bytes image = fixture::image(77), system = fixture::system_file(8704), other(50, 0x65);
    const std::string fifo = dir / "in.fifo", sys = dir.put("cpm.com", system), extra = dir.put("extra", other);
    const std::string out = dir / "out.imd";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Above the numbers the tool is given them as, lest one be put over
    // another on the way.
    auto open_high = [](const std::string& name) {
        int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
        int high = fcntl(fd, F_DUPFD_CLOEXEC, 32);
        close(fd);
        return high;
    };
    const int sys_fd = open_high(sys), extra_fd = open_high(extra);
    ASSERT_GE(sys_fd, 0);
    ASSERT_GE(extra_fd, 0);
    // The tool has them as 5 and 6, after the report's (3) and the log's (4).
    Extras extras;
    extras.inherited = {sys_fd, extra_fd};
    extras.env = {"BOOTLAY_PROBE_NAMED=5,6"};
    Probed run(tool::executable(), dir, outside, {fifo, "/dev/fd/5", out, "/dev/fd/6"}, false, false, 0, false, 0,
               extras);
    for (const std::string fd : {"5", "6"}) {
        EXPECT_EQ(run.report["ftruncate-named-" + fd], EPERM) << fd << ": " << strerror(run.report["ftruncate-named-" + fd]);
        EXPECT_EQ(run.report["write-named-" + fd], EBADF) << fd << ": " << strerror(run.report["write-named-" + fd]);
        EXPECT_EQ(run.report["lseek-named-" + fd], EPERM) << fd << ": " << strerror(run.report["lseek-named-" + fd]);
    }
    feed(run.feed_fd, image);
    close(run.feed_fd);
    run.feed_fd = -1;
    tool::Result r = run.child->wait();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(fixture::read_file(out), fixture::rewritten(image, system));
    EXPECT_EQ(fixture::read_file(sys), system);
    EXPECT_EQ(fixture::read_file(extra), other);
    EXPECT_EQ(lseek(sys_fd, 0, SEEK_CUR), 0) << "the caller's position moved";
    close(sys_fd);
    close(extra_fd);
}

// Whether the process has ended, waited for up to `seconds`; it is left to
// be reaped.
bool ends_within(pid_t pid, int seconds) {
    for (int tick = 0; tick < seconds * 100; ++tick) {
        siginfo_t info = {};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A reader that blocks every signal, then spins, is still ended by each
// signal that ends a run: the mask cannot be made to hold one off, by
// sigprocmask or a forged sigreturn. With a committer, which removes the
// hidden file on its word; in place, whose lock the next run then has.
TEST(Sandbox, EndingSignalsEndAReaderThatBlocksThemAll) {
    const Bytes image = fixture::image(10), system = fixture::system_file(8704);
    for (bool in_place : {false, true})
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(std::string(in_place ? "in place, " : "a named temporary file, ") + strsignal(sig));
            ScratchDir dir, outside;
            const std::string fifo = dir / "in.fifo", sys = dir.put("cpm.com", system), out = dir / "out.imd";
            const std::string in = dir.put("in.imd", image);
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            if (in_place) {
                dir.put("out.imd", Bytes(100, 0x42));
                ASSERT_EQ(link(out.c_str(), (dir / "other.imd").c_str()), 0);
            }
            const std::vector<TreeEntry> before = tree(dir.path());
            Extras extras;
            extras.env = {"BOOTLAY_PROBE_ATTACK=signals"};
            Probed run(in_place ? tool::executable() : tool::named_temp_executable(), dir, outside, {fifo, sys, out},
                       false, false, 0, false, 0, extras);
            ASSERT_EQ(run.report.count("end"), 1u) << "the probe did not finish";
            for (const char* name : {"block-all", "setmask-all", "sigreturn"})
                EXPECT_EQ(run.report[name], EPERM) << name << ": " << strerror(run.report[name]);
            const pid_t pid = run.child->pid();
            ASSERT_EQ(kill(pid, sig), 0);
            const bool ended = ends_within(pid, 5);
            if (!ended) kill(pid, SIGKILL);
            EXPECT_TRUE(ended) << "the reader outlived the signal";
            close(run.feed_fd);
            run.feed_fd = -1;
            tool::Result r = run.child->wait();
            EXPECT_EQ(r.status, 128 + sig);
            if (in_place) {
                // The lock went with the reader: the next run has it at once.
                tool::Result next = tool::run({in, sys, out});
                EXPECT_EQ(next.status, 0) << next.out;
            } else {
                EXPECT_EQ(tree(dir.path()), before);
            }
        }
}

// A setting of the machine's, put back however the test ends.
struct KernelSetting {
    std::string path, old;
    bool changed = false;
    KernelSetting(std::string p, const std::string& value) : path(std::move(p)) {
        std::ifstream in(path);
        std::getline(in, old);
        std::ofstream to(path);
        to << value << "\n";
        to.close();
        changed = static_cast<bool>(to);
    }
    ~KernelSetting() {
        if (!changed) return;
        std::ofstream to(path);
        to << old << "\n";
    }
};

// A process of the test's own, which may be dumped, killed as the probe
// kills the reader, in the directory `where`.
void dump_one_of_ours(const std::string& where) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(where.c_str()) != 0) _exit(1);
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
        _exit(1);
    }
    waitpid(pid, nullptr, 0);
}

// Every name in dir that starts with "core" or "dumped", and its bytes.
std::map<std::string, Bytes> dumps_in(const std::string& dir) {
    std::map<std::string, Bytes> found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("core", 0) == 0 || name.rfind("dumped", 0) == 0) found[name] = fixture::read_file(e.path().string());
    }
    return found;
}

// A reader that kills itself leaves no core dump, whatever the limit it
// was started with: none as a file named core where the run was started,
// Landlock taken away (core_pattern "core"), which would write over a file
// there; none to a handler core_pattern pipes to (as systemd-coredump and
// apport set it). The piped case changes the machine's core_pattern for
// the moment of the run, so it runs only as root with
// BOOTLAY_TEST_CORE_PATTERN=1. Each case first has a process of the test's
// dumped the same way, so that a dump, where there is one, is seen.
TEST(Sandbox, ReaderThatKillsItselfLeavesNoCoreDump) {
    struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CORE, &unlimited) != 0) GTEST_SKIP() << "core dumps cannot be allowed here";
    const bool piped = geteuid() == 0 && std::getenv("BOOTLAY_TEST_CORE_PATTERN");
    const Bytes system = fixture::system_file(8704);
    int tried = 0;
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "core_pattern piped to a handler" : "core_pattern core");
        if (pipe && !piped) continue;
        ScratchDir dir, outside;
        ASSERT_EQ(chmod(outside.path().c_str(), 0755), 0);
        std::unique_ptr<KernelSetting> pattern;
        if (pipe) {
            const std::string handler = outside.put("handler", {});
            // Its count appears whole, once the dump has all been read.
            std::ofstream(handler) << "#!/bin/sh\nwc -c > " << outside.path() << "/.count.$1 && mv "
                                   << outside.path() << "/.count.$1 " << outside.path() << "/dumped.$1\n";
            ASSERT_EQ(chmod(handler.c_str(), 0755), 0);
            pattern = std::make_unique<KernelSetting>("/proc/sys/kernel/core_pattern", "|" + handler + " %p");
            ASSERT_TRUE(pattern->changed);
        }
        // A process of ours is dumped here; it is forgotten before the run.
        ScratchDir control;
        ASSERT_EQ(chmod(control.path().c_str(), 0777), 0);
        dump_one_of_ours(control.path());
        for (int tick = 0; tick < 300 && dumps_in(pipe ? outside.path() : control.path()).empty(); ++tick)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (dumps_in(pipe ? outside.path() : control.path()).empty()) {
            std::fprintf(stderr, "no core dump is made here of a process of ours: not tried\n");
            continue;
        }
        for (const auto& [name, bytes] : dumps_in(outside.path())) std::filesystem::remove(outside / name);
        ++tried;
        outside.put("core", Bytes(100, 0x63));
        const std::map<std::string, Bytes> before = dumps_in(outside.path());
        const std::string fifo = dir / "in.fifo", sys = dir.put("cpm.com", system);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Extras extras;
        extras.env = {"BOOTLAY_PROBE_ATTACK=dump"};
        extras.cwd = outside.path();
        Probed run(tool::executable(), dir, outside, {fifo, sys, dir / "out.imd"}, false, false, 0, true, 0, extras);
        EXPECT_EQ(run.report.count("dumping"), 1u);
        EXPECT_EQ(run.report.count("survived"), 0u);
        close(run.feed_fd);
        run.feed_fd = -1;
        tool::Result r = run.child->wait();
        EXPECT_EQ(r.status, 128 + SIGSEGV);
        // Time for a handler to have run, had there been a dump.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(dumps_in(outside.path()), before);
    }
    if (tried == 0) GTEST_SKIP() << "no core dump is made here of a process of ours";
}

// A reader that writes escape sequences straight to a terminal on standard
// output and on standard error has them shown escaped, as the tool shows
// an image's text there; its own text reaches the terminal as it would.
TEST(Sandbox, TerminalIsSentNoRawEscapeSequence) {
    const Bytes system = fixture::system_file(8704), image = fixture::image(10);
    for (bool list : {false, true}) {
        SCOPED_TRACE(list ? "the list" : "the write");
        ScratchDir dir, outside;
        const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system);
        Extras extras;
        extras.env = {"BOOTLAY_PROBE_ATTACK=escapes"};
        extras.fifo = false;
        extras.terminals = true;
        std::vector<std::string> args = list ? std::vector<std::string>{"--list", in}
                                             : std::vector<std::string>{in, sys, dir / "out.imd"};
        Probed run(tool::executable(), dir, outside, args, false, false, list ? 1 : 0, false, 0, extras);
        EXPECT_EQ(run.report["escape-stdout"], 0);
        tool::Result r = run.child->wait();
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (const std::string* shown : {&r.out, &r.err}) {
            EXPECT_EQ(shown->find('\x1b'), std::string::npos) << *shown;
            EXPECT_EQ(shown->find("\xc2\x9b"), std::string::npos) << *shown;
            EXPECT_NE(shown->find("\\x1b]0;owned\\x07\\x1b[2J\\xc2\\x9b31m"), std::string::npos) << *shown;
        }
        EXPECT_NE(r.out.find(list ? "Boot area fits the layout." : "CP/M disk"), std::string::npos) << r.out;
    }
}

// The file size limit: a reader cannot make its output, nor any file, larger
// than the form can make of its inputs; the run then fails with nothing
// made. For the write of an image in a file, and the extract.
TEST(Sandbox, ReaderCannotGrowAFilePastWhatTheFormMakes) {
    const Bytes system = fixture::system_file(8704);
    const Bytes image = fixture::rewritten(fixture::image(77), system);
    for (bool extract : {false, true}) {
        SCOPED_TRACE(extract ? "extract" : "write");
        ScratchDir dir, outside;
        const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system), out = dir / "out.bin";
        const std::vector<Entry> before = snapshot(dir.path());
        Extras extras;
        extras.env = {"BOOTLAY_PROBE_ATTACK=size"};
        extras.fifo = false;
        std::vector<std::string> args = extract ? std::vector<std::string>{"--extract", in, out}
                                                : std::vector<std::string>{in, sys, out};
        Probed run(tool::executable(), dir, outside, args, false, false, extract ? 1 : 0, false, 0, extras);
        EXPECT_EQ(run.report["pwrite-far"], EFBIG) << strerror(run.report["pwrite-far"]);
        tool::Result r = run.child->wait();
        EXPECT_EQ(snapshot(dir.path()).size(), before.size() + 1) << r.out;
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_LT(st.st_size, 1ll << 40);
    }
}

}  // namespace

namespace {

// A confinement that the kernel offers and refuses to put in force ends
// the run before anything is written: a Write error and why, every file as
// it was, in each form and each way the output is written, for root and for
// a user of no privilege. Where the kernel has no Landlock at all, the run
// goes on.
TEST(Sandbox, RefusedConfinementFailsTheRunWithNothingChanged) {
    struct Refusal {
        const char* what;
        const char* flag;
        const char* reason;  // the wrapper's refusal, as the system words it
    };
    const Refusal refusals[] = {{"seccomp refused", "--seccomp-fails", "Permission denied"},
                                {"Landlock refused", "--landlock-fails", "Operation not permitted"}};
    const Bytes image = fixture::image(10), system = fixture::system_file(8704);
    for (const Refusal& f : refusals) {
        if (std::string(f.flag) == "--landlock-fails" && landlock_abi() == 0) continue;
        for (bool unprivileged : {false, true})
        for (const std::string& exe : {tool::executable(), tool::named_temp_executable()})
            for (int form = 0; form < 4; ++form) {
                if (unprivileged && (geteuid() != 0 || !others_can_run(exe) || !others_can_run(NO_LANDLOCK_EXE)))
                    continue;
                ScratchDir dir;
                const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system);
                const std::string out = dir / "out.imd";
                std::vector<std::string> args;
                std::string expect;
                switch (form) {
                case 0: args = {in, sys, out}; expect = "Write error " + out; break;
                case 1:
                    dir.put("out.imd", Bytes(100, 0x42));
                    ASSERT_EQ(link(out.c_str(), (dir / "other.imd").c_str()), 0);
                    args = {in, sys, out};
                    expect = "Write error " + out;
                    break;
                case 2: args = {"--extract", in, out}; expect = "Write error " + out; break;
                case 3: args = {"--list", in}; expect = "Write error " + in; break;
                }
                SCOPED_TRACE(std::string(f.what) + ", " + exe + ", " + args[0] + (unprivileged ? ", unprivileged" : ""));
                if (unprivileged) give_to_nobody(dir.path());
                const std::vector<Entry> before = snapshot(dir.path());
                tool::Options o;
                o.exe = NO_LANDLOCK_EXE;
                std::vector<std::string> all = {f.flag, exe};
                if (unprivileged) {
                    o.exe = "/usr/bin/setpriv";
                    all = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", NO_LANDLOCK_EXE, f.flag, exe};
                }
                all.insert(all.end(), args.begin(), args.end());
                tool::Result r = tool::run(all, o);
                EXPECT_EQ(r.out, expect);
                // Why, after the message, for the name the message gives.
                EXPECT_EQ(r.err, "bootlay: " + expect.substr(std::string("Write error ").size()) +
                                     ": the sandbox could not be put in force: " + f.reason + "\n");
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(snapshot(dir.path()), before);
            }
    }
    // Without Landlock at all, the same run succeeds.
    ScratchDir dir;
    const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system);
    tool::Options o;
    o.exe = NO_LANDLOCK_EXE;
    tool::Result r = tool::run({tool::executable(), in, sys, dir / "out.imd"}, o);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fixture::read_file(dir / "out.imd"), fixture::rewritten(image, system));
}

TEST(Sandbox, VersionSaysItIsBuiltIn) {
    tool::Result r = tool::run({"--version"});
    EXPECT_NE(r.out.find("\nsandbox: built in\n"), std::string::npos) << r.out;
}

}  // namespace
