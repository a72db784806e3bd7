// Where the write's system comes from, as a format sees it: the pieces of
// the system, each asked for by where it starts in the system. A format
// never learns where the system file is, nor how the layout places it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/reading.h"

namespace bootlay {

class SystemSource {
public:
    // Fills size bytes with the system from its byte `from` on: done, or
    // the outcome the write ends with.
    virtual Outcome fill(std::uint32_t from, unsigned char* to, std::size_t size) = 0;

protected:
    SystemSource() = default;
    SystemSource(const SystemSource&) = default;
    SystemSource& operator=(const SystemSource&) = default;
    ~SystemSource() = default;
};

}  // namespace bootlay
