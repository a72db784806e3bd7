// The rewrite over small blocks, so that records and track headers straddle
// blocks and the buffer's wrap at many alignments: the output and the
// offsets of refusals must not depend on where those fall.
#include <gtest/gtest.h>

#include "fixture.h"
#include "formats/dsk_fixture.h"
#include "memory_run.h"

namespace {

using fixture::Bytes;
using bootlay::Outcome;

const std::size_t buffers[] = {1024, 1025, 1500, 4096, 5000, 64 * 1024};

Bytes head(const Bytes& b, std::size_t size) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size));
}

TEST(SmallBlocks, OutputIsTheSameWhereverBlocksEnd) {
    const Bytes full = fixture::image(25);
    const Bytes system = fixture::system_file(9000);
    const Bytes expect = fixture::rewritten(full, system);
    for (std::size_t buffer : buffers) {
        for (std::size_t size : {full.size(), full.size() - 1, fixture::track_header_offset(20) + 7,
                                 fixture::record_offset(13, 5) + 1, fixture::boot_area_end}) {
            fixture::MemoryRun r = fixture::rewrite_in_memory(head(full, size), system, buffer);
            EXPECT_EQ(r.outcome, Outcome::done) << buffer << " " << size;
            EXPECT_TRUE(r.finished);
            EXPECT_EQ(r.output, head(expect, size)) << buffer << " " << size;
        }
    }
}

// Boot records stored compressed or without data come out whole, so the
// output is longer than the input and every later byte lands shifted: the
// output must still be the one a fully stored image gives, whatever the
// shift is against the blocks.
TEST(SmallBlocks, GrownBootRecordsShiftTheRestIntact) {
    const Bytes full = fixture::image(25);
    const Bytes system = fixture::system_file(9984);
    const Bytes expect = fixture::rewritten(full, system);
    struct Shrink {
        std::size_t at, record;
        Bytes stored;
    };
    const std::vector<std::vector<Shrink>> shapes = {
        {{fixture::record_offset(0, 5), 129, {0x02, 0xAB}}},
        {{fixture::record_offset(1, 3), 513, {0x00}}},
        {{fixture::record_offset(0, 0), 129, {0x04, 0xE5}},
         {fixture::record_offset(1, 8), 513, {0x06, 0x00}},
         {fixture::record_offset(2, 1), 513, {0x00}}},
    };
    for (const auto& shape : shapes) {
        Bytes image = full;
        std::size_t grown = 0;
        // From the last, so that earlier offsets stay right.
        for (auto s = shape.rbegin(); s != shape.rend(); ++s) {
            image.erase(image.begin() + static_cast<std::ptrdiff_t>(s->at),
                        image.begin() + static_cast<std::ptrdiff_t>(s->at + s->record));
            image.insert(image.begin() + static_cast<std::ptrdiff_t>(s->at), s->stored.begin(),
                         s->stored.end());
            grown += s->record - s->stored.size();
        }
        for (std::size_t buffer : buffers) {
            for (std::size_t size : {image.size(), image.size() - 700}) {
                fixture::MemoryRun r = fixture::rewrite_in_memory(head(image, size), system, buffer);
                EXPECT_EQ(r.outcome, Outcome::done) << buffer << " " << size;
                EXPECT_TRUE(r.finished);
                EXPECT_EQ(r.output, head(expect, size + grown)) << buffer << " " << size;
            }
        }
    }
}

TEST(SmallBlocks, RefusalsNameTheSameOffset) {
    const Bytes good = fixture::image(25);
    struct Spoil {
        std::size_t at;
        unsigned char value;
    } spoils[] = {
        {fixture::record_offset(9, 3), 0x09},         // no such record type
        {fixture::track_header_offset(17) + 4, 7},    // no such size code
        {fixture::record_offset(24, 8), 0xFF},
    };
    for (std::size_t buffer : buffers) {
        for (const Spoil& s : spoils) {
            Bytes image = good;
            image[s.at] = s.value;
            fixture::MemoryRun r = fixture::rewrite_in_memory(image, fixture::system_file(10240), buffer);
            EXPECT_EQ(r.outcome, Outcome::bad_layout) << buffer << " " << s.at;
            EXPECT_EQ(r.bad_offset, s.at) << buffer;
            // Only whole blocks from before the bad piece were written.
            EXPECT_TRUE(r.finished);
            EXPECT_LE(r.output.size(), s.at);
            EXPECT_EQ(r.output.size() % buffer, 0u) << buffer;
        }
    }
}

}  // namespace

// DSK and EDSK over small blocks: sectors of 8 KiB and 128 bytes straddle
// blocks and the wrap; the write, cut anywhere after its boot area, is the
// fixture's disk as far as it goes, and the extract gives back the system.
TEST(SmallBlocks, DskOutputIsTheSameWhereverBlocksEnd) {
    const fixture::Layout large{{{18, 128, 18}, {3, 8192, 3}, {9, 512, 5}}, 0x100};
    const Bytes system = fixture::system_file(40000);
    for (bool extended : {false, true}) {
        const fixture::dsk::Disk d = fixture::dsk::disk_for(large, 7, extended, 1, 1, 2);
        const Bytes image = fixture::dsk::build(d);
        const Bytes expect = fixture::dsk::build(fixture::dsk::written(d, system, large));
        bootlay::Layout layout;
        ASSERT_TRUE(bootlay::parse_layout(fixture::spelled(large).c_str(), layout));
        const std::size_t boot_end = fixture::dsk::block_at(d, 3);
        for (std::size_t buffer : buffers) {
            for (std::size_t size : {image.size(), boot_end, boot_end + 300, image.size() - 1000}) {
                SCOPED_TRACE(testing::Message() << (extended ? "EDSK" : "DSK") << ", blocks of " << buffer
                                                << ", cut at " << size);
                fixture::MemoryRun r = fixture::rewrite_in_memory(head(image, size), system, buffer, layout);
                EXPECT_EQ(r.outcome, Outcome::done);
                EXPECT_TRUE(r.output == head(expect, size));
                fixture::MemoryRun e = fixture::extract_in_memory(r.output, layout, buffer);
                EXPECT_EQ(e.outcome, Outcome::done);
                EXPECT_TRUE(e.output == fixture::extracted_system(system, large));
            }
            // Cut inside a sector that gets a piece: refused at the image's
            // end.
            const std::size_t cut = fixture::dsk::data_at(d, 1, 1) + 5000;
            fixture::MemoryRun r = fixture::rewrite_in_memory(head(image, cut), system, buffer, layout);
            EXPECT_EQ(r.outcome, Outcome::bad_layout);
            EXPECT_EQ(r.bad_offset, cut);
        }
    }
}

namespace {

// Bytes made in the passage's own room and committed are the output's
// bytes as inserted ones are, wherever they fall against its blocks: room
// is given only where they fit before the block ends, and the one that
// ends a block sends it out.
TEST(Passage, BytesMadeInPlaceAreTheBytesInserted) {
    constexpr std::size_t block = 1024;
    std::vector<unsigned char> buffer(bootlay::Passage::buffer_size(block));
    const int out = fixture::memory_file({});
    bootlay::Passage p(-1, out, buffer.data(), block);
    Bytes want;
    unsigned char next = 0;
    auto make = [&](unsigned char* to, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) to[i] = next++;
    };
    for (std::size_t n : {100u, 300u, 624u, 1u, 1000u, 2000u, 23u, 1024u, 512u, 512u, 7u}) {
        SCOPED_TRACE(n);
        const std::size_t before = want.size() % block;
        unsigned char* at = p.room(n);
        Bytes made(n);
        make(made.data(), n);
        want.insert(want.end(), made.begin(), made.end());
        if (before + n <= block) {
            ASSERT_NE(at, nullptr);
            std::copy(made.begin(), made.end(), at);
            ASSERT_TRUE(p.commit(n));
        } else {
            EXPECT_EQ(at, nullptr);
            ASSERT_TRUE(p.insert(made.data(), n));
        }
        // Every whole block is out already.
        EXPECT_EQ(fixture::file_contents(out).size(), want.size() / block * block);
    }
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(fixture::file_contents(out), want);
}

}  // namespace
