// What the tests of the forms and the layout option share: what the tool
// must say and return for the fixture's verdict, a comparison that names the
// first differing byte, and a watch for files being opened at all.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "fixture.h"
#include "tool.h"

namespace forms {

using fixture::Bytes;
using fixture::Verdict;

// The one message a run prints: the text header on success. `system` is
// the system file's name as given, which the write's refusal names.
inline std::string message(const Verdict& v, const std::string& system = "") {
    switch (v.kind) {
    case Verdict::Kind::no_system: return "No system in " + system + ": it ends before byte " + std::to_string(v.at);
    case Verdict::Kind::accepted: return v.shown;
    case Verdict::Kind::no_header: return "No header";
    case Verdict::Kind::bad_layout: return "Unsupported image layout at byte " + std::to_string(v.at);
    case Verdict::Kind::unreadable: return "Unreadable sector at byte " + std::to_string(v.at);
    }
    return "";
}

inline int status(const Verdict& v) {
    return v.kind == Verdict::Kind::accepted ? 0 : v.kind == Verdict::Kind::no_header ? 255 : 1;
}

// Byte-for-byte equality that names the first difference, not the bytes of
// a large file.
inline testing::AssertionResult same(const Bytes& got, const Bytes& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "first difference at byte " << i << " (lengths "
                                       << got.size() << " and " << want.size() << ")";
}

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t size) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(from + size));
}

// Watches files for being opened, for reading or writing.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<std::string>& files) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("inotify_init1");
        for (const std::string& f : files)
            if (inotify_add_watch(fd_, f.c_str(), IN_OPEN | IN_MODIFY | IN_ATTRIB) < 0)
                throw std::runtime_error("inotify_add_watch " + f);
    }
    ~OpenWatch() { close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    // Whether any was seen since the last call.
    bool seen() {
        char events[4096];
        return read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_ = -1;
};

// A directory with an image, a system file and names for the outputs.
struct Files {
    tool::ScratchDir dir;
    std::string in, sys, out, cpm;
    explicit Files(const Bytes& image = fixture::image(4),
                   const Bytes& system = fixture::system_file(10240)) {
        in = dir.put("in.imd", image);
        sys = dir.put("cpm.com", system);
        out = dir / "out.imd";
        cpm = dir / "got.com";
    }
};

inline std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace forms
