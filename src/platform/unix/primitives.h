// What the Unix output engine (unix/output.cpp) asks of the system beneath
// it: the few calls whose best form differs between Linux (linux/files.cpp)
// and plain POSIX (posix/files.cpp, for macOS and the BSDs). The engine
// holds every rule; these only reach the file system.
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/system_error.h"

namespace bootlay {

// Out of room or resources: a Write error, whatever was being done.
bool out_of_resources(int err);

// posix/sysio.cpp: prepare(fd) is called once, just before the first byte
// the passage writes to fd; a write fails where it returns false.
void before_first_write(int fd, bool (*prepare)(int fd));

// What one look at the output's name came to.
enum class Look {
    ok,       // out is ready
    invalid,  // the name is refused
    failed,   // out of resources, or the sandbox could not be had
    again,    // the name changed while it was looked at
};

// The failure is noted for the message's reason (system_error.h).
inline Look trouble(int err) {
    note_system_error(err);
    return out_of_resources(err) ? Look::failed : Look::invalid;
}

// fd, just opened for writing, kept only if it is the file looked at (st);
// else it is closed unwritten: Look::again.
inline Look opened_as_looked_at(int& fd, const struct stat& st) {
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) return Look::ok;
    ::close(fd);
    fd = -1;
    return Look::again;
}

// A directory on the way, name within at, opened without following a link
// there (a link in its place fails, ELOOP or ENOTDIR); "/" when name is
// nullptr.
int open_directory(int at, const char* name);

// The link name within dir, read: its own stat in link (that of the very
// link read, where the system can tell) and its target in to, without a
// terminating NUL. The byte count, or -1 with errno.
ssize_t read_link(int dir, const char* name, struct stat& link, char* to, std::size_t size);

// Whether dir is a file system whose links the system resolves itself, to
// no name (/proc's "pipe:[N]", a deleted file): such a link is held by
// following it, never by its target's text.
bool links_resolved_by_system(int dir);

// How the file found at dir/name is held while it is looked at: on Linux a
// descriptor that cannot come to stand for another file (O_PATH), -1 where
// the system holds nothing; in st what it is (without following the name,
// unless follow: a link of links_resolved_by_system). False with errno.
bool hold_file(int dir, const char* name, bool follow, struct stat& st, int& held);

// Whether the held file may be written, learnt without opening it.
bool may_write(int held, int dir, const char* name);

// A file mounted over its name (a bind mount): it cannot be renamed over.
bool mount_point(int held);

// The file looked at (held, st), opened for writing as it is: through held
// where there is one, else by its name within dir without following a
// link, else (follow) by the whole name. What is opened must be the file
// looked at, or it is closed unwritten: Look::again. Never opens one of
// the inputs for writing, even for a moment. fd is set on ok.
Look reopen_in_place(const char* whole_name, int held, int dir, const char* name, bool follow,
                     const struct stat& st, const Inputs& inputs, int& fd);

// A new file in dir that has no name yet and never has until link_unnamed,
// opened for writing with mode; -1 where there is none to be had (errno
// EOPNOTSUPP and the like: a hidden named file is made instead).
int make_unnamed(int dir, mode_t mode);
// Gives such a file name in dir; false with errno (EEXIST: taken).
bool link_unnamed(int fd, int dir, const char* name);

// Gives the new file `to` the access control list and extended attributes
// of the old one, found at dir/name as st, read through a descriptor of its
// own. False when they could not be read: the ACL `to` took from its
// directory is then removed. Where the system has none, true.
bool copy_attributes(int dir, const char* name, const struct stat& st, int to);

// Random bytes for a hidden name from the system's generator; false where
// it cannot be read (too few descriptors), and the engine falls back on
// the clock and the process id.
bool system_random(unsigned char* r, std::size_t n);

}  // namespace bootlay
