// Tail copy: everything after the boot area goes over record by record, each
// record's type byte set to normal data, with a track header after every
// ninth large record. Pieces cut short by the end of the input are copied as
// far as they go.
#include "rewrite/pieces.h"

namespace bootlay {

Outcome tail_copy(Run& run) {
    for (;;) {
        std::uint64_t at = run.image.offset();
        std::size_t n = 0;
        unsigned char* record = run.image.next(layout::record_size, n);
        if (!record) return passage_fault(run);
        if (n > 0) {
            if (!record_carries_sector(record[0])) return refuse(run, at);
            record[0] = layout::record_type_written;
        }
        run.image.pass(n);
        std::size_t result = n;

        if (++run.large_count % layout::track_sectors == 0) {
            at = run.image.offset();
            std::size_t m = 0;
            unsigned char* header = run.image.next(layout::track_header_size, m);
            if (!header) return passage_fault(run);
            if (m == layout::track_header_size) {
                long bad = bad_track_field(header, m, layout::track_sectors,
                                           layout::large_size_code);
                if (bad >= 0) return refuse(run, at + static_cast<std::uint64_t>(bad));
            }
            run.image.pass(m);
            result = m;
        }
        if (result == 0) return Outcome::done;
    }
}

}  // namespace bootlay
