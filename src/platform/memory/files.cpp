// files.h over the host's files (host.h). Names are only names: a file is
// the one its host holds under that name, and an output is a new file that
// takes the name at commit, the name keeping what it held until then. No
// name is a directory, a device or a link, and the only stream is standard
// output, "/dev/stdout".
#include "platform/files.h"

#include <cstring>

#include "platform/memory/host_error.h"

namespace bootlay {

namespace {

constexpr const char* standard_output_name = "/dev/stdout";
constexpr int standard_output_fd = 1;

// The one directory there is, the current one, by the names a path gives
// it: "." and "..", and those joined by slashes ("./", "../.."). Any other
// directory is not there.
bool names_directory(const char* name) {
    if (name[0] == '\0') return false;
    for (const char* p = name; *p;) {
        const char* end = std::strchr(p, '/');
        const std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (!(n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.'))) return false;
        p += n + (end ? 1 : 0);
    }
    return true;
}

// The identity the host gives the named file: 0 when there is none.
ino_t identity_of(const char* name) { return static_cast<ino_t>(bootlay_host_identity(name)); }

bool is_input(ino_t identity, const Inputs& inputs) {
    for (int i = 0; i < inputs.count; ++i)
        if (inputs.file[i] && identity != 0 && inputs.file[i]->ino == identity) return true;
    return false;
}

}  // namespace

OpenFile open_input(const char* name) {
    OpenFile f;
    if (names_directory(name)) {
        note_system_error(EISDIR);
        return f;
    }
    const int fd = bootlay_host_open(name);
    if (fd < 0) {
        host_noted(fd);
        return f;
    }
    f.fd = fd;
    f.dev = 1;
    f.ino = identity_of(name);
    return f;
}

long read_existing_head(const char* name, unsigned char* bytes, std::size_t n, long long& size) {
    const int fd = bootlay_host_open(name);
    if (fd < 0) return -1;
    size = static_cast<long long>(bootlay_host_size(fd));
    const long r = bootlay_host_read(fd, bytes, n, 0);
    bootlay_host_discard(fd);
    return r < 0 ? -1 : r;
}

OutputOpen look_at_output(const char* name, const Inputs& inputs) {
    // The empty name is the current directory's, as the system takes it.
    if (name[0] == '\0' || names_directory(name)) {
        note_system_error(EISDIR);
        return OutputOpen::invalid;
    }
    // An output is made in no directory but the current one: a name with a
    // slash names one that is not there.
    if (std::strchr(name, '/')) {
        note_system_error(ENOENT);
        return OutputOpen::invalid;
    }
    if (is_input(identity_of(name), inputs)) return OutputOpen::invalid;
    return OutputOpen::ok;
}

OutputOpen open_output(const char* name, const Inputs& inputs, Output& out) {
    if (names_standard_output(name)) {
        out.fd = standard_output_fd;
        out.known = true;
        return OutputOpen::ok;
    }
    const OutputOpen looked = look_at_output(name, inputs);
    if (looked != OutputOpen::ok) return looked;
    const int fd = bootlay_host_create(name);
    if (fd < 0) {
        host_noted(fd);
        return OutputOpen::failed;
    }
    out.fd = fd;
    out.known = true;
    out.dev = 1;
    out.ino = identity_of(name);
    return OutputOpen::ok;
}

// A new file is empty from the start.
bool empty_in_place(const Output&) { return true; }
bool empty_before_writing(const Output&) { return true; }

bool commit_output(Output& out) {
    if (out.fd == standard_output_fd || out.fd < 0) {
        out.fd = -1;
        return true;
    }
    const int r = bootlay_host_commit(out.fd);
    out.fd = -1;
    return host_noted(r) == 0;
}

void discard_output(Output& out) {
    if (out.fd >= 0 && out.fd != standard_output_fd) bootlay_host_discard(out.fd);
    out.fd = -1;
}

int output_directory(const Output&) { return -1; }

void forgo_naming(Output&, void (*)(int)) {}

// The current directory, standard output and the files the host holds are
// all that is there.
bool output_exists(const char* name) {
    return names_directory(name) || names_standard_output(name) || identity_of(name) != 0;
}

bool is_standard_output(const Output& out) { return out.fd == standard_output_fd; }

bool names_standard_output(const char* name) { return std::strcmp(name, standard_output_name) == 0; }

}  // namespace bootlay
