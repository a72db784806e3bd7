// Each track goes into the table at entry 2C+H, its sectors each with a
// header of its own: the number and size, the density its recording gives
// (single for FM, high at 500 kbit/s and above, else double), a deleted
// mark, and a data error as status 0xB0. A sector without data cannot go
// over: the disk's readers would take its header's data size for a sector.
// The header, which holds the table and the disk's size, is put last in
// place of the one put first.
#include "formats/d88/create.h"

#include <cstring>

#include "core/format_state.h"
#include "core/held_track.h"
#include "core/recording.h"
#include "formats/d88/d88.h"

namespace bootlay::d88 {

namespace {

constexpr char disk_name[] = "BOOTLAY";
constexpr unsigned char media_2d = 0x00;

void put16(unsigned char* p, std::size_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

class Writer final : public TrackWriter {
public:
    explicit Writer(Reading& target) : target_(target) {}

    // The header goes last over the first bytes: nothing is put into an
    // output that cannot take it there.
    Outcome start() override {
        if (!target_.image.output_positioned()) return Outcome::output_write;
        std::memset(header_, 0, header_size);
        return insert(header_, header_size);
    }

    Outcome put(const HeldTrack& t) override {
        const std::size_t entry = std::size_t{t.track.cylinder} * 2 + t.track.head;
        if (t.track.head <= 1 && entry >= table_entries) return past_last(table_entries);
        if (t.track.head > 1 || (entry <= last_ && any_)) return unconvertible(Unconverted::Why::order, -1);
        for (std::size_t i = 0; i < t.count; ++i)
            if (t.sectors[i].state.content == Content::none)
                return unconvertible(Unconverted::Why::no_data, t.sectors[i].number);
        if (t.count == 0) return Outcome::done;  // no track: entry 0
        const Recording r = recording_of(t.track.mode);
        // On 2HD media, which a track at 500k gives the disk, a
        // double-density track is read at 500k, as PC-98 images have it: an
        // MFM track below 500k cannot share a disk with one at 500k.
        if (r.rate >= 500) high_ = true;
        else if (!(r.known && r.fm)) double_ = true;
        if (high_ && double_) return unconvertible(Unconverted::Why::rates, -1);
        const unsigned char density = r.known && r.fm ? density_single : r.rate >= 500 ? density_high : density_double;
        if (r.rate >= 500) media_ = media_2hd;
        offsets_[entry] = size_;
        odd_ = odd_ || entry % 2 != 0;
        last_ = entry;
        any_ = true;
        for (std::size_t i = 0; i < t.count; ++i) {
            const HeldSector& s = t.sectors[i];
            const std::size_t size = s.size();  // each sector's header gives its own
            unsigned char h[sector_header_size] = {};
            h[0] = s.id_cylinder;
            h[1] = s.id_head;
            h[number_field] = s.number;
            h[size_code_field] = s.size_code;
            put16(h + count_field, t.count);
            h[density_field] = density;
            h[deleted_field] = s.state.deleted ? deleted_mark : 0;
            h[status_field] = s.state.data_error ? 0xB0 : s.state.deleted ? status_deleted : status_normal;
            put16(h + data_size_field, size);
            if (Outcome o = insert(h, sizeof h); o != Outcome::done) return o;
            if (s.state.content == Content::data) {
                if (Outcome o = insert(t.data + s.at, size); o != Outcome::done) return o;
            } else {
                unsigned char run[256];
                std::memset(run, s.fill, sizeof run);
                for (std::size_t done = 0; done < size; done += sizeof run)
                    if (Outcome o = insert(run, size - done < sizeof run ? size - done : sizeof run);
                        o != Outcome::done)
                        return o;
            }
            size_ += sector_header_size + size;
        }
        return Outcome::done;
    }

    // Its reader takes a disk with any odd entry as two-sided.
    unsigned sides() const override { return odd_ ? 2 : 1; }

    Outcome end() override {
        if (!target_.image.finish()) return passage_fault(target_);
        unsigned char* h = header_;
        std::memset(h, 0, header_size);
        std::memcpy(h + name_field, disk_name, sizeof disk_name - 1);
        h[protect_field] = target_.write_protected ? protected_on : 0x00;
        h[media_field] = media_;
        put32(h + disk_size_field, size_);
        for (std::size_t e = 0; e < table_entries; ++e) put32(h + table_field + 4 * e, offsets_[e]);
        if (size_ > 0xFFFFFFFFu) return unconvertible(Unconverted::Why::too_large, -1);
        if (!target_.image.write_at(0, h, header_size)) return Outcome::output_write;
        return Outcome::done;
    }

private:
    Outcome insert(const unsigned char* p, std::size_t n) {
        return target_.image.insert(p, n) ? Outcome::done : passage_fault(target_);
    }

    unsigned char header_[header_size];
    Reading& target_;
    std::uint64_t size_ = header_size;
    std::uint64_t offsets_[table_entries] = {};
    std::size_t last_ = 0;
    bool any_ = false, odd_ = false;
    bool double_ = false, high_ = false;  // an MFM track below 500k was put; a track at 500k
    unsigned char media_ = media_2d;
};

}  // namespace

TrackWriter* create(Reading& target, const Layout&, const Synthesis&, const ImageFormat&) {
    return &make_state<Writer>(target, target);
}

}  // namespace bootlay::d88
