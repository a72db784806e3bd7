// The sectors of a MAME floppy image (mfi), as floptool writes one of any
// disk it reads: where no sector image floptool writes holds a disk (an
// 8-inch one), its flux is read here as a controller reads it.
//
// The file: "MAMEFLOPPYIMAGE\0", then cylinders (the resolution of its
// quarter tracks in the top 4 bits), heads, form factor and variant, 4
// bytes each; then an entry a track (offset, compressed size, size, write
// splice); each track's flux zlib-compressed, 32-bit words, the top 4 bits
// a type (0: a flux transition) and the rest the time since the last word,
// 200,000,000 a revolution.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"

namespace mfi {

using fixture::Bytes;

struct Sector {
    unsigned cylinder, head;                      // the track it was found on
    unsigned char id_cylinder, id_head, number, size_code;
    bool data_good;                               // a data field whose CRC holds
    Bytes data;
};

inline std::uint32_t word(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline std::uint16_t crc(std::uint16_t c, unsigned char byte) {
    c ^= static_cast<std::uint16_t>(byte << 8);
    for (int i = 0; i < 8; ++i) c = static_cast<std::uint16_t>(c & 0x8000 ? c << 1 ^ 0x1021 : c << 1);
    return c;
}

// A track's cells, one a cell of `cell` time units: 1 where a transition is.
// (By index over raw memory: the tests are built unoptimised, and a disk
// is millions of cells.)
inline std::vector<unsigned char> cells(const std::vector<std::uint32_t>& times, double cell) {
    const std::uint32_t* t = times.data();
    const std::size_t count = times.size();
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = static_cast<std::size_t>(t[i] / cell + 0.5);
        total += n > 1 ? n : 1;
    }
    std::vector<unsigned char> out(total, 0);
    unsigned char* p = out.data();
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = static_cast<std::size_t>(t[i] / cell + 0.5);
        at += n > 1 ? n : 1;
        p[at - 1] = 1;
    }
    return out;
}

// The byte whose data bits are the odd cells from `at`, 16 cells.
inline unsigned char data_byte(const std::vector<unsigned char>& c, std::size_t at) {
    unsigned char v = 0;
    for (std::size_t k = 0; k < 8; ++k) v = static_cast<unsigned char>(v << 1 | c[at + 2 * k + 1]);
    return v;
}

// An FM mark's 16 cells: the clock 0xC7 between its data bits.
constexpr std::uint64_t fm_mark(unsigned char data) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = v << 2 | static_cast<std::uint64_t>((0xC7 >> k & 1) << 1 | (data >> k & 1));
    return v;
}

// The sectors of one track's cells: in FM the marks with the clock 0xC7, in
// MFM after three syncs 0xA1 whose clock is missing (cells 0x4489).
inline void sectors_of(const std::vector<unsigned char>& c, bool fm, unsigned cylinder, unsigned head,
                       std::vector<Sector>& out) {
    const std::size_t end = c.size();
    constexpr std::uint64_t id_fm = fm_mark(0xFE), data_fm = fm_mark(0xFB), deleted_fm = fm_mark(0xF8);
    // Where the mark at or after `from` (and before `until`) begins, and its byte.
    auto mark = [&](std::size_t from, std::size_t until, unsigned char& byte) -> std::size_t {
        std::uint64_t shift = 0;
        const std::uint64_t syncs = 0x448944894489ULL;
        const unsigned char* p = c.data();
        for (std::size_t i = from; i < until && i < end; ++i) {
            shift = (shift << 1 | p[i]) & 0xFFFFFFFFFFFFULL;
            const std::size_t at = i + 1;
            if (fm) {
                const std::uint64_t last = shift & 0xFFFF;
                if (at < from + 16 || (last != id_fm && last != data_fm && last != deleted_fm)) continue;
                byte = data_byte(c, at - 16);
                return at;
            } else if (shift == syncs && at + 16 <= end) {
                byte = data_byte(c, at);
                return at + 16;
            }
        }
        return end;
    };
    const std::uint16_t start = fm ? 0xFFFF : crc(crc(crc(0xFFFF, 0xA1), 0xA1), 0xA1);
    for (std::size_t at = 0; at < end;) {
        unsigned char m = 0;
        at = mark(at, end, m);
        if (at + 6 * 16 > end) break;
        if (m != 0xFE) continue;
        unsigned char id[6];
        std::uint16_t k = crc(start, m);
        for (int i = 0; i < 6; ++i) {
            id[i] = data_byte(c, at + 16 * static_cast<std::size_t>(i));
            if (i < 4) k = crc(k, id[i]);
        }
        if (k != (id[4] << 8 | id[5]) || id[3] > 6) continue;
        at += 6 * 16;
        Sector s{cylinder, head, id[0], id[1], id[2], id[3], false, {}};
        unsigned char dm = 0;
        const std::size_t data = mark(at, at + 16 * (fm ? 40 : 60), dm);
        const std::size_t size = std::size_t{128} << id[3];
        if (data + (size + 2) * 16 <= end && (dm == 0xFB || dm == 0xF8)) {
            k = crc(start, dm);
            for (std::size_t i = 0; i < size; ++i) {
                s.data.push_back(data_byte(c, data + 16 * i));
                k = crc(k, s.data.back());
            }
            const unsigned stored = data_byte(c, data + 16 * size) << 8 | data_byte(c, data + 16 * size + 16);
            s.data_good = k == stored;
            at = data + 16 * size;
        }
        out.push_back(std::move(s));
    }
}

// Every sector of every track; false, with why, where the file is no mfi.
inline bool read(const Bytes& file, std::vector<Sector>& out, std::string& why) {
    if (file.size() < 32 || std::string(file.begin(), file.begin() + 15) != "MAMEFLOPPYIMAGE") {
        why = "no mfi signature";
        return false;
    }
    const std::uint32_t resolution = word(file, 16) >> 28, cylinders = word(file, 16) & 0x0FFFFFFF;
    const std::uint32_t heads = word(file, 20);
    for (std::uint32_t t = 0; t < (cylinders << resolution) * heads; ++t) {
        const std::size_t entry = 32 + 16 * std::size_t{t};
        if ((t / heads) & ((1u << resolution) - 1)) continue;  // a quarter track between cylinders
        if (entry + 16 > file.size()) {
            why = "the track table is cut short";
            return false;
        }
        const std::uint32_t offset = word(file, entry), packed = word(file, entry + 4), size = word(file, entry + 8);
        if (packed == 0) continue;
        Bytes flux(size);
        uLongf got = size;
        if (offset + std::size_t{packed} > file.size() ||
            uncompress(flux.data(), &got, file.data() + offset, packed) != Z_OK || got != size) {
            why = "track " + std::to_string(t) + " does not inflate";
            return false;
        }
        std::vector<std::uint32_t> times(size / 4);
        std::uint32_t* time = times.data();
        const unsigned char* f = flux.data();
        std::size_t count = 0;
        std::uint32_t shortest = 0xFFFFFFFF;
        for (std::size_t i = 0; i + 4 <= size; i += 4) {
            const std::uint32_t w = f[i] | f[i + 1] << 8 | f[i + 2] << 16 | static_cast<std::uint32_t>(f[i + 3]) << 24;
            if (w >> 28) continue;
            time[count] = w & 0x0FFFFFFF;
            if (count > 0 && time[count] < shortest) shortest = time[count];
            ++count;
        }
        times.resize(count);
        // FM's shortest run is one cell, MFM's two: the track is read both ways.
        std::vector<Sector> as_fm, as_mfm;
        const unsigned cylinder = (t / heads) >> resolution, head = t % heads;
        sectors_of(cells(times, shortest), true, cylinder, head, as_fm);
        sectors_of(cells(times, shortest / 2.0), false, cylinder, head, as_mfm);
        std::vector<Sector>& found = as_fm.size() >= as_mfm.size() ? as_fm : as_mfm;
        out.insert(out.end(), found.begin(), found.end());
    }
    return true;
}

}  // namespace mfi
