/*
 * Puts the two inputs and an empty output behind descriptors, runs the splice, the tail copy and
 * the finish over them, and gathers the results for the tests to compare.
 */
#include "memory_run.h"

#include <memory>
#include <vector>
#include <unistd.h>

namespace fixture {

MemoryRun rewrite_in_memory(const Bytes& image, const Bytes& system, std::size_t block_size) {
    int in = memory_file(image), sys = memory_file(system), out = memory_file({});
    MemoryRun r{};
    {
        auto run = std::make_unique<bootlay::Run>();
        // Exactly the buffer's size, so that AddressSanitizer sees any
        // access past it.
        std::vector<unsigned char> buffer(bootlay::Passage::buffer_size(block_size));
        run->image = bootlay::Passage(in, out, buffer.data(), block_size);
        run->system_fd = sys;
        r.outcome = bootlay::splice(*run, bootlay::default_layout());
        // A refusal from splice skips the tail and stays the outcome.
        if (r.outcome == bootlay::Outcome::done) r.outcome = bootlay::tail_copy(*run);
        // Called after a refusal too: the tests expect what came before the bad piece to be
        // written.
        r.finished = run->image.finish();
        r.bad_offset = run->bad_offset;
        bootlay::TextSpan t = run->shown_text();
        // The span only points at its bytes, so they are copied while run and buffer still exist.
        r.shown.assign(t.begin, t.begin + t.size);
    }
    r.output = file_contents(out);
    close(in);
    close(sys);
    close(out);
    return r;
}

}  // namespace fixture
