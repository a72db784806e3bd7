// A track side as HFE stores it: cells, eight a byte, the first in time the
// least significant bit; a 1 is a flux transition. MFM takes one cell of
// the file per cell of its own (clock, data, clock, data), FM two, its
// transition as 01, so that a track is as long in either encoding.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/hfe/processor.h"
#if defined(BOOTLAY_HFE_X86)
#define BOOTLAY_HFE_SSSE3 1
#include <tmmintrin.h>
#endif

namespace bootlay::hfe {

enum class Encoding : unsigned char { mfm, fm };

inline bool cell_at(const unsigned char* cells, std::size_t i) { return (cells[i >> 3] >> (i & 7)) & 1; }

inline void set_cell(unsigned char* cells, std::size_t i, bool v) {
    const auto bit = static_cast<unsigned char>(1u << (i & 7));
    if (v)
        cells[i >> 3] = static_cast<unsigned char>(cells[i >> 3] | bit);
    else
        cells[i >> 3] = static_cast<unsigned char>(cells[i >> 3] & ~bit);
}

// The file's cells a byte of the track takes.
constexpr std::size_t cells_per_byte(Encoding e) { return e == Encoding::fm ? 32 : 16; }

// The marks. MFM: the sync byte A1 with a missing clock, three before each
// address mark, and the mark byte with normal clocks; FM: the mark byte
// with the clock C7 (D7 for the index mark).
constexpr std::uint16_t mfm_sync = 0x4489;  // cells, the first the most significant
constexpr unsigned char sync_byte = 0xA1;
constexpr unsigned char fm_mark_clock = 0xC7;
constexpr unsigned char fm_index_clock = 0xD7;
constexpr unsigned char id_mark = 0xFE;
constexpr unsigned char data_mark = 0xFB;
constexpr unsigned char deleted_mark = 0xF8;
constexpr unsigned char index_mark = 0xFC;
constexpr std::uint16_t mfm_index_sync = 0x5224;  // C2 with a missing clock
constexpr unsigned char index_sync_byte = 0xC2;

// A data mark's kind: FB normal; F8, and F9 and FA as some controllers
// write them, deleted.
constexpr bool is_data_mark(unsigned char m) { return m >= 0xF8 && m <= 0xFB; }
constexpr bool is_deleted(unsigned char m) { return m != data_mark; }

// The 16 cells of a byte of clock and data bits, interleaved clock first
// and the first the most significant.
constexpr std::uint16_t interleave(unsigned char clock, unsigned char data) {
    std::uint16_t v = 0;
    for (int b = 7; b >= 0; --b) v = static_cast<std::uint16_t>(v << 2 | ((clock >> b) & 1) << 1 | ((data >> b) & 1));
    return v;
}

// The MFM clocks of a byte after a data bit `prev`: a clock between two
// zeros.
constexpr unsigned char mfm_clock(bool prev, unsigned char data) {
    const unsigned before = static_cast<unsigned>(prev) << 8 | data;  // each bit's predecessor, shifted in
    return static_cast<unsigned char>(~((before >> 1) | data) & 0xFF);
}

// Eight cells, the first the most significant, as a byte of the file
// stores them; and as the two bytes FM's eight take (each cell 0 then it).
// And a byte's sixteen cells: in MFM after a data bit of 0 or 1, in FM.
struct CellTables {
    unsigned char stored[256];
    std::uint16_t fm_stored[256];
    std::uint16_t mfm[2][256];
    std::uint16_t fm[256];
};
constexpr CellTables make_cell_tables() {
    CellTables t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned s = 0, f = 0;
        for (unsigned k = 0; k < 8; ++k)
            if ((v >> (7 - k)) & 1) {
                s |= 1u << k;
                f |= 1u << (2 * k + 1);
            }
        t.stored[v] = static_cast<unsigned char>(s);
        t.fm_stored[v] = static_cast<std::uint16_t>(f);
        const auto b = static_cast<unsigned char>(v);
        t.mfm[0][v] = interleave(mfm_clock(false, b), b);
        t.mfm[1][v] = interleave(mfm_clock(true, b), b);
        t.fm[v] = interleave(0xFF, b);
    }
    return t;
}
inline constexpr CellTables cell_tables = make_cell_tables();

// Writes cells into a track side's buffer from a cell on, never past its
// capacity (overflowed() then tells).
class CellWriter {
public:
    CellWriter(unsigned char* cells, std::size_t capacity, Encoding e, std::size_t at = 0, bool prev = false)
        : cells_(cells), capacity_(capacity), encoding_(e), at_(at), prev_(prev) {}

    // A byte with the clocks the encoding gives it.
    void byte(unsigned char data) {
        put16(encoding_ == Encoding::fm ? cell_tables.fm[data] : cell_tables.mfm[prev_][data]);
        prev_ = data & 1;
    }
    // A run of one byte, as a gap is: after its first, every byte's cells
    // are the same, so they are put as the file's bytes where they fall on
    // them.
    void bytes(unsigned char data, std::size_t count) {
        if (count == 0) return;
        byte(data);
        const std::size_t step = encoding_ == Encoding::fm ? 2 : 1, size = 16 * step;
        std::size_t left = count - 1;
        if ((at_ & 7) == 0 && !overflow_) {
            const std::uint16_t v = encoding_ == Encoding::fm ? cell_tables.fm[data] : cell_tables.mfm[prev_][data];
            unsigned char pattern[4];
            stored16(v, pattern);
            const std::size_t room = (capacity_ - at_) / size;
            const std::size_t n = left < room ? left : room;
            unsigned char* p = cells_ + (at_ >> 3);
            for (std::size_t i = 0; i < n; ++i, p += 2 * step)
                for (std::size_t k = 0; k < 2 * step; ++k) p[k] = pattern[k];
            at_ += n * size;
            left -= n;
        }
        for (std::size_t i = 0; i < left; ++i) byte(data);
    }
    // An address mark, and in MFM the three syncs before it.
    void mark(unsigned char m) {
        if (encoding_ == Encoding::fm) {
            put16(interleave(m == index_mark ? fm_index_clock : fm_mark_clock, m));
        } else {
            for (int i = 0; i < 3; ++i) put16(m == index_mark ? mfm_index_sync : mfm_sync);
            prev_ = m == index_mark ? false : true;  // A1 ends in a 1, C2 in a 0
            byte(m);
        }
        prev_ = m & 1;
    }

    std::size_t at() const { return at_; }
    bool prev() const { return prev_; }
    bool overflowed() const { return overflow_; }

private:
    // Sixteen cells of the track's own as the file stores them: two bytes,
    // or in FM, where each cell is two of the file's, four.
    void stored16(std::uint16_t v, unsigned char* to) const {
        if (encoding_ != Encoding::fm) {
            to[0] = cell_tables.stored[v >> 8];
            to[1] = cell_tables.stored[v & 0xFF];
            return;
        }
        const std::uint16_t hi = cell_tables.fm_stored[v >> 8], lo = cell_tables.fm_stored[v & 0xFF];
        to[0] = static_cast<unsigned char>(hi);
        to[1] = static_cast<unsigned char>(hi >> 8);
        to[2] = static_cast<unsigned char>(lo);
        to[3] = static_cast<unsigned char>(lo >> 8);
    }
    // Sixteen cells of the track's own, each two of the file's in FM.
    void put16(std::uint16_t v) {
        const std::size_t step = encoding_ == Encoding::fm ? 2 : 1;
        if (at_ + 16 * step > capacity_) {
            overflow_ = true;
            return;
        }
        // On a byte of the file, as whole bytes: a track's bytes are.
        if ((at_ & 7) == 0) {
            stored16(v, cells_ + (at_ >> 3));
            at_ += 16 * step;
            return;
        }
        for (int b = 15; b >= 0; --b) {
            const bool c = (v >> b) & 1;
            if (step == 2) set_cell(cells_, at_++, false);
            set_cell(cells_, at_++, c);
        }
    }

    unsigned char* cells_;
    std::size_t capacity_;
    Encoding encoding_;
    std::size_t at_;
    bool prev_;
    bool overflow_ = false;
};

// A byte's cells as the file stores them, in one look-up: MFM's sixteen
// after a data bit of 0 or 1 as two bytes, FM's as four, each value's
// bytes in memory as they follow one another in the file, so that one copy
// puts them.
struct FileCells {
    std::uint16_t mfm[2][256];
    std::uint32_t fm[256];
};
constexpr bool little_endian = std::endian::native == std::endian::little;
constexpr std::uint16_t mfm_file(std::uint16_t cells) {
    const unsigned first = cell_tables.stored[cells >> 8], second = cell_tables.stored[cells & 0xFF];
    return static_cast<std::uint16_t>(little_endian ? first | second << 8 : first << 8 | second);
}
constexpr std::uint32_t fm_file(std::uint16_t cells) {
    const std::uint32_t hi = cell_tables.fm_stored[cells >> 8], lo = cell_tables.fm_stored[cells & 0xFF];
    const std::uint32_t b[4] = {hi & 0xFF, hi >> 8, lo & 0xFF, lo >> 8};
    return little_endian ? b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24 : b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
}
constexpr FileCells make_file_cells() {
    FileCells t{};
    for (unsigned v = 0; v < 256; ++v) {
        t.mfm[0][v] = mfm_file(cell_tables.mfm[0][v]);
        t.mfm[1][v] = mfm_file(cell_tables.mfm[1][v]);
        t.fm[v] = fm_file(cell_tables.fm[v]);
    }
    return t;
}
inline constexpr FileCells file_cells = make_file_cells();

#if defined(BOOTLAY_HFE_SSSE3)
// The file's byte that four data bits' MFM cells make after a data bit of
// 0 (after a 1, its lowest bit, the first clock, is 0).
struct HalfCells {
    unsigned char of[16];
};
constexpr HalfCells make_half_cells() {
    HalfCells t{};
    for (unsigned n = 0; n < 16; ++n) t.of[n] = cell_tables.stored[cell_tables.mfm[0][n << 4] >> 8];
    return t;
}
inline constexpr HalfCells half_cells = make_half_cells();

// Sixteen bytes' MFM cells after a data bit `prev`, as the file's 32
// bytes, where the processor has SSSE3: each half of a byte gives one of
// the file's bytes by a look-up in a register, its first clock cleared
// where the bit before it in time is a 1.
__attribute__((target("ssse3"))) inline void mfm_cells_ssse3(const unsigned char* p, unsigned prev,
                                                              unsigned char* to) {
    const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(half_cells.of));
    const __m128i four = _mm_set1_epi8(0x0F), one = _mm_set1_epi8(1);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(d, 4), four), low = _mm_and_si128(d, four);
    // A byte's high half follows the last bit of the byte before it; its
    // low half, its own bit 4.
    const __m128i before_high =
        _mm_and_si128(_mm_or_si128(_mm_slli_si128(d, 1), _mm_cvtsi32_si128(static_cast<int>(prev))), one);
    const __m128i first = _mm_andnot_si128(before_high, _mm_shuffle_epi8(table, high));
    const __m128i second = _mm_andnot_si128(_mm_and_si128(high, one), _mm_shuffle_epi8(table, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(first, second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_unpackhi_epi8(first, second));
}
#endif

// Lays a track side out as CellWriter does from its first cell, always
// whole bytes of the file, straight into a cylinder's blocks: the side's
// byte i lies at (i / 256) * 512 + side * 256 + i % 256. A run of one byte
// after its first is one pattern, put a half block at a time.
class SideLayer {
public:
    SideLayer(unsigned char* cylinder, unsigned side, std::size_t bytes, Encoding e)
        : half_(cylinder + side * 256), bytes_(bytes), fm_(e == Encoding::fm), unit_shift_(fm_ ? 2 : 1) {
#if defined(BOOTLAY_HFE_SSSE3)
        ssse3_ = !fm_ && has_ssse3();
#endif
    }

    void byte(unsigned char data) {
        put(fm_ ? file_cells.fm[data] : file_cells.mfm[prev_][data], 1);
        prev_ = data & 1;
    }
    void bytes(unsigned char data, std::size_t count) {
        if (count == 0) return;
        byte(data);
        put(fm_ ? file_cells.fm[data] : file_cells.mfm[prev_][data], count - 1);
    }
    // Bytes in turn, each clocked after the one before.
    void data(const unsigned char* p, std::size_t count) {
        while (count > 0 && !overflow_) {
            std::size_t k = room_in_half();
            if (k == 0) {
                overflow_ = true;
                return;
            }
            if (k > count) k = count;
            unsigned char* to = place();
            if (fm_) {
                for (std::size_t i = 0; i < k; ++i, to += 4) std::memcpy(to, &file_cells.fm[p[i]], 4);
            } else {
                // Four bytes read before any of their cells is stored, so
                // that the stores (which may alias anything) do not have
                // them and the last bit read again each byte.
                unsigned prev = prev_;
                std::size_t i = 0;
#if defined(BOOTLAY_HFE_SSSE3)
                if (ssse3_)
                    for (; i + 16 <= k; i += 16, to += 32) {
                        mfm_cells_ssse3(p + i, prev, to);
                        prev = p[i + 15] & 1u;
                    }
#endif
                for (; i + 4 <= k; i += 4, to += 8) {
                    const unsigned a = p[i], b = p[i + 1], c = p[i + 2], d = p[i + 3];
                    const std::uint16_t v[4] = {file_cells.mfm[prev][a], file_cells.mfm[a & 1][b],
                                                file_cells.mfm[b & 1][c], file_cells.mfm[c & 1][d]};
                    std::memcpy(to, v, 8);
                    prev = d & 1;
                }
                for (; i < k; ++i, to += 2) {
                    std::memcpy(to, &file_cells.mfm[prev][p[i]], 2);
                    prev = p[i] & 1u;
                }
                prev_ = prev != 0;
            }
            at_ += k << unit_shift_;
            if (fm_) prev_ = p[k - 1] & 1;
            p += k;
            count -= k;
        }
    }
    void mark(unsigned char m) {
        if (fm_) {
            put(fm_file(interleave(m == index_mark ? fm_index_clock : fm_mark_clock, m)), 1);
        } else {
            put(mfm_file(m == index_mark ? mfm_index_sync : mfm_sync), 3);
            prev_ = m != index_mark;  // A1 ends in a 1, C2 in a 0
            byte(m);
        }
        prev_ = m & 1;
    }
    // The whole bytes of the track there is still room for.
    std::size_t room() const { return (bytes_ - at_) >> unit_shift_; }
    // The cells after the last whole byte of the track, none of them a
    // transition.
    void finish() {
        for (std::size_t i = at_; i < bytes_; ++i) half_[(i / 256) * 512 + i % 256] = 0;
    }
    bool overflowed() const { return overflow_; }

private:
    std::size_t room_in_half() const {
        const std::size_t left = bytes_ - at_, half = 256 - at_ % 256;
        return (left < half ? left : half) >> unit_shift_;
    }
    unsigned char* place() const { return half_ + (at_ / 256) * 512 + at_ % 256; }
    void store(unsigned char* to, std::uint32_t v) const {
        if (fm_) {
            std::memcpy(to, &v, 4);
        } else {
            const auto u = static_cast<std::uint16_t>(v);
            std::memcpy(to, &u, 2);
        }
    }
    // The one byte's cells v, count times.
    void put(std::uint32_t v, std::size_t count) {
        while (count > 0 && !overflow_) {
            std::size_t k = room_in_half();
            if (k == 0) {
                overflow_ = true;
                return;
            }
            if (k > count) k = count;
            unsigned char* to = place();
            const std::size_t n = k << unit_shift_;
            if (fm_) {
                for (std::size_t i = 0; i < n; i += 4) std::memcpy(to + i, &v, 4);
            } else {
                const auto u = static_cast<std::uint16_t>(v);
                for (std::size_t i = 0; i < n; i += 2) std::memcpy(to + i, &u, 2);
            }
            at_ += n;
            count -= k;
        }
    }

    unsigned char* half_;
    std::size_t bytes_;
    bool fm_;
    unsigned unit_shift_;  // a data byte's file bytes: 2 (MFM) or 4 (FM), as a shift
    bool ssse3_ = false;
    std::size_t at_ = 0;
    bool prev_ = false;
    bool overflow_ = false;
};

// The data cells among eight of the file's, the first the least
// significant: MFM's four (its odd cells), the first the most significant;
// FM's two, each a transition in either cell of its pair (cells 2 and 3,
// 6 and 7).
struct DataTables {
    unsigned char mfm[256];
    unsigned char fm[256];
};
constexpr DataTables make_data_tables() {
    DataTables t{};
    for (unsigned v = 0; v < 256; ++v) {
        t.mfm[v] = static_cast<unsigned char>(((v >> 1) & 1) << 3 | ((v >> 3) & 1) << 2 | ((v >> 5) & 1) << 1 |
                                              ((v >> 7) & 1));
        t.fm[v] = static_cast<unsigned char>(((v >> 2) & 3 ? 2 : 0) | ((v >> 6) & 3 ? 1 : 0));
    }
    return t;
}
inline constexpr DataTables data_tables = make_data_tables();

// The data bits of the byte whose cells start at `at` (FM: each cell read
// as a transition in either of its two): its cells gathered from the
// bytes they lie in, then looked up eight at a time. Reads no byte past
// the one that holds its last cell.
inline unsigned char data_at(const unsigned char* cells, std::size_t at, Encoding e) {
    const unsigned char* p = cells + (at >> 3);
    const unsigned shift = at & 7;
    if (e == Encoding::mfm) {
        std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8;
        if (shift) v = (v | std::uint32_t{p[2]} << 16) >> shift;
        return static_cast<unsigned char>(data_tables.mfm[v & 0xFF] << 4 | data_tables.mfm[(v >> 8) & 0xFF]);
    }
    std::uint64_t v = p[0] | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 | std::uint64_t{p[3]} << 24;
    if (shift) v = (v | std::uint64_t{p[4]} << 32) >> shift;
    return static_cast<unsigned char>(data_tables.fm[v & 0xFF] << 6 | data_tables.fm[(v >> 8) & 0xFF] << 4 |
                                      data_tables.fm[(v >> 16) & 0xFF] << 2 | data_tables.fm[(v >> 24) & 0xFF]);
}

}  // namespace bootlay::hfe
