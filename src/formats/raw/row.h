// Raw sector images: no header, no sector numbers, nothing that tells the
// geometry. The layout gives the boot tracks (each COUNT x SIZE bytes, in
// file order, its sectors in number order); the rest of the file goes over
// as bytes. Read only when --type raw names it.
#pragma once

#include "formats/format.h"

namespace bootlay::raw {

extern const ImageFormat format;

// Whether an image of this length could be a raw disk of the layout: whole
// sectors of 128 bytes, at least as many as the layout's boot tracks hold.
bool could_hold(std::int64_t file_size, const Layout& layout);

}  // namespace bootlay::raw
