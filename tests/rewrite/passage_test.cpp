// The rewrite over small blocks, so that records and track headers straddle
// blocks and the buffer's wrap at many alignments: the output and the
// offsets of refusals must not depend on where those fall.
#include <gtest/gtest.h>

#include "fixture.h"
#include "memory_run.h"

namespace {

using fixture::Bytes;
using bootlay::Outcome;

const std::size_t buffers[] = {1024, 1025, 1500, 4096, 5000, 64 * 1024};

TEST(SmallBlocks, OutputIsTheSameWhereverBlocksEnd) {
    const Bytes full = fixture::image(25);
    const Bytes system = fixture::system_file(9000);
    const Bytes expect = fixture::rewritten(full, system);
    for (std::size_t buffer : buffers) {
        for (std::size_t size : {full.size(), full.size() - 1, fixture::track_header_offset(20) + 7,
                                 fixture::record_offset(13, 5) + 1, fixture::boot_area_end}) {
            Bytes image(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
            fixture::MemoryRun r = fixture::rewrite_in_memory(image, system, buffer);
            EXPECT_EQ(r.outcome, Outcome::done) << buffer << " " << size;
            EXPECT_TRUE(r.finished);
            EXPECT_EQ(r.output, Bytes(expect.begin(), expect.begin() + static_cast<std::ptrdiff_t>(size)))
                << buffer << " " << size;
        }
    }
}

TEST(SmallBlocks, RefusalsNameTheSameOffset) {
    const Bytes good = fixture::image(25);
    for (std::size_t buffer : buffers) {
        for (std::size_t at : {fixture::record_offset(9, 3), fixture::track_header_offset(17) + 3,
                               fixture::record_offset(24, 8)}) {
            Bytes image = good;
            image[at] = 0x02;
            fixture::MemoryRun r = fixture::rewrite_in_memory(image, {}, buffer);
            EXPECT_EQ(r.outcome, Outcome::bad_layout) << buffer << " " << at;
            EXPECT_EQ(r.bad_offset, at) << buffer;
            // What came before the bad piece was passed on and written.
            EXPECT_TRUE(r.finished);
            EXPECT_LE(r.output.size(), at);
        }
    }
}

}  // namespace
