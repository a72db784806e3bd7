// --to's runner; see convert.h. The write's own, handed the conversion: the
// container the output goes into, and the reading and passage of its own
// that write it (runner.h says why they lie here).
#include "cli/convert.h"

#include "cli/write.h"

namespace bootlay {

namespace {

// The disk made is written in blocks of 128 KiB: 4 MB of HFE made from a
// floppy took 0.07 ms less than in blocks of 64 KiB, as long as in blocks
// of 256 KiB, whose carry touches 128 KiB more.
constexpr std::size_t converted_block_size = 128 * 1024;
unsigned char converted_buffer[Passage::buffer_size(converted_block_size)];
Reading converted;

}  // namespace

int run_convert(char** names, const Options& options) {
    converted.format = options.to;
    // A raw output's file order, from --geometry.
    converted.geometry = options.geometry;
    // A raw image's geometry may say its speed, for an HFE made of it.
    Synthesis made = options.made;
    if (made.rpm == 0) made.rpm = options.geometry.rpm;
    const Conversion to = {options.to, made, &converted, {converted_buffer, converted_block_size}};
    return run_write(names, options, &to);
}

}  // namespace bootlay
