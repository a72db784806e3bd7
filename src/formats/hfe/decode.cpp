#include "formats/hfe/decode.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/sector.h"
#include "formats/hfe/crc.h"

namespace bootlay::hfe {

namespace {

// How far after an ID field its data mark may start, in bytes of the
// track, as the controllers wait for it: past gap 2 and its syncs.
constexpr std::size_t data_window(Encoding e) { return e == Encoding::fm ? 30 : 43; }

// The CRC of the three MFM syncs, where every MFM field's CRC starts.
constexpr std::uint16_t mfm_crc_start = crc_add(crc_add(crc_add(crc_initial, sync_byte), sync_byte), sync_byte);

// The FM cells of a mark as the scan window holds them: each cell the low
// bit of its two.
constexpr std::uint32_t fm_window(unsigned char clock, unsigned char data) {
    const std::uint16_t v = interleave(clock, data);
    std::uint32_t w = 0;
    for (int b = 15; b >= 0; --b) w = w << 2 | ((v >> b) & 1u);
    return w;
}

// MFM's sync as the file stores its cells: the first the least significant.
constexpr std::uint16_t mfm_sync_stored =
    static_cast<std::uint16_t>(cell_tables.stored[mfm_sync >> 8] | cell_tables.stored[mfm_sync & 0xFF] << 8);

// For each byte of the file, the cells d (0 to 7) before it at which a sync
// that holds the whole byte would start: the byte must be the sync's cells
// d to d + 7. Any sync holds one of the file's bytes whole, so where no
// byte has a bit here there is no sync.
struct SyncFilter {
    unsigned char starts[256];
};
constexpr SyncFilter make_sync_filter() {
    SyncFilter f{};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned d = 0; d < 8; ++d)
            if (cell_tables.stored[(mfm_sync >> (8 - d)) & 0xFF] == v)
                f.starts[v] = static_cast<unsigned char>(f.starts[v] | 1u << d);
    return f;
}
inline constexpr SyncFilter sync_filter = make_sync_filter();

// Eight of the file's bytes as a number, the first the least significant.
inline std::uint64_t load_le(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native != std::endian::little) {
        std::uint64_t r = 0;
        for (int k = 0; k < 8; ++k) r = r << 8 | ((v >> (8 * k)) & 0xFF);
        v = r;
    }
    return v;
}
inline void store_le(unsigned char* p, std::uint64_t v) {
    if constexpr (std::endian::native != std::endian::little) {
        std::uint64_t r = 0;
        for (int k = 0; k < 8; ++k) r = r << 8 | ((v >> (8 * k)) & 0xFF);
        v = r;
    }
    std::memcpy(p, &v, 8);
}

// The four data bytes of eight of the file's bytes of MFM cells, aligned,
// the first the least significant: without a table. Each two of the
// file's bytes hold a byte's data bits in their odd cells, its first bit
// the lowest; the data cells are masked out and each pair of fields put
// together, the later below, so that the bits come out in the byte's
// order; then the four bytes are packed.
inline std::uint64_t mfm_data4(const unsigned char* p) {
    std::uint64_t x = load_le(p);
    x = (x >> 3 & 0x1111111111111111u) | (x & 0x2222222222222222u);
    x = (x >> 4 & 0x0303030303030303u) | (x << 2 & 0x0C0C0C0C0C0C0C0Cu);
    x = (x >> 8 & 0x000F000F000F000Fu) | (x << 4 & 0x00F000F000F000F0u);
    x = (x | x >> 8) & 0x0000FFFF0000FFFFu;
    return (x | x >> 16) & 0xFFFFFFFFu;
}

#if defined(BOOTLAY_HFE_SSSE3)
// Where the processor looks bytes up sixteen at a time (SSSE3): each of the
// file's bytes gives its four data bits from a table of its low half and
// one of its high half, and each two of them their byte, the first's four
// bits the high ones, by one multiply-and-add.
#define BOOTLAY_SSSE3_TARGET __attribute__((target("ssse3")))
BOOTLAY_SSSE3_TARGET inline __m128i mfm_bytes8(__m128i x) {
    // Cells 1 and 3 of a half are data bits 3 and 2 of the low half's
    // four, 1 and 0 of the high half's; the first byte's four are the
    // high ones.
    const __m128i low = _mm_setr_epi8(0, 0, 8, 8, 0, 0, 8, 8, 4, 4, 12, 12, 4, 4, 12, 12);
    const __m128i high = _mm_setr_epi8(0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 3, 3, 1, 1, 3, 3);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i v = _mm_or_si128(_mm_shuffle_epi8(low, _mm_and_si128(x, nibble)),
                                   _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(x, 4), nibble)));
    return _mm_maddubs_epi16(v, _mm_set1_epi16(0x0110));
}
// As many bytes as whole steps of sixteen take; how many.
BOOTLAY_SSSE3_TARGET std::size_t mfm_data_ssse3(const unsigned char* p, unsigned char* to, std::size_t count) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = mfm_bytes8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i)));
        const __m128i b = mfm_bytes8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(a, b));
    }
    return i;
}
#endif

struct Scanner {
    const unsigned char* cells;
    std::size_t n;
    Encoding e;
    TrackScan& out;
    std::size_t step = cells_per_byte(e);

    // Reads `count` bytes from cell `at` into `to`, false past the end.
    // MFM on a byte of the file, as a track this tool or a controller
    // wrote it usually lies, takes its bytes from the file's in bulk:
    // sixteen a step where the processor looks them up in registers, else
    // eight by shifts and masks (a table of every two of the file's bytes
    // misses the cache and is no faster).
    bool read(std::size_t at, unsigned char* to, std::size_t count) const {
        if (at + count * step > n) return false;
        if (e == Encoding::mfm && (at & 7) == 0) {
            const unsigned char* p = cells + (at >> 3);
            std::size_t i = 0;
#if defined(BOOTLAY_HFE_SSSE3)
            if (count >= 16 && has_ssse3()) i = mfm_data_ssse3(p, to, count);
#endif
            // Eight bytes from two loads of eight of the file's.
            for (; i + 8 <= count; i += 8) {
                const std::uint64_t v = mfm_data4(p + 2 * i) | mfm_data4(p + 2 * i + 8) << 32;
                store_le(to + i, v);
            }
            for (; i < count; ++i) to[i] = data_at(cells, at + i * step, e);
            return true;
        }
        for (std::size_t i = 0; i < count; ++i) to[i] = data_at(cells, at + i * step, e);
        return true;
    }

    std::uint16_t crc_start(unsigned char mark) const {
        return crc_add(e == Encoding::mfm ? mfm_crc_start : crc_initial, mark);
    }

    // The window of cells a mark is found in: MFM's sync, an FM byte.
    std::size_t window() const { return e == Encoding::mfm ? 16 : 32; }

    // The 16 cells from cell `at` on (at + 16 <= n), the first the least
    // significant.
    std::uint16_t stored16(std::size_t at) const {
        const unsigned char* p = cells + (at >> 3);
        std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8;
        if (at & 7) v = (v | std::uint32_t{p[2]} << 16) >> (at & 7);
        return static_cast<std::uint16_t>(v);
    }

    // The first window of cells from cell `from` on that holds a sync (MFM)
    // or a byte with the marks' clock and a data byte of 11111xxx (FM):
    // `end`, its last cell.
    bool find(std::size_t from, std::size_t& end) const {
        return e == Encoding::mfm ? find_sync(from, end) : find_fm(from, end);
    }

    // The first byte from j on, before `bytes`, that does not repeat the
    // two before j, or where too few are left to compare at once: every
    // byte passed over is one of those two. Eight bytes that repeat the two
    // before them are the eight from two before, so every later eight is
    // compared with those.
    std::size_t past_gap(std::size_t j, std::size_t bytes) const {
        std::uint64_t gap, a, b, c, d;
        std::memcpy(&gap, cells + j - 2, 8);
#if defined(__SSE2__)
        // Sixty-four at a time, then sixteen, where every x86-64 compares
        // sixteen bytes in one step; the first that differs found from the
        // comparison's mask.
        const __m128i g = _mm_set1_epi64x(static_cast<long long>(gap));
        const auto same = [&](std::size_t k) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + k)), g);
        };
        for (; j + 64 <= bytes; j += 64) {
            const __m128i all = _mm_and_si128(_mm_and_si128(same(j), same(j + 16)), _mm_and_si128(same(j + 32), same(j + 48)));
            if (_mm_movemask_epi8(all) != 0xFFFF) break;
        }
        for (; j + 16 <= bytes; j += 16)
            if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(same(j))); m != 0xFFFF)
                return j + static_cast<std::size_t>(std::countr_zero(~m));
#endif
        for (; j + 32 <= bytes; j += 32) {
            std::memcpy(&a, cells + j, 8);
            std::memcpy(&b, cells + j + 8, 8);
            std::memcpy(&c, cells + j + 16, 8);
            std::memcpy(&d, cells + j + 24, 8);
            if (((a ^ gap) | (b ^ gap) | (c ^ gap) | (d ^ gap)) != 0) break;
        }
        for (; j + 8 <= bytes; j += 8) {
            std::memcpy(&a, cells + j, 8);
            if (a != gap) {
                // The first byte in memory is the lowest, or the highest.
                const std::uint64_t x = a ^ gap;
                return j + static_cast<std::size_t>(
                               (std::endian::native == std::endian::little ? std::countr_zero(x) : std::countl_zero(x)) / 8);
            }
        }
        return j;
    }

    // MFM: the file's bytes are passed over until one could lie inside a
    // sync; only there are the cells compared. A sync that starts at cell
    // s holds byte ceil(s / 8) whole, so the syncs byte j could hold start
    // at 8j - 7 to 8j, in the order the bytes come. A gap is one byte's
    // cells over and over, two of the file's bytes: eight bytes that repeat
    // the two before them, both passed over, are passed over at once.
    bool find_sync(std::size_t from, std::size_t& end) const {
        if (from + 16 > n) return false;
        const std::size_t bytes = (n - 9) / 8 + 1;  // the last byte a sync can hold whole, and one
        const std::size_t first = (from + 7) >> 3;
        for (std::size_t j = first; j < bytes; ++j) {
            // Only where eight whole bytes follow: the run's first load
            // reads from two bytes back to six on.
            if (j >= first + 2 && j + 8 <= bytes && !sync_filter.starts[cells[j - 1]] &&
                !sync_filter.starts[cells[j - 2]])
                j = past_gap(j, bytes);
            if (j >= bytes) break;
            const unsigned starts = sync_filter.starts[cells[j]];
            if (!starts) continue;
            for (unsigned d = 8; d-- > 0;) {
                if (!((starts >> d) & 1) || 8 * j < from + d) continue;
                const std::size_t s = 8 * j - d;
                if (s + 16 > n) break;
                if (stored16(s) == mfm_sync_stored) {
                    end = s + 15;
                    return true;
                }
            }
        }
        return false;
    }

    // FM: every cell a window may end at, eight a step, as the file stores
    // them. Each cell ORed with the next once a step, so that a window is
    // a shift and a mask: the first ten of its pairs must be the marks'.
    bool find_fm(std::size_t from, std::size_t& end) const {
        const std::size_t first_end = from + window() - 1;
        const std::uint32_t fm_id = fm_window(fm_mark_clock, id_mark) & 0xFFFFF000u;
        std::uint64_t w = 0;
        const std::size_t bytes = (n + 7) / 8;
        for (std::size_t b = from >> 3; b < bytes; ++b) {
            // A window of one byte over and over (a gap) is no mark's, whose
            // first ten cells do not repeat every four: while the bytes
            // repeat it, it stays as it is, and they are passed over.
            const std::uint64_t x = cell_tables.stored[cells[b]];
            if (w == x * 0x0101010101010101u) {
                std::uint64_t eight;
                for (; b + 9 <= bytes; b += 8) {
                    std::memcpy(&eight, cells + b + 1, 8);
                    if (eight != cells[b] * 0x0101010101010101u) break;
                }
                while (b + 1 < bytes && cells[b + 1] == cells[b]) ++b;
                continue;
            }
            w = w << 8 | x;
            const std::uint64_t pairs = w | w >> 1;
            for (unsigned k = 0; k < 8; ++k) {
                if (((pairs >> (7 - k)) & 0x55555000u) != fm_id) continue;
                const std::size_t at = b * 8 + k;
                if (at < first_end || at >= n) continue;
                end = at;
                return true;
            }
        }
        return false;
    }

    // One pass over the cells: a mark is the byte after MFM's syncs, or an
    // FM byte with the marks' clock; an ID waits for its data mark.
    void run() {
        bool pending = false;
        std::size_t id_end = 0;
        std::size_t from = 0, i = 0;
        while (find(from, i)) {
            // Unless a field is read, the next window is the one after.
            from = i + 2 - window();
            int mark = -1;
            std::size_t mark_at = 0, after = 0;
            if (e == Encoding::mfm) {
                std::size_t p = i + 1;
                while (p + 16 <= n && stored16(p) == mfm_sync_stored) p += 16;
                if (p + 16 > n) break;
                mark = data_at(cells, p, e);
                mark_at = i + 1 - 16;
                after = p + 16;
            } else {
                const unsigned char m = data_at(cells, i + 1 - 32, e);
                std::uint32_t v = 0;
                for (std::size_t k = i + 1 - 32; k <= i; ++k) v = v << 1 | cell_at(cells, k);
                v = (v | v >> 1) & 0x55555555u;
                if (v != fm_window(fm_mark_clock, m)) continue;
                mark = m;
                mark_at = i + 1 - 32;
                after = i + 1;
            }
            if (mark == id_mark) {
                unsigned char f[6];
                if (!read(after, f, 6)) break;
                const std::uint16_t crc = crc_of(f, 4, crc_start(id_mark));
                if (crc != (f[4] << 8 | f[5])) continue;  // no ID a controller takes
                if (!add(f)) return;
                pending = true;
                id_end = after + 6 * step;
                from = id_end;
            } else if (is_data_mark(static_cast<unsigned char>(mark)) && pending &&
                       mark_at <= id_end + data_window(e) * step) {
                pending = false;
                FoundSector& s = out.sectors[out.count - 1];
                const std::size_t size = s.size_code <= max_size_code ? sector_size(s.size_code) : 0;
                if (size == 0 || after + (size + 2) * step > n) continue;  // no data a controller reads
                if (out.data_used + size > max_side_data) {
                    out.crowded = true;
                    return;
                }
                unsigned char* d = out.data + out.data_used;
                unsigned char c[2] = {};
                read(after, d, size);
                read(after + size * step, c, 2);
                s.has_data = true;
                s.deleted = is_deleted(static_cast<unsigned char>(mark));
                s.data_error = crc_of_field(d, size, crc_start(static_cast<unsigned char>(mark))) != (c[0] << 8 | c[1]);
                s.mark_at = mark_at;
                s.data_at = after;
                s.bytes_at = out.data_used;
                out.data_used += size;
                from = after + (size + 2) * step;
            }
        }
    }

    bool add(const unsigned char* f) {
        if (out.count == max_sectors) {
            out.crowded = true;
            return false;
        }
        out.sectors[out.count++] = FoundSector{f[0], f[1], f[2], f[3], false, false, false, 0, 0, 0};
        return true;
    }
};

}  // namespace

void scan_track(const unsigned char* cells, std::size_t n, Encoding e, TrackScan& out) {
    out.count = 0;
    out.data_used = 0;
    out.crowded = false;
    Scanner{cells, n, e, out}.run();
}

}  // namespace bootlay::hfe
