// The extract; see extract.h.
#include "forms/extract.h"

#include "forms/survey.h"

#include <cstring>

#include "core/disk.h"
#include "formats/formats.h"

namespace bootlay {

namespace {

// Rebuilds the system in e.system from the sector parts that a format's track reader hands to a
// visitor. extract_image surveys the image if asked, starts the reading and reads the header, then
// lets read_tracks drive Gather, whose base class gets each part first and can stop it before a
// byte is copied. The gathered system is then checked for being blank, and write_system_file
// writes out that same buffer.
class Gather : public RefusingMisfits {
public:
    Gather(Extraction& e, DiskVisitor* watcher) : RefusingMisfits(e, watcher), e_(e) {}

    Outcome sector(const SectorPart& s) override {
        if (Outcome o = RefusingMisfits::sector(s); o != Outcome::done) return o;
        if (s.piece == no_piece) return Outcome::done;
        unsigned char* piece = e_.system + s.system_at;
        switch (s.state.content) {
        case Content::none: return refuse_sector(e_, s.at, Outcome::unreadable);
        case Content::fill:
            // The first part fills the whole sector's span, so the later parts of a compressed
            // sector have nothing to add.
            if (s.from == 0 && s.count > 0) std::memset(piece, s.fill, s.sector);
            return Outcome::done;
        case Content::data: break;
        }
        if (s.count > 0) std::memcpy(piece + s.from, s.bytes, s.count);
        return Outcome::done;
    }

private:
    Extraction& e_;
};

}  // namespace

Outcome extract_image(Extraction& e, int image_fd, Buffer buffer, const Layout& layout, const ImageFormat* type,
                      DiskVisitor* watcher) {
    bool surveyed = false;
    if (e.survey)
        if (Outcome o = survey_image(image_fd, buffer, layout, type, e.geometry, surveyed); o != Outcome::done) return o;
    e.start(Passage(image_fd, -1, buffer.bytes, buffer.block_size));
    if (Outcome o = read_header(e, {type, false}); o != Outcome::done) return o;
    Gather gather(e, watcher);
    Outcome o = e.format->read_tracks(e, layout, gather, Extent::boot_tracks);
    // A boot area of one byte throughout (a freshly formatted disk's) holds
    // no system to extract.
    if (o != Outcome::done || e.force || layout.system_size == 0) return o;
    // Byte 0 is the reference, and exists because a size of 0 has returned above; a system of one
    // byte skips the loop and counts as blank.
    for (std::size_t i = 1; i < layout.system_size; ++i)
        if (e.system[i] != e.system[0]) return o;
    e.refusal.blank_byte = e.system[0];
    return Outcome::blank_system;
}

bool write_system_file(int fd, const Extraction& e, const Layout& layout) {
    static const unsigned char zeros[4096] = {};
    // An offset of 10000 goes out as 4096, 4096 and 1808 zeros; one of 0 writes none.
    for (std::size_t left = layout.start; left > 0;) {
        std::size_t n = left < sizeof zeros ? left : sizeof zeros;
        if (!write_all(fd, zeros, n)) return false;
        left -= n;
    }
    return write_all(fd, e.system, layout.system_size);
}

}  // namespace bootlay
