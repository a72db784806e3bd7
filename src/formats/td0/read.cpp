// The TeleDisk module: the header, the comment and the tracks, read from
// the archive's stream (stream.h) into the disk model in one pass.
//
// Offsets: a byte's offset is the one it has in the archive stored
// uncompressed, that is in the stream after the header, counted from the
// file's start. For an archive that is not compressed that is its offset in
// the file.
//
// A sector's number comes in its own header, after the data of the sectors
// before it, so a boot track's pieces are known only once the track is
// read. The sectors that may yet get one (at most the track's USED lowest
// numbered so far) are held back, and handed on when one is pushed out by a
// lower number or the track ends; every other sector is handed on as it is
// read. The visitor thus sees a boot track's sectors out of stored order,
// each with its `stored` place.
#include "formats/td0/row.h"

#include <cstdio>
#include <cstring>

#include "core/boot_area.h"
#include "core/format_state.h"
#include "core/sector.h"
#include "core/walk.h"
#include "formats/td0/stream.h"
#include "formats/td0/td0.h"

namespace bootlay::td0 {

namespace {

// A held sector: which it is and where its data lies in the hold.
struct Held {
    std::size_t stored;
    unsigned char number;
    SectorState state;
    std::uint64_t at;
    std::size_t size;
    std::size_t slot;
    unsigned char id_cylinder, id_head;
};

// What a reading keeps from its header to its last track, in the
// reading's state: its buffers are touched only as far as an archive needs
// them.
struct Archive {
    Stream stream;
    unsigned char rate = 0;  // the header's data rate
    // A boot track's held sectors, in slots of the track's sector size: no
    // more than the system's size.
    unsigned char hold[max_system_size];
    Held held[max_track_sectors];
    // Any other sector, once decoded.
    unsigned char sector[sector_size(max_size_code)];
};

bool recognise(const unsigned char* head, std::size_t n, std::int64_t) {
    if (n < header_size) return false;
    const bool signed_td = (head[0] == 'T' && head[1] == 'D') || (head[0] == 't' && head[1] == 'd');
    return signed_td && crc_of(head, header_crc_field) == le16(head + header_crc_field);
}

// The stream ended, or could not be read.
Outcome cut(Reading& r) {
    const Archive& archive = state_of<Archive>(r);
    return archive.stream.fault() ? passage_fault(r) : refuse_at_end(r, archive.stream.offset(), "the archive");
}

// The comment block: its date and its lines, shown after the header's line.
Outcome read_comment(Reading& r) {
    Stream& s = state_of<Archive>(r).stream;
    const std::uint64_t at = s.offset();
    unsigned char h[comment_header_size];
    if (!s.read(h, sizeof h)) return cut(r);
    char line[64];
    int n = std::snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u\n", 1900u + h[4], h[5] + 1u,
                          unsigned{h[6]}, unsigned{h[7]}, unsigned{h[8]}, unsigned{h[9]});
    r.show(line, static_cast<std::size_t>(n));
    std::uint16_t crc = crc_of(h + 2, sizeof h - 2);
    // Zero bytes end its lines; those at its end end nothing shown.
    std::size_t breaks = 0;
    for (unsigned left = le16(h + 2); left > 0; --left) {
        int c = s.get();
        if (c < 0) return cut(r);
        crc = crc_add(crc, static_cast<unsigned char>(c));
        if (c == 0 || c == '\n') {
            ++breaks;
            continue;
        }
        for (; breaks > 0; --breaks) r.show("\n", 1);
        const char ch = static_cast<char>(c);
        r.show(&ch, 1);
    }
    if (crc != le16(h)) return refuse_at_byte(r, at, h[0]);
    // The last line ends with a line break, as every header text does.
    if (r.text[r.text_size - 1] != '\n') r.show("\n", 1);
    return Outcome::done;
}

Outcome read_header(Reading& r) {
    std::size_t n = 0;
    unsigned char* h = r.image.next(header_size, n);
    if (!h) return passage_fault(r);
    if (n < header_size) return Outcome::no_header;
    const bool compressed = h[0] == 't' && h[1] == 'd';
    if (!compressed && !(h[0] == 'T' && h[1] == 'D')) return refuse_at_byte(r, 0, h[0]);
    if (crc_of(h, header_crc_field) != le16(h + header_crc_field))
        return refuse_at_byte(r, header_crc_field, h[header_crc_field]);
    if (compressed && h[version_field] < first_lzhuf_version)
        return refuse_at_byte(r, version_field, h[version_field]);
    Archive& archive = make_state<Archive>(r);
    archive.rate = h[rate_field];
    const bool comment = (h[stepping_field] & comment_flag) != 0;
    char line[80];
    int len = std::snprintf(line, sizeof line, "TeleDisk %u.%u archive, %s\n", h[version_field] / 10u,
                            h[version_field] % 10u, compressed ? "advanced compression" : "not compressed");
    r.text_size = 0;
    r.show(line, static_cast<std::size_t>(len));
    r.image.pass(header_size);
    archive.stream.start(r.image, compressed, header_size);
    return comment ? read_comment(r) : Outcome::done;
}

// A data block decoded into `to`, which takes the sector's `size` bytes.
// A pattern of two equal bytes is a sector compressed to one: a fill.
Outcome read_data(Reading& r, unsigned char* to, std::size_t size, bool& fill) {
    Stream& s = state_of<Archive>(r).stream;
    const std::uint64_t at = s.offset();
    unsigned char h[3];
    if (!s.read(h, sizeof h)) return cut(r);
    const unsigned length = le16(h);
    if (length == 0) return refuse_at_byte(r, at, h[0]);
    std::size_t left = length - 1u;  // after the method byte
    switch (h[2]) {
    case method_raw:
        if (left != size) return refuse_at_byte(r, at, h[0]);
        return s.read(to, size) ? Outcome::done : cut(r);
    case method_pattern: {
        unsigned char p[4];
        if (left != sizeof p) return refuse_at_byte(r, at, h[0]);
        if (!s.read(p, sizeof p)) return cut(r);
        if (2u * le16(p) != size) return refuse_at_byte(r, at + 3, p[0]);
        fill = p[2] == p[3];
        for (std::size_t i = 0; i < size; i += 2) {
            to[i] = p[2];
            to[i + 1] = p[3];
        }
        return Outcome::done;
    }
    case method_runs: break;
    default: return refuse_at_byte(r, at + 2, h[2]);
    }
    for (std::size_t filled = 0; filled < size;) {
        const std::uint64_t run_at = s.offset();
        if (left < 2) return refuse_at_byte(r, at, h[0]);
        unsigned char t[2];
        if (!s.read(t, sizeof t)) return cut(r);
        left -= 2;
        if (t[0] == 0) {
            // Literal bytes.
            if (t[1] > size - filled) return refuse_at_byte(r, run_at + 1, t[1]);
            if (t[1] > left) return refuse_at_byte(r, at, h[0]);
            if (!s.read(to + filled, t[1])) return cut(r);
            filled += t[1];
            left -= t[1];
            continue;
        }
        if (t[0] > max_run_type) return refuse_at_byte(r, run_at, t[0]);
        const std::size_t pattern = std::size_t{2} << (t[0] - 1);
        if (pattern > left) return refuse_at_byte(r, at, h[0]);
        if (t[1] * pattern > size - filled) return refuse_at_byte(r, run_at + 1, t[1]);
        unsigned char p[4];
        if (!s.read(p, pattern)) return cut(r);
        left -= pattern;
        for (unsigned k = 0; k < t[1]; ++k, filled += pattern) std::memcpy(to + filled, p, pattern);
    }
    if (left != 0) return refuse_at_byte(r, at, h[0]);
    return Outcome::done;
}

class Walk final : private FormatWalk {
public:
    Walk(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent)
        : FormatWalk(reading, layout, visitor, extent, nullptr), archive_(state_of<Archive>(reading)) {}

    Outcome tracks() {
        for (std::size_t t = 0; t < layout_.track_count || whole_image(); ++t) {
            bool more = false;
            if (Outcome o = track(t, more); o != Outcome::done) return o;
            if (!more) return Outcome::done;
        }
        return Outcome::done;
    }

private:
    // The recording mode: the header's data rate, FM where the header or
    // the track says so.
    void describe_mode(Track& view, unsigned char head) const {
        static constexpr const char* rates[] = {"250k", "300k", "500k"};
        const unsigned rate = archive_.rate & ~unsigned{fm_flag};
        const char* coding = ((archive_.rate | head) & fm_flag) ? "FM" : "MFM";
        if (rate < 3)
            std::snprintf(view.mode, sizeof view.mode, "%s %s", rates[rate], coding);
        else
            std::snprintf(view.mode, sizeof view.mode, "rate %u %s", rate, coding);
    }

    Outcome track(std::size_t t, bool& more) {
        Stream& s = archive_.stream;
        const BootTrack* boot = boot_.wanted(t);
        Track view;
        view.at = s.offset();
        view.index = t;
        unsigned char h[track_header_size];
        h[0] = 0;
        int c = s.get();
        if (c < 0) return cut(r_);
        h[0] = static_cast<unsigned char>(c);
        if (h[0] == end_of_tracks) return boot_.ended(view.at, t);
        if (!s.read(h + 1, sizeof h - 1)) return cut(r_);
        if ((crc_of(h, 3) & 0xFF) != h[3]) return refuse_at_byte(r_, view.at + 3, h[3]);
        if (Outcome o = boot_.check_count(boot, t, view.at, h[0]); o != Outcome::done) return o;
        view.whole = true;
        view.cylinder = h[1];
        view.head = h[2] & ~unsigned{fm_flag};
        describe_mode(view, h[2]);
        view.count = h[0];
        // The track's size is its first sector's: read before the track is
        // handed on.
        unsigned char sh[sector_header_size];
        std::uint64_t sh_at = s.offset();
        if (view.count > 0) {
            if (!s.read(sh, sizeof sh)) return cut(r_);
            if (Outcome o = boot_.check_size_code(boot, t, sh_at + 3, sh[3]); o != Outcome::done) return o;
            if (sh[3] > max_size_code) return refuse_at_byte(r_, sh_at + 3, sh[3]);
            view.size_code = sh[3];
        }
        // A boot track's sectors up to its last that gets a piece are held
        // until the track is read, in a hold of the largest system's size.
        if (boot && boot->used > 0 &&
            (std::size_t{boot->low} + boot->used) * sector_size(boot->size_code) > sizeof archive_.hold)
            return refuse_at_byte(r_, view.at, h[0]);
        view.boot = boot;
        if (Outcome o = visitor_.track(view); o != Outcome::done) return o;
        held_ = 0;
        held_boot_ = boot;
        for (std::size_t i = 0; i < view.count; ++i) {
            Outcome o = Outcome::done;
            if (i > 0) {
                sh_at = s.offset();
                if (!s.read(sh, sizeof sh))
                    o = cut(r_);
                else if (Outcome m = boot_.check_size_code(boot, t, sh_at + 3, sh[3]); m != Outcome::done)
                    return m;
                else if (sh[3] > max_size_code)
                    o = refuse_at_byte(r_, sh_at + 3, sh[3]);
            }
            if (o == Outcome::done) o = sector(boot, i, sh, sh_at);
            // A track that breaks: the sectors read whole are handed on as
            // they are, without pieces (which ones get them is not known),
            // then the refusal.
            // What the visitor makes of them changes nothing: the refusal
            // stands.
            if (o != Outcome::done) {
                static_cast<void>(hand_held(nullptr, 0));
                return o;
            }
        }
        if (Outcome o = hand_held(boot, view.count); o != Outcome::done) return o;
        more = true;
        return Outcome::done;
    }

    // Sector i of the track, its header read at `at`.
    Outcome sector(const BootTrack* boot, std::size_t i, const unsigned char* sh, std::uint64_t at) {
        const std::size_t size = sector_size(sh[3]);
        const bool data = (sh[4] & flags_no_data) == 0;
        pieces_.number(i, sh[2]);
        SectorPart part;
        part.at = at;
        part.stored = i;
        part.number = sh[2];
        part.id = true;
        part.id_cylinder = sh[0];
        part.id_head = sh[1];
        part.state = {data ? Content::data : Content::none, (sh[4] & flag_deleted) != 0,
                      (sh[4] & flag_data_error) != 0};
        part.size = data ? size : 0;
        part.sector = size;
        // Whether it may get a piece: fewer held than the track's sectors up
        // to its last that gets one (in number order), or a lower number
        // than the highest held (ties go to the one stored first).
        const std::size_t used = boot && boot->used > 0 ? std::size_t{boot->low} + boot->used : 0;
        std::size_t highest = 0;
        for (std::size_t k = 1; k < held_; ++k) {
            const Held& a = archive_.held[k];
            const Held& b = archive_.held[highest];
            if (a.number > b.number || (a.number == b.number && a.stored > b.stored)) highest = k;
        }
        const bool candidate = used > 0 && (held_ < used || part.number < archive_.held[highest].number);
        unsigned char* to = archive_.sector;
        std::size_t slot = held_;
        if (candidate) {
            if (held_ == used) {
                // Pushed out: it gets no piece now.
                const Held out = archive_.held[highest];
                if (Outcome o = hand(out, false); o != Outcome::done) return o;
                slot = out.slot;
                archive_.held[highest] = archive_.held[--held_];
            }
            to = archive_.hold + slot * size;
        }
        if (data) {
            bool fill = false;
            if (Outcome o = read_data(r_, to, size, fill); o != Outcome::done) return o;
            if ((crc_of(to, size) & 0xFF) != sh[5]) return refuse_at_byte(r_, at + 5, sh[5]);
            if (fill) {
                part.state.content = Content::fill;
                part.size = 1;
                part.fill = to[0];
            }
        }
        if (candidate) {
            archive_.held[held_++] = {i, part.number, part.state, at, part.size, slot, sh[0], sh[1]};
            return Outcome::done;
        }
        part.bytes = to;
        part.count = part.size;
        part.last = true;
        return visitor_.sector(part);
    }

    // Hands on a held sector, with its piece when `piece` says which.
    Outcome hand(const Held& h, bool pieces) {
        SectorPart part;
        part.at = h.at;
        part.stored = h.stored;
        part.number = h.number;
        part.id = true;
        part.id_cylinder = h.id_cylinder;
        part.id_head = h.id_head;
        part.state = h.state;
        part.size = h.size;
        part.sector = sector_size(held_boot_->size_code);
        part.bytes = archive_.hold + h.slot * part.sector;
        part.count = h.size;
        if (h.state.content == Content::fill) part.fill = part.bytes[0];
        part.last = true;
        if (pieces) pieces_.give(part, h.stored);
        if (Outcome o = visitor_.sector(part); o != Outcome::done) return o;
        if (part.piece != no_piece) boot_.piece_read();
        return Outcome::done;
    }

    // The track is read: its held sectors get their pieces, in stored
    // order; on a track that no longer fits (boot nullptr), none.
    Outcome hand_held(const BootTrack* boot, std::size_t count) {
        if (held_ == 0) return Outcome::done;
        if (boot) pieces_.assign(*boot, count, sector_size(boot->size_code));
        for (std::size_t k = 0; k < held_; ++k) {
            std::size_t first = k;
            for (std::size_t j = k + 1; j < held_; ++j)
                if (archive_.held[j].stored < archive_.held[first].stored) first = j;
            const Held h = archive_.held[first];
            archive_.held[first] = archive_.held[k];
            archive_.held[k] = h;
            if (Outcome o = hand(h, boot != nullptr); o != Outcome::done) return o;
        }
        held_ = 0;
        return Outcome::done;
    }

    std::size_t held_ = 0;
    const BootTrack* held_boot_ = nullptr;  // the track's, as its sectors were held
    Archive& archive_;
};

}  // namespace

// No write: a write would have to compress the archive again.
const ImageFormat format = {
    .name = "td0",
    .display_name = "TeleDisk",
    .title = "a TeleDisk archive",
    .extensions = {"td0"},
    .evidence = 2,
    .write_falls_back = false,
    .records_geometry = true,
    .least = header_size,
    .byte_positions = true,
    .recognise = recognise,
    .could_hold = nullptr,
    .read_header = read_header,
    .read_tracks = read_by_walk<Walk>,
    .write_tracks = nullptr,
    .create = nullptr,
};

}  // namespace bootlay::td0
