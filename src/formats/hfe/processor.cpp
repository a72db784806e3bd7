#include "formats/hfe/processor.h"

#if defined(BOOTLAY_HFE_X86)
#include <cpuid.h>

namespace bootlay::hfe {

namespace {

// Leaf 1's feature bits, read at the first question; a run is one thread.
unsigned features() {
    static bool asked = false;
    static unsigned ecx = 0;
    if (!asked) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d)) ecx = c;
        asked = true;
    }
    return ecx;
}

}  // namespace

bool has_ssse3() { return (features() & bit_SSSE3) != 0; }

bool has_clmul() {
    const unsigned c = features();
    return (c & bit_PCLMUL) && (c & bit_SSSE3);
}

}  // namespace bootlay::hfe
#endif
