// The image formats the tool knows, and which one an image is in.
#pragma once

#include "core/reading.h"
#include "formats/format.h"

namespace bootlay {

// The format --type names; nullptr for a name no format has.
const ImageFormat* format_named(const char* name);

// The names of the formats, as --type takes them, separated by ", ".
extern const char format_names[];

// How an image's format is chosen: the one asked for, or by its content;
// an image that no format recognises is read as `fallback` (nullptr:
// refused as unknown_format, or no_header when it is shorter than any
// header).
struct FormatChoice {
    const ImageFormat* asked = nullptr;
    const ImageFormat* fallback = nullptr;
};

// The format whose evidence the image's first n bytes (up to 1024) and
// its length (-1: no regular file) show; nullptr for none, and never raw.
const ImageFormat* format_of(const unsigned char* head, std::size_t n, std::int64_t file_size);

// Picks the image's format (Reading::format) and notes the one its content
// shows (Reading::content_format), reading nothing.
Outcome pick_format(Reading& reading, FormatChoice choice);

// After the header is read: contradicted_type when the content shows
// another format than the one read, unless Reading::force.
Outcome check_type(const Reading& reading);

// Starts reading the image: picks its format, reads its header (the shown
// text is then set) and checks the type.
Outcome read_header(Reading& reading, FormatChoice choice);

}  // namespace bootlay
