// Sector sizes as every container codes them: 128 << code bytes.
#pragma once

#include <cstddef>

namespace bootlay {

constexpr unsigned char max_size_code = 6;  // 8192 bytes

constexpr std::size_t sector_size(unsigned char size_code) { return std::size_t{128} << size_code; }

}  // namespace bootlay
