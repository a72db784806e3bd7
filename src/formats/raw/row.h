// Raw sector images: no header, no sector numbers, nothing that tells the
// geometry. The layout gives the boot tracks (each COUNT x SIZE bytes, in
// file order, its sectors in number order); the rest of the file goes over
// as bytes. Read only when --type raw names it.
#pragma once

#include "formats/format.h"

namespace bootlay::raw {

extern const ImageFormat format;

}  // namespace bootlay::raw
