// The IMD parser; see read.h.
#include "formats/imd/read.h"

#include <cstdio>
#include <cstring>

#include "core/boot_area.h"
#include "core/sector_parts.h"
#include "core/walk.h"
#include "formats/imd/imd.h"
#include "formats/imd/rewrite.h"

namespace bootlay::imd {

namespace {

static_assert(max_sectors <= max_track_sectors, "the boot area ranks any track's sectors");

// Keeps what is shown of a piece of the text header: up to its first zero
// byte, and no more than the room there is.
void keep_shown(Reading& r, const unsigned char* p, std::size_t n, bool& stopped) {
    if (stopped) return;
    const void* zero = std::memchr(p, 0, n);
    std::size_t upto = zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - p) : n;
    r.show(p, upto);
    stopped = zero != nullptr || r.text_size == shown_text_max;
}

// The model's view of a whole track header.
void describe(Track& t, const unsigned char* h) {
    t.cylinder = h[cylinder_field];
    t.head = head_number(h[head_field]);
    const unsigned char mode = h[mode_field];
    if (mode < mode_count)
        std::snprintf(t.mode, sizeof t.mode, "%s", mode_names[mode]);
    else
        std::snprintf(t.mode, sizeof t.mode, "mode %u", unsigned{mode});
    t.count = h[count_field];
    t.size_code = h[size_field];
}

class Walk final : private FormatWalk {
public:
    // The write's pieces go to the rewrite, which puts them in records of
    // its own: the walk puts none where a sector lies.
    Walk(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent, BootRewrite* rewrite)
        : FormatWalk(reading, layout, visitor, extent, nullptr), rewrite_(rewrite) {}

    Outcome tracks() {
        for (std::size_t t = 0; t < layout_.track_count || whole_image(); ++t) {
            bool more = false;
            Outcome o = track(t, more);
            if (o != Outcome::done) return o;
            // The boot area is read: what the rewrite holds goes out.
            if (rewriting(t) && (!more || t + 1 == layout_.track_count))
                if (Outcome f = rewrite_->flush(); f != Outcome::done) return f;
            if (!more) return Outcome::done;
        }
        return Outcome::done;
    }

private:
    // The write's boot tracks go to the rewrite; the tail goes over as it
    // lies.
    bool rewriting(std::size_t t) const { return rewrite_ && t < layout_.track_count; }
    bool tail(std::size_t t) const { return rewrite_ && t >= layout_.track_count; }

    // Passes the bytes on, or takes them out of the output for the rewrite
    // to put back.
    bool move_on(std::size_t t, std::size_t n) {
        if (rewriting(t)) return r_.image.drop(n);
        r_.image.pass(n);
        return true;
    }

    // Bytes of a boot track that the rewrite keeps, then takes out of the
    // passage.
    Outcome keep(std::size_t t, const unsigned char* p, std::size_t n) {
        if (rewriting(t))
            if (Outcome o = rewrite_->keep(p, n); o != Outcome::done) return o;
        return move_on(t, n) ? Outcome::done : passage_fault(r_);
    }

    // Passes the n bytes after a tail record's type byte; false at the end
    // of the input or on a fault.
    bool pass_data(std::size_t size) {
        if (size <= Passage::max_piece) {
            std::size_t n = 0;
            if (!r_.image.next(size, n)) return false;
            r_.image.pass(n);
            return n == size;
        }
        std::uint64_t done = 0;
        return r_.image.skip(size, done) && done == size;
    }

    // Reads track t; more is set when the image goes on after it.
    Outcome track(std::size_t t, bool& more) {
        const BootTrack* boot = tail(t) ? nullptr : boot_.wanted(t);
        Track view;
        view.at = r_.image.offset();
        view.index = t;
        std::size_t n = 0;
        unsigned char* h = r_.image.next(track_fields, n);
        if (!h) return passage_fault(r_);
        if (n == 0) return boot_.ended(view.at, t);
        if (n > count_field)
            if (Outcome o = boot_.check_count(boot, t, view.at + count_field, h[count_field]); o != Outcome::done)
                return o;
        if (n > size_field)
            if (Outcome o = boot_.check_size_code(boot, t, view.at + size_field, h[size_field]); o != Outcome::done)
                return o;
        std::size_t size = n < track_fields ? n : track_header_size(h[head_field], h[count_field]);
        if (n == track_fields) {
            h = r_.image.next(size, n);
            if (!h) return passage_fault(r_);
        }
        view.whole = n == size && n >= track_fields;
        view.boot = boot;
        if (!view.whole) {
            // Cut short by the end of the image: what there is goes over
            // unchecked.
            if (!tail(t))
                if (Outcome o = visitor_.track(view); o != Outcome::done) return o;
            if (Outcome o = keep(t, h, n); o != Outcome::done) return o;
            return boot_.ended(view.at + n, t);
        }
        describe(view, h);
        if (view.size_code > max_size_code) return refuse_at_byte(r_, view.at + size_field, view.size_code);
        const unsigned char count = h[count_field];
        for (std::size_t i = 0; i < count; ++i) pieces_.number(i, h[sector_map + i]);
        // Each sector's ID: the maps where the head byte gives them, else
        // the track's cylinder and head.
        {
            const unsigned char flags = h[head_field];
            const unsigned char* maps = h + sector_map + count;
            const unsigned char* cyl = (flags & cylinder_map_flag) ? maps : nullptr;
            const unsigned char* hd = (flags & head_map_flag) ? maps + (cyl ? count : 0) : nullptr;
            for (std::size_t i = 0; i < count; ++i) {
                id_cylinder_[i] = cyl ? cyl[i] : h[cylinder_field];
                id_head_[i] = hd ? hd[i] : head_number(flags);
            }
        }
        const std::size_t sector = sector_size(view.size_code);
        if (boot) pieces_.assign(*boot, count, sector);
        if (!tail(t))
            if (Outcome o = visitor_.track(view); o != Outcome::done) return o;
        if (Outcome o = keep(t, h, size); o != Outcome::done) return o;

        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t at = r_.image.offset();
            unsigned char* p = r_.image.next(1, n);
            if (!p) return passage_fault(r_);
            if (n == 0) return boot_.ended(at, t);
            const unsigned char type = p[0];
            if (type > max_record_type) return refuse_at_byte(r_, at, type);
            const std::size_t data = record_data_size(type, sector);
            if (tail(t)) {
                r_.image.pass(1);
                if (!pass_data(data))
                    return r_.image.fault() == Passage::Fault::none ? Outcome::done : passage_fault(r_);
                continue;
            }
            if (Outcome o = record(t, i, at, type, data, sector, boot != nullptr); o != Outcome::done) return o;
            if (!whole_) return boot_.ended(at + 1 + got_, t);
        }
        more = true;
        return Outcome::done;
    }

    // A record of a track that is read into the model: its type byte, then
    // its data a part at a time. whole_ and got_ tell how far it went.
    Outcome record(std::size_t t, std::size_t i, std::uint64_t at, unsigned char type, std::size_t data,
                   std::size_t sector, bool boot) {
        SectorPart part;
        part.at = at;
        part.stored = i;
        part.number = pieces_.number_of(i);
        part.id = true;
        part.id_cylinder = id_cylinder_[i];
        part.id_head = id_head_[i];
        part.state = record_states[type];
        part.size = data;
        part.sector = sector;
        if (boot) pieces_.give(part, i);
        const bool spliced = rewriting(t) && part.piece != no_piece;
        if (spliced) {
            if (!r_.image.drop(1)) return passage_fault(r_);
        } else if (Outcome o = keep(t, &type, 1); o != Outcome::done) {
            return o;
        }
        whole_ = false;
        got_ = 0;
        Outcome o = hand_parts(r_, visitor_, part, [&](const unsigned char* p, std::size_t n) {
            if (!spliced) return keep(t, p, n);
            return r_.image.drop(n) ? Outcome::done : passage_fault(r_);
        });
        if (o != Outcome::done) return o;
        got_ = part.from;
        whole_ = part.from == part.size;
        if (!whole_) return Outcome::done;
        if (part.piece != no_piece) boot_.piece_read();
        // Once the stored record is known to be there whole, the system's
        // piece takes its place.
        if (spliced) return rewrite_->splice(part.system_at, sector);
        return Outcome::done;
    }

    BootRewrite* const rewrite_;
    bool whole_ = false;
    std::size_t got_ = 0;
    unsigned char id_cylinder_[max_sectors] = {}, id_head_[max_sectors] = {};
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
        const void* end = std::memchr(p, text_header_end, n);
        std::size_t text = end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - p) : n;
        keep_shown(r, p, text, stopped);
        if (end) {
            r.image.pass(text + 1);
            return Outcome::done;
        }
        r.image.pass(n);
        if (n < Passage::max_piece) return refuse_at_end(r, r.image.offset(), "its text header");
    }
}

Outcome read_tracks(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent,
                    BootRewrite* rewrite) {
    Walk walk(reading, layout, visitor, extent, rewrite);
    return walk.tracks();
}

}  // namespace bootlay::imd
