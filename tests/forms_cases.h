// What the tests of the forms and the layout option share beyond checks.h:
// what the tool must say and return for the fixture's verdict.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "tool.h"

namespace forms {

using fixture::Bytes;
using fixture::Verdict;

// The one message a run prints: the text header on success. `system` is
// the system file's name as given, which the write's refusal names, and the
// image's, which the extract's refusal of a blank boot area names.
inline std::string message(const Verdict& v, const std::string& system = "", const std::string& image = "") {
    switch (v.kind) {
    case Verdict::Kind::no_system: return "No system in " + system + ": it ends before byte " + std::to_string(v.at);
    case Verdict::Kind::accepted: return v.shown;
    case Verdict::Kind::no_header: return "No header";
    case Verdict::Kind::bad_layout: return "Unsupported image layout at byte " + std::to_string(v.at);
    case Verdict::Kind::unreadable: return "Unreadable sector at byte " + std::to_string(v.at);
    case Verdict::Kind::blank: {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(v.at));
        return "No system on " + image + ": every byte of its boot area is " + byte +
               ", as on a freshly formatted disk; give --force to extract it";
    }
    }
    return "";
}

inline int status(const Verdict& v) {
    return v.kind == Verdict::Kind::accepted ? 0 : v.kind == Verdict::Kind::no_header ? 255 : 1;
}

// What an accepted write says on standard error of the system file's
// length: with a layout given without an offset, one shorter than the boot
// tracks by under 2048 bytes (a copy cut short, perhaps); one longer than
// the layout's offset and system, the bytes that no sector gets. `system`
// is the system file's name as given.
inline std::string unwritten(const Verdict& v, const Bytes& file, const fixture::Layout& layout,
                             const std::string& system, bool layout_without_offset = false) {
    if (v.kind != Verdict::Kind::accepted) return "";
    std::size_t boot = 0;
    for (const fixture::LayoutTrack& t : layout.tracks)
        if (t.used > 0) boot += t.count * t.size;
    std::string said;
    if (layout_without_offset && layout.offset != 0 && file.size() < boot && file.size() + 2048 > boot)
        said = "bootlay: " + system + ": " + std::to_string(file.size()) + " bytes, less than the boot area's " +
               std::to_string(boot) + " but by under 2048: perhaps a copy of the boot tracks cut short; give the " +
               "layout @0 for such a copy, @2048 for a saved system\n";
    const std::size_t end = layout.offset + fixture::system_size(layout);
    if (file.size() <= end) return said;
    return said + "bootlay: " + system + ": " + std::to_string(file.size() - end) + " bytes from byte " +
           std::to_string(end) + " on are not written; the boot area takes bytes " +
           std::to_string(layout.offset) + ".." + std::to_string(end - 1) + "\n";
}

inline std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace forms
