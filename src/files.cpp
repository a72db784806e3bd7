#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bootlay {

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

OutputOpen open_output(const char* name, const OpenFile& a, const OpenFile& b, OpenFile& out) {
    // No O_TRUNC: the file may yet turn out to be one of the inputs.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return OutputOpen::invalid;
    struct stat st;
    bool same = false;
    if (::fstat(fd, &st) != 0) {
        same = true;  // identity unknown: do not risk an input
    } else {
        same = (st.st_dev == a.dev && st.st_ino == a.ino) ||
               (st.st_dev == b.dev && st.st_ino == b.ino);
    }
    if (same) {
        ::close(fd);
        return OutputOpen::invalid;
    }
    out.fd = fd;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    // An empty file is left as it is: truncating it anyway would make ext4
    // force the whole output to disk at close.
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0)
        return OutputOpen::truncate_failed;
    return OutputOpen::ok;
}

}  // namespace bootlay
