/*
 * Turns a fixture disk into the bytes of an HFE image, by a writer of its own. The plan settles
 * rate, cell count and each side's sectors; the encoder then writes gaps, marks, fields and CRCs
 * as single cells, retrying with a shorter gap 3 until the side fits its revolution. The store
 * step packs the cells into bytes, adding version 3's opcodes where asked, and the container step
 * interleaves the two sides behind a header and a cylinder list. Spans for the tests come from a
 * second run of the same plan and fit, so they agree with the image only if disk and options are
 * the same.
 */
#include "formats/hfe_fixture.h"

#include <algorithm>
#include <stdexcept>

namespace formats {

namespace {

// Types pair up: an odd one carries its bytes, the even one after it the same sector as a single
// fill byte. Type 0 is neither, so it ends up with an ID and no data field.
bool full_type(unsigned char type) { return type % 2 == 1 && type <= 0x07; }
bool compressed_type(unsigned char type) { return type % 2 == 0 && type >= 0x02 && type <= 0x08; }
bool deleted_type(unsigned char type) { return type == 0x03 || type == 0x04 || type == 0x07 || type == 0x08; }
bool error_type(unsigned char type) { return type >= 0x05 && type <= 0x08; }

bool fm_mode(unsigned char mode) { return mode <= 0x02; }
unsigned mode_rate(unsigned char mode) {
    static const unsigned rates[] = {500, 300, 250, 500, 300, 250};
    return rates[mode % 6];
}

// CRC-16 with polynomial 0x1021, started at 0xFFFF, the highest bit first. The caller passes the
// mark and, in MFM, the three A1 bytes before it too.
std::uint16_t crc(const std::vector<unsigned char>& bytes) {
    std::uint16_t c = 0xFFFF;
    for (unsigned char b : bytes)
        for (int i = 7; i >= 0; --i) {
            const bool top = ((c >> 15) ^ (b >> i)) & 1;
            c = static_cast<std::uint16_t>(c << 1);
            if (top) c ^= 0x1021;
        }
    return c;
}

// A side's cells in time order, written byte by byte.
struct Cells {
    bool fm;
    std::vector<unsigned char> c;  // one cell each, 0 or 1
    bool last = false;             // the last data bit (MFM clocks)
    std::vector<std::size_t> weak;  // first cells of bytes given as RAND

    // An FM cell is stored with an empty one before it, so that FM and MFM share one cell rate: a
    // byte takes 32 cells in FM and 16 in MFM.
    void cell(bool v) {
        if (fm) c.push_back(0);
        c.push_back(v);
    }
    // Clock and data bits alternate, the clock first. Taking the clocks from the caller is what
    // lets FM marks leave some out.
    void raw(unsigned clock, unsigned data) {
        for (int i = 7; i >= 0; --i) {
            cell((clock >> i) & 1);
            cell((data >> i) & 1);
        }
        last = data & 1;
    }
    void byte(unsigned data) {
        if (fm) return raw(0xFF, data);
        for (int i = 7; i >= 0; --i) {
            const bool d = (data >> i) & 1;
            // MFM sets a clock only between two 0 data bits, so the last bit of the byte before
            // decides the first clock of this one.
            cell(!last && !d);
            cell(d);
            last = d;
        }
    }
    void bytes(unsigned data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) byte(data);
    }
    // In MFM A1 with the clock between its bits 4 and 5 left out: 0x4489.
    void sync() {
        const unsigned v = 0x4489;
        for (int i = 15; i >= 0; --i) c.push_back((v >> i) & 1);
        // The pattern bypasses the clock rule, so the last data bit is set by hand: A1 ends in 1,
        // and the next byte must start without a clock.
        last = true;
    }
    void index_sync() {
        const unsigned v = 0x5224;
        for (int i = 15; i >= 0; --i) c.push_back((v >> i) & 1);
        // The data bits here are C2, which ends in 0, so a 0 bit next gets its clock.
        last = false;
    }
    std::size_t at() const { return c.size(); }
};

struct SectorPlan {
    unsigned char c, h, r, n;
    Bytes data;  // empty: no data field
    bool deleted, bad_data, bad_id;
    bool weak;
};

struct Layout {
    bool fm;
    std::vector<SectorPlan> sectors;
};

const unsigned char id_mark = 0xFE, data_mark = 0xFB, deleted_mark = 0xF8;

// Writes the track; fills `spans` with each sector's data field's cells.
Cells encode(const Layout& t, std::size_t cells, std::vector<HfeSpan>* spans, std::size_t gap3) {
    Cells s{t.fm, {}, false, {}};
    const unsigned gap_byte = t.fm ? 0xFFu : 0x4Eu;
    if (t.fm) {
        s.bytes(0xFF, 40);
        s.bytes(0x00, 6);
        s.raw(0xD7, 0xFC);
        s.bytes(0xFF, 26);
    } else {
        s.bytes(0x4E, 80);
        s.bytes(0x00, 12);
        for (int i = 0; i < 3; ++i) s.index_sync();
        s.byte(0xFC);
        s.bytes(0x4E, 50);
    }
    auto mark = [&](unsigned m, std::vector<unsigned char>& field) {
        if (t.fm) {
            s.raw(0xC7, m);
        } else {
            for (int i = 0; i < 3; ++i) s.sync();
            s.byte(m);
            // In MFM the CRC covers the three sync bytes; in FM it starts at the mark itself.
            field.assign(3, 0xA1);
        }
        field.push_back(static_cast<unsigned char>(m));
    };
    for (const SectorPlan& p : t.sectors) {
        s.bytes(0x00, t.fm ? 6 : 12);
        std::vector<unsigned char> id;
        mark(id_mark, id);
        for (unsigned char b : {p.c, p.h, p.r, p.n}) {
            id.push_back(b);
            s.byte(b);
        }
        std::uint16_t ic = crc(id);
        // Flips one bit in each CRC byte, so the stored ID CRC cannot match.
        if (p.bad_id) ic ^= 0x0101;
        s.byte(ic >> 8u);
        s.byte(ic & 0xFFu);
        s.bytes(gap_byte, t.fm ? 11 : 22);
        if (!p.data.empty()) {
            s.bytes(0x00, t.fm ? 6 : 12);
            std::vector<unsigned char> field;
            const std::size_t syncs = t.fm ? 0 : 3 * 16;
            // The span starts at the mark, past the MFM syncs, because the mark is the first thing
            // that can differ when a sector's deleted state changes.
            const std::size_t first = s.at() + syncs;
            mark(p.deleted ? deleted_mark : data_mark, field);
            for (std::size_t i = 0; i < p.data.size(); ++i) {
                // Bytes 8 to 23 of the data are weak. Only their positions are noted; the cells
                // are still written, and version 1 stores them as they are.
                if (p.weak && i >= 8 && i < 24) s.weak.push_back(s.at());
                s.byte(p.data[i]);
                field.push_back(p.data[i]);
            }
            std::uint16_t dc = crc(field);
            if (p.bad_data) dc ^= 0x8001;
            s.byte(dc >> 8);
            s.byte(dc & 0xFF);
            // The end lies past the CRC: in MFM the gap's first clock depends on the CRC's last
            // bit, so it can change with the data.
            if (spans) spans->push_back({first, s.at() + (t.fm ? 2 : 1)});
        } else if (spans) {
            // An empty span holds the place of a sector without data, so spans stay indexed by
            // sector.
            spans->push_back({0, 0});
        }
        s.bytes(gap_byte, gap3);
    }
    // Too long a track is returned unpadded; its length tells the caller to retry with a shorter
    // gap.
    if (s.at() > cells) return s;
    while (s.at() + (t.fm ? 32 : 16) <= cells) s.byte(gap_byte);
    while (s.at() < cells) s.c.push_back(0);
    return s;
}

// Gap 3 as long as fits, at most the IBM ones.
Cells fit(const Layout& t, std::size_t cells, std::vector<HfeSpan>* spans) {
    for (std::size_t gap3 = t.fm ? 27 : 84;; --gap3) {
        Cells s = encode(t, cells, spans, gap3);
        if (s.at() <= cells) return s;
        // The encoder appends its spans, so those of a failed try must go before the next.
        if (spans) spans->clear();
        if (gap3 == 1) throw std::runtime_error("hfe fixture: the track does not fit the revolution");
    }
}

struct Plan {
    unsigned rate, rpm, sides;
    std::size_t cells;  // a side's
    bool mixed;         // MFM with an FM track 0
    bool all_fm;
    std::vector<std::vector<Layout>> cylinders;   // [cylinder][side]
    std::vector<std::pair<unsigned, unsigned>> place;  // track in file order -> cylinder, side
};

Plan plan(const fixture::Disk& disk, const HfeOptions& o) {
    if (disk.tracks.empty()) throw std::runtime_error("hfe fixture: no tracks");
    Plan p{};
    p.rate = o.rate ? o.rate : mode_rate(disk.tracks[0].mode);
    p.rpm = o.rpm ? o.rpm : (p.rate == 500 ? 360 : 300);
    // Two cells a bit over one revolution, rounded down to whole bytes: 500 kbit/s at 360 rpm
    // gives 166666, kept as 166664; 250 at 300 rpm gives 100000.
    p.cells = std::size_t{p.rate} * 2000 * 60 / p.rpm / 8 * 8;
    p.sides = 1;
    unsigned cylinders = 0;
    bool any_fm = false, any_mfm = false;
    for (const fixture::Track& t : disk.tracks) {
        // The low six bits of the head are the side; 0x80 and 0x40 say that the track has its own
        // cylinder and head maps.
        if ((t.head & 0x3F) > 0) p.sides = 2;
        cylinders = std::max(cylinders, static_cast<unsigned>(t.cylinder) + 1);
        (fm_mode(t.mode) ? any_fm : any_mfm) = true;
    }
    p.all_fm = any_fm && !any_mfm;
    p.mixed = any_fm && any_mfm;
    // Both sides of every cylinder start without sectors, so a track the disk lacks is written as
    // a formatted one of gap bytes.
    p.cylinders.assign(cylinders, std::vector<Layout>(2, Layout{p.all_fm, {}}));
    for (std::size_t i = 0; i < disk.tracks.size(); ++i) {
        const fixture::Track& t = disk.tracks[i];
        const unsigned side = t.head & 0x3F;
        // The header can name a different encoding for track 0 alone.
        if (p.mixed && fm_mode(t.mode) && t.cylinder != 0)
            throw std::runtime_error("hfe fixture: FM past track 0 on a disk otherwise MFM");
        Layout& l = p.cylinders[t.cylinder][side];
        l.fm = fm_mode(t.mode);
        for (std::size_t k = 0; k < t.sectors.size(); ++k) {
            const fixture::Record& r = t.records[k];
            SectorPlan s{};
            s.c = (t.head & 0x80) ? t.cylinder_map[k] : t.cylinder;
            s.h = (t.head & 0x40) ? t.head_map[k] : static_cast<unsigned char>(side);
            s.r = t.sectors[k];
            s.n = t.size_code;
            if (full_type(r.type)) s.data = r.data;
            if (compressed_type(r.type)) s.data = Bytes(fixture::sector_size(t.size_code), r.fill);
            s.deleted = deleted_type(r.type);
            s.bad_data = error_type(r.type);
            // A fault names its track by file order and its sector by position in the track, not
            // by the number in the ID.
            for (const HfeFault& f : o.faults)
                if (f.track == i && f.sector == k) {
                    if (f.kind == HfeFault::id_crc) s.bad_id = true;
                    if (f.kind == HfeFault::data_crc) s.bad_data = true;
                    if (f.kind == HfeFault::weak) s.weak = true;
                }
            l.sectors.push_back(s);
        }
        p.place.push_back({t.cylinder, side});
    }
    return p;
}

// A side's stored bytes: its cells eight a byte, the first the least
// significant; in version 3 with opcodes where asked.
Bytes store(const Cells& s, const HfeOptions& o, unsigned rate) {
    Bytes out;
    // Cells past the end read as 0. This matters after the skip below, which leaves 59 cells:
    // seven full bytes and one of three cells.
    auto pack = [&](std::size_t from) {
        unsigned v = 0;
        for (std::size_t k = 0; k < 8; ++k)
            if (from + k < s.c.size() && s.c[from + k]) v |= 1u << k;
        return static_cast<unsigned char>(v);
    };
    // Cells go out lowest bit first, so an opcode is stored mirrored: 0xF0 becomes 0x0F.
    auto rev = [](unsigned b) {
        unsigned r = 0;
        for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
        return static_cast<unsigned char>(r);
    };
    const bool v3 = o.version == 3;
    if (v3 && o.opcodes) {
        out.push_back(rev(0xF1));
        out.push_back(rev(0xF2));
        // The operand falls as the rate rises: 36 at 500 kbit/s, 72 at 250.
        out.push_back(rev(36000 / (2 * rate)));
    }
    // The cell count is a multiple of 8, so the loop lands on this position exactly.
    const std::size_t skip_at = s.c.size() - 8 * 8;  // in gap 4b
    for (std::size_t at = 0; at < s.c.size();) {
        if (v3 && std::find(s.weak.begin(), s.weak.end(), at) != s.weak.end()) {
            // One RAND stands for eight cells, so a weak byte takes four in FM and two in MFM, and
            // the stored length stays the same.
            const std::size_t n = s.fm ? 4 : 2;
            for (std::size_t k = 0; k < n; ++k) out.push_back(rev(0xF4));
            at += 8 * n;
            continue;
        }
        if (v3 && o.opcodes && at == skip_at) {
            // Three cells of junk skipped, then five of the track's.
            out.push_back(rev(0xF3));
            out.push_back(rev(3));
            // The low three bits are the junk; the cast drops the three cells that no longer fit,
            // and the next byte starts with them.
            out.push_back(static_cast<unsigned char>(0x05 | pack(at) << 3));
            at += 5;
            continue;
        }
        // An extra byte that holds no cells, so the position does not move.
        if (v3 && o.opcodes && at % 4096 == 2048) out.push_back(rev(0xF0));
        out.push_back(pack(at));
        at += 8;
    }
    return out;
}

}  // namespace

Bytes hfe(const fixture::Disk& disk, const HfeOptions& o) {
    const Plan p = plan(disk, o);
    Bytes out(512, 0xFF);
    const char* sig = o.version == 3 ? "HXCHFEV3" : "HXCPICFE";
    std::copy(sig, sig + 8, out.begin());
    out[0x08] = 0;
    out[0x09] = static_cast<unsigned char>(p.cylinders.size());
    out[0x0A] = static_cast<unsigned char>(p.sides);
    out[0x0B] = p.all_fm ? 0x02 : 0x00;
    out[0x0C] = static_cast<unsigned char>(p.rate);
    out[0x0D] = static_cast<unsigned char>(p.rate >> 8);
    out[0x0E] = static_cast<unsigned char>(p.rpm);
    out[0x0F] = static_cast<unsigned char>(p.rpm >> 8);
    out[0x10] = o.interface_mode;
    // Version 3 shows the protection here as well as at 0x14; version 1 only there.
    out[0x11] = o.version == 3 && o.write_protected ? 0x00 : 0xFF;
    // The list's place in 512-byte blocks: block 1, right after the header.
    out[0x12] = 1;
    out[0x13] = 0;
    out[0x14] = o.write_protected ? 0x00 : 0xFF;
    out[0x15] = 0xFF;
    for (unsigned side = 0; side < 2; ++side) {
        // A 0x00 turns on the encoding in the byte after it for track 0 of this side; 0xFF leaves
        // the header's own.
        const bool alt = p.mixed && p.cylinders[0][side].fm;
        out[0x16 + 2 * side] = alt ? 0x00 : 0xFF;
        out[0x17 + 2 * side] = alt ? 0x02 : 0xFF;
    }
    Bytes list(512, 0xFF);
    out.insert(out.end(), list.begin(), list.end());
    for (std::size_t c = 0; c < p.cylinders.size(); ++c) {
        Bytes sides[2];
        for (unsigned side = 0; side < 2; ++side) {
            Layout l = p.cylinders[c][side];
            if (side >= p.sides) l.sectors.clear();
            sides[side] = store(fit(l, p.cells, nullptr), o, p.rate);
        }
        const std::size_t len = std::max(sides[0].size(), sides[1].size());
        // A weak byte that starts where a NOP is due takes its place, so sides with opcodes can
        // differ in length.
        for (Bytes& s : sides) s.resize(len, 0x0F);  // NOPs in version 3; v1 sides are equal
        // The image grows by whole blocks, so this is exact; the first cylinder lands in block 2,
        // byte 0x400.
        const std::size_t block = out.size() / 512;
        out[512 + 4 * c] = static_cast<unsigned char>(block);
        out[512 + 4 * c + 1] = static_cast<unsigned char>(block >> 8);
        // The list's length counts both sides: 20833 bytes a side is entered as 41666.
        out[512 + 4 * c + 2] = static_cast<unsigned char>(2 * len);
        out[512 + 4 * c + 3] = static_cast<unsigned char>(2 * len >> 8);
        if (2 * len > 0xFFFF) throw std::runtime_error("hfe fixture: a cylinder of more than 65535 bytes");
        // Each block holds 256 bytes of side 0, then 256 of side 1, so 20833 bytes a side need 82
        // blocks. Byte 300 of side 1 lands at 512 + 256 + 44 = 812.
        const std::size_t blocks = (len + 255) / 256;
        Bytes data(blocks * 512, 0x00);
        for (std::size_t i = 0; i < len; ++i)
            for (unsigned side = 0; side < 2; ++side) data[(i / 256) * 512 + side * 256 + i % 256] = sides[side][i];
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// Undoes the interleaving for one side. The bytes come back as stored, opcodes and filler
// included; an index outside the image throws.
Bytes hfe_side(const Bytes& image, unsigned cylinder, unsigned side) {
    const std::size_t e = 512 + 4 * cylinder;
    const std::size_t block = image.at(e) | image.at(e + 1) << 8;
    const std::size_t len = (image.at(e + 2) | image.at(e + 3) << 8) / 2;
    Bytes out;
    for (std::size_t i = 0; i < len; ++i) out.push_back(image.at(block * 512 + (i / 256) * 512 + side * 256 + i % 256));
    return out;
}

// Counts in cells of the encoded side, not stored bytes, which opcodes shift. The track is its
// index in the disk's file order, and an index out of range throws.
HfeSpan hfe_data_span(const fixture::Disk& disk, const HfeOptions& o, std::size_t track, std::size_t sector) {
    const Plan p = plan(disk, o);
    const auto [c, side] = p.place.at(track);
    std::vector<HfeSpan> spans;
    fit(p.cylinders[c][side], p.cells, &spans);
    return spans.at(sector);
}

}  // namespace formats
