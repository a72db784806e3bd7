// The list as a picture: one SVG document per image, each track a row of
// its sectors in file order, each sector one <rect> drawn by its state and
// carrying its number, size, state and piece as attributes and in its
// <title>; the summary as the text listing words it, beneath. The page and
// `--list --svg` draw it with this same code.
#pragma once

#include <cstdio>

#include "core/layout.h"
#include "core/reading.h"

namespace bootlay {

// After read_header: reads the tracks and draws them, with the image's
// name and format above them and the summary and the known layouts the
// disk fits beneath, once the image is read (the size of the picture is
// known only then). An image broken in its container is drawn up to the
// break, without a summary. Beyond max_drawn_sectors sectors or
// max_drawn_tracks tracks (more than any floppy holds) the rows stop and
// the picture says so; the summary still counts them all. Returns how the
// reading ended; write errors are left in out's error indicator.
Outcome svg_list_tracks(Reading& reading, const Layout& layout, std::FILE* out, const char* name,
                        bool layout_given = true);

constexpr std::size_t max_drawn_sectors = 65536;
constexpr std::size_t max_drawn_tracks = 8192;

}  // namespace bootlay
