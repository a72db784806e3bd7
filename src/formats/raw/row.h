// Raw sector images: no header, no sector numbers, nothing that tells the
// geometry. The layout gives the boot tracks (each COUNT x SIZE bytes, in
// file order, its sectors in number order); the rest of the file goes over
// as bytes. Read only when --type raw names it.
#pragma once

#include "formats/format.h"

namespace bootlay::raw {

// A conversion of a file whose sides follow one another reads its tracks
// out of file order, this many bytes of whole sectors at a time: a sector
// of the largest size, or a 1.44 MB disk's whole track, at once.
constexpr std::size_t placed_read_size = 32 * 1024;

extern const ImageFormat format;

}  // namespace bootlay::raw
