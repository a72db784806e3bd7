// Runs the rewrite, through the passage the executable uses, on an image and
// a system file taken from the fuzzer's data:
//   2 bytes (little endian): system file length L, cut to what follows
//   L bytes: the system file; the rest: the input image
// and checks the result against the fixture's independent account of what
// the output must be, or where the image must be refused.
#include <cstdio>
#include <cstdlib>

#include "fixture.h"
#include "memory_run.h"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bootlay_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t sys_len = data[0] | static_cast<std::size_t>(data[1]) << 8;
    if (sys_len > size - 2) sys_len = size - 2;
    fixture::Bytes system(data + 2, data + 2 + sys_len);
    fixture::Bytes image(data + 2 + sys_len, data + size);

    // Small blocks of sizes that vary with the input, so that pieces
    // straddle blocks and the wrap at every alignment.
    fixture::MemoryRun r = fixture::rewrite_in_memory(
        image, system, bootlay::Passage::max_piece + (size * 7919) % 4096);
    require(r.finished, "writing to a memory file failed");

    switch (r.outcome) {
    case bootlay::Outcome::no_header:
        require(image.size() < 65, "no header for a whole header block");
        require(r.output.empty(), "wrote something without a header");
        break;
    case bootlay::Outcome::done: {
        require(image.size() >= 65, "accepted an image without a header block");
        const fixture::Account expected = fixture::account(image, system);
        require(!expected.refused, "accepted a bad image");
        // Grown boot records make the output longer, never shorter.
        require(r.output.size() >= image.size(), "output shorter than the input");
        require(r.output == expected.output, "output differs");
        require(r.shown == fixture::Bytes(expected.shown.begin(), expected.shown.end()),
                "shows another text header");
        break;
    }
    case bootlay::Outcome::bad_layout: {
        auto expected = image.size() >= 65 ? fixture::layout_error(image) : std::nullopt;
        require(expected.has_value(), "refused a well-formed image");
        require(r.bad_offset == *expected, "refused at the wrong offset");
        require(r.bad_offset <= image.size(), "offset outside the image");
        break;
    }
    default: require(false, "an I/O failure on memory files");
    }
    return 0;
}
