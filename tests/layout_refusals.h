// Layout spellings outside the grammar, each group with the reason the tool
// gives for it: read in-process by core/layout_test.cpp, and a handful of
// them given to the executable by layout_test.cpp.
#pragma once

#include <string>
#include <vector>

namespace layout_refusals {

inline std::string repeat(const std::string& part, unsigned times, const std::string& between) {
    std::string s;
    for (unsigned i = 0; i < times; ++i) s += (i ? between : "") + part;
    return s;
}

struct Group {
    std::string reason;
    std::vector<std::string> specs;
};

inline const std::vector<Group> groups = {
    {"SPEC is empty", {""}},
    {"a track is COUNTxSIZE, then :USED or :LOW-HIGH, then *N, in decimal",
     {// Spaces and other characters
      " ", " 18x128", "18x128 ", "18 x128", "18x 128", "18x128, 9x512", "18x128\t", "18x128:2 ",
      "18x128;9x512", "18x128.9x512", "18x128/9x512",
      "18\xc3\x97" "128", "\xef\xbc\x91" "8x128",  // a multiplication sign; a full-width digit
      // An upper-case X, a doubled x
      "18X128", "18x128,9X512", "18xx128", "18x128x2",
      // Empty parts
      ",", "18x128,", ",18x128", "18x128,,9x512", "18x", "18x128:", ":2", "18x:2",
      "18x128:2:1", "18x128::2",
      // Signs; hex outside the offset
      "+18x128", "-18x128", "18x+128", "18x-128", "18x128:+2", "18x128:-0", "18x128:0x2",
      // No track before the offset
      "@2048", "@", "18x128,@2048", "-", "--"}},
    {"a track holds 1 to 255 sectors",
     {"0x128", "00x128", "256x128", "1000x128", "4294967314x128", "18446744073709551634x128",
      "99999999999999999999999999x128", "0x12x128"}},
    {"a sector holds 128, 256, 512, 1024, 2048, 4096 or 8192 bytes",
     {"18x0", "18x64", "18x127", "18x129", "18x384", "18x16384", "18x4294967424", "18x0x80"}},
    {"a track's USED is at most its COUNT", {"9x512:10", "18x128:19", "1x128:4294967296"}},
    {"a layout has at most 16 tracks",
     {repeat("1x128", 17, ","), repeat("1x128", 15, ",") + ",1x128*2", "1x128*8,1x128*9"}},
    {"the system takes at most 65536 bytes",
     {"9x8192", "255x8192:9", "8x8192,1x128", "255x256,255x256", "1x8192*9"}},
    {"no sector gets the system", {"9x512:0", "1x128:0,2x256:0@0", "9x512:0*2"}},
    {"@ is followed by OFFSET, in decimal or 0x hex",
     {"18x128@ 2048", "18x128@+2048", "18x128@-1", "18x128@", "18x128@0X800", "18x128@0x", "18x128@0xg",
      "18x128@0x8 0", "18x128@x800", "18x128@0x-1", "18x128@0x+1", "18x128@800h", "18x128@0b1", "18x128@0o7",
      "18x128@2e3", "18x128@@2048", "9x512*2@0*2"}},
    {"OFFSET is at most 65535",
     {"18x128@65536", "18x128@0x10000", "18x128@4294969344", "18x128@18446744073709553664",
      "18x128@99999999999999999999", "18x128@0x100000800", "18x128@0x10000000000000800",
      "18x128@00000000000000000000065536"}},
    {"@OFFSET comes last, once", {"18x128@2048@2048", "18x128@2048,9x512", "18x128@1@"}},
};

}  // namespace layout_refusals
