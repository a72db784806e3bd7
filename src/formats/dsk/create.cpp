// Tracks are written as track blocks in block order (track 0 side 0, track 0
// side 1, track 1 ...), the sides told by the second track; a track block
// missing from that order is left out of EDSK (size 0) and refused by DSK,
// whose blocks are all of one size: the largest track's, measured by a first
// pass over the disk where the source can be read twice; from a pipe, the
// largest of the first track and the layout's boot tracks, a later larger
// track refused. Each sector keeps its
// number and size, a deleted mark and a data error as the controller's
// status says them, a sector without data as a missing address mark (EDSK
// stores none of its bytes, DSK zeros). The disk information block, which
// counts the tracks, is put last in place of the one put first.
#include "formats/dsk/create.h"

#include <cstring>

#include "core/format_state.h"
#include "core/held_track.h"
#include "core/recording.h"

namespace bootlay::dsk {

namespace {

constexpr unsigned char gap3 = 0x4E, filler = 0xE5;
constexpr char creator[] = "bootlay";

void put16(unsigned char* p, std::size_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

template <Kind kind>
class Writer final : public TrackWriter {
public:
    Writer(const Layout& layout, Reading& target) : target_(target) {
        for (std::size_t t = 0; t < layout.track_count; ++t) {
            const std::size_t b = track_info_size + layout.tracks[t].sectors * sector_size(layout.tracks[t].size_code);
            if (b > block_) block_ = b;
        }
    }

    // The header goes last over the first bytes: nothing is put into an
    // output that cannot take it there.
    Outcome start() override {
        if (!target_.image.output_positioned()) return Outcome::output_write;
        std::memset(disk_, 0, disk_block_size);
        return insert(disk_, disk_block_size);
    }

    Outcome put(const HeldTrack& t) override {
        const unsigned c = t.track.cylinder, h = t.track.head;
        // The first track is 0.0; the second tells the sides.
        if (blocks_ == 1 && !sides_known_) {
            sides_ = c == 0 && h == 1 ? 2 : 1;
            sides_known_ = true;
        }
        const std::size_t index = std::size_t{c} * sides_ + h;
        if ((blocks_ == 0 && (c != 0 || h != 0)) || h >= sides_ || (blocks_ > 0 && index < next_) ||
            (kind == Kind::plain && index != next_))
            return unconvertible(Unconverted::Why::order, -1);
        if (t.count > max_sectors) return unconvertible(Unconverted::Why::too_many, -1);
        // The plain form gives a track one sector size; the extended one
        // stores each sector at its own.
        if (const int odd = odd_sized(t); kind == Kind::plain && odd >= 0)
            return unconvertible(Unconverted::Why::sizes, t.sectors[odd].number);
        std::size_t data = 0;
        for (std::size_t i = 0; i < t.count; ++i)
            data += kind == Kind::extended && t.sectors[i].state.content == Content::none ? 0 : t.sectors[i].size();
        std::size_t bytes = track_info_size + data;
        if (kind == Kind::extended) bytes = (bytes + 255) / 256 * 256;
        if (measuring_) {
            if (bytes > 0xFF00 || index >= max_table_entries) return unconvertible(Unconverted::Why::too_large, -1);
            if (bytes > block_) block_ = bytes;
            next_ = index + 1;
            ++blocks_;
            return Outcome::done;
        }
        if (kind == Kind::plain) {
            if (blocks_ == 0 && bytes > block_) block_ = bytes;
            if (bytes > block_) return unconvertible(Unconverted::Why::block, -1);
            bytes = block_;
        }
        if (bytes > 0xFF00 || index >= max_table_entries) return unconvertible(Unconverted::Why::too_large, -1);
        // The blocks of tracks not in the disk: none in the file.
        next_ = index + 1;
        sizes_[index] = static_cast<unsigned char>(bytes / 256);
        ++blocks_;
        unsigned char* b = block_bytes_;
        std::memset(b, 0, track_info_size);
        std::memcpy(b, "Track-Info\r\n", 12);
        b[cylinder_field] = static_cast<unsigned char>(c);
        b[head_field] = static_cast<unsigned char>(h);
        // The rate and recording, in the plain form too, as libdsk writes
        // and reads them there.
        const Recording r = recording_of(t.track.mode);
        if (r.known) {
            b[rate_field] = r.rate >= 1000 ? 3 : r.rate >= 500 ? 2 : 1;
            b[recording_field] = r.fm ? 1 : 2;
        }
        b[size_code_field] = t.track.size_code;
        b[count_field] = static_cast<unsigned char>(t.count);
        b[0x16] = gap3;
        b[0x17] = filler;
        for (std::size_t i = 0; i < t.count; ++i) {
            const HeldSector& s = t.sectors[i];
            unsigned char* e = b + sector_list + i * entry_size;
            e[0] = s.id_cylinder;
            e[1] = s.id_head;
            e[entry_number] = s.number;
            e[entry_size_code] = s.size_code;
            if (s.state.content == Content::none) {
                e[entry_st1] = 0x01;
                e[entry_st2] = 0x01;
            }
            if (s.state.data_error) {
                e[entry_st1] = static_cast<unsigned char>(e[entry_st1] | st1_data_error);
                e[entry_st2] = static_cast<unsigned char>(e[entry_st2] | st2_data_error);
            }
            if (s.state.deleted) e[entry_st2] = static_cast<unsigned char>(e[entry_st2] | st2_deleted);
            if (kind == Kind::extended) put16(e + entry_length, s.state.content == Content::none ? 0 : s.size());
        }
        if (Outcome o = insert(b, track_info_size); o != Outcome::done) return o;
        std::size_t put = track_info_size;
        for (std::size_t i = 0; i < t.count; ++i) {
            const HeldSector& s = t.sectors[i];
            const std::size_t size = s.size();
            if (kind == Kind::extended && s.state.content == Content::none) continue;
            if (s.state.content == Content::data) {
                if (Outcome o = insert(t.data + s.at, size); o != Outcome::done) return o;
            } else if (Outcome o = repeat(s.state.content == Content::fill ? s.fill : 0, size); o != Outcome::done) {
                return o;
            }
            put += size;
        }
        return repeat(0, bytes - put);
    }

    unsigned sides() const override { return sides_; }

    bool measures() const override { return kind == Kind::plain; }
    // The largest block measured stays; the walk starts again.
    void measuring(bool on) override {
        measuring_ = on;
        blocks_ = next_ = 0;
        sides_ = 1;
        sides_known_ = false;
    }

    Outcome end() override {
        if (blocks_ == 0) return unconvertible(Unconverted::Why::no_data, -1);
        if (!target_.image.finish()) return passage_fault(target_);
        unsigned char* d = disk_;
        std::memset(d, 0, disk_block_size);
        const char* sig = kind == Kind::plain ? "MV - CPCEMU Disk-File\r\nDisk-Info\r\n"
                                              : "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
        std::memcpy(d, sig, 34);
        std::memcpy(d + creator_field, creator, sizeof creator - 1);
        const std::size_t tracks = (next_ + sides_ - 1) / sides_;
        d[tracks_field] = static_cast<unsigned char>(tracks);
        d[sides_field] = static_cast<unsigned char>(sides_);
        if (kind == Kind::plain) {
            put16(d + track_size_field, block_);
        } else {
            for (std::size_t i = 0; i < tracks * sides_ && i < max_table_entries; ++i) d[size_table + i] = sizes_[i];
        }
        if (!target_.image.write_at(0, d, disk_block_size)) return Outcome::output_write;
        return Outcome::done;
    }

private:
    Outcome insert(const unsigned char* p, std::size_t n) {
        return target_.image.insert(p, n) ? Outcome::done : passage_fault(target_);
    }
    Outcome repeat(unsigned char byte, std::size_t n) {
        unsigned char run[256];
        std::memset(run, byte, sizeof run);
        for (std::size_t done = 0; done < n; done += sizeof run)
            if (Outcome o = insert(run, n - done < sizeof run ? n - done : sizeof run); o != Outcome::done) return o;
        return Outcome::done;
    }

    unsigned char block_bytes_[track_info_size];
    unsigned char disk_[disk_block_size];
    Reading& target_;
    std::size_t block_ = track_info_size;
    std::size_t blocks_ = 0, next_ = 0;
    unsigned sides_ = 1;
    bool sides_known_ = false;
    bool measuring_ = false;
    unsigned char sizes_[max_table_entries] = {};
};

}  // namespace

template <Kind kind>
TrackWriter* create(Reading& target, const Layout& layout, const Synthesis&, const ImageFormat&) {
    return &make_state<Writer<kind>>(target, layout, target);
}

template TrackWriter* create<Kind::plain>(Reading&, const Layout&, const Synthesis&, const ImageFormat&);
template TrackWriter* create<Kind::extended>(Reading&, const Layout&, const Synthesis&, const ImageFormat&);

}  // namespace bootlay::dsk
