// The text header and the boot tracks, read in file order for every form;
// see reader.h.
#include "core/reader.h"

#include <algorithm>
#include <cstring>

#include "core/pieces.h"

namespace bootlay {

namespace {

// Keeps what is shown of a piece of the text header: up to its first zero
// byte, and no more than the room there is.
void keep_shown(Reading& r, const unsigned char* p, std::size_t n, bool& stopped) {
    if (stopped) return;
    const void* zero = std::memchr(p, 0, n);
    std::size_t upto = zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - p) : n;
    std::size_t room = shown_text_max - r.text_size;
    if (upto > room) upto = room;
    std::memcpy(r.text + r.text_size, p, upto);
    r.text_size += upto;
    stopped = zero != nullptr || r.text_size == shown_text_max;
}

// Each stored sector's place among the track's sectors in the order of
// their numbers, ties in stored order.
void rank_by_number(const unsigned char* numbers, std::size_t count, unsigned char* rank) {
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t r = 0;
        for (std::size_t j = 0; j < count; ++j)
            if (numbers[j] < numbers[i] || (numbers[j] == numbers[i] && j < i)) ++r;
        rank[i] = static_cast<unsigned char>(r);
    }
}

class Walk {
public:
    Walk(Reading& reading, const Layout& layout, const BootSink& sink)
        : r_(reading), layout_(layout), sink_(sink), pieces_left_(layout.pieces) {}

    Outcome tracks() {
        for (std::size_t t = 0; t < layout_.track_count || sink_.whole_image; ++t) {
            bool more = false;
            Outcome o = track(t, more);
            if (o != Outcome::done || !more) return o;
        }
        return Outcome::done;
    }

private:
    // Passes the bytes on, or takes them out of the output for the form to
    // put back.
    bool move_on(std::size_t n) {
        if (sink_.drops) return r_.image.drop(n);
        r_.image.pass(n);
        return true;
    }

    Outcome misfit(const Misfit& m) {
        Outcome o = sink_.misfit(sink_.form, m);
        fitting_ = false;
        return o;
    }

    // The image ends at `at`: in order once every record that gets the
    // system is whole.
    Outcome ended(std::uint64_t at, std::size_t t) {
        if (fitting_ && pieces_left_ > 0) return misfit({Misfit::Kind::ends, at, t, 0, pieces_left_});
        return Outcome::done;
    }

    // Reads track t; more is set when the image goes on after it.
    Outcome track(std::size_t t, bool& more) {
        const BootTrack* boot = fitting_ && t < layout_.track_count ? &layout_.tracks[t] : nullptr;
        std::uint64_t at = r_.image.offset();
        std::size_t n = 0;
        unsigned char* h = r_.image.next(imd::track_fields, n);
        if (!h) return passage_fault(r_);
        if (n == 0) return ended(at, t);
        if (boot && n > imd::count_field && h[imd::count_field] != boot->sectors) {
            if (Outcome o = misfit({Misfit::Kind::count, at + imd::count_field, t, h[imd::count_field], 0});
                o != Outcome::done)
                return o;
            boot = nullptr;
        }
        if (boot && n > imd::size_field && h[imd::size_field] != boot->size_code) {
            if (Outcome o = misfit({Misfit::Kind::size_code, at + imd::size_field, t, h[imd::size_field], 0});
                o != Outcome::done)
                return o;
            boot = nullptr;
        }
        std::size_t size = n < imd::track_fields ? n : imd::track_header_size(h[imd::head_field], h[imd::count_field]);
        if (n == imd::track_fields) {
            h = r_.image.next(size, n);
            if (!h) return passage_fault(r_);
        }
        TrackView view{at, t, h, n, n == size && n >= imd::track_fields, boot};
        if (!view.whole) {
            // Cut short by the end of the image: what there is goes over
            // unchecked.
            if (Outcome o = sink_.track(sink_.form, view); o != Outcome::done) return o;
            if (!move_on(n)) return passage_fault(r_);
            return ended(at + n, t);
        }
        const unsigned char count = h[imd::count_field];
        const unsigned char size_code = h[imd::size_field];
        if (size_code > imd::max_size_code) return refuse(r_, at + imd::size_field);
        std::memcpy(numbers_, h + imd::sector_map, count);
        if (boot) rank_by_number(numbers_, count, rank_);
        if (Outcome o = sink_.track(sink_.form, view); o != Outcome::done) return o;
        if (!move_on(size)) return passage_fault(r_);

        const std::size_t sector = imd::sector_size(size_code);
        for (std::size_t i = 0; i < count; ++i) {
            at = r_.image.offset();
            unsigned char* p = r_.image.next(1, n);
            if (!p) return passage_fault(r_);
            if (n == 0) return ended(at, t);
            const unsigned char type = p[0];
            if (type > imd::max_record_type) return refuse(r_, at);
            RecordView rec{at, i, numbers_[i], type, 1 + imd::record_data_size(type, sector), sector,
                           no_piece, 0, nullptr, 0, 0, false};
            std::size_t nth = 0;
            if (boot && gets_piece(*boot, rank_[i], nth)) {
                rec.piece = boot->first_piece + nth;
                rec.system_at = static_cast<std::uint32_t>(boot->system_offset + nth * sector);
            }
            while (!rec.last) {
                std::size_t want = std::min(rec.size - rec.from, Passage::max_piece);
                rec.bytes = r_.image.next(want, n);
                if (!rec.bytes) return passage_fault(r_);
                rec.count = n;
                rec.last = n < want || rec.from + n == rec.size;
                if (Outcome o = sink_.record(sink_.form, rec); o != Outcome::done) return o;
                if (!move_on(n)) return passage_fault(r_);
                rec.from += n;
            }
            if (rec.from < rec.size) return ended(at + rec.from, t);
            if (rec.piece != no_piece) --pieces_left_;
        }
        more = true;
        return Outcome::done;
    }

    Reading& r_;
    const Layout& layout_;
    const BootSink& sink_;
    std::size_t pieces_left_;
    bool fitting_ = true;
    unsigned char numbers_[imd::max_sectors] = {};
    unsigned char rank_[imd::max_sectors] = {};
};

}  // namespace

// The text header runs up to the first 0x1A, however long it is.
Outcome read_text_header(Reading& r) {
    std::size_t n = 0;
    unsigned char* p = r.image.next(header_block_size, n);
    if (!p) return passage_fault(r);
    if (n < header_block_size) return Outcome::no_header;
    bool stopped = false;
    for (;;) {
        p = r.image.next(Passage::max_piece, n);
        if (!p) return passage_fault(r);
        const void* end = std::memchr(p, imd::text_header_end, n);
        std::size_t text = end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - p) : n;
        keep_shown(r, p, text, stopped);
        if (end) {
            r.image.pass(text + 1);
            return Outcome::done;
        }
        r.image.pass(n);
        if (n < Passage::max_piece) return refuse(r, r.image.offset());
    }
}

Outcome read_tracks(Reading& reading, const Layout& layout, const BootSink& sink) {
    Walk walk(reading, layout, sink);
    return walk.tracks();
}

}  // namespace bootlay
