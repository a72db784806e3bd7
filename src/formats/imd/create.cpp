// IMD holds every disk the model does: each track its mode, cylinder and
// head, its numbering map, and each sector as a record of its state. A
// sector of one byte throughout is stored compressed to it, as ImageDisk
// stores it, but for the system's pieces, which are whole as the write
// makes them. The header is a signature line and a comment that says where
// the disk came from.
#include "formats/imd/create.h"

#include <cstdio>
#include <cstring>

#include "core/format_state.h"
#include "core/held_track.h"
#include "core/recording.h"
#include "formats/imd/imd.h"

namespace bootlay::imd {

namespace {

// The IMD mode of a recording: 500k, 300k or 250k, FM or MFM; 250k MFM
// where the disk does not say.
unsigned char mode_of(const Recording& r) {
    const unsigned char base = r.known && r.fm ? 0 : 3;
    if (r.rate >= 500) return base;
    if (r.rate >= 300) return static_cast<unsigned char>(base + 1);
    return static_cast<unsigned char>(base + 2);
}

// Whether the n bytes (n > 0) are one value: each equal to the next.
bool one_value(const unsigned char* p, std::size_t n) { return std::memcmp(p, p + 1, n - 1) == 0; }

class Writer final : public TrackWriter {
public:
    Writer(Reading& target, const ImageFormat& source) : target_(target), source_(source) {}

    Outcome start() override {
        char text[128];
        const int n = std::snprintf(text, sizeof text,
                                    "IMD 1.18: 01/01/2000 00:00:00\r\nWritten by bootlay from a disk in %s%c",
                                    source_.display_name, static_cast<char>(text_header_end));
        if (!put_bytes(reinterpret_cast<const unsigned char*>(text), static_cast<std::size_t>(n)))
            return passage_fault(target_);
        return Outcome::done;
    }

    Outcome put(const HeldTrack& t) override {
        unsigned char h[max_track_header];
        h[mode_field] = mode_of(recording_of(t.track.mode));
        h[cylinder_field] = static_cast<unsigned char>(t.track.cylinder & 0xFFu);
        h[head_field] = static_cast<unsigned char>(t.track.head & 1u);
        h[count_field] = static_cast<unsigned char>(t.count);
        h[size_field] = t.track.size_code;
        // A raw image's tracks are numbered by place: past 255, as far as
        // IMD's cylinder byte goes (its readers count tracks, not numbers).
        if ((t.track.located && t.track.cylinder > 0xFF) || t.track.head > 1)
            return unconvertible(Unconverted::Why::order, -1);
        // IMD gives a track one sector size.
        if (const int odd = odd_sized(t); odd >= 0) return unconvertible(Unconverted::Why::sizes, t.sectors[odd].number);
        // The maps, where a sector's ID names another cylinder or head
        // than its track's.
        bool cylinders = false, heads = false;
        for (std::size_t i = 0; i < t.count; ++i) {
            h[sector_map + i] = t.sectors[i].number;
            cylinders = cylinders || t.sectors[i].id_cylinder != h[cylinder_field];
            heads = heads || t.sectors[i].id_head != h[head_field];
        }
        std::size_t n = track_fields + t.count;
        if (cylinders)
            for (std::size_t i = 0; i < t.count; ++i) h[n++] = t.sectors[i].id_cylinder;
        if (heads)
            for (std::size_t i = 0; i < t.count; ++i) h[n++] = t.sectors[i].id_head;
        h[head_field] = static_cast<unsigned char>(h[head_field] | (cylinders ? cylinder_map_flag : 0) |
                                                   (heads ? head_map_flag : 0));
        if (!put_bytes(h, n)) return passage_fault(target_);
        const std::size_t size = t.track.sector_size();
        for (std::size_t i = 0; i < t.count; ++i) {
            const HeldSector& s = t.sectors[i];
            SectorState state = s.state;
            unsigned char fill = s.fill;
            const unsigned char* data = t.data + s.at;
            if (state.content == Content::data && !s.system && one_value(data, size)) {
                state.content = Content::fill;
                fill = data[0];
            }
            const unsigned char type = record_type(state);
            if (!put_bytes(&type, 1)) return passage_fault(target_);
            if (state.content == Content::fill && !put_bytes(&fill, 1)) return passage_fault(target_);
            if (state.content == Content::data && !put_bytes(data, size)) return passage_fault(target_);
        }
        return Outcome::done;
    }

    bool put_bytes(const unsigned char* p, std::size_t n) { return target_.image.insert(p, n); }

private:
    Reading& target_;
    const ImageFormat& source_;
};

}  // namespace

TrackWriter* create(Reading& target, const Layout&, const Synthesis&, const ImageFormat& source) {
    return &make_state<Writer>(target, target, source);
}

}  // namespace bootlay::imd
