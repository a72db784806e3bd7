// The sizes that bound the tool's buffers, each named once. Every buffer is
// of a fixed size, whatever the image and the layout.
#pragma once

#include <cstddef>

namespace bootlay {

// How much of the text header is kept to be shown.
constexpr std::size_t shown_text_max = 64 * 1024;

// A boot layout has up to this many tracks, holding a system of up to
// 64 KiB: a CP/M system lives in the 8080's address space.
constexpr std::size_t max_boot_tracks = 16;
constexpr std::size_t max_system_size = 64 * 1024;

// A format's state while it reads an image (core/format_state.h): room
// for the largest system held whole, as a format that must see a track's
// every sector number before it hands any on holds it, with what its
// container stores around the sectors and the format's own tables; and a
// bitstream's cylinder held whole, with a side's cells beside it (a side is
// half a cylinder).
constexpr std::size_t max_held_cylinder = 64 * 1024;
constexpr std::size_t format_workspace_size =
    max_system_size + 32 * 1024 + max_held_cylinder + max_held_cylinder / 2;

// A refusal for a directory where the system goes names this many of its
// files, each as "15:FILENAME.TYP" at the longest.
constexpr std::size_t directory_names_kept = 2;
constexpr std::size_t directory_name_max = sizeof "15:FILENAME.TYP";

// The files of named layouts (named/named_layouts.h) the table is read
// from: the user's, the installed one, diskdefs; and the room for a path.
constexpr std::size_t max_layout_files = 3;
constexpr std::size_t layout_path_max = 4096;
// They are read in reads of this many bytes, each line handed on where it
// lies.
constexpr std::size_t layout_file_read_size = 16 * 1024;

}  // namespace bootlay
