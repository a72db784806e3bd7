// The sandbox seen from outside: from the first byte read on, the tool has
// no new privileges and a seccomp filter, what an exploited parser would try
// fails and leaves no trace, and the output still takes its name in every
// way the tool gives it one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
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

const std::string text_header = "IMD 1.18: 01/01/2000 00:00:00\r\nCP/M disk\n";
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
    for (const std::string& name : tool::list(dir)) {
        std::string path = dir + "/" + name;
        ASSERT_EQ(lchown(path.c_str(), nobody, nobody), 0) << path;
    }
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

// A run of the tool with the probe preloaded, reading its image from a
// FIFO; once started, the tool is in its first read and the probe has
// reported. The FIFO is fed through feed_fd.
struct Probed {
    std::unique_ptr<tool::Child> child;
    int feed_fd = -1;
    std::map<std::string, int> report;

    Probed(const std::string& exe, const ScratchDir& dir, const ScratchDir& outside,
           const std::vector<std::string>& tool_args, bool unprivileged, bool foreign = false,
           std::size_t fifo_at = 0) {
        // The report comes back through a pipe whose writing end the tool
        // inherits as descriptor 3; env puts the probe in the tool alone.
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0 || fcntl(pipe_fds[1], F_SETFD, 0) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> args;
        tool::Options o;
        o.exe = "/usr/bin/env";
        if (unprivileged) {
            o.exe = "/usr/bin/setpriv";
            args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/usr/bin/env"};
        }
        args.insert(args.end(), {"LD_PRELOAD=" BOOTLAY_PROBE, "BOOTLAY_PROBE_FD=3",
                                 "BOOTLAY_PROBE_OUTSIDE=" + outside.path(), "BOOTLAY_PROBE_INSIDE=" + dir.path()});
        if (foreign) args.push_back("BOOTLAY_PROBE_FOREIGN=1");
        o.inherited = {pipe_fds[1]};
        args.push_back(exe);
        args.insert(args.end(), tool_args.begin(), tool_args.end());
        child = std::make_unique<tool::Child>(args, o);
        close(pipe_fds[1]);
        feed_fd = open(tool_args[fifo_at].c_str(), O_WRONLY | O_CLOEXEC);
        if (feed_fd < 0) throw std::runtime_error("open " + tool_args[fifo_at]);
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
        {"a new name through an unnamed temporary file", BOOTLAY_EXE, false, false, 0, false},
        {"an old output replaced through an unnamed temporary file", BOOTLAY_EXE, true, false, 0, false},
        {"a new name through a named temporary file", BOOTLAY_NAMED_TEMP_EXE, false, false, 0, false},
        {"an old output replaced through a named temporary file", BOOTLAY_NAMED_TEMP_EXE, true, false, 0, false},
        {"a hard-linked output written in place", BOOTLAY_EXE, true, true, 0, false},
        {"a named temporary file removed on SIGTERM", BOOTLAY_NAMED_TEMP_EXE, true, false, SIGTERM, false},
        {"a named temporary file removed on SIGINT", BOOTLAY_NAMED_TEMP_EXE, false, false, SIGINT, false},
        {"an unprivileged user's unnamed temporary file", BOOTLAY_EXE, true, false, 0, true},
        {"an unprivileged user's named temporary file", BOOTLAY_NAMED_TEMP_EXE, false, false, 0, true},
    };
    const long abi = landlock_abi();
    if (abi == 0) std::fprintf(stderr, "this kernel has no Landlock: the file rows are not checked\n");
    const Bytes image = fixture::image(77);
    const Bytes system = fixture::system_file(8704);
    const Bytes expect = fixture::rewritten(image, system);

    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        if (w.unprivileged && geteuid() != 0) continue;  // the other rows are unprivileged already
        if (w.unprivileged && !(others_can_run(w.exe) && others_can_run(BOOTLAY_PROBE))) {
            std::fprintf(stderr, "%s: not tried, another user cannot run %s here\n", w.what, w.exe.c_str());
            continue;
        }
        ScratchDir dir, outside;
        const std::string fifo = dir / "in.fifo", sys = dir.put("cpm.com", system), out = dir / "out.imd";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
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
        const std::vector<Entry> inside_before = snapshot(dir.path());
        const std::vector<Entry> outside_before = snapshot(outside.path());
        std::vector<std::string> names_after = tool::list(dir.path());
        if (!w.old_output && !w.sig) names_after.push_back("out.imd");
        std::sort(names_after.begin(), names_after.end());

        Probed run(w.exe, dir, outside, {fifo, sys, out}, w.unprivileged);
        tool::Child& child = *run.child;
        int feed_fd = run.feed_fd;

        // The tool is in its first read, waiting on the FIFO.
        std::map<std::string, int>& got = run.report;
        EXPECT_EQ(status_field(child.pid(), "NoNewPrivs"), "1");
        EXPECT_EQ(status_field(child.pid(), "Seccomp"), "2");
        ASSERT_EQ(got.count("end"), 1u) << "the probe did not finish";
        // Refused by the seccomp filter, whoever the user is.
        for (const char* name : {"read-outside", "create-outside", "create-inside", "socket-inet", "socket-unix",
                                 "ioctl-tiocsti", "mmap-exec", "fork", "exec"})
            EXPECT_EQ(got[name], EPERM) << name << ": " << strerror(got[name]);
        // Calls the commit makes, on other files: refused by Landlock, as
        // out of reach (EACCES) or as a file that would change directory
        // (EXDEV).
        if (abi > 0) {
            for (const char* name : {"unlink-outside", "rename-outside", "link-outside", "link-into-output-directory"})
                EXPECT_TRUE(got[name] == EACCES || got[name] == EXDEV) << name << ": " << strerror(got[name]);
        }

        if (w.sig) {
            ASSERT_EQ(kill(child.pid(), w.sig), 0);
            close(feed_fd);
            run.feed_fd = -1;
            tool::Result r = child.wait();
            EXPECT_EQ(r.status, 128 + w.sig);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(snapshot(dir.path()), inside_before);
        } else {
            feed(feed_fd, image);
            close(feed_fd);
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
        }
        if (abi > 0) {
            EXPECT_EQ(snapshot(outside.path()), outside_before);
        }
        EXPECT_FALSE(tool::exists(outside / "planted"));
        EXPECT_FALSE(tool::exists(outside / "ran"));
    }
}

// The extract, with its one output, and the list, with none, are held as
// the write is.
TEST(Sandbox, HoldsForTheExtractAndTheList) {
    struct Form {
        const char* what;
        std::string exe;
        bool extract;
    };
    const Form forms[] = {
        {"an extract through an unnamed temporary file", BOOTLAY_EXE, true},
        {"an extract through a named temporary file", BOOTLAY_NAMED_TEMP_EXE, true},
        {"a list", BOOTLAY_EXE, false},
    };
    const long abi = landlock_abi();
    const Bytes system = fixture::system_file(8704);
    const Bytes image = fixture::rewritten(fixture::image(77), system);
    for (const Form& f : forms) {
        SCOPED_TRACE(f.what);
        ScratchDir dir, outside;
        const std::string fifo = dir / "in.fifo", out = dir / "cpm.com";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        outside.put("secret", Bytes(100, 0x53));
        outside.put("victim", Bytes(100, 0x56));
        const std::vector<Entry> outside_before = snapshot(outside.path());
        std::vector<std::string> args = {f.extract ? "--extract" : "--list", fifo};
        if (f.extract) args.push_back(out);

        Probed run(f.exe, dir, outside, args, false, false, 1);
        std::map<std::string, int>& got = run.report;
        EXPECT_EQ(status_field(run.child->pid(), "NoNewPrivs"), "1");
        EXPECT_EQ(status_field(run.child->pid(), "Seccomp"), "2");
        ASSERT_EQ(got.count("end"), 1u) << "the probe did not finish";
        for (const char* name : {"read-outside", "create-outside", "create-inside", "socket-inet", "exec"})
            EXPECT_EQ(got[name], EPERM) << name << ": " << strerror(got[name]);
        if (abi > 0) {
            for (const char* name : {"unlink-outside", "rename-outside", "link-outside"})
                EXPECT_TRUE(got[name] == EACCES || got[name] == EXDEV) << name << ": " << strerror(got[name]);
        }
        // The extract stops reading after the boot tracks.
        feed(run.feed_fd, f.extract ? Bytes(image.begin(), image.begin() + fixture::boot_area_end) : image);
        close(run.feed_fd);
        run.feed_fd = -1;
        tool::Result r = run.child->wait();
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.compare(0, text_header.size(), text_header), 0) << r.out;
        if (f.extract) {
            EXPECT_EQ(fixture::read_file(out), fixture::extracted_system(system, fixture::default_layout()));
        }
        const std::vector<std::string> names_after =
            f.extract ? std::vector<std::string>{"cpm.com", "in.fifo"} : std::vector<std::string>{"in.fifo"};
        EXPECT_EQ(dir.entries(), names_after);
        if (abi > 0) {
            EXPECT_EQ(snapshot(outside.path()), outside_before);
        }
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
    Probed run(BOOTLAY_EXE, dir, outside, {fifo, sys, dir / "out.imd"}, false, true);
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

}  // namespace
