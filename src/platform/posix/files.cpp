// files.h with plain POSIX calls, for systems without Linux's own (macOS,
// the BSDs). A regular output is always written to a hidden named file
// beside it, made with O_EXCL, synced, and renamed over the name at commit.
// The file an output name stands for is learnt with stat, never by opening
// it: an input named as the output is refused before anything is opened.
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bootlay {

namespace {

bool same_file(const struct stat& st, dev_t dev, ino_t ino) {
    return st.st_dev == dev && st.st_ino == ino;
}
bool same_file(const struct stat& a, const struct stat& b) { return same_file(a, b.st_dev, b.st_ino); }

// Out of room or resources: a Write error, whatever was being done.
bool out_of_resources(int err) {
    return err == ENOSPC || err == EDQUOT || err == EMFILE || err == ENFILE || err == ENOMEM || err == EIO ||
           err == ENOLCK;
}

// What one look at the output's name came to.
enum class Look {
    ok,       // out is ready
    invalid,  // the name is refused
    failed,   // out of resources
    again,    // the name changed while it was looked at
};

Look trouble(int err) { return out_of_resources(err) ? Look::failed : Look::invalid; }

// The replacement under way. It lives here rather than in Output because a
// signal handler must be able to find the hidden name and remove it.
struct Replacement {
    bool in_place = true;
    int dir_fd = -1;                  // the directory the output's file is in
    char base[NAME_MAX + 1] = {};     // the output's name in that directory
    char temp[NAME_MAX + 1] = {};     // the hidden name
    bool existed = false;             // a file stood under the name
    mode_t mode = 0;                  // and these were its mode and owner
    uid_t uid = 0;
    gid_t gid = 0;
};
Replacement rep;
// Set while rep.temp names a file of ours; read by the signal handler.
volatile std::sig_atomic_t temp_named = 0;

// Every signal whose default action ends the process and that comes from
// outside it, as far as the system has them. SIGPIPE and SIGXFSZ are
// ignored instead; a fault of the tool's own is left to its default.
constexpr int ending_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

sigset_t cleanup_set() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int s : ending_signals) ::sigaddset(&set, s);
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) ::sigaddset(&set, s);
#endif
    return set;
}

void remove_temp_and_die(int sig) {
    if (temp_named) ::unlinkat(rep.dir_fd, rep.temp, 0);
    // SA_RESETHAND has put back the default action: the signal, blocked in
    // here, ends the process as it would have once the handler returns.
    ::raise(sig);
}

void catch_cleanup_signals() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    struct sigaction sa = {};
    sa.sa_handler = remove_temp_and_die;
    sa.sa_mask = cleanup_set();
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (::sigismember(&sa.sa_mask, sig) != 1) continue;
        struct sigaction old;
        // A signal the user had ignored (nohup) stays ignored.
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
}

// Holds the cleanup signals off while the hidden name and temp_named change
// together. (Plain calls: a destructor would bring in the C++ runtime.)
sigset_t hold_signals() {
    sigset_t set = cleanup_set(), old;
    ::sigprocmask(SIG_BLOCK, &set, &old);
    return old;
}

void release_signals(const sigset_t& old) { ::sigprocmask(SIG_SETMASK, &old, nullptr); }

void name_taken() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temp_named = 1;
}

// Removes the hidden name, if it is ours; with the signals held.
void remove_temp_held() {
    if (temp_named) ::unlinkat(rep.dir_fd, rep.temp, 0);
    temp_named = 0;
}

void remove_temp() {
    sigset_t held = hold_signals();
    remove_temp_held();
    release_signals(held);
}

// Random bytes from the system's generator; where it cannot be read (too
// few descriptors), the clock and the process id. O_EXCL keeps a guessed
// name safe either way: at worst it is tried again.
void random_bytes(unsigned char* r, std::size_t n) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    bool got = false;
    if (fd >= 0) {
        got = ::read(fd, r, n) == static_cast<ssize_t>(n);
        ::close(fd);
    }
    if (got) return;
    static unsigned long long count = 0;
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long x = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(::getpid()) << 32) ^ ++count * 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < n; ++i) {
        r[i] = static_cast<unsigned char>(x);
        x = (x >> 8) | (x << 56);
    }
}

// A fresh hidden name beside the output, ".NAME.XXXXXX", in rep.temp.
void pick_temp_name() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char r[6];
    random_bytes(r, sizeof r);
    char suffix[sizeof r + 1];
    for (std::size_t i = 0; i < sizeof r; ++i) suffix[i] = letters[r[i] % (sizeof letters - 1)];
    suffix[sizeof r] = '\0';
    // Room for the dot before, and the dot and suffix after.
    int keep = static_cast<int>(std::strlen(rep.base));
    if (keep > NAME_MAX - 2 - static_cast<int>(sizeof r)) keep = NAME_MAX - 2 - static_cast<int>(sizeof r);
    std::snprintf(rep.temp, sizeof rep.temp, ".%.*s.%s", keep, rep.base, suffix);
}

// How a directory on the way is opened: for searching alone where the
// system can, else for reading.
#ifdef O_SEARCH
constexpr int directory_access = O_SEARCH;
#else
constexpr int directory_access = O_RDONLY;
#endif
constexpr int directory_flags = directory_access | O_DIRECTORY | O_CLOEXEC;

// Where a name leads: the directory its last component is in, and that
// component, once every symbolic link, the last one too, is followed.
struct Place {
    int dir = -1;                  // the caller's to close
    char base[NAME_MAX + 1] = {};
    bool exists = false;
    struct stat st = {};           // of base itself, when it exists
};

// The links followed in one name: the system's own limit, where it says.
int max_links() {
    long n = ::sysconf(_SC_SYMLOOP_MAX);
    return n > 0 && n < 1000 ? static_cast<int>(n) : 40;
}
// A link's target.
char link_target[PATH_MAX];

// A link in a sticky directory that others may write to (such as /tmp) is
// followed only where Linux's fs.protected_symlinks would follow it: one of
// the follower's, or of the directory's owner. Another user's link there
// never leads the output elsewhere.
bool may_follow(const struct stat& dir, const struct stat& link) {
    if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH)) return true;
    return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// Follows the name as the kernel does, a component at a time from directory
// descriptors: the directories on the way are entered by the kernel itself,
// links and all; a link in the last place is read and its target followed
// from the link's own directory. No length but a component's is limited.
Look locate(const char* name, Place& p) {
    int dir = AT_FDCWD;
    const char* path = name;
    int links = 0;
    const int most = max_links();
    Look result = Look::invalid;
    for (;;) {
        if (*path == '/') {
            int root = ::open("/", directory_flags);
            if (root < 0) {
                result = trouble(errno);
                break;
            }
            if (dir != AT_FDCWD) ::close(dir);
            dir = root;
            while (*path == '/') ++path;
        }
        const char* end = path;
        while (*end && *end != '/') ++end;
        std::size_t len = static_cast<std::size_t>(end - path);
        if (len > NAME_MAX) break;
        char comp[NAME_MAX + 1];
        std::memcpy(comp, path, len);
        comp[len] = '\0';
        // An empty name, "/", or a slash at the end: the directory itself.
        if (len == 0) std::strcpy(comp, ".");
        if (*end == '/') {
            int next = ::openat(dir, comp, directory_flags);
            if (next < 0) {
                result = trouble(errno);
                break;
            }
            if (dir != AT_FDCWD) ::close(dir);
            dir = next;
            path = end;
            while (*path == '/') ++path;
            continue;
        }
        struct stat st;
        if (::fstatat(dir, comp, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                result = trouble(errno);
                break;
            }
            p.exists = false;
        } else if (S_ISLNK(st.st_mode)) {
            if (++links > most) break;
            struct stat dir_st;
            if (::fstatat(dir, ".", &dir_st, 0) != 0) {
                result = trouble(errno);
                break;
            }
            if (!may_follow(dir_st, st)) break;
            // The component was copied out: the buffer may be read into again.
            ssize_t n = ::readlinkat(dir, comp, link_target, sizeof link_target);
            if (n < 0) result = trouble(errno);
            if (n <= 0 || n == static_cast<ssize_t>(sizeof link_target)) break;
            link_target[n] = '\0';
            path = link_target;
            continue;
        } else {
            p.exists = true;
            p.st = st;
        }
        if (dir == AT_FDCWD && (dir = ::open(".", directory_flags)) < 0) return trouble(errno);
        std::strcpy(p.base, comp);
        p.dir = dir;
        return Look::ok;
    }
    if (dir != AT_FDCWD) ::close(dir);
    return result;
}

// A directory whose sticky bit keeps others' files from being replaced.
bool sticky_protected(const struct stat& dir, const struct stat& file) {
    uid_t me = ::geteuid();
    return (dir.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && dir.st_uid != me;
}

// Makes the hidden file the image is written to in dir (rep.dir_fd from
// here on); it is removed on every way out but SIGKILL.
Look make_new_file(int dir, mode_t mode, int& fd) {
    rep.dir_fd = dir;
    catch_cleanup_signals();
    int err = EEXIST;
    for (int tries = 0; tries < 100 && err == EEXIST; ++tries) {
        pick_temp_name();
        sigset_t held = hold_signals();
        fd = ::openat(dir, rep.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        err = errno;
        if (fd >= 0) name_taken();
        release_signals(held);
        if (fd >= 0) {
            rep.in_place = false;
            return Look::ok;
        }
    }
    ::close(dir);
    rep.dir_fd = -1;
    return trouble(err);
}

// Readies a replacement in p.dir for out; the old file, if any, is `old`.
Look replace(Place& p, const struct stat* old, Output& out) {
    std::strcpy(rep.base, p.base);
    mode_t mode = 0666;
    if (old) {
        rep.existed = true;
        rep.mode = old->st_mode & 07777;
        rep.uid = old->st_uid;
        rep.gid = old->st_gid;
        // Never more open to others than the file it replaces; the mode is
        // set exactly before the file takes the name.
        mode = old->st_mode & 0777;
    }
    Look made = make_new_file(p.dir, mode, out.fd);
    p.dir = -1;
    return made;
}

// Opens the file looked at, st, to be written as it is: by the name the
// look found it under (dir and base), without following a link there, or
// by the whole name where no such place is known (a device or a file
// reached through /dev/fd). What was opened must be the file looked at;
// it is then locked and emptied.
Look in_place(const char* name, int dir, const char* base, const struct stat& st, Output& out) {
    constexpr int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    int fd = dir >= 0 ? ::openat(dir, base, flags | O_NOFOLLOW) : ::open(name, flags);
    // Gone, or a link put in its place (ELOOP; EMLINK on FreeBSD): it is changing.
    if (fd < 0) return errno == ENOENT || errno == ELOOP || errno == EMLINK ? Look::again : trouble(errno);
    struct stat now;
    if (::fstat(fd, &now) != 0 || !same_file(now, st)) {
        ::close(fd);
        return Look::again;
    }
    rep.in_place = true;
    // Runs on one file follow each other, lest their blocks interleave. A
    // character device (a terminal, /dev/null) takes writes as they come.
    if (!S_ISCHR(st.st_mode)) {
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            if (out_of_resources(errno)) {
                ::close(fd);
                return Look::failed;
            }
            break;  // a file system that locks nothing
        }
    }
    out.fd = fd;
    if (!out.empty_late && !empty_in_place(out)) {
        ::close(fd);
        out.fd = -1;
        return Look::failed;
    }
    return Look::ok;
}

// A name that stands for no file yet, though perhaps for a link's target.
Look look_at_new_name(const char* name, Output& out) {
    Place p;
    Look found = locate(name, p);
    if (found != Look::ok) return found;
    if (p.exists) {
        // Something took the name meanwhile.
        ::close(p.dir);
        return Look::again;
    }
    return replace(p, nullptr, out);
}

// A regular file of one name, st, found under the name at p: replaced, or
// written in place where it cannot be replaced.
Look replace_or_in_place(const char* name, const struct stat& st, Place& p, Output& out) {
    if (!p.exists || !same_file(p.st, st)) return Look::again;
    struct stat dir_st;
    if (::fstat(p.dir, &dir_st) != 0) return trouble(errno);
    // Whether the file may be written, learnt without opening it.
    if (::faccessat(p.dir, p.base, W_OK, AT_EACCESS) != 0) return trouble(errno);
    // Another's in a sticky directory: it cannot be replaced under its name.
    if (sticky_protected(dir_st, st)) return in_place(name, p.dir, p.base, st, out);
    if (::faccessat(p.dir, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        // A directory in which no file can be made.
        int err = errno;
        return err == EACCES || err == EPERM || err == EROFS ? in_place(name, p.dir, p.base, st, out)
                                                             : trouble(err);
    }
    return replace(p, &st, out);
}

// One look at what the name stands for now.
bool is_input(const struct stat& st, const Inputs& inputs) {
    for (int i = 0; i < inputs.count; ++i)
        if (same_file(st, inputs.file[i]->dev, inputs.file[i]->ino)) return true;
    return false;
}

Look look(const char* name, const Inputs& inputs, Output& out, struct stat& nameless) {
    struct stat st;
    if (::stat(name, &st) != 0) return errno == ENOENT ? look_at_new_name(name, out) : trouble(errno);
    out.known = true;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    if (is_input(st, inputs) || S_ISDIR(st.st_mode)) return Look::invalid;
    // A device, a FIFO, a terminal; a file of several names, which replacing
    // would part from one another.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return in_place(name, -1, nullptr, st, out);
    // A file without a name, reached through /dev/fd (a deleted file still
    // open as standard output), cannot be replaced and is written in place;
    // but a file whose name another run has just taken shows no name either:
    // only the same one seen twice is.
    if (st.st_nlink == 0) {
        bool twice = same_file(nameless, st);
        nameless = st;
        return twice ? in_place(name, -1, nullptr, st, out) : Look::again;
    }
    Place p;
    Look found = locate(name, p);
    // The system found the file, and the name could not be followed to it:
    // it is changing.
    if (found != Look::ok) return found == Look::failed ? found : Look::again;
    Look result = replace_or_in_place(name, st, p, out);
    if (p.dir >= 0) ::close(p.dir);
    return result;
}

}  // namespace

OpenFile open_input(const char* name) {
    OpenFile f;
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        f.short_of_resources = errno == EMFILE || errno == ENFILE || errno == ENOMEM;
        return f;
    }
    struct stat st;
    bool looked = ::fstat(fd, &st) == 0;
    if (!looked || S_ISDIR(st.st_mode)) {
        f.short_of_resources = !looked && errno == ENOMEM;
        ::close(fd);
        return f;
    }
    f.fd = fd;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    return f;
}

long read_existing_head(const char* name, unsigned char* bytes, std::size_t n, long long& size) {
    // Looked at before it is opened: opening a FIFO for reading would wait
    // for a writer.
    struct stat st;
    if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    long got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<long long>(st.st_size);
        got = 0;
        while (static_cast<std::size_t>(got) < n) {
            ssize_t r = ::read(fd, bytes + got, n - static_cast<std::size_t>(got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                got = -1;
                break;
            }
            if (r == 0) break;
            got += r;
        }
    }
    ::close(fd);
    return got;
}

OutputOpen open_output(const char* name, const Inputs& inputs, Output& out) {
    // A file size limit, or a reader gone from a pipe, must show as a failed
    // write (EFBIG, EPIPE), not end the run without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // A name that keeps changing under the run is refused in the end.
    struct stat nameless = {};
    for (int looks = 0; looks < 20; ++looks) {
        switch (look(name, inputs, out, nameless)) {
        case Look::ok: return OutputOpen::ok;
        case Look::invalid: return OutputOpen::invalid;
        case Look::failed: return OutputOpen::failed;
        case Look::again: break;
        }
    }
    return OutputOpen::invalid;
}

bool commit_output(Output& out) {
    int fd = out.fd;
    out.fd = -1;
    if (rep.in_place) return ::close(fd) == 0;

    bool ok = true;
    if (rep.existed) {
        // Owner first: a change of owner clears the set-id bits.
        if (::fchown(fd, rep.uid, rep.gid) != 0 && errno == EPERM) ::fchown(fd, static_cast<uid_t>(-1), rep.gid);
        ok = ::fchmod(fd, rep.mode) == 0;
    }
    // The bytes are on the disk before the name leads to them. A file
    // system that cannot sync (EINVAL) has nothing more to give.
    if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false;
    if (::close(fd) != 0) ok = false;
    // The signals are held while the hidden name goes, one way or the other.
    sigset_t held = hold_signals();
    if (ok) {
        ok = ::renameat(rep.dir_fd, rep.temp, rep.dir_fd, rep.base) == 0;
        if (ok) temp_named = 0;
    }
    remove_temp_held();
    release_signals(held);
    ::close(rep.dir_fd);
    rep.dir_fd = -1;
    return ok;
}

void discard_output(Output& out) {
    if (out.fd >= 0) ::close(out.fd);
    out.fd = -1;
    if (rep.in_place) return;
    remove_temp();
    ::close(rep.dir_fd);
    rep.dir_fd = -1;
}

bool empty_in_place(const Output& out) {
    if (!rep.in_place) return true;
    struct stat now;
    return ::fstat(out.fd, &now) == 0 && (!S_ISREG(now.st_mode) || now.st_size == 0 || ::ftruncate(out.fd, 0) == 0);
}

int output_directory(const Output&) { return rep.in_place ? -1 : rep.dir_fd; }

bool is_standard_output(const Output& out) {
    struct stat st;
    return out.known && ::fstat(STDOUT_FILENO, &st) == 0 && same_file(st, out.dev, out.ino);
}

bool names_standard_output(const char* name) {
    struct stat named, standard;
    return ::stat(name, &named) == 0 && ::fstat(STDOUT_FILENO, &standard) == 0 && same_file(named, standard);
}

}  // namespace bootlay
