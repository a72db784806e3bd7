// The layout as the --layout option spells it: what a spelling gives, what
// it refuses and why, and that a layout written out reads back as itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/messages.h"
#include "core/layout.h"
#include "named/named_layouts.h"
#include "layout_refusals.h"
#include "formats/imd/imd.h"

namespace {

using bootlay::Layout;

struct Track {
    unsigned sectors, size, used, system_offset, first_piece;
    unsigned low = 0;  // the rank of the first sector that gets the system
};

std::vector<Track> tracks_of(const Layout& l) {
    std::vector<Track> v;
    for (std::size_t t = 0; t < l.track_count; ++t) {
        const bootlay::BootTrack& b = l.tracks[t];
        v.push_back({b.sectors, 128u << b.size_code, b.used, b.system_offset,
                     static_cast<unsigned>(b.first_piece), b.low});
    }
    return v;
}

bool operator==(const Track& a, const Track& b) {
    return a.sectors == b.sectors && a.size == b.size && a.used == b.used &&
           a.system_offset == b.system_offset && a.first_piece == b.first_piece && a.low == b.low;
}

void PrintTo(const Track& t, std::ostream* os) {
    *os << t.sectors << "x" << t.size << ":" << t.used << " from rank " << t.low << " at " << t.system_offset
        << " piece " << t.first_piece;
}

TEST(Layout, TheDefaultIsTheBootAreaBootlayAlwaysServed) {
    const Layout d = bootlay::default_layout();
    const std::vector<Track> want = {{18, 128, 18, 0, 0}, {9, 512, 9, 2304, 18}, {9, 512, 2, 6912, 27}};
    EXPECT_EQ(tracks_of(d), want);
    EXPECT_EQ(d.start, 2048u);
    EXPECT_EQ(d.system_size, 7936u);
    EXPECT_EQ(d.pieces, 29u);
    EXPECT_EQ(bootlay::imd::boot_output_max(d), 11679u);

    Layout spelled;
    ASSERT_TRUE(bootlay::parse_layout("18x128,9x512,9x512:2@2048", spelled));
    EXPECT_EQ(tracks_of(spelled), want);
    EXPECT_EQ(spelled.start, 2048u);
    ASSERT_TRUE(bootlay::parse_layout("18x128,9x512,9x512:2", spelled));
    EXPECT_EQ(tracks_of(spelled), want);
    EXPECT_EQ(spelled.start, 2048u);
}

TEST(Layout, SpecsGiveTheirTracksOffsetsAndTotals) {
    struct Case {
        const char* spelling;
        std::vector<Track> tracks;
        unsigned start, size, pieces;
    } cases[] = {
        {"26x128,26x256@2048", {{26, 128, 26, 0, 0}, {26, 256, 26, 3328, 26}}, 2048, 9984, 52},
        {"26x128,26x128@0", {{26, 128, 26, 0, 0}, {26, 128, 26, 3328, 26}}, 0, 6656, 52},
        {"10x512", {{10, 512, 10, 0, 0}}, 2048, 5120, 10},
        {"16x256:0,16x256:3@0x80", {{16, 256, 0, 0, 0}, {16, 256, 3, 0, 0}}, 128, 768, 3},
        {"0018x00128:018@00", {{18, 128, 18, 0, 0}}, 0, 2304, 18},
        {"8x8192@0xFFFF", {{8, 8192, 8, 0, 0}}, 65535, 65536, 8},
        {"1x128@0xfFfF", {{1, 128, 1, 0, 0}}, 65535, 128, 1},
        {"255x128:1,255x1024:0@65535", {{255, 128, 1, 0, 0}, {255, 1024, 0, 128, 1}}, 65535, 128, 1},
        // Ranges of ranks, from 1; repeats, as many tracks
        {"9x512:3-9", {{9, 512, 7, 0, 0, 2}}, 2048, 3584, 7},
        {"9x512:1-9", {{9, 512, 9, 0, 0}}, 2048, 4608, 9},
        {"255x128:255-255@0", {{255, 128, 1, 0, 0, 254}}, 0, 128, 1},
        {"32x128*3@0", {{32, 128, 32, 0, 0}, {32, 128, 32, 4096, 32}, {32, 128, 32, 8192, 64}}, 0, 12288, 96},
        {"9x512:2-3*2,1x128:0*2,1x128",
         {{9, 512, 2, 0, 0, 1}, {9, 512, 2, 1024, 2, 1}, {1, 128, 0, 2048, 4}, {1, 128, 0, 2048, 4},
          {1, 128, 1, 2048, 4}},
         2048, 2176, 5},
        {"1x128,1x256,1x512,1x1024,1x2048,1x4096,1x8192,1x128,1x128,1x128,1x128,1x128,1x128,1x128,"
         "1x128,1x128",
         {{1, 128, 1, 0, 0},     {1, 256, 1, 128, 1},    {1, 512, 1, 384, 2},
          {1, 1024, 1, 896, 3},  {1, 2048, 1, 1920, 4},  {1, 4096, 1, 3968, 5},
          {1, 8192, 1, 8064, 6}, {1, 128, 1, 16256, 7},  {1, 128, 1, 16384, 8},
          {1, 128, 1, 16512, 9}, {1, 128, 1, 16640, 10}, {1, 128, 1, 16768, 11},
          {1, 128, 1, 16896, 12}, {1, 128, 1, 17024, 13}, {1, 128, 1, 17152, 14},
          {1, 128, 1, 17280, 15}},
         2048, 17408, 16},
    };
    for (const Case& c : cases) {
        Layout l;
        ASSERT_TRUE(bootlay::parse_layout(c.spelling, l)) << c.spelling;
        EXPECT_EQ(tracks_of(l), c.tracks) << c.spelling;
        EXPECT_EQ(l.start, c.start) << c.spelling;
        EXPECT_EQ(l.system_size, c.size) << c.spelling;
        EXPECT_EQ(l.pieces, c.pieces) << c.spelling;

        // Written out, it reads back as itself, and writing that out again
        // gives the same text.
        char text[bootlay::layout_text_max];
        bootlay::format_layout(l, text);
        Layout again;
        ASSERT_TRUE(bootlay::parse_layout(text, again)) << text;
        EXPECT_EQ(tracks_of(again), c.tracks) << text;
        EXPECT_EQ(again.start, c.start) << text;
        char text_again[bootlay::layout_text_max];
        bootlay::format_layout(again, text_again);
        EXPECT_STREQ(text, text_again);
    }
}

// Written out, equal neighbours are one track repeated, and a range from
// the lowest rank is a count.
TEST(Layout, IsWrittenOutShortest) {
    const struct {
        const char* spelling;
        const char* written;
    } cases[] = {
        {"32x128,32x128,32x128@0", "32x128*3@0"},
        {"26x128*2,26x128", "26x128*3@2048"},
        {"9x512:1-9", "9x512@2048"},
        {"9x512:1-2", "9x512:2@2048"},
        {"9x512:3-9,9x512:3-9,9x512:3-8", "9x512:3-9*2,9x512:3-8@2048"},
        {"9x512:0*2,9x512,9x512:0", "9x512:0*2,9x512,9x512:0@2048"},
        {"18x128,9x512,9x512:2", "18x128,9x512,9x512:2@2048"},
    };
    for (const auto& c : cases) {
        Layout l;
        ASSERT_TRUE(bootlay::parse_layout(c.spelling, l)) << c.spelling;
        char text[bootlay::layout_text_max];
        bootlay::format_layout(l, text);
        EXPECT_STREQ(text, c.written) << c.spelling;
    }
}

// Sixteen tracks that differ, so that none is written as a repeat, each
// with a range of three-digit ranks where the system has room for it.
TEST(Layout, TheLongestLayoutIsWrittenOutWhole) {
    std::string spelling;
    for (int t = 0; t < 16; ++t) {
        const std::string count = std::to_string(255 - t);
        spelling += std::string(t ? "," : "") + count + "x" + (t < 7 ? "8192:" + count + "-" + count : "4096:0");
    }
    spelling += "@65535";
    Layout l;
    ASSERT_TRUE(bootlay::parse_layout(spelling.c_str(), l));
    char text[bootlay::layout_text_max];
    bootlay::format_layout(l, text);
    EXPECT_EQ(std::string(text), spelling);
}

// Every spelling outside the grammar is refused, for the reason the tool
// words, is no layout name (so that the tool reads it as a spelling), and
// leaves the layout as it was.
TEST(Layout, SpellingsOutsideTheGrammarAreRefusedForTheirReason) {
    for (const layout_refusals::Group& g : layout_refusals::groups)
        for (const std::string& spelled : g.specs) {
            SCOPED_TRACE("\"" + spelled + "\"");
            Layout l;
            ASSERT_TRUE(bootlay::parse_layout("26x128,26x256@0x80", l));
            const std::vector<Track> before = tracks_of(l);
            bootlay::LayoutFault fault = bootlay::LayoutFault::none;
            EXPECT_FALSE(bootlay::parse_layout(spelled.c_str(), l, &fault));
            EXPECT_EQ(std::string(bootlay::message::layout_fault(fault)), g.reason);
            EXPECT_EQ(tracks_of(l), before);
            EXPECT_EQ(l.start, 0x80u);
            const std::size_t name_size = spelled.find('@') == std::string::npos ? spelled.size() : spelled.find('@');
            EXPECT_FALSE(bootlay::is_layout_name(spelled.c_str(), name_size));
        }
}

// The default layout spelled out in any of the ways the grammar allows is
// the default layout (layout_test.cpp gives a few of them to the
// executable).
TEST(Layout, TheDefaultSpelledOutInEveryWayIsTheDefault) {
    const std::vector<Track> want = tracks_of(bootlay::default_layout());
    for (const char* spelled : {"18x128,9x512,9x512:2@2048", "18x128,9x512,9x512:2", "18x128:18,9x512:9,9x512:2@2048",
                                "18x128,9x512,9x512:2@0x800", "018x0128:018,09x00512,9x512:02@0002048",
                                "18x128,9x512,9x512:2@0x00800",
                                // More leading zeros than any integer type holds digits.
                                "0000000000000000000000000018x128,9x512,9x512:00000000000000000000000002"
                                "@0x0000000000000000000000000800",
                                "18x128,9x512,9x512:2@00000000000000000000000000000002048"}) {
        SCOPED_TRACE(spelled);
        Layout l;
        ASSERT_TRUE(bootlay::parse_layout(spelled, l));
        EXPECT_EQ(tracks_of(l), want);
        EXPECT_EQ(l.start, 2048u);
    }
}

// A refused spelling leaves the layout as it was.
TEST(Layout, ARefusedSpecChangesNothing) {
    Layout l = bootlay::default_layout();
    EXPECT_FALSE(bootlay::parse_layout("26x128,", l));
    EXPECT_FALSE(bootlay::parse_layout("9x512:0", l));  // no system at all
    EXPECT_EQ(tracks_of(l), tracks_of(bootlay::default_layout()));
    EXPECT_EQ(l.start, 2048u);
}

}  // namespace
