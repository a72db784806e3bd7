// Tail copy: everything after the boot area goes over record by record, each
// record's type byte set to normal data, with a track header after every
// ninth large record. Pieces cut short by the end of the input are copied as
// far as they go.
#include "rewrite/pieces.h"

namespace bootlay {

Outcome tail_copy(Run& run) {
    for (;;) {
        std::uint64_t at = run.image.offset();
        std::size_t n = run.image.read(run.record, layout::record_size);
        if (run.image.failed()) return Outcome::image_read;
        if (n > 0 && !record_carries_sector(run.record[0])) return refuse(run, at);
        run.record[0] = layout::record_type_written;
        if (!run.out.write(run.record, n)) return Outcome::output_write;
        std::size_t result = n;

        if (++run.large_count % layout::track_sectors == 0) {
            at = run.image.offset();
            std::size_t m = run.image.read(run.record, layout::track_header_size);
            if (run.image.failed()) return Outcome::image_read;
            if (m == layout::track_header_size) {
                long bad = bad_track_field(run.record, m, layout::track_sectors,
                                           layout::large_size_code);
                if (bad >= 0) return refuse(run, at + static_cast<std::uint64_t>(bad));
            }
            if (!run.out.write(run.record, m)) return Outcome::output_write;
            result = m;
        }
        if (result == 0) return Outcome::done;
    }
}

}  // namespace bootlay
