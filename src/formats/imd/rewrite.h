// The write's boot area in IMD: the boot tracks as rewritten, held back in
// the reading's state and put into the output once the boot area is read;
// a boot area too large for the hold goes out in parts. The parser hands it
// every byte of the boot tracks that is to stay and every sector that gets
// a piece.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/reading.h"
#include "core/system_source.h"
#include "formats/imd/imd.h"

namespace bootlay::imd {

// The write's state, in the reading's workspace: the boot tracks held.
struct Hold {
    unsigned char bytes[boot_hold_size];
    std::size_t size;
};

class BootRewrite {
public:
    BootRewrite(Reading& reading, SystemSource& system);

    // Bytes of the boot tracks that go over as they are.
    Outcome keep(const unsigned char* p, std::size_t n);
    // A record that gets the system's piece from `from` (in the system),
    // in full, as normal data.
    Outcome splice(std::uint32_t from, std::size_t sector);
    // Puts what is held into the output.
    Outcome flush();

private:
    Outcome room(std::size_t n);

    Reading& reading_;
    SystemSource& system_;
    Hold& hold_;
};

}  // namespace bootlay::imd
