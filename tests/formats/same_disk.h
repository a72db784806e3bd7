// What the tests of a container through the executable share: a directory
// holding an image under its name and a system file, the disks each
// container is held against its IMD image on, and a listing's track lines
// read back into their columns.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "tool.h"

namespace same_disk {

using fixture::Bytes;
using fixture::Disk;

inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Long enough for the largest boot area of disks(), so that every piece
// comes from the file.
inline const Bytes system_bytes = fixture::system_file(70000);

// An image under the name given (its extension is what a user would give
// it), the system file, and names for the outputs.
struct Files {
    tool::ScratchDir dir;
    std::string in, sys, out, cpm;
    Files(const Bytes& image, const Bytes& system, const std::string& name) {
        in = dir.put(name, image);
        sys = dir.put("cpm.com", system);
        out = dir / ("out-" + name);
        cpm = dir / "got.com";
    }
};

// A disk and the layout its boot area is written by.
struct DiskCase {
    const char* what;
    Disk disk;
    fixture::Layout layout = fixture::default_layout();
};

// Sides, interleave, a layout that takes part of a track, and mixed density.
inline std::vector<DiskCase> disks() {
    const fixture::Layout eight{{{26, 128, 26}, {26, 256, 20}}, 0x80};
    const fixture::Layout partly{{{18, 128, 0}, {9, 512, 3}, {9, 512, 9}}, 0};
    return {
        {"blank, 40 tracks", fixture::blank_disk(40)},
        {"two-sided, interleave 3", fixture::interleaved(fixture::two_sided_disk(20), 3)},
        {"plain, interleave 5", fixture::interleaved(fixture::plain_disk(10), 5), partly},
        {"8-inch, mixed density, interleave 6", fixture::eight_inch_disk(77), eight},
    };
}

// A listing's track line: its place, its mode ("" where the listing has no
// mode column), its geometry and its sectors, continuations joined.
struct Line {
    std::string place, mode, geometry;
    std::vector<std::string> sectors;
};

inline std::string trim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The track lines at the start of `out`, up to the first empty line, each
// within 79 columns and its continuations indented to its sectors. A
// compressed sector's fill is left out: only IMD keeps one.
inline std::vector<Line> track_lines(const std::string& out, bool with_mode) {
    std::vector<Line> lines;
    std::istringstream in(out);
    const std::size_t sectors_at = with_mode ? 25 : 16;
    for (std::string l; std::getline(in, l) && !l.empty();) {
        EXPECT_LE(l.size(), 79u) << l;
        if (l[0] == ' ') {
            EXPECT_EQ(l.find_first_not_of(' '), sectors_at) << l;
        }
        if (l[0] != ' ') {
            Line t;
            t.place = trim(l.substr(0, 7));
            if (with_mode) t.mode = trim(l.substr(7, 9));
            t.geometry = trim(l.substr(with_mode ? 16 : 7, 9));
            lines.push_back(t);
        }
        if (lines.empty()) break;  // not a listing's tracks
        std::istringstream words(l.size() > sectors_at ? l.substr(sectors_at) : "");
        for (std::string w; words >> w;)
            lines.back().sectors.push_back(std::regex_replace(w, std::regex("=[0-9a-f]{2}"), ""));
    }
    return lines;
}

// The listing after its shown header (and the blank line after that).
inline std::string after_header(const std::string& out) {
    const std::size_t blank = out.find("\n\n");
    return blank == std::string::npos ? out : out.substr(blank + 2);
}

}  // namespace same_disk
