// files.h on Linux. Everything the output needs is opened, locked, looked at
// and copied in open_output: what is left to commit_output is the owner and
// the mode, the link and the rename, and closing.
#include "platform/files.h"
#include "platform/sandbox.h"
#include "platform/seam.h"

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
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// How the output reaches its name.
enum class Way {
    in_place,  // written through the name itself
    unnamed,   // an O_TMPFILE file, linked to the name at the end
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
    dev_t input_dev[Inputs::max] = {};  // the inputs' file systems
    int inputs = 0;
};
Replacement rep;
// Set while rep.temp names a file of ours; read by the signal handler.
volatile std::sig_atomic_t temp_named = 0;

// Every signal whose default action ends the process and that comes from
// outside it: a user, a timer, a limit (SIGXCPU at "ulimit -t"), and the
// real-time ones. SIGPIPE and SIGXFSZ are ignored instead; a fault of the
// tool's own is left to its default.
constexpr int ending_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL,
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
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) ::sigaddset(&set, s);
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
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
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

// A fresh hidden name beside the output, ".NAME.XXXXXX", in rep.temp.
void pick_temp_name() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned long long count = 0;
    unsigned char r[6];
    if (::getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
        struct timespec now = {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long x = static_cast<unsigned long long>(now.tv_nsec) ^
                               (static_cast<unsigned long long>(::getpid()) << 32) ^ ++count * 0x9E3779B97F4A7C15ull;
        for (unsigned char& c : r) {
            c = static_cast<unsigned char>(x);
            x >>= 8;
        }
    }
    char suffix[sizeof r + 1];
    for (std::size_t i = 0; i < sizeof r; ++i) suffix[i] = letters[r[i] % (sizeof letters - 1)];
    suffix[sizeof r] = '\0';
    // Room for the dot before, and the dot and suffix after.
    int keep = static_cast<int>(std::strlen(rep.base));
    if (keep > NAME_MAX - 2 - static_cast<int>(sizeof r)) keep = NAME_MAX - 2 - static_cast<int>(sizeof r);
    std::snprintf(rep.temp, sizeof rep.temp, ".%.*s.%s", keep, rep.base, suffix);
}

// The path through which a descriptor's own file is reached again.
struct FdPath {
    char text[32];
};
FdPath fd_path(int fd) {
    FdPath p;
    std::snprintf(p.text, sizeof p.text, "/proc/self/fd/%d", fd);
    return p;
}

// Where a name leads: the directory its last component is in, and that
// component, once every symbolic link, the last one too, is followed.
struct Place {
    int dir = -1;                  // O_PATH; the caller's to close
    char base[NAME_MAX + 1] = {};
    bool exists = false;
    struct stat st = {};           // of base itself, when it exists
};

// The kernel follows no more links than this in one name.
constexpr int max_links = 40;
// A link's target; the kernel makes none of PATH_MAX bytes or more.
char link_target[PATH_MAX];

// A link that the kernel follows in a sticky directory that others may
// write to (such as /tmp) only when fs.protected_symlinks is off: one of the
// follower's, or of the directory's owner. Held to whatever that setting,
// so that another user's link there never leads the output elsewhere.
bool may_follow(const struct stat& dir, const struct stat& link) {
    if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH)) return true;
    return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// Follows the name as the kernel does, a component at a time from directory
// descriptors: the directories on the way are entered by the kernel itself,
// links and all; a link in the last place is read and its target followed
// from the link's own directory, where may_follow allows it. No length but
// a component's is limited.
Look locate(const char* name, Place& p) {
    int dir = AT_FDCWD;
    const char* path = name;
    int links = 0;
    Look result = Look::invalid;
    for (;;) {
        if (*path == '/') {
            int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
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
            int next = ::openat(dir, comp, O_PATH | O_DIRECTORY | O_CLOEXEC);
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
            if (++links > max_links) break;
            // The link itself, held, so that the one whose owner is checked
            // is the one read.
            int link = ::openat(dir, comp, O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (link < 0) {
                result = errno == ENOENT ? Look::again : trouble(errno);
                break;
            }
            struct stat link_st, dir_st;
            if (::fstat(link, &link_st) != 0 || ::fstatat(dir, ".", &dir_st, 0) != 0) {
                result = trouble(errno);
                ::close(link);
                break;
            }
            if (!S_ISLNK(link_st.st_mode)) {
                result = Look::again;  // the name changed meanwhile
                ::close(link);
                break;
            }
            if (!may_follow(dir_st, link_st)) {
                ::close(link);
                break;
            }
            // The component was copied out: the buffer may be read into again.
            ssize_t n = ::readlinkat(link, "", link_target, sizeof link_target);
            if (n < 0) result = trouble(errno);
            ::close(link);
            if (n <= 0 || n == static_cast<ssize_t>(sizeof link_target)) break;
            link_target[n] = '\0';
            path = link_target;
            continue;
        } else {
            p.exists = true;
            p.st = st;
        }
        if (dir == AT_FDCWD && (dir = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0) return trouble(errno);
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

// A file mounted over its name (a bind mount): it cannot be renamed over.
bool mount_point(int fd) {
    struct statx sx;
    return ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 &&
           (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Room for every attribute name a file may have, and for one value: the
// kernel's own limits.
char attribute_names[65536];
char attribute_value[65536];

// Gives the new file the old one's access control list and extended
// attributes, those the process may set; where that fails, the mode alone
// is what the new file keeps. An ACL the new file took from its directory's
// default goes when the old one had none: the new file is no more open to
// others than the old.
void copy_attributes(int from, int to) {
    static const char acl[] = "system.posix_acl_access";
    FdPath path = fd_path(from);
    ssize_t n = ::listxattr(path.text, attribute_names, sizeof attribute_names);
    if (n < 0) return;
    bool acl_kept = false;
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(attribute_names + i)) + 1) {
        const char* name = attribute_names + i;
        ssize_t size = ::getxattr(path.text, name, attribute_value, sizeof attribute_value);
        if (size < 0) continue;
        bool set = ::fsetxattr(to, name, attribute_value, static_cast<std::size_t>(size), 0) == 0;
        if (std::strcmp(name, acl) == 0) acl_kept = set;
    }
    if (!acl_kept) ::fremovexattr(to, acl);
}

// Makes the file the image is written to in dir (rep.dir_fd from here on).
Look make_new_file(int dir, mode_t mode, int& fd) {
    rep.dir_fd = dir;
    int err = 0;
#ifndef BOOTLAY_NAMED_TEMP_ONLY
    fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
        // It is given a name through /proc, which must be there.
        if (::faccessat(AT_FDCWD, fd_path(fd).text, F_OK, 0) == 0) {
            rep.way = Way::unnamed;
            return Look::ok;
        }
        ::close(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        err = errno;
    }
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

// Readies a replacement in p.dir for out; the old file, if any, is `old`,
// reached through old_fd.
Look replace(Place& p, int old_fd, const struct stat* old, Output& out) {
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
    if (made != Look::ok) return made;
    struct stat st;
    if (::fstat(out.fd, &st) != 0) {
        int err = errno;
        discard_output(out);
        return trouble(err);
    }
    rep.dev = st.st_dev;
    rep.ino = st.st_ino;
    if (old) {
        // Never more open to others than the old file while it is written,
        // though a named one is there to be opened: the old file's group
        // and ACL before the first byte. A group that cannot be given gets
        // nothing until the commit.
        bool grouped = ::fchown(out.fd, static_cast<uid_t>(-1), old->st_gid) == 0;
        copy_attributes(old_fd, out.fd);
        if (!grouped) ::fchmod(out.fd, mode & ~static_cast<mode_t>(070));
    }
    seam("created");
    return Look::ok;
}

// Whether writing is confined to the one file that is to be written (see
// reopen_by_name): once is enough, and a second ruleset would only stack.
bool writing_confined = false;


// Whether a file system holds one of the inputs.
bool on_an_inputs_file_system(dev_t dev) {
    for (int i = 0; i < rep.inputs; ++i)
        if (dev == rep.input_dev[i]) return true;
    return false;
}

// Without /proc: the name's last component is opened without following a
// link, and must be the file looked at. Another may swap an input in at the
// name between the look and the open: opening for writing is first confined
// to the file looked at (old_fd), so that nothing else is opened for
// writing, even for a moment. Where that cannot be had, a file an input
// could be swapped for, one on an input's file system, is not opened so.
Look reopen_by_name(const char* name, int old_fd, const struct stat& old, int& fd) {
    if (!writing_confined) writing_confined = confine_writing_to(old_fd);
    if (!writing_confined && on_an_inputs_file_system(old.st_dev))
        return Look::invalid;
    Place p;
    Look found = locate(name, p);
    if (found != Look::ok) return found == Look::failed ? found : Look::again;
    bool same = p.exists && same_file(p.st, old);
    seam("reopen");
    fd = same ? ::openat(p.dir, p.base, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC) : -1;
    int err = errno;
    ::close(p.dir);
    if (fd < 0) return same ? trouble(err) : Look::again;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !same_file(st, old)) {
        ::close(fd);
        fd = -1;
        return Look::again;
    }
    return Look::ok;
}

// Opens the file old_fd (O_PATH) stands for, to be written as it is, through
// that descriptor, which cannot have come to stand for another file; locks
// it, then empties it.
Look in_place(const char* name, int old_fd, const struct stat& old, Output& out) {
    int fd = ::open(fd_path(old_fd).text, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        Look reopened = reopen_by_name(name, old_fd, old, fd);
        if (reopened != Look::ok) return reopened;
    }
    if (fd < 0) return trouble(errno);
    rep.way = Way::in_place;
    rep.regular = S_ISREG(old.st_mode);
    // Runs on one file follow each other, lest their blocks interleave. A
    // character device (a terminal, /dev/null) takes writes as they come.
    if (!S_ISCHR(old.st_mode)) {
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            if (out_of_resources(errno)) {
                ::close(fd);
                return Look::failed;
            }
            break;  // a file system that locks nothing
        }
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
    return replace(p, -1, nullptr, out);
}

// Whether the file may be written, learnt without opening it.
bool may_write(int fd, const Place& p) {
    if (::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) return true;
    // Where faccessat takes no AT_EMPTY_PATH, by its name, which was just
    // found to be the file.
    return errno == EINVAL && ::faccessat(p.dir, p.base, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// A regular file of one name, st, found under the name at p: replaced, or
// written in place where it cannot be replaced.
Look replace_or_in_place(const char* name, int old_fd, const struct stat& st, Place& p, Output& out) {
    if (!p.exists || !same_file(p.st, st)) return Look::again;
    seam("checked");
    struct stat dir_st;
    if (::fstat(p.dir, &dir_st) != 0 || !may_write(old_fd, p)) return trouble(errno);
    // Mounted over the name, or another's in a sticky directory: it cannot
    // be replaced under its name.
    if (mount_point(old_fd) || sticky_protected(dir_st, st)) return in_place(name, old_fd, st, out);
    if (::faccessat(p.dir, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        // A directory in which no file can be made.
        int err = errno;
        return err == EACCES || err == EPERM || err == EROFS ? in_place(name, old_fd, st, out) : trouble(err);
    }
    return replace(p, old_fd, &st, out);
}

// What the file old_fd (O_PATH) stands for is, and how it is written.
Look look_at(const char* name, int old_fd, const Inputs& inputs, Output& out, struct stat& nameless) {
    struct stat st;
    if (::fstat(old_fd, &st) != 0) return trouble(errno);
    out.known = true;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    if (is_input(st, inputs) || S_ISDIR(st.st_mode)) return Look::invalid;
    seam("identified");
    // A device, a FIFO, a terminal; a file of several names, which replacing
    // would part from one another.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return in_place(name, old_fd, st, out);
    // A file without a name, reached through /proc (a deleted file still
    // open as standard output), cannot be replaced and is written in place;
    // but a file whose name another run has just taken shows no name either:
    // only the same one seen twice is.
    if (st.st_nlink == 0) {
        bool twice = same_file(nameless, st);
        nameless = st;
        return twice ? in_place(name, old_fd, st, out) : Look::again;
    }
    Place p;
    Look found = locate(name, p);
    // The kernel found the file, and the name could not be followed to it:
    // it is changing.
    if (found != Look::ok) return found == Look::failed ? found : Look::again;
    Look result = replace_or_in_place(name, old_fd, st, p, out);
    if (p.dir >= 0) ::close(p.dir);
    return result;
}

// One look at what the name stands for now.
Look look(const char* name, const Inputs& inputs, Output& out, struct stat& nameless) {
    int old_fd = ::open(name, O_PATH | O_CLOEXEC);
    if (old_fd < 0) return errno == ENOENT ? look_at_new_name(name, out) : trouble(errno);
    Look result = look_at(name, old_fd, inputs, out, nameless);
    ::close(old_fd);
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
    rep.inputs = inputs.count;
    for (int i = 0; i < inputs.count; ++i) rep.input_dev[i] = inputs.file[i]->dev;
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
    if (rep.way == Way::in_place) return ::close(fd) == 0;

    bool ok = true;
    if (rep.existed) {
        // Owner first: a change of owner clears the set-id bits.
        if (::fchown(fd, rep.uid, rep.gid) != 0 && errno == EPERM) ::fchown(fd, static_cast<uid_t>(-1), rep.gid);
        ok = ::fchmod(fd, rep.mode) == 0;
    }
    // The signals are held from the moment the unnamed file has a hidden name
    // until it has the output's: only SIGKILL can leave the hidden name.
    sigset_t held = hold_signals();
    bool named = false;  // the image has the output's name
    if (ok && rep.way == Way::unnamed) {
        FdPath path = fd_path(fd);
        // A new name is taken at once; one there by now is replaced.
        if (!rep.existed) {
            named = ::linkat(AT_FDCWD, path.text, rep.dir_fd, rep.base, AT_SYMLINK_FOLLOW) == 0;
            ok = named || errno == EEXIST;
        }
        for (int tries = 0; ok && !named && !temp_named; ++tries) {
            pick_temp_name();
            if (::linkat(AT_FDCWD, path.text, rep.dir_fd, rep.temp, AT_SYMLINK_FOLLOW) == 0) name_taken();
            else ok = errno == EEXIST && tries < 100;
        }
    }
    if (::close(fd) != 0) ok = false;
    if (ok && !named) {
        ok = ::renameat(rep.dir_fd, rep.temp, rep.dir_fd, rep.base) == 0;
        if (ok) temp_named = 0;
    }
    struct stat st;
    if (!ok && named && ::fstatat(rep.dir_fd, rep.base, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(st, rep.dev, rep.ino))
        ::unlinkat(rep.dir_fd, rep.base, 0);
    remove_temp_held();
    release_signals(held);
    ::close(rep.dir_fd);
    rep.dir_fd = -1;
    return ok;
}

void discard_output(Output& out) {
    if (out.fd >= 0) ::close(out.fd);
    out.fd = -1;
    if (rep.way == Way::in_place) return;
    remove_temp();
    ::close(rep.dir_fd);
    rep.dir_fd = -1;
}

bool empty_in_place(const Output& out) {
    if (rep.way != Way::in_place || !rep.regular) return true;
    // Its size told by the descriptor's offset, the file not yet written: a
    // confined reader may do this much.
    off_t size = ::lseek(out.fd, 0, SEEK_END);
    if (size < 0 || ::lseek(out.fd, 0, SEEK_SET) != 0) return false;
    return size == 0 || ::ftruncate(out.fd, 0) == 0;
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
