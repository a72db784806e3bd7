// The list as a program reads it: one JSON document per image, on a line
// of its own, holding what the text listing shows (see list.h), and the
// known layouts as a document of their own. The schema is the man page's.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/layout.h"
#include "named/named_layouts.h"
#include "core/reading.h"

namespace bootlay {

// Opens an image's document: {"file":NAME.
void json_open_image(std::FILE* out, const char* name);

// After read_header: the format and the header text, then the tracks, and
// on done the summary, the misfit and the known layouts the disk fits.
// Returns how the reading ended; an image broken in its container is listed
// up to the break, with no summary.
// A layout not given names no known layout as fitting an image whose format
// records no geometry, as the text listing names none.
Outcome json_list_tracks(Reading& reading, const Layout& layout, std::FILE* out, bool layout_given = true);

// What a refusal is called in a document's "error".
const char* json_error_kind(Outcome outcome);

// Closes the document, with the refusal (kind nullptr: none) and its exit
// status and byte (has_at), and ends its line. header_read tells whether
// json_list_tracks wrote the members before.
void json_close_image(std::FILE* out, bool header_read, const char* kind, int status, bool has_at,
                      std::uint64_t at);

// --layouts: {"layouts":[{"name","spec","file","line"},...]}, a line.
void json_put_layouts(const KnownLayouts& known, std::FILE* out);

}  // namespace bootlay
