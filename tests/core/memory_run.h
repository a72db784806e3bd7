// Runs the forms as the executable does, on files held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fixture.h"
#include "core/layout.h"
#include "forms/write.h"

namespace fixture {

struct MemoryRun {
    bootlay::Outcome outcome;
    std::uint64_t bad_offset;  // for Outcome::bad_layout and unreadable
    Bytes output;
    bool finished;  // everything passed on was written
    Bytes shown;    // the text header as it is shown
};

// The write; `type` as --type names a format (nullptr: by content, IMD
// when none recognises it, as the executable has it); `force` as --force.
MemoryRun rewrite_in_memory(const Bytes& image, const Bytes& system,
                            std::size_t block_size = bootlay::Passage::default_block_size,
                            const bootlay::Layout& layout = bootlay::default_layout(),
                            const bootlay::ImageFormat* type = nullptr, bool force = false);

// The write with --to: the disk in another container.
MemoryRun convert_in_memory(const Bytes& image, const Bytes& system, const bootlay::ImageFormat& to,
                            std::size_t block_size = bootlay::Passage::default_block_size,
                            const bootlay::Layout& layout = bootlay::default_layout(),
                            const bootlay::ImageFormat* type = nullptr);

// The extract: output is the system file it writes on done.
MemoryRun extract_in_memory(const Bytes& image, const bootlay::Layout& layout,
                            std::size_t block_size = bootlay::Passage::default_block_size,
                            const bootlay::ImageFormat* type = nullptr, bool force = false);

// The list of the tracks, after the text header (which the front end shows).
struct MemoryList {
    bootlay::Outcome outcome;
    std::uint64_t bad_offset;
    std::string text;
    // The same image drawn by --svg's code, from a reading of its own.
    bootlay::Outcome svg_outcome;
    std::string svg;
};
MemoryList list_in_memory(const Bytes& image, const bootlay::Layout& layout,
                          std::size_t block_size = bootlay::Passage::default_block_size,
                          const bootlay::ImageFormat* type = nullptr, bool force = false);

}  // namespace fixture
