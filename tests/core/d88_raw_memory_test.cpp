// The D88 and raw modules over passages of small blocks, where a held boot
// track, a sector header or a sector's data straddles blocks and the
// buffer's wrap at every alignment: the same output, system and refusals
// as with the default block.
#include <gtest/gtest.h>

#include "formats/d88_fixture.h"
#include "formats/formats.h"
#include "memory_run.h"

namespace {

using fixture::Bytes;

TEST(SmallBlocks, D88AndRawGiveWhatTheDefaultBlockGives) {
    const fixture::Layout layout{{{26, 128, 26}, {26, 256, 26}, {26, 256, 7}}, 0};
    bootlay::Layout l;
    ASSERT_TRUE(bootlay::parse_layout(fixture::spelled(layout).c_str(), l));
    const fixture::Disk disk = fixture::interleaved(fixture::two_sided_disk(layout, 8), 5);
    const Bytes system = fixture::system_file(20000);
    struct Case {
        const char* type;
        Bytes image, written;
        std::size_t in_last_boot_track;
    } cases[] = {
        {"d88", formats::d88(disk), formats::d88(formats::with_system(disk, system, layout)),
         formats::d88_offsets(disk)[2].sectors[20] + 100},
        {"raw", formats::raw(disk), formats::raw(formats::with_system(disk, system, layout)),
         26 * 128 + 26 * 256 + 2 * 256 + 100},
    };
    for (const Case& c : cases) {
        const bootlay::ImageFormat* type = bootlay::format_named(c.type);
        for (std::size_t block : {std::size_t{1024}, std::size_t{1031}, std::size_t{1500}, std::size_t{4093},
                                  bootlay::Passage::default_block_size}) {
            SCOPED_TRACE(std::string(c.type) + ", blocks of " + std::to_string(block));
            fixture::MemoryRun w = fixture::rewrite_in_memory(c.image, system, block, l, type);
            ASSERT_EQ(w.outcome, bootlay::Outcome::done);
            EXPECT_TRUE(w.output == c.written);
            fixture::MemoryRun e = fixture::extract_in_memory(c.image, l, block, type);
            ASSERT_EQ(e.outcome, bootlay::Outcome::done);
            fixture::MemoryRun back = fixture::extract_in_memory(w.output, l, block, type);
            EXPECT_TRUE(back.output == fixture::extracted_system(system, layout));
            fixture::MemoryList list = fixture::list_in_memory(c.image, l, block, type);
            EXPECT_EQ(list.outcome, bootlay::Outcome::done);
            EXPECT_NE(list.text.find("\nBoot area fits the layout.\n"), std::string::npos) << list.text;
            // Cut inside the last boot track: refused at the image's length
            // (raw: inside a sector that gets the system; D88: even past
            // those, since which they are is not known until the track is whole).
            const std::size_t cut = c.in_last_boot_track;
            Bytes short_image(c.image.begin(), c.image.begin() + static_cast<std::ptrdiff_t>(cut));
            fixture::MemoryRun s = fixture::rewrite_in_memory(short_image, system, block, l, type);
            EXPECT_EQ(s.outcome, bootlay::Outcome::bad_layout);
            EXPECT_EQ(s.bad_offset, cut);
        }
    }
}

}  // namespace
