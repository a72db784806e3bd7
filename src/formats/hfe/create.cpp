// Each track of the disk is written as an IBM track of its encoding: MFM as
// System/34 lays it out (gap 4a, the index mark, gap 1, then each sector's
// syncs, ID field, gap 2, syncs, data field and gap 3, gap 4b to the end),
// FM as the 3740 does; gap 3 as long as fits the revolution, up to the
// usual 84 (MFM) or 27 (FM) bytes. A cylinder is put out once both its
// sides are made; the header and the cylinder list, which name how many
// cylinders there were and how the disk is encoded, are put last in place
// of the ones put first.
#include "formats/hfe/create.h"

#include <cstring>

#include "core/format_state.h"
#include "core/held_track.h"
#include "core/recording.h"
#include "formats/hfe/cells.h"
#include "formats/hfe/crc.h"
#include "formats/hfe/hfe.h"

namespace bootlay::hfe {

namespace {

// An 8-inch drive (FM at 500 kbit/s) turns at 360 rpm, the others at 300.
constexpr unsigned default_rate = 250, default_rpm = 300, eight_inch_rpm = 360;
constexpr std::size_t list_blocks = 2;  // room for 255 cylinders
constexpr std::size_t data_block = 1 + list_blocks;
constexpr std::size_t leading = data_block * block_size;

struct Made {
    unsigned char cylinder[max_held_cylinder];
    unsigned char header[leading];
};

struct Gaps {
    std::size_t lead, index_gap, per_sector, std_gap3;
};
// Bytes of a track before its first sector, around each sector's data, and
// gap 3 as IBM has it.
constexpr Gaps gaps_of(Encoding e) {
    return e == Encoding::mfm ? Gaps{80 + 12 + 4, 50, 12 + 4 + 6 + 22 + 12 + 4 + 2, 84}
                              : Gaps{40 + 6 + 1, 26, 6 + 1 + 6 + 11 + 6 + 1 + 2, 27};
}

class Writer final : public TrackWriter {
public:
    Writer(const Synthesis& s, Reading& target)
        : target_(target), rate_(s.rate), rpm_(s.rpm), rpm_given_(s.rpm != 0) {
        if (!rpm_given_) rpm_ = default_rpm;
    }

    // The header goes last over the first bytes: nothing is put into an
    // output that cannot take it there.
    Outcome start() override {
        if (!target_.image.output_positioned()) return Outcome::output_write;
        std::memset(made_.header, 0xFF, leading);
        return target_.image.insert(made_.header, leading) ? Outcome::done : passage_fault(target_);
    }

    Outcome put(const HeldTrack& t) override {
        const unsigned c = t.track.cylinder, h = t.track.head;
        const Recording rec = recording_of(t.track.mode);
        const Encoding e = rec.known && rec.fm ? Encoding::fm : Encoding::mfm;
        if (!started_) {
            if (rate_ == 0) rate_ = rec.rate ? rec.rate : default_rate;
            eight_inch_ = e == Encoding::fm && rate_ == 500;
            if (!rpm_given_ && eight_inch_) rpm_ = eight_inch_rpm;
            side_ = std::size_t{rate_} * 15000 / rpm_;  // 2 x rate x 60 / rpm cells, 8 a byte
            blocks_ = (side_ + half_block - 1) / half_block;
            if (side_ == 0 || 2 * side_ > max_cylinder) return no_room(rate_, rpm_);
            started_ = true;
        }
        if (h > 1 || c > 254 || (open_ && c < cylinder_) || (open_ && c == cylinder_ && made_side_[h]))
            return unconvertible(Unconverted::Why::order, -1);
        if (c == 0) {
            side_encoding_[h] = e;
        } else if (!disk_known_) {
            disk_ = e;
            disk_known_ = true;
        } else if (e != disk_) {
            return unconvertible(Unconverted::Why::encoding, -1);
        }
        if (h + 1 > sides_) sides_ = h + 1;
        while (!open_ || cylinder_ < c)
            if (Outcome o = next_cylinder(); o != Outcome::done) return o;
        if (Outcome o = lay_out(&t, e, h); o != Outcome::done) return o;
        made_side_[h] = true;
        return Outcome::done;
    }

    // After the last track: the last cylinder, then the header and list.
    unsigned sides() const override { return sides_; }

    Outcome end() override {
        if (!open_) return no_room(rate_, rpm_);
        if (Outcome o = flush(); o != Outcome::done) return o;
        if (!target_.image.finish()) return passage_fault(target_);
        const Encoding disk = disk_known_ ? disk_ : side_encoding_[0];
        unsigned char* hd = made_.header;
        std::memset(hd, 0xFF, leading);
        std::memcpy(hd, signature_v1, signature_size);
        hd[revision_field] = 0;
        hd[cylinders_field] = static_cast<unsigned char>(cylinder_ + 1);
        hd[sides_field] = static_cast<unsigned char>(sides_);
        hd[encoding_field] = disk == Encoding::fm ? encoding_fm : encoding_mfm;
        put16(hd + rate_field, rate_);
        put16(hd + rpm_field, rpm_);
        // HxC's modes follow the rate: IBM PC HD and ED; a generic Shugart
        // drive below. An 8-inch disk too: an emulator's mode is its rate's.
        hd[interface_field] = rate_ >= 1000 ? 0x08 : rate_ >= 500 ? 0x01 : 0x07;
        put16(hd + list_field, 1);
        hd[write_allowed_field] = target_.write_protected ? 0x00 : 0xFF;
        hd[single_step_field] = 0xFF;
        for (unsigned s = 0; s < 2; ++s)
            if (s < sides_ && side_encoding_[s] != disk) {
                hd[alt_side0_field + 2 * s] = 0x00;
                hd[alt_side0_field + 2 * s + 1] = side_encoding_[s] == Encoding::fm ? encoding_fm : encoding_mfm;
            }
        for (unsigned c = 0; c <= cylinder_; ++c) {
            unsigned char* e = hd + block_size + c * list_entry_size;
            put16(e, static_cast<unsigned>(data_block + c * blocks_));
            put16(e + 2, static_cast<unsigned>(2 * side_));
        }
        if (!target_.image.write_at(0, hd, leading)) return Outcome::output_write;
        return Outcome::done;
    }

private:
    static void put16(unsigned char* p, unsigned v) {
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
    }

    Outcome next_cylinder() {
        if (open_)
            if (Outcome o = flush(); o != Outcome::done) return o;
        cylinder_ = open_ ? cylinder_ + 1 : 0;
        open_ = true;
        made_side_[0] = made_side_[1] = false;
        // Made where the output takes it, when it fits there.
        cells_ = target_.image.room(blocks_ * block_size);
        if (!cells_) cells_ = made_.cylinder;
        return Outcome::done;
    }

    // Puts the cylinder out, a side not made as a track of gaps alone.
    Outcome flush() {
        for (unsigned s = 0; s < 2; ++s)
            if (!made_side_[s]) {
                const Encoding e = cylinder_ == 0 ? side_encoding_[s] : (disk_known_ ? disk_ : side_encoding_[0]);
                if (Outcome o = lay_out(nullptr, e, s); o != Outcome::done) return o;
            }
        const std::size_t bytes = blocks_ * block_size;
        const bool put = cells_ == made_.cylinder ? target_.image.insert(cells_, bytes) : target_.image.commit(bytes);
        return put ? Outcome::done : passage_fault(target_);
    }

    // Lays the track out in a side's cells, straight into the cylinder's
    // halves; no track: one of gaps alone.
    Outcome lay_out(const HeldTrack* track, Encoding e, unsigned side) {
        static constexpr HeldSector none[1] = {};
        const std::size_t count = track ? track->count : 0;
        const HeldSector* sectors = track ? track->sectors : none;
        const std::size_t cells = side_ * 8;
        const Gaps g = gaps_of(e);
        const std::size_t room = cells / cells_per_byte(e);
        // Each sector at its own size: an ID field gives each its own.
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < count; ++i) bytes += sectors[i].size();
        std::size_t gap3 = g.std_gap3;
        const std::size_t fixed = g.lead + g.index_gap;
        const std::size_t need = fixed + count * g.per_sector + bytes;
        if (need + count > room) return no_room(rate_, rpm_);
        if (count && (room - need) / count < gap3) gap3 = (room - need) / count;
        const unsigned char gap = e == Encoding::fm ? 0xFF : 0x4E;
        SideLayer w(cells_, side, side_, e);
        w.bytes(gap, e == Encoding::fm ? 40 : 80);
        w.bytes(0x00, e == Encoding::fm ? 6 : 12);
        w.mark(index_mark);
        w.bytes(gap, g.index_gap);
        const std::uint16_t start =
            e == Encoding::mfm ? crc_add(crc_add(crc_add(crc_initial, sync_byte), sync_byte), sync_byte) : crc_initial;
        for (std::size_t i = 0; i < count; ++i) {
            const HeldSector& s = sectors[i];
            const std::size_t size = s.size();
            w.bytes(0x00, e == Encoding::fm ? 6 : 12);
            w.mark(id_mark);
            const unsigned char id[4] = {s.id_cylinder, s.id_head, s.number, s.size_code};
            std::uint16_t crc = crc_of(id, 4, crc_add(start, id_mark));
            for (unsigned char b : id) w.byte(b);
            w.byte(static_cast<unsigned char>(crc >> 8));
            w.byte(static_cast<unsigned char>(crc));
            w.bytes(gap, e == Encoding::fm ? 11 : 22);
            w.bytes(0x00, e == Encoding::fm ? 6 : 12);
            if (s.state.content == Content::none) {
                // An ID with no data: the data field's room left as gap.
                w.bytes(gap, (e == Encoding::fm ? 1 : 4) + size + 2);
            } else {
                const unsigned char m = s.state.deleted ? deleted_mark : data_mark;
                w.mark(m);
                crc = crc_add(start, m);
                if (s.state.content == Content::fill) {
                    w.bytes(s.fill, size);
                    crc = fill_crc(s.fill, size, crc);
                } else {
                    w.data(track->data + s.at, size);
                    crc = crc_of_field(track->data + s.at, size, crc);
                }
                if (s.state.data_error) crc = static_cast<std::uint16_t>(~crc);
                w.byte(static_cast<unsigned char>(crc >> 8));
                w.byte(static_cast<unsigned char>(crc));
            }
            w.bytes(gap, gap3);
        }
        w.bytes(gap, w.room());
        if (w.overflowed()) return no_room(rate_, rpm_);
        w.finish();
        // The last block's unused part.
        const std::size_t tail = side_ % half_block;
        if (tail)
            std::memset(cells_ + (side_ / half_block) * block_size + side * half_block + tail, 0, half_block - tail);
        return Outcome::done;
    }

    // A fill's CRC, kept: a disk's fills are mostly of one byte and one
    // size, after one mark.
    std::uint16_t fill_crc(unsigned char fill, std::size_t size, std::uint16_t from) {
        RunCrc& r = run_crc_;
        if (!r.known || r.fill != fill || r.size != size || r.from != from)
            r = RunCrc{fill, size, from, crc_of_run(fill, size, from), true};
        return r.crc;
    }

    struct RunCrc {
        unsigned char fill = 0;
        std::size_t size = 0;
        std::uint16_t from = 0, crc = 0;
        bool known = false;
    };

    Made made_;
    RunCrc run_crc_;
    Reading& target_;
    unsigned rate_, rpm_;
    bool rpm_given_;
    bool eight_inch_ = false;  // its first track FM at 500 kbit/s
    std::size_t side_ = 0, blocks_ = 0;
    bool started_ = false, open_ = false;
    unsigned cylinder_ = 0, sides_ = 1;
    bool made_side_[2] = {false, false};
    unsigned char* cells_ = nullptr;  // the open cylinder's blocks: in the output's carry, or made_.cylinder
    Encoding side_encoding_[2] = {Encoding::mfm, Encoding::mfm};
    Encoding disk_ = Encoding::mfm;
    bool disk_known_ = false;
};

}  // namespace

TrackWriter* create(Reading& target, const Layout&, const Synthesis& made, const ImageFormat&) {
    return &make_state<Writer>(target, made, target);
}

}  // namespace bootlay::hfe
