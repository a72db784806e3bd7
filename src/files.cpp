#include "files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bootlay {

namespace {

bool same_file(const struct stat& st, dev_t dev, ino_t ino) {
    return st.st_dev == dev && st.st_ino == ino;
}

// How the output reaches its name.
enum class Way {
    in_place,  // written through the name itself
    unnamed,   // an O_TMPFILE file, linked under a hidden name at the end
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
};
Replacement rep;
// Set while rep.temp names a file of ours; read by the signal handler.
volatile std::sig_atomic_t temp_named = 0;

// The signals that end a run by default and that a user sends on purpose.
constexpr int cleanup_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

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
    for (int sig : cleanup_signals) {
        struct sigaction old;
        // A signal the user had ignored (nohup) stays ignored.
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa = {};
        sa.sa_handler = remove_temp_and_die;
        ::sigemptyset(&sa.sa_mask);
        for (int s : cleanup_signals) ::sigaddset(&sa.sa_mask, s);
        sa.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(sig, &sa, nullptr);
    }
}

// Holds the cleanup signals off while the hidden name and temp_named change
// together. (Plain calls: a destructor would bring in the C++ runtime.)
sigset_t hold_signals() {
    sigset_t set, old;
    ::sigemptyset(&set);
    for (int s : cleanup_signals) ::sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old);
    return old;
}

void release_signals(const sigset_t& old) { ::sigprocmask(SIG_SETMASK, &old, nullptr); }

void name_taken() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temp_named = 1;
}

// Removes the hidden name, if it is ours.
void remove_temp() {
    sigset_t held = hold_signals();
    if (temp_named) ::unlinkat(rep.dir_fd, rep.temp, 0);
    temp_named = 0;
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

// Where the file the name stands for lies, or would be made, following a
// symbolic link at its end to its target: the directory and the name in it.
// False when that cannot be told.
bool locate(const char* name, char (&dir)[PATH_MAX], char (&base)[NAME_MAX + 1]) {
    char path[PATH_MAX];
    if (std::strlen(name) >= sizeof path) return false;
    std::strcpy(path, name);
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (hops == 40) return false;
        char target[PATH_MAX];
        ssize_t n = ::readlink(path, target, sizeof target - 1);
        if (n <= 0) return false;
        target[n] = '\0';
        if (target[0] == '/') {
            std::strcpy(path, target);
        } else {
            // Relative to the directory the link is in.
            char* slash = std::strrchr(path, '/');
            std::size_t keep = slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
            if (keep + static_cast<std::size_t>(n) >= sizeof path) return false;
            std::memcpy(path + keep, target, static_cast<std::size_t>(n) + 1);
        }
    }
    char* slash = std::strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    if (std::strlen(last) > NAME_MAX || !*last || !std::strcmp(last, ".") || !std::strcmp(last, ".."))
        return false;
    std::strcpy(base, last);
    if (!slash) {
        std::strcpy(dir, ".");
    } else if (slash == path) {
        std::strcpy(dir, "/");
    } else {
        *slash = '\0';
        std::strcpy(dir, path);
    }
    return true;
}

// What became of making the new file beside the output.
enum class Made { ok, no_room, unusable, failed };

// A directory whose sticky bit keeps others' files from being replaced.
bool sticky_protected(const struct stat& dir, const struct stat& file) {
    uid_t me = ::geteuid();
    return (dir.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && dir.st_uid != me;
}

Made classify(int err) {
    // Out of room or resources: writing in place would fail as well, after
    // emptying the old output.
    if (err == ENOSPC || err == EDQUOT || err == EMFILE || err == ENFILE || err == ENOMEM || err == EIO)
        return Made::failed;
    // Otherwise no file may be made there (EACCES, EPERM, EROFS, or a file
    // system that makes none): the name itself is all there is to write.
    return Made::no_room;
}

// Makes the file the image is written to, in the directory of the file the
// name stands for (old, when it exists).
Made make_new_file(const char* name, const struct stat* old, int& fd) {
    char dir[PATH_MAX];
    if (!locate(name, dir, rep.base)) return Made::unusable;
    int dir_fd = ::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return Made::unusable;
    if (old) {
        // The name found must be the file that was opened (a path through
        // /proc/self/fd may name a deleted one), on the directory's own file
        // system (not a file mounted over the name), in a directory that lets
        // it be replaced.
        struct stat here, dir_st;
        if (::fstatat(dir_fd, rep.base, &here, AT_SYMLINK_NOFOLLOW) != 0 ||
            !same_file(here, old->st_dev, old->st_ino) || ::fstat(dir_fd, &dir_st) != 0 ||
            dir_st.st_dev != old->st_dev || sticky_protected(dir_st, *old)) {
            ::close(dir_fd);
            return Made::unusable;
        }
        rep.existed = true;
        rep.mode = old->st_mode & 07777;
        rep.uid = old->st_uid;
        rep.gid = old->st_gid;
    }
    rep.dir_fd = dir_fd;
    // Never more open to others than the file it replaces; the mode is set
    // exactly before the file takes the name.
    mode_t mode = old ? (old->st_mode & 0777) : 0666;

#ifndef BOOTLAY_NAMED_TEMP_ONLY
    fd = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
        // It is given a name through /proc, which must be there.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        if (::faccessat(AT_FDCWD, path, F_OK, 0) == 0) {
            rep.way = Way::unnamed;
            return Made::ok;
        }
        ::close(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        Made m = classify(errno);
        ::close(dir_fd);
        rep.dir_fd = -1;
        return m;
    }
#endif

    // A hidden named file, removed on every way out but SIGKILL.
    catch_cleanup_signals();
    for (int tries = 0; tries < 100; ++tries) {
        pick_temp_name();
        sigset_t held = hold_signals();
        fd = ::openat(dir_fd, rep.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        int err = errno;
        if (fd >= 0) name_taken();
        release_signals(held);
        if (fd >= 0) {
            rep.way = Way::named;
            return Made::ok;
        }
        errno = err;
        if (err != EEXIST) break;
    }
    Made m = classify(errno);
    ::close(dir_fd);
    rep.dir_fd = -1;
    return m;
}

// Gives the unnamed file its hidden name.
bool link_unnamed(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    catch_cleanup_signals();
    for (int tries = 0; tries < 100; ++tries) {
        pick_temp_name();
        sigset_t held = hold_signals();
        bool linked = ::linkat(AT_FDCWD, path, rep.dir_fd, rep.temp, AT_SYMLINK_FOLLOW) == 0;
        int err = errno;
        if (linked) name_taken();
        release_signals(held);
        if (linked) return true;
        if (err != EEXIST) return false;
    }
    return false;
}

OutputOpen write_in_place(int fd, const struct stat& st, Output& out) {
    rep.way = Way::in_place;
    out.fd = fd;
    // An empty file is left as it is: truncating it anyway would make ext4
    // force the whole output to disk at close.
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0) return OutputOpen::failed;
    return OutputOpen::ok;
}

}  // namespace

OpenFile open_input(const char* name) {
    OpenFile f;
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return f;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return f;
    }
    f.fd = fd;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    return f;
}

OutputOpen open_output(const char* name, const OpenFile& a, const OpenFile& b, Output& out) {
    // A file size limit must show as a failed write (EFBIG), not end the run
    // without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    auto refused = [&](const struct stat& st) {
        return same_file(st, a.dev, a.ino) || same_file(st, b.dev, b.ino) || S_ISDIR(st.st_mode);
    };

    // Identities are compared by name first, so that an input is never
    // opened for writing.
    struct stat st;
    if (::stat(name, &st) != 0) {
        if (errno != ENOENT) return OutputOpen::invalid;
        int fd = -1;
        switch (make_new_file(name, nullptr, fd)) {
        case Made::ok: out.fd = fd; return OutputOpen::ok;
        case Made::failed: return OutputOpen::failed;
        case Made::no_room:
        case Made::unusable: return OutputOpen::invalid;
        }
    }
    out.known = true;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    if (refused(st)) return OutputOpen::invalid;

    // Opened without O_CREAT or O_TRUNC, to find out whether it may be
    // written, and compared again: the name may have changed in between.
    int fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return OutputOpen::invalid;
    if (::fstat(fd, &st) != 0 || refused(st)) {
        ::close(fd);
        return OutputOpen::invalid;
    }
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    // Replacing a file of several names would part them from one another.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return write_in_place(fd, st, out);

    int new_fd = -1;
    switch (make_new_file(name, &st, new_fd)) {
    case Made::ok:
        ::close(fd);
        out.fd = new_fd;
        return OutputOpen::ok;
    case Made::failed: ::close(fd); return OutputOpen::failed;
    case Made::no_room:
    case Made::unusable: break;
    }
    return write_in_place(fd, st, out);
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
    if (ok && rep.way == Way::unnamed) ok = link_unnamed(fd);
    if (::close(fd) != 0) ok = false;
    if (ok) {
        sigset_t held = hold_signals();
        ok = ::renameat(rep.dir_fd, rep.temp, rep.dir_fd, rep.base) == 0;
        if (ok) temp_named = 0;
        release_signals(held);
    }
    remove_temp();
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

int output_directory(const Output&) { return rep.way == Way::in_place ? -1 : rep.dir_fd; }

bool is_standard_output(const Output& out) {
    struct stat st;
    return out.known && ::fstat(STDOUT_FILENO, &st) == 0 && same_file(st, out.dev, out.ino);
}

}  // namespace bootlay
