// Sector sizes as every container codes them: 128 << code bytes.
#pragma once

#include <cstddef>

namespace bootlay {

constexpr unsigned char max_size_code = 6;  // 8192 bytes

constexpr std::size_t sector_size(unsigned char size_code) { return std::size_t{128} << size_code; }

// The size code of a sector size; false for a size no code gives.
constexpr bool size_code_of(unsigned long size, unsigned char& code) {
    for (unsigned char c = 0; c <= max_size_code; ++c)
        if (sector_size(c) == size) {
            code = c;
            return true;
        }
    return false;
}

}  // namespace bootlay
