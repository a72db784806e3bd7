// The IMD module: its parser for every form, and the write's rewrite of the
// boot area.
#include "formats/imd/format.h"

#include <cstring>

#include "core/write.h"
#include "formats/imd/imd.h"
#include "formats/imd/parser.h"
#include "formats/imd/rewrite.h"

namespace bootlay::imd {

Outcome BootRewrite::room(std::size_t n) {
    return run_.hold_size + n > sizeof run_.hold ? flush() : Outcome::done;
}

Outcome BootRewrite::keep(const unsigned char* p, std::size_t n) {
    if (Outcome o = room(n); o != Outcome::done) return o;
    if (n > 0) std::memcpy(run_.hold + run_.hold_size, p, n);
    run_.hold_size += n;
    return Outcome::done;
}

Outcome BootRewrite::splice(std::uint32_t from, std::size_t sector) {
    if (Outcome o = room(1 + sector); o != Outcome::done) return o;
    unsigned char* record = run_.hold + run_.hold_size;
    if (Outcome o = system_piece(run_, layout_, from, record + 1, sector); o != Outcome::done) return o;
    record[0] = record_type({Content::data, false, false});
    run_.hold_size += 1 + sector;
    return Outcome::done;
}

Outcome BootRewrite::flush() {
    if (!run_.image.insert(run_.hold, run_.hold_size)) return passage_fault(run_);
    run_.hold_size = 0;
    return Outcome::done;
}

namespace {

// The length test comes first so that the compare stays within the n bytes given.
bool recognise(const unsigned char* head, std::size_t n, std::int64_t) {
    return n >= 4 && std::memcmp(head, "IMD ", 4) == 0;
}

Outcome read(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent) {
    return read_tracks(reading, layout, visitor, extent);
}

Outcome write(Run& run, const Layout& layout, DiskVisitor& visitor) {
    BootRewrite rewrite(run, layout);
    return read_tracks(run, layout, visitor, Extent::whole_image, &rewrite);
}

}  // namespace

const ImageFormat format = {"imd", recognise, read_text_header, read, write};

}  // namespace bootlay::imd
