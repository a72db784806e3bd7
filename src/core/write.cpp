// Header copy and system splice: the text header goes over unchanged, then
// the layout's boot tracks are rewritten with the system in their sectors,
// by sector number, every spliced record in full whatever it was stored as.
// The rewritten tracks are held back in Run::boot and put into the output
// once the boot area is read; a boot area too large for it goes out in parts.
#include <cstring>

#include "core/pieces.h"
#include "core/write.h"

namespace bootlay {

namespace {

class Splice {
public:
    Splice(Run& run, const Layout& layout) : run_(run), layout_(layout) {}

    Outcome misfit(const Misfit& m) { return refuse(run_, m.at); }

    Outcome track(const TrackView& t) { return keep(t.bytes, t.size); }

    Outcome record(const RecordView& r) {
        if (r.piece == no_piece) {
            std::size_t at = 0;
            if (Outcome o = keep(r.bytes, r.count, &at); o != Outcome::done) return o;
            if (r.from == 0) run_.boot[at] = plain_type(r.type);
            return Outcome::done;
        }
        // The stored record goes; once it is known to be there whole, the
        // system's piece takes its place.
        return r.whole() ? splice_piece(r.system_at, r.sector) : Outcome::done;
    }

    // The rest of what is held.
    Outcome flush() {
        if (!run_.image.insert(run_.boot, run_.boot_size)) return passage_fault(run_);
        run_.boot_size = 0;
        return Outcome::done;
    }

private:
    // Room for n more bytes in the hold, putting out what it holds first
    // when they would not fit.
    Outcome room(std::size_t n) {
        return run_.boot_size + n > sizeof run_.boot ? flush() : Outcome::done;
    }

    Outcome keep(const unsigned char* p, std::size_t n, std::size_t* at = nullptr) {
        if (Outcome o = room(n); o != Outcome::done) return o;
        if (at) *at = run_.boot_size;
        std::memcpy(run_.boot + run_.boot_size, p, n);
        run_.boot_size += n;
        return Outcome::done;
    }

    // A record holding the system's piece from `from` (in the system), read
    // from the system file and padded with filler where the file ends.
    Outcome splice_piece(std::uint32_t from, std::size_t size) {
        if (Outcome o = room(1 + size); o != Outcome::done) return o;
        unsigned char* record = run_.boot + run_.boot_size;
        long got = read_at(run_.system_fd, record + 1, size, layout_.start + std::uint64_t{from});
        if (got < 0) return Outcome::system_read;
        std::memset(record + 1 + got, system_filler, size - static_cast<std::size_t>(got));
        record[0] = spliced_type;
        run_.boot_size += 1 + size;
        return Outcome::done;
    }

    Run& run_;
    const Layout& layout_;
};

}  // namespace

Outcome splice(Run& run, const Layout& layout) {
    if (Outcome o = read_text_header(run); o != Outcome::done) return o;
    run.boot_size = 0;
    Splice form(run, layout);
    if (Outcome o = read_tracks(run, layout, sink_for(form, true, false)); o != Outcome::done) return o;
    return form.flush();
}

}  // namespace bootlay
