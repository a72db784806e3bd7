// The DSK and EDSK parser; see read.h.
#include "formats/dsk/read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/boot_area.h"
#include "core/sector_parts.h"
#include "core/walk.h"

namespace bootlay::dsk {

namespace {

static_assert(max_sectors <= max_track_sectors, "the boot area ranks any track's sectors");
static_assert(track_info_size <= Passage::max_piece && disk_block_size <= Passage::max_piece,
              "a whole information block is one piece");

unsigned word(const unsigned char* p) { return p[0] | unsigned{p[1]} << 8; }

// The disk information block's fields, checked.
struct Header {
    unsigned tracks = 0, sides = 0;
    std::size_t blocks = 0;      // track blocks, tracks x sides
    std::size_t track_size = 0;  // plain: every block's
    unsigned char table[max_table_entries] = {};  // extended: each block's size / 256
};

Outcome parse_header(Reading& r, Kind kind, const unsigned char* h, Header& out) {
    // The signature is the form: one that carries the other form's is
    // refused at the first byte that differs. A damaged signature of
    // neither is read as --type names it.
    const Kind other = kind == Kind::plain ? Kind::extended : Kind::plain;
    if (std::memcmp(h, signature_of(other), signature_size(other)) == 0)
        for (std::size_t i = 0; i < signature_size(kind); ++i)
            if (h[i] != static_cast<unsigned char>(signature_of(kind)[i])) return refuse_at_byte(r, i, h[i]);
    out.tracks = h[tracks_field];
    out.sides = h[sides_field];
    out.blocks = std::size_t{out.tracks} * out.sides;
    if (kind == Kind::extended && out.tracks > max_table_entries)
        return refuse_at_byte(r, tracks_field, h[tracks_field]);
    if (out.sides < 1 || out.sides > max_sides || (kind == Kind::extended && out.blocks > max_table_entries))
        return refuse_at_byte(r, sides_field, h[sides_field]);
    if (kind == Kind::plain) {
        out.track_size = word(h + track_size_field);
        if (out.blocks > 0 && out.track_size < track_info_size)
            return refuse_at_byte(r, track_size_field, h[track_size_field]);
    } else {
        std::memcpy(out.table, h + size_table, out.blocks);
    }
    return Outcome::done;
}

// "CPCEMU DSK, creator NAME, 40 tracks, 2 sides" and a line break, as every
// header text ends: the creator's field up to its first zero byte, trailing
// spaces left out; no creator part when that leaves nothing.
void keep_shown(Reading& r, Kind kind, const unsigned char* h, const Header& header) {
    r.text_size = 0;
    const char* name = kind == Kind::plain ? "CPCEMU DSK" : "Extended CPCEMU DSK";
    r.show(name, std::strlen(name));
    const unsigned char* creator = h + creator_field;
    std::size_t n = 0;
    while (n < creator_size && creator[n] != 0) ++n;
    while (n > 0 && creator[n - 1] == ' ') --n;
    if (n > 0) {
        r.show(", creator ", 10);
        r.show(reinterpret_cast<const char*>(creator), n);
    }
    char counts[48];
    int m = std::snprintf(counts, sizeof counts, ", %u track%s, %u side%s\n", header.tracks,
                          header.tracks == 1 ? "" : "s", header.sides, header.sides == 1 ? "" : "s");
    r.show(counts, static_cast<std::size_t>(m));
}

// The mode an extended track records: "DD MFM", "HD FM"; a value without a
// name as its number; "" when it records neither.
void describe_mode(Track& t, unsigned char rate, unsigned char recording) {
    if (rate == 0 && recording == 0) return;
    char r[8], m[8];
    constexpr unsigned rates = sizeof rate_names / sizeof rate_names[0];
    constexpr unsigned recordings = sizeof recording_names / sizeof recording_names[0];
    // The lowest rate in FM is single density.
    if (rate == 1 && recording == 1)
        std::snprintf(r, sizeof r, "SD");
    else if (rate < rates)
        std::snprintf(r, sizeof r, "%s", rate_names[rate]);
    else
        std::snprintf(r, sizeof r, "%u", unsigned{rate});
    if (recording < recordings)
        std::snprintf(m, sizeof m, "%s", recording_names[recording]);
    else
        std::snprintf(m, sizeof m, "%u", unsigned{recording});
    std::snprintf(t.mode, sizeof t.mode, "%s %s", r, m);
}

// What sees the bytes of a sector that has no one content: nothing.
class Unseen : public DiskVisitor {};

class Walk final : private FormatWalk {
public:
    Walk(Reading& reading, Kind kind, const Layout& layout, DiskVisitor& visitor, Extent extent,
         SystemSource* write)
        : FormatWalk(reading, layout, visitor, extent, write), kind_(kind) {}

    Outcome run() {
        std::size_t n = 0;
        unsigned char* h = r_.image.next(disk_block_size, n);
        if (!h) return passage_fault(r_);
        if (n < disk_block_size) return Outcome::no_header;
        if (Outcome o = parse_header(r_, kind_, h, header_); o != Outcome::done) return o;
        r_.image.pass(disk_block_size);
        std::size_t t = 0;
        for (; t < header_.blocks && (t < layout_.track_count || whole_image()); ++t) {
            bool more = false;
            if (Outcome o = track(t, more); o != Outcome::done) return o;
            if (!more) return Outcome::done;
        }
        // The disk has no more tracks than the header counts.
        return boot_.ended(r_.image.offset(), t);
    }

private:
    bool plain() const { return kind_ == Kind::plain; }

    // Reads track block t; more is set when the image goes on after it.
    Outcome track(std::size_t t, bool& more) {
        const BootTrack* boot = boot_.wanted(t);
        Track view;
        view.at = r_.image.offset();
        view.index = t;
        const std::size_t block = plain() ? header_.track_size : std::size_t{header_.table[t]} * 256;
        if (block == 0) {
            // Not in the file: a track with no sectors.
            view.whole = true;
            view.cylinder = static_cast<unsigned>(t / header_.sides);
            view.head = static_cast<unsigned>(t % header_.sides);
            if (Outcome o = boot_.check_count(boot, t, size_table + t, 0); o != Outcome::done) return o;
            view.boot = boot;
            more = true;
            return visitor_.track(view);
        }
        std::size_t n = 0;
        unsigned char* h = r_.image.next(track_info_size, n);
        if (!h) return passage_fault(r_);
        if (n == 0) {
            // The header counts this track block; the image holds none of it.
            const unsigned sides = header_.sides;
            if (Outcome o = visitor_.ends_before(view.at, static_cast<unsigned>(t / sides),
                                                 static_cast<unsigned>(t % sides));
                o != Outcome::done)
                return o;
            return boot_.ended(view.at, t);
        }
        for (std::size_t i = 0; i < std::min(n, track_signature_size); ++i)
            if (h[i] != static_cast<unsigned char>(track_signature[i])) return refuse_at_byte(r_, view.at + i, h[i]);
        if (n > size_code_field)
            if (Outcome o = boot_.check_size_code(boot, t, view.at + size_code_field, h[size_code_field]);
                o != Outcome::done)
                return o;
        if (n > count_field)
            if (Outcome o = boot_.check_count(boot, t, view.at + count_field, h[count_field]); o != Outcome::done)
                return o;
        if (n < track_info_size) {
            // Cut short by the end of the image.
            view.boot = boot;
            if (Outcome o = visitor_.track(view); o != Outcome::done) return o;
            r_.image.pass(n);
            return boot_.ended(view.at + n, t);
        }
        view.whole = true;
        view.cylinder = h[cylinder_field];
        view.head = h[head_field];
        if (!plain()) describe_mode(view, h[rate_field], h[recording_field]);
        view.size_code = h[size_code_field];
        view.count = h[count_field];
        if (view.size_code > max_size_code) return refuse_at_byte(r_, view.at + size_code_field, h[size_code_field]);
        if (view.count > max_sectors) return refuse_at_byte(r_, view.at + count_field, h[count_field]);
        const std::size_t sector = sector_size(view.size_code);
        const std::size_t room = block - track_info_size;
        if (plain() && view.count * sector > room) return refuse_at_byte(r_, view.at + count_field, h[count_field]);

        std::size_t data = 0;
        for (std::size_t i = 0; i < view.count; ++i) {
            const unsigned char* e = h + sector_list + i * entry_size;
            const std::uint64_t entry_at = view.at + sector_list + i * entry_size;
            pieces_.number(i, e[entry_number]);
            if (Outcome o = boot_.check_size_code(boot, t, entry_at + entry_size_code, e[entry_size_code]);
                o != Outcome::done)
                return o;
            stored_[i] = plain() ? sector : word(e + entry_length);
            data += stored_[i];
            if (data > room) return refuse_at_byte(r_, entry_at + entry_length, e[entry_length]);
        }
        if (boot) pieces_.assign(*boot, view.count, sector);
        view.boot = boot;
        if (Outcome o = visitor_.track(view); o != Outcome::done) return o;
        // The entries as the image holds them, for the sectors' states: the
        // block itself is passed on before the sectors' data is read.
        std::memcpy(entries_, h + sector_list, view.count * entry_size);
        // The sectors that get the system will hold it as normal data.
        if (system_ && boot)
            for (std::size_t i = 0; i < view.count; ++i)
                if (pieces_.piece(i) != no_piece) {
                    h[sector_list + i * entry_size + entry_st1] = 0;
                    h[sector_list + i * entry_size + entry_st2] = 0;
                }
        r_.image.pass(track_info_size);

        for (std::size_t i = 0; i < view.count; ++i) {
            bool whole = false;
            if (Outcome o = sector_data(view, entries_ + i * entry_size, i, boot != nullptr, whole);
                o != Outcome::done)
                return o;
            if (!whole) return boot_.ended(r_.image.offset(), t);
        }
        std::uint64_t done = 0;
        if (!r_.image.skip(room - data, done)) return passage_fault(r_);
        if (done < room - data) {
            // Cut inside the block's padding: the sectors are whole, but
            // the tracks the header counts after it are not there.
            if (const std::size_t next = t + 1; next < header_.blocks)
                if (Outcome o = visitor_.ends_before(r_.image.offset(), static_cast<unsigned>(next / header_.sides),
                                                     static_cast<unsigned>(next % header_.sides));
                    o != Outcome::done)
                    return o;
            return boot_.ended(r_.image.offset(), t);
        }
        more = true;
        return Outcome::done;
    }

    // Sector i's stored bytes, handed to the visitor a part at a time when
    // they are its data; whole is set when they are all there.
    Outcome sector_data(const Track& view, const unsigned char* e, std::size_t i, bool boot, bool& whole) {
        SectorPart part;
        part.at = view.at + sector_list + i * entry_size;
        part.stored = i;
        part.number = e[entry_number];
        part.id = true;
        part.id_cylinder = e[0];
        part.id_head = e[1];
        part.state = sector_state(e[entry_st1], e[entry_st2]);
        const std::size_t len = stored_[i];
        // A sector stored otherwise than once at its size (shorter, not at
        // all, or as several copies of a weak sector) has no one content.
        const unsigned char code = plain() ? view.size_code : e[entry_size_code];
        const std::size_t size = code <= max_size_code ? sector_size(code) : 0;
        if (!plain() && (len != size || size == 0)) part.state.content = Content::none;
        part.sector = plain() ? sector_size(view.size_code) : size;
        part.size = part.state.content == Content::data ? len : 0;
        if (boot) pieces_.give(part, i);
        const bool gets_piece = part.piece != no_piece;
        const bool splice = system_ && gets_piece && len == part.sector;
        // The stored bytes, the system put over them where it goes; a
        // sector of no one content keeps them from the visitor.
        auto each = [&](unsigned char* p, std::size_t n, std::size_t from) {
            if (splice && n > 0)
                if (Outcome o = system_->fill(static_cast<std::uint32_t>(part.system_at + from), p, n);
                    o != Outcome::done)
                    return o;
            r_.image.pass(n);
            return Outcome::done;
        };
        if (len > 0) {
            const bool seen = part.state.content == Content::data;
            Unseen unseen;
            SectorPart stored = part;
            stored.size = len;
            SectorPart& handed = seen ? part : stored;
            Outcome o = hand_parts(r_, seen ? static_cast<DiskVisitor&>(visitor_) : unseen, handed,
                                   [&](unsigned char* p, std::size_t n) { return each(p, n, handed.from); });
            if (o != Outcome::done) return o;
            if (handed.from < len) return Outcome::done;
        }
        whole = true;
        if (part.state.content != Content::data || len == 0) {
            part.bytes = nullptr;
            part.from = part.count = 0;
            part.size = 0;
            part.last = true;
            if (Outcome o = visitor_.sector(part); o != Outcome::done) return o;
        }
        if (gets_piece) boot_.piece_read();
        if (system_ && gets_piece && !splice) return refuse_sector(r_, part.at, Outcome::unreadable);
        return Outcome::done;
    }

    const Kind kind_;
    Header header_;
    std::size_t stored_[max_sectors] = {};
    unsigned char entries_[max_sectors * entry_size] = {};
};

}  // namespace

Outcome read_header(Reading& r, Kind kind) {
    std::size_t n = 0;
    const unsigned char* h = r.image.next(disk_block_size, n);
    if (!h) return passage_fault(r);
    if (n < disk_block_size) return Outcome::no_header;
    Header header;
    if (Outcome o = parse_header(r, kind, h, header); o != Outcome::done) return o;
    keep_shown(r, kind, h, header);
    return Outcome::done;
}

Outcome read_tracks(Reading& reading, Kind kind, const Layout& layout, DiskVisitor& visitor, Extent extent,
                    SystemSource* write) {
    Walk walk(reading, kind, layout, visitor, extent, write);
    return walk.run();
}

}  // namespace bootlay::dsk
