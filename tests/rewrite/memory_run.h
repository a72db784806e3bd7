// Runs the rewrite as the executable does, on files held in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fixture.h"
#include "rewrite/rewrite.h"

namespace fixture {

struct MemoryRun {
    bootlay::Outcome outcome;
    std::uint64_t bad_offset;  // for Outcome::bad_layout
    Bytes output;
    bool finished;  // everything passed on was written
    Bytes shown;    // the text header as it is shown
};

MemoryRun rewrite_in_memory(const Bytes& image, const Bytes& system,
                            std::size_t block_size = bootlay::Passage::default_block_size);

}  // namespace fixture
