// What the tests of the executable share: a directory holding the two
// inputs, byte-for-byte equality that names the first difference, slices of
// bytes, and an inotify watch on files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "fixture.h"
#include "tool.h"

namespace checks {

using fixture::Bytes;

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

// A directory with an image, a system file and names for the outputs.
struct Files {
    tool::ScratchDir dir;
    Bytes image, system;
    std::string in, sys, out, cpm;
    explicit Files(const Bytes& image_bytes = fixture::image(4),
                   const Bytes& system_bytes = fixture::system_file(10240))
        : image(image_bytes), system(system_bytes) {
        in = dir.put("in.imd", image);
        sys = dir.put("cpm.com", system);
        out = dir / "out.imd";
        cpm = dir / "got.com";
    }
};

// Watches files for what the mask names: by default any write, change or
// new attribute; `write_opens` for a file opened for writing only; `opens`
// for a file opened at all.
class Watch {
public:
    static constexpr std::uint32_t writes = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB;
    static constexpr std::uint32_t write_opens = IN_CLOSE_WRITE | IN_MODIFY;
    static constexpr std::uint32_t opens = IN_OPEN | IN_MODIFY | IN_ATTRIB;

    explicit Watch(const std::vector<std::string>& files, std::uint32_t mask = writes) : mask_(mask) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("inotify_init1");
        for (const std::string& f : files)
            if (inotify_add_watch(fd_, f.c_str(), mask) < 0)
                throw std::runtime_error("inotify_add_watch " + f);
    }
    ~Watch() { close(fd_); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    // Whether any was seen since the last call (not the end of a watch,
    // which comes when a watched file goes).
    bool seen() {
        alignas(inotify_event) char events[4096];
        bool any = false;
        for (ssize_t n; (n = read(fd_, events, sizeof events)) > 0;) {
            for (char* p = events; p < events + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->mask & mask_) any = true;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return any;
    }

private:
    int fd_ = -1;
    std::uint32_t mask_ = 0;
};

// Runs in the directory, so that names are relative to it, and comes back.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) {
        if (!getcwd(was_, sizeof was_) || chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
    }
    ~InDirectory() { (void)!chdir(was_); }

private:
    char was_[4096];
};

}  // namespace checks
