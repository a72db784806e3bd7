// What the system file's length says of it against the layout: a copy of
// the boot tracks taken for a system, or a system longer than the boot
// area. The front end words each; the write itself takes any length.
#pragma once

#include <cstdint>

#include "core/layout.h"

namespace bootlay {

// The boot tracks' bytes, every sector of them, as `mkfs.cpm -b` or a
// dump of the tracks holds them. A track of the layout that gets nothing
// (USED 0: the other side's, between two boot tracks in file order) is no
// boot track.
constexpr std::uint64_t boot_area_size(const Layout& layout) {
    std::uint64_t size = 0;
    for (std::size_t t = 0; t < layout.track_count; ++t)
        if (layout.tracks[t].used > 0)
            size += std::uint64_t{layout.tracks[t].sectors} * sector_size(layout.tracks[t].size_code);
    return size;
}

struct SystemFileFit {
    // Exactly the boot area's size: most likely a copy of the boot tracks,
    // which goes in whole only from offset 0.
    bool boot_copy = false;
    // Shorter than the boot area by less than 2048 bytes: perhaps a copy of
    // the boot tracks cut short, though a saved system may be as long.
    bool short_copy = false;
    // The bytes after the layout's offset plus the system's size, which
    // no sector gets.
    std::uint64_t unwritten = 0;
    std::uint64_t length = 0;
};

// length -1: not known (nothing is said).
constexpr SystemFileFit system_file_fit(std::int64_t length, const Layout& layout) {
    SystemFileFit fit;
    if (length < 0) return fit;
    const std::uint64_t n = static_cast<std::uint64_t>(length);
    fit.length = n;
    const std::uint64_t end = std::uint64_t{layout.start} + layout.system_size;
    const std::uint64_t boot = boot_area_size(layout);
    fit.boot_copy = n == boot && layout.start != 0;
    fit.short_copy = n < boot && n + default_system_start > boot && layout.start != 0;
    fit.unwritten = n > end ? n - end : 0;
    return fit;
}

}  // namespace bootlay
