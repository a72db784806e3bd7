// The table of the formats the tool knows, and which one an image is in.
// A new format is a module of its own and a line here.
#include "formats/formats.h"

#include <cstring>

#include "core/bounds.h"
#include "formats/dsk/format.h"
#include "formats/d88/format.h"
#include "formats/hfe/format.h"
#include "formats/imd/format.h"
#include "formats/raw/format.h"
#include "formats/td0/format.h"
#include "platform/sysio.h"

namespace bootlay {

namespace {

// In the order they are tried: no two recognise the same image.
// A D88 image is told by its size and track table, and raw never by
// content: it is read only when named.
const ImageFormat* const formats[] = {&imd::format, &dsk::plain_format, &dsk::extended_format, &d88::format,
                                      &raw::format, &td0::format, &hfe::format};

}  // namespace

const char format_names[] = "imd, dsk, edsk, d88, raw, td0, hfe";

const ImageFormat* format_named(const char* name) {
    for (const ImageFormat* f : formats)
        if (std::strcmp(f->name, name) == 0) return f;
    return nullptr;
}

Outcome pick_format(Reading& reading, FormatChoice choice) {
    reading.format = choice.asked;
    if (!reading.format) {
        std::size_t n = 0;
        const unsigned char* head = reading.image.next(Passage::max_piece, n);
        if (!head) return passage_fault(reading);
        const std::int64_t size = sys_file_size(reading.image.input());
        for (const ImageFormat* f : formats)
            if (f->recognise(head, n, size)) {
                reading.format = f;
                break;
            }
        if (!reading.format) reading.format = choice.fallback;
        if (!reading.format) return n < header_block_size ? Outcome::no_header : Outcome::unknown_format;
    }
    return Outcome::done;
}

Outcome read_header(Reading& reading, FormatChoice choice) {
    if (Outcome o = pick_format(reading, choice); o != Outcome::done) return o;
    return reading.format->read_header(reading);
}

}  // namespace bootlay
