// look_at_output with plain POSIX calls, for Linux's file layer and the
// portable one alike: stat and access, nothing opened.
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace bootlay {

namespace {

OutputOpen trouble(int err) {
    return err == ENOMEM || err == EMFILE || err == ENFILE || err == EIO ? OutputOpen::failed : OutputOpen::invalid;
}

}  // namespace

OutputOpen look_at_output(const char* name, const Inputs& inputs) {
    struct stat st;
    if (::stat(name, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return OutputOpen::invalid;
        for (int i = 0; i < inputs.count; ++i)
            if (st.st_dev == inputs.file[i]->dev && st.st_ino == inputs.file[i]->ino) return OutputOpen::invalid;
        // A device or a FIFO is written as it is, and not opened here: a
        // FIFO would wait for its reader.
        if (S_ISREG(st.st_mode) && ::access(name, W_OK) != 0) return trouble(errno);
        return OutputOpen::ok;
    }
    if (errno != ENOENT) return trouble(errno);
    // A new name: its directory must take a new file.
    char dir[PATH_MAX];
    const char* slash = std::strrchr(name, '/');
    if (!slash) return ::access(".", W_OK | X_OK) == 0 ? OutputOpen::ok : trouble(errno);
    const std::size_t n = slash == name ? 1 : static_cast<std::size_t>(slash - name);
    if (n >= sizeof dir) return OutputOpen::invalid;
    std::memcpy(dir, name, n);
    dir[n] = '\0';
    return ::access(dir, W_OK | X_OK) == 0 ? OutputOpen::ok : trouble(errno);
}

bool output_exists(const char* name) {
    struct stat st;
    return ::lstat(name, &st) == 0;
}

}  // namespace bootlay
