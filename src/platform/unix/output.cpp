// files.h on Linux, macOS and the BSDs: one engine for every Unix, over the
// few calls of unix/primitives.h that each system makes its own way.
// Everything the output needs is opened, locked, looked at and copied in
// open_output: what is left to commit_output is the owner and the mode, the
// link and the rename, and closing. The output is not synced: the promise
// holds against failed and killed runs, not against a power loss.
#include "platform/files.h"
#include "platform/seam.h"
#include "platform/unix/primitives.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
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
bool is_input(const struct stat& st, const Inputs& inputs) {
    for (int i = 0; i < inputs.count; ++i)
        if (same_file(st, inputs.file[i]->dev, inputs.file[i]->ino)) return true;
    return false;
}

// How the output reaches its name.
enum class Way {
    in_place,  // written through the name itself
    unnamed,   // a file of no name, linked to the name at the end
    named,     // a hidden named file from the start
};

// The replacement under way. It lives here rather than in Output because a
// signal handler must be able to find the hidden name and remove it.
struct Replacement {
    Way way = Way::in_place;
    int dir_fd = -1;                  // the directory the output's file is in
    char base[NAME_MAX + 1] = {};     // the output's name in that directory
    char temp[NAME_MAX + 1] = {};     // the hidden name
    bool existed = false;             // a file stood under the name
    mode_t mode = 0;                  // and these were its mode and owner
    uid_t uid = 0;
    gid_t gid = 0;
    dev_t dev = 0;                    // the new file's identity
    ino_t ino = 0;
    bool regular = false;             // in place: a regular file, to be emptied
};
Replacement rep;
// Set while rep.temp names a file of ours; read by the signal handler.
volatile std::sig_atomic_t temp_named = 0;

// Every signal whose default action ends the process and that comes from
// outside it, as far as the system has them: a user, a timer, a limit
// (SIGXCPU at "ulimit -t"), and the real-time ones. SIGPIPE and SIGXFSZ
// are ignored instead; a fault of the tool's own is left to its default.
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

bool cleanup_caught = false;

void catch_cleanup_signals() {
    if (cleanup_caught) return;
    cleanup_caught = true;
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

// Holds the cleanup signals off while a hidden name and temp_named change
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

// Random bytes for a hidden name; never fails: a guessed name only costs a
// retry, O_EXCL keeping it harmless.
void random_bytes(unsigned char* r, std::size_t n) {
    if (system_random(r, n)) return;
    static unsigned long long count = 0;
    struct timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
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

// The links followed in one name: the system's own limit, where it says,
// else the 40 Linux follows.
int max_links() {
#ifdef _SC_SYMLOOP_MAX
    long n = ::sysconf(_SC_SYMLOOP_MAX);
    if (n > 0 && n < 1000) return static_cast<int>(n);
#endif
    return 40;
}
constexpr int most_links = 40;  // room kept for as many targets at once
// The targets of the links being followed, each until the walk is past it;
// the kernel makes none of PATH_MAX bytes or more.
char link_targets[most_links][PATH_MAX];

// Where a name leads: the directory its last component is in, and that
// component, once every symbolic link, the last one too, is followed.
struct Place {
    int dir = -1;                  // the caller's to close
    char base[NAME_MAX + 1] = {};
    bool exists = false;
    struct stat st = {};           // of the file there, when it exists
    int held = -1;                 // that file, held (see hold_file); the caller's
    bool follow = false;           // base is a link the system resolves itself
    bool world_sticky = false;     // dir is sticky and others may write to it
    struct stat dir_st = {};
};

void let_go(Place& p) {
    if (p.held >= 0) ::close(p.held);
    if (p.dir >= 0) ::close(p.dir);
    p.held = p.dir = -1;
}

// A sticky directory others may write to, such as /tmp: another user's
// names there must not lead the run to the user's files.
bool world_sticky(const struct stat& dir) { return (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH); }

// A link that the kernel follows in such a directory only when
// fs.protected_symlinks is off: one of the follower's, or of the directory's
// owner. Held to whatever that setting, and wherever the link stands on the
// way, so that another user's link there never leads the output elsewhere.
bool may_follow(const struct stat& dir, const struct stat& link) {
    return !world_sticky(dir) || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// Follows the name as the kernel does, a component at a time from directory
// descriptors, but by the sticky rule: every component, a directory on the
// way as much as the last, is looked at without following it, and a link is
// read (where may_follow allows it) and its target followed from the link's
// own directory. No length but a component's is limited.
Look locate(const char* name, Place& p) {
    int dir = AT_FDCWD;
    // What is left of the name and of the links met on the way, innermost
    // last: a link's target is walked, then what followed the link.
    const char* rest[most_links + 1];
    int depth = 0;
    const char* path = name;
    int links = 0;
    const int most = max_links() < most_links ? max_links() : most_links;
    Look result = Look::invalid;
    for (;;) {
        if (*path == '/') {
            int root = open_directory(AT_FDCWD, nullptr);
            if (root < 0) {
                result = trouble(errno);
                break;
            }
            if (dir != AT_FDCWD) ::close(dir);
            dir = root;
            while (*path == '/') ++path;
        }
        if (*path == '\0' && depth > 0) {
            path = rest[--depth];
            continue;
        }
        const char* end = path;
        while (*end && *end != '/') ++end;
        std::size_t len = static_cast<std::size_t>(end - path);
        if (len > NAME_MAX) {
            result = trouble(ENAMETOOLONG);
            break;
        }
        char comp[NAME_MAX + 1];
        std::memcpy(comp, path, len);
        comp[len] = '\0';
        // An empty name, "/", or a slash at the end: the directory itself.
        if (len == 0) std::strcpy(comp, ".");
        const char* after = end;
        while (*after == '/') ++after;
        // The last component, unless a slash or a link's rest follows it.
        const bool last = *end == '\0' && depth == 0;
        struct stat st;
        if (::fstatat(dir, comp, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) {
                result = trouble(errno);
                break;
            }
            p.exists = false;
        } else if (S_ISLNK(st.st_mode)) {
            if (++links > most) {
                result = trouble(ELOOP);
                break;
            }
            struct stat link_st, dir_st;
            char* target = link_targets[links - 1];
            ssize_t n = read_link(dir, comp, link_st, target, PATH_MAX);
            if (n < 0) {
                result = errno == ENOENT || errno == EINVAL ? Look::again : trouble(errno);
                break;
            }
            if (::fstatat(dir, ".", &dir_st, 0) != 0) {
                result = trouble(errno);
                break;
            }
            // Refused as the kernel refuses such a link, with its reason.
            if (!may_follow(dir_st, link_st)) {
                result = trouble(EACCES);
                break;
            }
            if (n == 0 || n >= PATH_MAX) {
                result = trouble(n == 0 ? ENOENT : ENAMETOOLONG);
                break;
            }
            target[n] = '\0';
            if (links_resolved_by_system(dir)) {
                // /proc's links to open files: the file itself is held. One
                // that has a name of its own is walked to by that name, to
                // be replaced there; a pipe, a terminal, a deleted file, is
                // reached through the link alone.
                struct stat file;
                int held = -1;
                if (!hold_file(dir, comp, true, file, held)) {
                    result = errno == ENOENT ? Look::again : trouble(errno);
                    break;
                }
                if (!(target[0] == '/' && (S_ISDIR(file.st_mode) || (S_ISREG(file.st_mode) && file.st_nlink > 0))) &&
                    last) {
                    if (dir == AT_FDCWD && (dir = open_directory(AT_FDCWD, ".")) < 0) {
                        if (held >= 0) ::close(held);
                        return trouble(errno);
                    }
                    std::strcpy(p.base, comp);
                    p.dir = dir;
                    p.exists = true;
                    p.st = file;
                    p.held = held;
                    p.follow = true;
                    p.dir_st = dir_st;
                    return Look::ok;
                }
                if (held >= 0) ::close(held);
            }
            // Once the target is walked, what followed the link; a slash
            // after it, with nothing more, asks for the directory itself.
            if (*after) rest[depth++] = after;
            else if (*end == '/') rest[depth++] = ".";
            path = target;
            continue;
        } else if (!last) {
            int next = open_directory(dir, comp);
            if (next < 0) {
                // A link put in its place meanwhile.
                result = errno == ELOOP || errno == ENOENT ? Look::again : trouble(errno);
                break;
            }
            if (dir != AT_FDCWD) ::close(dir);
            dir = next;
            path = after;
            continue;
        } else {
            p.exists = true;
            p.st = st;
        }
        if (dir == AT_FDCWD && (dir = open_directory(AT_FDCWD, ".")) < 0) return trouble(errno);
        if (::fstat(dir, &p.dir_st) != 0) {
            result = trouble(errno);
            break;
        }
        std::strcpy(p.base, comp);
        p.dir = dir;
        return Look::ok;
    }
    if (dir != AT_FDCWD) ::close(dir);
    return result;
}

// Another's file in a sticky directory: the kernel lets nobody but its
// owner, the directory's and root rename over it.
bool sticky_protected(const struct stat& dir, const struct stat& file) {
    uid_t me = ::geteuid();
    return (dir.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && dir.st_uid != me;
}

// Makes the file the image is written to in dir (rep.dir_fd from here on).
Look make_new_file(int dir, mode_t mode, int& fd) {
    rep.dir_fd = dir;
    int err = 0;
#ifndef BOOTLAY_NAMED_TEMP_ONLY
    fd = make_unnamed(dir, mode);
    if (fd >= 0) {
        rep.way = Way::unnamed;
        return Look::ok;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) err = errno;
#endif
    if (err == 0) {
        // A hidden named file, removed on every way out but SIGKILL.
        catch_cleanup_signals();
        for (int tries = 0; tries < 100; ++tries) {
            pick_temp_name();
            sigset_t held = hold_signals();
            fd = ::openat(dir, rep.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
            err = errno;
            if (fd >= 0) name_taken();
            release_signals(held);
            if (fd >= 0) {
                rep.way = Way::named;
                return Look::ok;
            }
            if (err != EEXIST) break;
        }
    }
    ::close(dir);
    rep.dir_fd = -1;
    return trouble(err);
}

// Readies a replacement in p.dir for out; the old file, if any, is p's.
Look replace(Place& p, bool old, Output& out) {
    std::strcpy(rep.base, p.base);
    const struct stat& st = p.st;
    if (old) {
        rep.existed = true;
        rep.mode = st.st_mode & 07777;
        rep.uid = st.st_uid;
        rep.gid = st.st_gid;
    }
    // A new file takes the usual mode; one that replaces another is made
    // for its owner alone, so that nobody else can open it before it has
    // the old file's group and ACL, and only then widened to the old mode.
    Look made = make_new_file(p.dir, old ? 0600 : 0666, out.fd);
    int dir = p.dir;
    p.dir = -1;
    if (made != Look::ok) return made;
    struct stat now;
    if (::fstat(out.fd, &now) != 0) {
        int err = errno;
        discard_output(out);
        return trouble(err);
    }
    rep.dev = now.st_dev;
    rep.ino = now.st_ino;
    if (old) {
        bool grouped = ::fchown(out.fd, static_cast<uid_t>(-1), st.st_gid) == 0;
        mode_t mode = st.st_mode & 0777;
        // A group that cannot be given gets nothing until the commit; an
        // ACL that cannot be read leaves group and others nothing at all.
        if (!grouped) mode &= ~static_cast<mode_t>(070);
        if (!copy_attributes(dir, p.base, st, out.fd)) {
            mode &= ~static_cast<mode_t>(077);
            rep.mode &= ~static_cast<mode_t>(077);
        }
        if (::fchmod(out.fd, mode) != 0) {
            int err = errno;
            discard_output(out);
            return trouble(err);
        }
    }
    seam("created");
    return Look::ok;
}

// How long a run waits for another's lock on a file written in place
// before it gives up (a test build's may be shorter), and how often it
// tries meanwhile.
constexpr long lock_wait_ms = 10000;
constexpr long lock_retry_ms = 20;

// Runs on one file follow each other, lest their blocks interleave; one
// that holds it too long (another user's shared lock, held for ever) is
// not waited for without end.
Look lock(int fd) {
    struct timespec start = {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Look::ok;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return out_of_resources(errno) ? trouble(errno) : Look::ok;  // a file system that locks nothing
        struct timespec now = {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= seam_wait_ms(lock_wait_ms)) {
            // The lock's own refusal, for the message's reason.
            note_system_error(EWOULDBLOCK);
            return Look::failed;
        }
        struct timespec pause = {0, lock_retry_ms * 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

// Opens the file p holds, to be written as it is; locks it, then empties it.
Look in_place(const char* name, Place& p, const Inputs& inputs, Output& out) {
    int fd = -1;
    Look opened = reopen_in_place(name, p.held, p.dir, p.base, p.follow, p.st, inputs, fd);
    if (opened != Look::ok) return opened;
    rep.way = Way::in_place;
    rep.regular = S_ISREG(p.st.st_mode);
    // A character device (a terminal, /dev/null) takes writes as they come.
    if (!S_ISCHR(p.st.st_mode) && lock(fd) != Look::ok) {
        ::close(fd);
        return Look::failed;
    }
    // Emptied once the lock is had, as it is then. An empty file is left as
    // it is: truncating it anyway would make ext4 force the whole output to
    // disk at close.
    out.fd = fd;
    if (!out.empty_late && !empty_in_place(out)) {
        ::close(fd);
        out.fd = -1;
        return Look::failed;
    }
    return Look::ok;
}

// A regular file of one name, or of several in a sticky directory others
// may write to, found under the name at p: replaced, or written in place
// where it cannot be replaced.
Look replace_or_in_place(const char* name, Place& p, const Inputs& inputs, Output& out) {
    // Still the file under that name: one deleted or replaced meanwhile is
    // looked at again.
    struct stat now;
    if (::fstatat(p.dir, p.base, &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Look::again : trouble(errno);
    if (!same_file(now, p.st)) return Look::again;
    seam("checked");
    if (!may_write(p.held, p.dir, p.base)) return trouble(errno);
    // Mounted over the name, or another's in a sticky directory: it cannot
    // be replaced under its name.
    if (mount_point(p.held) || sticky_protected(p.dir_st, p.st)) return in_place(name, p, inputs, out);
    if (::faccessat(p.dir, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        // A directory in which no file can be made.
        int err = errno;
        return err == EACCES || err == EPERM || err == EROFS ? in_place(name, p, inputs, out) : trouble(err);
    }
    return replace(p, true, out);
}

// What the file at p is, and how it is written.
Look look_at(const char* name, Place& p, const Inputs& inputs, Output& out, struct stat& nameless) {
    const struct stat& st = p.st;
    out.known = true;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    if (is_input(st, inputs)) return Look::invalid;
    if (S_ISDIR(st.st_mode)) return trouble(EISDIR);
    seam("identified");
    // A device, a FIFO, a terminal.
    if (!S_ISREG(st.st_mode)) return in_place(name, p, inputs, out);
    // A file without a name, reached through /proc (a deleted file still
    // open as standard output), cannot be replaced and is written in place;
    // but a file whose name another run has just taken shows no name either:
    // only the same one seen twice is.
    if (st.st_nlink == 0) {
        bool twice = same_file(nameless, st);
        nameless = st;
        return twice ? in_place(name, p, inputs, out) : Look::again;
    }
    // A file of several names, which replacing would part from one another;
    // but in a directory where anyone may put a name, a name there is
    // another's link to the user's file as likely as not, and is replaced.
    if (st.st_nlink > 1 && !world_sticky(p.dir_st)) return in_place(name, p, inputs, out);
    if (p.follow) return Look::again;  // named, yet not walked to by its name
    return replace_or_in_place(name, p, inputs, out);
}

// One look at what the name stands for now.
Look look(const char* name, const Inputs& inputs, Output& out, struct stat& nameless) {
    Place p;
    Look found = locate(name, p);
    if (found != Look::ok) return found;
    if (!p.exists) return replace(p, false, out);
    Look result = Look::ok;
    if (!p.follow) {
        struct stat now;
        if (!hold_file(p.dir, p.base, false, now, p.held)) result = errno == ENOENT || errno == ELOOP ? Look::again : trouble(errno);
        // The very file looked at: a name swapped meanwhile is looked at again.
        else if (!same_file(now, p.st) || S_ISLNK(now.st_mode)) result = Look::again;
        else p.st = now;
    }
    if (result == Look::ok) result = look_at(name, p, inputs, out, nameless);
    let_go(p);
    return result;
}

}  // namespace

OpenFile open_input(const char* name) {
    OpenFile f;
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        note_system_error(errno);
        f.short_of_resources = errno == EMFILE || errno == ENFILE || errno == ENOMEM;
        return f;
    }
    struct stat st;
    bool looked = ::fstat(fd, &st) == 0;
    if (!looked || S_ISDIR(st.st_mode)) {
        note_system_error(looked ? EISDIR : errno);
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
    // Through the walk the output takes, under its sticky rules, so that
    // this look follows no link that the output's own walk would refuse (a
    // refusal here would tell what another user's link leads to); the
    // file is opened in the directory the walk found it in, never through
    // a link, and must be the one looked at. A reason the walk notes is
    // none of the run's.
    const SystemError noted = noted_system_error();
    Place p;
    const Look found = locate(name, p);
    note_again(noted);
    if (found != Look::ok) return -1;
    long got = -1;
    // Looked at before it is opened: opening a FIFO for reading would wait
    // for a writer.
    int fd = p.exists && !p.follow && S_ISREG(p.st.st_mode)
                 ? ::openat(p.dir, p.base, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW)
                 : -1;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && same_file(st, p.st)) {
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
    if (fd >= 0) ::close(fd);
    let_go(p);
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
    if (rep.way == Way::in_place) {
        if (::close(fd) == 0) return true;
        note_system_error(errno);
        return false;
    }

    bool ok = true;
    int err = 0;  // the system's reason for the step that failed, kept past the clean-up
    if (rep.existed) {
        // Owner first: a change of owner clears the set-id bits.
        if (::fchown(fd, rep.uid, rep.gid) != 0 && errno == EPERM) ::fchown(fd, static_cast<uid_t>(-1), rep.gid);
        ok = ::fchmod(fd, rep.mode) == 0;
        if (!ok) err = errno;
    }
    // The signals are held from the moment the unnamed file has a hidden name
    // until it has the output's: only SIGKILL can leave the hidden name.
    sigset_t held = hold_signals();
    bool named = false;  // the image has the output's name
    if (ok && rep.way == Way::unnamed) {
        // A new name is taken at once; one there by now is replaced.
        if (!rep.existed) {
            named = link_unnamed(fd, rep.dir_fd, rep.base);
            ok = named || errno == EEXIST;
            if (!ok) err = errno;
        }
        for (int tries = 0; ok && !named && !temp_named; ++tries) {
            pick_temp_name();
            if (link_unnamed(fd, rep.dir_fd, rep.temp)) name_taken();
            else if (!(ok = errno == EEXIST && tries < 100)) err = errno;
        }
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && !named) {
        ok = ::renameat(rep.dir_fd, rep.temp, rep.dir_fd, rep.base) == 0;
        if (ok) temp_named = 0;
        else err = errno;
    }
    struct stat st;
    if (!ok && named && ::fstatat(rep.dir_fd, rep.base, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(st, rep.dev, rep.ino))
        ::unlinkat(rep.dir_fd, rep.base, 0);
    remove_temp_held();
    release_signals(held);
    ::close(rep.dir_fd);
    rep.dir_fd = -1;
    if (!ok && err != 0) note_system_error(err);
    return ok;
}

void discard_output(Output& out) {
    if (out.fd >= 0) ::close(out.fd);
    out.fd = -1;
    if (rep.way == Way::in_place) return;
    remove_temp();
    if (rep.dir_fd >= 0) ::close(rep.dir_fd);
    rep.dir_fd = -1;
}

namespace {

// Emptied through the descriptor alone, as a confined reader may: its
// length told by seeking, as nothing is written yet.
bool empty_descriptor(int fd) {
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
    return size == 0 || ::ftruncate(fd, 0) == 0;
}

}  // namespace

bool empty_in_place(const Output& out) {
    return rep.way != Way::in_place || !rep.regular || empty_descriptor(out.fd);
}

bool empty_before_writing(const Output& out) {
    if (rep.way != Way::in_place || !rep.regular) return true;
    before_first_write(out.fd, empty_descriptor);
    return true;
}

void forgo_naming(Output&, void (*on_ending_signal)(int)) {
    if (rep.dir_fd >= 0) ::close(rep.dir_fd);
    rep.dir_fd = -1;
    temp_named = 0;
    if (!cleanup_caught) return;
    // The hidden name is the committer's to remove; this process asks for
    // that instead, as its signal comes.
    sigset_t set = cleanup_set();
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction now;
        if (::sigismember(&set, sig) != 1 || ::sigaction(sig, nullptr, &now) != 0 ||
            now.sa_handler != remove_temp_and_die)
            continue;
        now.sa_handler = on_ending_signal;
        ::sigaction(sig, &now, nullptr);
    }
}

int output_directory(const Output&) { return rep.way == Way::in_place ? -1 : rep.dir_fd; }

bool is_standard_output(const Output& out) {
    struct stat st;
    return out.known && ::fstat(STDOUT_FILENO, &st) == 0 && same_file(st, out.dev, out.ino);
}

bool names_standard_output(const char* name) {
    struct stat named, standard;
    return ::stat(name, &named) == 0 && ::fstat(STDOUT_FILENO, &standard) == 0 && same_file(named, standard);
}

}  // namespace bootlay
