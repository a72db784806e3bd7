// The extract; see extract.h.
#include "core/extract.h"

#include <cstring>

#include "core/pieces.h"

namespace bootlay {

namespace {

// Copies the system out of an image's records as the track reader hands them over, each piece
// going to its own offset in e_.system, so the order of arrival does not matter. A record may come
// in several parts: r.from says where in the record a part begins, with the type byte at 0.
class Gather {
public:
    explicit Gather(Extraction& e) : e_(e) {}

    Outcome misfit(const Misfit& m) { return refuse(e_, m.at); }
    Outcome track(const TrackView&) { return Outcome::done; }

    Outcome record(const RecordView& r) {
        if (r.piece == no_piece) return Outcome::done;
        unsigned char* piece = e_.system + r.system_at;
        // A sector stored without data cannot supply its piece, so the extraction stops here with
        // the record's offset kept.
        if (r.type == imd::no_data) {
            e_.bad_offset = r.at;
            return Outcome::unreadable;
        }
        if (!imd::holds_sector(r.type)) {
            // Compressed: the byte after the type fills the sector.
            if (r.from <= 1 && r.from + r.count > 1) std::memset(piece, r.bytes[1 - r.from], r.sector);
            return Outcome::done;
        }
        // The sector's bytes follow the type byte.
        std::size_t skip = r.from == 0 ? 1 : 0;
        // Offsets count the type byte, so the target is one less: a part from 100 lands at piece +
        // 99.
        if (r.count > skip) std::memcpy(piece + (r.from + skip - 1), r.bytes + skip, r.count - skip);
        return Outcome::done;
    }

private:
    Extraction& e_;
};

}  // namespace

Outcome extract(Extraction& e, const Layout& layout) {
    if (Outcome o = read_text_header(e); o != Outcome::done) return o;
    Gather gather(e);
    return read_tracks(e, layout, sink_for(gather, false, false));
}

// Pads with layout.start zero bytes, then writes the system; a start of 65535 takes fifteen full
// blocks and one of 4095. A failed write ends it at once, with what went before already written.
bool write_system_file(int fd, const Extraction& e, const Layout& layout) {
    static const unsigned char zeros[4096] = {};
    for (std::size_t left = layout.start; left > 0;) {
        std::size_t n = left < sizeof zeros ? left : sizeof zeros;
        if (!write_all(fd, zeros, n)) return false;
        left -= n;
    }
    return write_all(fd, e.system, layout.system_size);
}

}  // namespace bootlay
