// What the processor can do beyond the build's baseline, for the codec's
// wider loops: asked of it once, when a track or a field first needs it
// (the compiler's own test would ask it many times at every start, each
// question costly in a virtual machine).
#pragma once

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define BOOTLAY_HFE_X86 1
#endif

namespace bootlay::hfe {

#if defined(BOOTLAY_HFE_X86)
// Bytes looked up sixteen at a time in registers (SSSE3).
bool has_ssse3();
// Carry-less multiplication (PCLMULQDQ), with SSSE3's shuffles.
bool has_clmul();
#endif

}  // namespace bootlay::hfe
