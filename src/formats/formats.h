// The image formats the tool knows, and which one an image is in.
#pragma once

#include <cstdint>

#include "core/layout.h"
#include "core/reading.h"
#include "formats/format.h"

namespace bootlay {

// Every format, in the order --help and --type name them; a null pointer
// ends them. Their content is tried in the order of their rows' evidence.
extern const ImageFormat* const known_formats[];

// The format --type names; nullptr for a name no format has.
const ImageFormat* format_named(const char* name);

// Whether the format records a disk's geometry: a raw image does not, so
// that any layout would seem to fit it.
bool records_geometry(const ImageFormat& format);

// Whether an image of this length could be read, with the layout's boot
// tracks, as a format never told by its content (raw: ImageFormat::
// could_hold) that `asked` (--type; nullptr: none) is not already: what
// the hint after a refusal offers an image in no format.
bool raw_could_hold(const ImageFormat* asked, std::int64_t file_size, const Layout& layout);

// The format whose row names the file name's extension (ImageFormat::
// extensions: .imd, .hfe, .d88, .d77, .td0), in any case; nullptr for any
// other, .dsk and .img among them, which several containers take.
const ImageFormat* format_of_extension(const char* file_name);

// The format the write reads an image as when no format recognises it.
const ImageFormat& fallback_format();

// How an image's format is chosen: the one asked for, or by its content.
// An image that no format recognises is read as the fallback format when
// the form falls back; otherwise it is refused: no_header when it is
// shorter than the fallback format's least, unknown_format when not.
struct FormatChoice {
    const ImageFormat* asked = nullptr;
    bool falls_back = false;
};

// The format whose evidence the image's first n bytes (up to 1024) and
// its length (-1: no regular file) show, the formats tried by their rank
// (ImageFormat::evidence); nullptr for none, and never one of rank 0.
const ImageFormat* format_of(const unsigned char* head, std::size_t n, std::int64_t file_size);

// Picks the image's format (Reading::format) and notes the one its content
// shows and the input's size (Reading::refusal), reading nothing.
Outcome pick_format(Reading& reading, FormatChoice choice);

// After the header is read: contradicted_type when the content shows
// another format than the one read, unless Reading::force.
Outcome check_type(const Reading& reading);

// Starts reading the image: picks its format, reads its header (the shown
// text is then set) and checks the type.
Outcome read_header(Reading& reading, FormatChoice choice);

}  // namespace bootlay
