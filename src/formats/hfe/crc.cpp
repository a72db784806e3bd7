// A field's CRC by carry-less multiplication, where the processor has it:
// sixteen bytes are a polynomial of 128 bits, and the message so far times
// x^128 (or x^512, four such in flight) is brought back under 128 bits
// modulo the CRC's polynomial by two multiplications by constants; the
// last 128 bits then go through the tables. Elsewhere, the tables alone.
#include "formats/hfe/crc.h"

#include "formats/hfe/processor.h"
#if defined(BOOTLAY_HFE_X86)
#define BOOTLAY_HFE_CLMUL 1
#include <immintrin.h>
#endif

namespace bootlay::hfe {

namespace {

#if defined(BOOTLAY_HFE_CLMUL)
// x^n modulo x^16 + x^12 + x^5 + 1.
constexpr long long x_power(unsigned n) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x11021;
    }
    return static_cast<long long>(r);
}

#define BOOTLAY_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

// Sixteen bytes as a polynomial, the first bit the highest power.
BOOTLAY_CLMUL_TARGET inline __m128i load_poly(const unsigned char* p, __m128i swap) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}
// a times x^d, under 128 bits: k holds x^(d+64) and x^d modulo the
// polynomial, for a's high and low halves.
BOOTLAY_CLMUL_TARGET inline __m128i fold(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// n at least 64.
BOOTLAY_CLMUL_TARGET std::uint16_t crc_clmul(const unsigned char* p, std::size_t n, std::uint16_t crc) {
    const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i k512 = _mm_set_epi64x(x_power(512 + 64), x_power(512));
    const __m128i k128 = _mm_set_epi64x(x_power(128 + 64), x_power(128));
    // The CRC so far goes into the first sixteen bits, as in the tables.
    __m128i a0 = _mm_xor_si128(load_poly(p, swap), _mm_set_epi64x(static_cast<long long>(crc) << 48, 0));
    __m128i a1 = load_poly(p + 16, swap), a2 = load_poly(p + 32, swap), a3 = load_poly(p + 48, swap);
    std::size_t i = 64;
    for (; i + 64 <= n; i += 64) {
        a0 = _mm_xor_si128(fold(a0, k512), load_poly(p + i, swap));
        a1 = _mm_xor_si128(fold(a1, k512), load_poly(p + i + 16, swap));
        a2 = _mm_xor_si128(fold(a2, k512), load_poly(p + i + 32, swap));
        a3 = _mm_xor_si128(fold(a3, k512), load_poly(p + i + 48, swap));
    }
    __m128i a = _mm_xor_si128(fold(a0, k128), a1);
    a = _mm_xor_si128(fold(a, k128), a2);
    a = _mm_xor_si128(fold(a, k128), a3);
    for (; i + 16 <= n; i += 16) a = _mm_xor_si128(fold(a, k128), load_poly(p + i, swap));
    unsigned char last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(a, swap));
    return crc_of(p + i, n - i, crc_of(last, 16, 0));
}

#endif

}  // namespace

std::uint16_t crc_of_field(const unsigned char* p, std::size_t n, std::uint16_t crc) {
#if defined(BOOTLAY_HFE_CLMUL)
    if (n >= 64 && has_clmul()) return crc_clmul(p, n, crc);
#endif
    return crc_of(p, n, crc);
}

}  // namespace bootlay::hfe
