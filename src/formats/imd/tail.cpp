// Tail copy: every track after the boot tracks goes over with its track
// header unchanged and each record's type made plain where it lies. Any
// geometry is carried over. Pieces cut short by the end of the input are
// copied as far as they go, a track header unchecked.
#include "core/pieces.h"
#include "core/write.h"

namespace bootlay {

namespace {

// Passes the n bytes after a record's type byte; false at the end of the
// input or on a fault.
bool pass_data(Run& run, std::size_t size) {
    if (size <= Passage::max_piece) {
        std::size_t n = 0;
        if (!run.image.next(size, n)) return false;
        run.image.pass(n);
        return n == size;
    }
    std::uint64_t done = 0;
    return run.image.skip(size, done) && done == size;
}

}  // namespace

Outcome tail_copy(Run& run) {
    for (;;) {
        std::uint64_t at = run.image.offset();
        std::size_t n = 0;
        unsigned char* h = run.image.next(imd::track_fields, n);
        if (!h) return passage_fault(run);
        if (n < imd::track_fields) {
            run.image.pass(n);
            return Outcome::done;
        }
        const unsigned char count = h[imd::count_field];
        const unsigned char size_code = h[imd::size_field];
        std::size_t size = imd::track_header_size(h[imd::head_field], count);
        h = run.image.next(size, n);
        if (!h) return passage_fault(run);
        if (n < size) {
            run.image.pass(n);
            return Outcome::done;
        }
        if (size_code > imd::max_size_code) return refuse(run, at + imd::size_field);
        run.image.pass(size);

        const std::size_t sector = imd::sector_size(size_code);
        for (unsigned i = 0; i < count; ++i) {
            at = run.image.offset();
            unsigned char* r = run.image.next(1, n);
            if (!r) return passage_fault(run);
            if (n == 0) return Outcome::done;
            if (r[0] > imd::max_record_type) return refuse(run, at);
            std::size_t data = imd::record_data_size(r[0], sector);
            r[0] = plain_type(r[0]);
            run.image.pass(1);
            if (!pass_data(run, data))
                return run.image.fault() == Passage::Fault::none ? Outcome::done : passage_fault(run);
        }
    }
}

}  // namespace bootlay
