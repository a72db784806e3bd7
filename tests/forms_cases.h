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

// What an accepted write says on standard error of a system file longer
// than the layout's offset and system: the bytes that no sector gets.
// `system` is the system file's name as given.
inline std::string unwritten(const Verdict& v, const Bytes& file, const fixture::Layout& layout,
                             const std::string& system) {
    const std::size_t end = layout.offset + fixture::system_size(layout);
    if (v.kind != Verdict::Kind::accepted || file.size() <= end) return "";
    return "bootlay: " + system + ": " + std::to_string(file.size() - end) + " bytes from byte " +
           std::to_string(end) + " on are not written; the boot area takes bytes " +
           std::to_string(layout.offset) + ".." + std::to_string(end - 1) + "\n";
}

inline std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace forms
