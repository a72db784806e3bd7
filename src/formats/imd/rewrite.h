// The write's boot area in IMD: the boot tracks as rewritten, held back in
// Run::hold and put into the output once the boot area is read; a boot area
// too large for the hold goes out in parts. The parser hands it every byte
// of the boot tracks that is to stay and every sector that gets a piece.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/write.h"

namespace bootlay::imd {

class BootRewrite {
public:
    BootRewrite(Run& run, const Layout& layout) : run_(run), layout_(layout) { run_.hold_size = 0; }

    // Bytes of the boot tracks that go over as they are.
    Outcome keep(const unsigned char* p, std::size_t n);
    // A record that gets the system's piece from `from` (in the system),
    // in full, as normal data.
    Outcome splice(std::uint32_t from, std::size_t sector);
    // Puts what is held into the output.
    Outcome flush();

private:
    Outcome room(std::size_t n);

    Run& run_;
    const Layout& layout_;
};

}  // namespace bootlay::imd
