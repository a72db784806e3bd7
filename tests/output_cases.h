// What the tests of what becomes of an output's name share (output_test.cpp
// for the image and the system file, forms/extract_test.cpp for the system
// file, and windows_output_test.cpp for Windows).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "tool.h"

// An image of several of the tool's buffers, so that much of the output is
// written before the run ends.
struct LargeDisk {
    tool::ScratchDir dir;
    fixture::Bytes image = fixture::image(600);
    fixture::Bytes system = fixture::system_file(8704);
    fixture::Bytes old = fixture::Bytes(5000, 0x42);  // what an earlier run left under the name
    std::string in, sys, out;
    LargeDisk() {
        in = dir.put("in.imd", image);
        sys = dir.put("cpm.com", system);
        out = dir / "out.imd";
    }
    void put_old_output(mode_t mode = 0640) const {
        dir.put("out.imd", old);
        chmod(out.c_str(), mode);
    }
};

// Names each spelling of an input as the output: every one is refused,
// neither input is opened for writing (file watchers would take it as
// changed), and the directory stays as it was.
inline void expect_refused_unopened(const tool::ScratchDir& dir, const std::string& in,
                                    const std::string& sys, const std::vector<std::string>& spellings,
                                    const tool::Options& options = {}) {
    const std::vector<tool::Entry> before = tool::snapshot(dir.path());
    checks::Watch watch({in, sys});
    for (const std::string& same : spellings) {
        SCOPED_TRACE(same);
        tool::Result r = tool::run({in, sys, same}, options);
        EXPECT_EQ(r.out, "Ogiltigt utfilnamn " + same);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(watch.seen()) << "an input was opened for writing";
    }
    EXPECT_EQ(tool::snapshot(dir.path()), before);
}

// A file that cannot be written, or a directory in which no file can be
// made: by its mode, or, for root whom modes do not stop, by the immutable
// attribute. Put back when it goes.
class Unwritable {
public:
    explicit Unwritable(const std::string& path) : path_(path) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return;
        mode_ = st.st_mode & 07777;
        if (geteuid() != 0) {
            done_ = chmod(path.c_str(), S_ISDIR(st.st_mode) ? 0555 : 0444) == 0;
            return;
        }
        done_ = set_immutable(true);
    }
    ~Unwritable() {
        if (!done_) return;
        if (geteuid() != 0) chmod(path_.c_str(), mode_);
        else set_immutable(false);
    }
    bool done() const { return done_; }

private:
    bool set_immutable(bool on) const {
        int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) close(fd);
        return ok;
    }

    std::string path_;
    mode_t mode_ = 0;
    bool done_ = false;
};
