// The raw module: one walk of the layout's tracks for every form; the
// write puts the system over the sectors that get it where they lie, since
// nothing in a raw image changes size.
#include "formats/raw/row.h"

#include <algorithm>
#include <cstdio>

#include "core/boot_area.h"
#include "core/format_state.h"
#include "core/sector_parts.h"
#include "core/walk.h"
#include "formats/raw/create.h"

namespace bootlay::raw {

namespace {

// A sector past a short file's end, as a freshly formatted one holds.
constexpr unsigned char formatted = 0xE5;

// What a conversion reads a file whose sides follow one another through,
// a track's sectors at a time where they fit.
struct Placed {
    unsigned char bytes[placed_read_size];
};

class Walk final : private FormatWalk {
public:
    Walk(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent,
         SystemSource* system = nullptr)
        : FormatWalk(reading, layout, visitor, extent, system) {}

    Outcome tracks() {
        const Extent extent = extent_;
        if (r_.geometry.given()) return geometry_tracks(extent);
        for (std::size_t t = 0; t < layout_.track_count; ++t) {
            bool ended = false;
            if (Outcome o = track(t, ended); o != Outcome::done || ended) return o;
        }
        if (extent == Extent::boot_tracks && !system_) return Outcome::done;
        if (extent == Extent::every_track)
            for (std::size_t t = layout_.track_count;; ++t) {
                bool ended = false;
                if (Outcome o = track(t, ended); o != Outcome::done || ended) return o;
            }
        // The rest goes over as it lies.
        const std::uint64_t at = r_.image.offset();
        std::uint64_t done = 0;
        if (!r_.image.skip(~std::uint64_t{0}, done)) return passage_fault(r_);
        return visitor_.rest(at, done);
    }

private:
    // By the geometry given: its tracks, each placed by the file's track
    // order and numbered from its first sector. A file longer than the
    // geometry is refused at its first byte past it; one shorter is read
    // as cpmtools reads it, the sectors past its end 0xE5. The write walks
    // the boot tracks alone, the system put where it lies, and passes the
    // rest on up to the geometry's end. A layout counts the disk's tracks
    // cylinder by cylinder, whatever the file's order: where the sides
    // follow one another, the walk in file order goes on until the last
    // boot track, and a conversion, whose containers store the disk
    // cylinder by cylinder, reads each track where it lies instead, from a
    // file that can be positioned (a pipe goes in file order, which a
    // container of any track order takes).
    Outcome geometry_tracks(Extent extent) {
        const RawGeometry& g = r_.geometry;
        const bool every = extent != Extent::boot_tracks && !system_;
        if (extent == Extent::every_track && !system_ && g.sides_apart() && r_.image.input_size() >= 0)
            return placed_tracks();
        const std::uint64_t count = every ? g.tracks() : boot_span();
        for (std::uint64_t t = 0; t < count; ++t) {
            bool ended = false;
            if (Outcome o = geometry_track(static_cast<std::size_t>(t), ended); o != Outcome::done || ended) return o;
        }
        if (system_) {
            // A geometry of fewer tracks than the boot area ends before it.
            if (g.tracks() < layout_.track_count) return boot_.ended(r_.image.offset(), static_cast<std::size_t>(g.tracks()));
            const std::uint64_t end = g.tracks() * g.track_bytes();
            std::uint64_t done = 0;
            if (end > r_.image.offset() && !r_.image.skip(end - r_.image.offset(), done)) return passage_fault(r_);
        } else if (!every) {
            return Outcome::done;
        }
        std::size_t n = 0;
        const unsigned char* p = r_.image.next(1, n);
        if (!p) return passage_fault(r_);
        if (n > 0) return refuse_at_byte(r_, r_.image.offset(), p[0]);
        return Outcome::done;
    }

    // The file's tracks up to the last that holds one of the layout's
    // (cylinder 0's other side, in a file whose sides follow one another,
    // comes after all of the first).
    std::uint64_t boot_span() const {
        const RawGeometry& g = r_.geometry;
        std::uint64_t span = 0;
        for (std::uint64_t k = 0; k < layout_.track_count && k < g.tracks(); ++k)
            span = std::max(span, g.file_track(static_cast<unsigned>(k / g.heads), static_cast<unsigned>(k % g.heads)) + 1);
        return span;
    }

    // A track's header for the visitor: the k-th of the disk cylinder by
    // cylinder, at byte `at`, meeting the layout's k-th track.
    Outcome geometry_view(Track& view, std::size_t k, std::uint64_t at) {
        const RawGeometry& g = r_.geometry;
        view.at = at;
        view.index = k;
        view.whole = true;
        view.located = true;
        view.cylinder = static_cast<unsigned>(k / g.heads);
        view.head = static_cast<unsigned>(k % g.heads);
        // The controller's rate as IMD names it: an FM disk of no rate
        // given is an 8-inch one, at 500k.
        const unsigned rate = g.rate ? g.rate : g.fm ? 500 : 250;
        std::snprintf(view.mode, sizeof view.mode, "%uk %s", rate, g.fm ? "FM" : "MFM");
        view.count = g.sectors;
        view.size_code = g.size_code;
        view.boot = boot_.wanted(k);
        if (Outcome o = boot_.check_count(view.boot, k, view.at, g.sectors); o != Outcome::done) return o;
        if (Outcome o = boot_.check_size_code(view.boot, k, view.at, g.size_code); o != Outcome::done) return o;
        if (Outcome o = visitor_.track(view); o != Outcome::done) return o;
        for (std::size_t i = 0; i < g.sectors; ++i) pieces_.number(i, static_cast<unsigned char>(g.first + i));
        if (view.boot) pieces_.assign(*view.boot, g.sectors, view.sector_size());
        return Outcome::done;
    }

    // A sector past the file's end, as a freshly formatted one.
    Outcome formatted_sector(SectorPart& part) {
        part.state.content = Content::fill;
        part.size = 1;
        part.fill = formatted;
        part.bytes = &formatted;
        part.count = 1;
        part.last = true;
        ++r_.past_end;
        return visitor_.sector(part);
    }

    // The file's t-th track, where the walk has come to it.
    Outcome geometry_track(std::size_t t, bool& ended) {
        const RawGeometry& g = r_.geometry;
        unsigned cylinder = 0, head = 0;
        g.place(t, cylinder, head);
        const std::size_t k = std::size_t{cylinder} * g.heads + head;
        Track view;
        if (Outcome o = geometry_view(view, k, r_.image.offset()); o != Outcome::done) return o;
        const std::size_t sector = view.sector_size();
        for (std::size_t i = 0; i < g.sectors; ++i) {
            SectorPart part;
            part.at = r_.image.offset();
            part.stored = i;
            part.number = pieces_.number_of(i);
            part.size = part.sector = sector;
            if (view.boot) pieces_.give(part, i);
            std::size_t n = 0;
            if (!r_.image.next(1, n)) return passage_fault(r_);
            if (n == 0 && system_) {
                // The write has nothing to put a sector past the end over.
                ended = true;
                return boot_.ended(r_.image.offset(), k);
            }
            if (n == 0) {
                if (Outcome o = formatted_sector(part); o != Outcome::done) return o;
                continue;
            }
            Outcome o = hand_parts(r_, visitor_, part,
                                   [&](unsigned char* p, std::size_t bytes) { return put_piece(part, p, bytes); });
            if (o != Outcome::done) return o;
            if (part.from < part.size && system_) {
                ended = true;
                return boot_.ended(r_.image.offset(), k);
            }
            if (part.from < part.size) return refuse_at_end(r_, r_.image.offset(), "a sector");
            if (part.piece != no_piece) boot_.piece_read();
        }
        return Outcome::done;
    }

    // The disk cylinder by cylinder, each track read where the file's
    // order puts it, a buffer of whole sectors at a time.
    Outcome placed_tracks() {
        const RawGeometry& g = r_.geometry;
        const std::uint64_t size = static_cast<std::uint64_t>(r_.image.input_size());
        const std::size_t sector = sector_size(g.size_code);
        unsigned char* const bytes = make_state<Placed>(r_).bytes;
        const std::size_t batch = placed_read_size / sector;
        for (std::uint64_t k = 0; k < g.tracks(); ++k) {
            const std::uint64_t at = g.file_track(static_cast<unsigned>(k / 2), static_cast<unsigned>(k % 2)) * g.track_bytes();
            Track view;
            if (Outcome o = geometry_view(view, static_cast<std::size_t>(k), at); o != Outcome::done) return o;
            std::size_t held = 0;  // the sectors in the buffer from `first` on
            std::size_t first = 0;
            for (std::size_t i = 0; i < g.sectors; ++i) {
                SectorPart part;
                part.at = at + std::uint64_t{i} * sector;
                part.stored = i;
                part.number = pieces_.number_of(i);
                part.size = part.sector = sector;
                if (view.boot) pieces_.give(part, i);
                if (part.at >= size) {
                    if (Outcome o = formatted_sector(part); o != Outcome::done) return o;
                    continue;
                }
                if (i >= first + held) {
                    first = i;
                    held = std::min(batch, std::size_t{g.sectors} - i);
                    if (read_at(r_.image.input(), bytes, held * sector, part.at) < 0) return Outcome::image_read;
                }
                // The file may end inside the sector.
                const std::size_t got = part.at + sector > size ? static_cast<std::size_t>(size - part.at) : sector;
                part.bytes = bytes + (i - first) * sector;
                part.count = got;
                part.last = true;
                if (Outcome o = visitor_.sector(part); o != Outcome::done) return o;
                if (got < sector) return refuse_at_end(r_, part.at + got, "a sector");
                if (part.piece != no_piece) boot_.piece_read();
            }
        }
        if (size > g.tracks() * g.track_bytes()) {
            unsigned char past = 0;
            if (read_at(r_.image.input(), &past, 1, g.tracks() * g.track_bytes()) != 1) return Outcome::image_read;
            return refuse_at_byte(r_, g.tracks() * g.track_bytes(), past);
        }
        return Outcome::done;
    }

    // The write's piece over a part's stored bytes, then the part passed
    // on; should the image end inside the sector, the write is refused
    // anyway.
    Outcome put_piece(const SectorPart& part, unsigned char* p, std::size_t bytes) {
        if (system_ && part.piece != no_piece && bytes > 0)
            if (Outcome f = system_->fill(static_cast<std::uint32_t>(part.system_at + part.from), p, bytes);
                f != Outcome::done)
                return f;
        r_.image.pass(bytes);
        return Outcome::done;
    }

    Outcome track(std::size_t t, bool& ended) {
        // Past the boot tracks, tracks of the last one's geometry.
        const BootTrack& want = layout_.tracks[std::min(t, layout_.track_count - 1)];
        std::size_t n = 0;
        if (!r_.image.next(1, n)) return passage_fault(r_);
        if (n == 0) {
            ended = true;
            return boot_.ended(r_.image.offset(), t);
        }
        Track view;
        view.at = r_.image.offset();
        view.index = t;
        view.whole = true;
        view.located = false;
        view.count = want.sectors;
        view.size_code = want.size_code;
        view.boot = boot_.wanted(t);
        if (Outcome o = visitor_.track(view); o != Outcome::done) return o;
        // Stored in number order: the numbers are their places, from 1.
        const std::size_t sector = view.sector_size();
        for (std::size_t i = 0; i < want.sectors; ++i) pieces_.number(i, static_cast<unsigned char>(i + 1));
        pieces_.assign(want, want.sectors, sector);

        for (std::size_t i = 0; i < want.sectors; ++i) {
            SectorPart part;
            part.at = r_.image.offset();
            part.stored = i;
            part.number = pieces_.number_of(i);
            part.size = part.sector = sector;
            if (view.boot) pieces_.give(part, i);
            Outcome o = hand_parts(r_, visitor_, part,
                                   [&](unsigned char* p, std::size_t bytes) { return put_piece(part, p, bytes); });
            if (o != Outcome::done) return o;
            if (part.from < part.size) {
                ended = true;
                return boot_.ended(r_.image.offset(), t);
            }
            if (part.piece != no_piece) boot_.piece_read();
        }
        return Outcome::done;
    }

};

bool recognise(const unsigned char*, std::size_t, std::int64_t) { return false; }

// Whether an image of this length could be a raw disk of the layout: whole
// sectors of 128 bytes, at least as many as the layout's boot tracks hold.
bool could_hold(std::int64_t file_size, const Layout& layout) {
    std::int64_t boot = 0;
    for (std::size_t t = 0; t < layout.track_count; ++t)
        boot += static_cast<std::int64_t>(layout.tracks[t].sectors) * static_cast<std::int64_t>(sector_size(layout.tracks[t].size_code));
    return file_size > 0 && file_size % 128 == 0 && file_size >= boot;
}

// No header: nothing to show.
Outcome read_header(Reading& reading) {
    reading.text_size = 0;
    return Outcome::done;
}

}  // namespace

const ImageFormat format = {
    .name = "raw",
    .display_name = "raw",
    .title = "a raw image",
    .extensions = {},
    .evidence = 0,
    .write_falls_back = false,
    .records_geometry = false,
    .least = 0,
    .byte_positions = true,
    .recognise = recognise,
    .could_hold = could_hold,
    .read_header = read_header,
    .read_tracks = read_by_walk<Walk>,
    .write_tracks = write_by_walk<Walk>,
    .create = create,
};

}  // namespace bootlay::raw
