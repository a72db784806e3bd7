// The table of the formats the tool knows, and which one an image is in.
// A new format is a module of its own, its row, and a line in the table here.
#include "formats/formats.h"

#include <cstring>

#include "formats/dsk/row.h"
#include "formats/d88/row.h"
#include "formats/hfe/row.h"
#include "formats/imd/row.h"
#include "formats/raw/row.h"
#include "formats/td0/row.h"

namespace bootlay {

// As --help and --type name them.
const ImageFormat* const known_formats[] = {&imd::format, &dsk::plain_format, &dsk::extended_format, &d88::format,
                                            &raw::format, &td0::format, &hfe::format, nullptr};

const ImageFormat* format_named(const char* name) {
    for (const ImageFormat* const* f = known_formats; *f; ++f)
        if (std::strcmp((*f)->name, name) == 0) return *f;
    return nullptr;
}

bool records_geometry(const ImageFormat& format) { return format.records_geometry; }

bool raw_could_hold(const ImageFormat* asked, std::int64_t file_size, const Layout& layout) {
    for (const ImageFormat* const* f = known_formats; *f; ++f)
        if (*f != asked && (*f)->could_hold && (*f)->could_hold(file_size, layout)) return true;
    return false;
}

const ImageFormat* format_of_extension(const char* file_name) {
    const char* dot = std::strrchr(file_name, '.');
    if (!dot || std::strchr(dot, '/') || std::strchr(dot, '\\')) return nullptr;
    char ext[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = dot[1 + i];
        if (c == '\0') break;
        if (i == 3) return nullptr;
        ext[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (const ImageFormat* const* f = known_formats; *f; ++f)
        for (const char* e : (*f)->extensions)
            if (e && std::strcmp(ext, e) == 0) return *f;
    return nullptr;
}

const ImageFormat& fallback_format() {
    for (const ImageFormat* const* f = known_formats; *f; ++f)
        if ((*f)->write_falls_back) return **f;
    return *known_formats[0];
}

const ImageFormat* format_of(const unsigned char* head, std::size_t n, std::int64_t file_size) {
    // By each row's evidence rank, the most exact first: the formats are
    // few, and a loop over the ranks keeps the order in the rows alone.
    std::size_t count = 0;
    while (known_formats[count]) ++count;
    for (unsigned rank = 1; rank <= count; ++rank)
        for (const ImageFormat* const* f = known_formats; *f; ++f)
            if ((*f)->evidence == rank && (*f)->recognise(head, n, file_size)) return *f;
    return nullptr;
}

Outcome pick_format(Reading& reading, FormatChoice choice) {
    // The content is looked at even when --type names the format: a
    // contradiction is refused once the header is read (check_type).
    std::size_t n = 0;
    const unsigned char* head = reading.image.next(Passage::max_piece, n);
    if (!head) return passage_fault(reading);
    reading.write_protected = false;
    reading.refusal.input_size = reading.image.input_size();
    reading.refusal.content_format = format_of(head, n, reading.refusal.input_size);
    reading.format = choice.asked ? choice.asked : reading.refusal.content_format;
    if (!reading.format) {
        const ImageFormat& fallback = fallback_format();
        if (choice.falls_back)
            reading.format = &fallback;
        else
            return n < fallback.least ? Outcome::no_header : Outcome::unknown_format;
    }
    return Outcome::done;
}

Outcome check_type(const Reading& reading) {
    const ImageFormat* shown = reading.refusal.content_format;
    const bool contradicted = shown && shown != reading.format;
    return contradicted && !reading.force ? Outcome::contradicted_type : Outcome::done;
}

Outcome read_header(Reading& reading, FormatChoice choice) {
    if (Outcome o = pick_format(reading, choice); o != Outcome::done) return o;
    if (Outcome o = reading.format->read_header(reading); o != Outcome::done) return o;
    return check_type(reading);
}

}  // namespace bootlay
