/*
 * Runs the write, the conversion, the extract and the two lists in-process on memory files. Each
 * function copies its inputs into such files and runs the form with heap-held state and a buffer
 * sized by Passage::buffer_size. It takes the outcome and the refusal's offset out of that state
 * before the inner scope destroys it. The written bytes are then read back, and the descriptors
 * closed last.
 */
#include "memory_run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>
#include <unistd.h>

#include "forms/extract.h"
#include "forms/list.h"
#include "forms/list_svg.h"
#include "formats/formats.h"

namespace fixture {

MemoryRun rewrite_in_memory(const Bytes& image, const Bytes& system, std::size_t block_size,
                            const bootlay::Layout& layout, const bootlay::ImageFormat* type, bool force) {
    int in = memory_file(image), sys = memory_file(system), out = memory_file({});
    MemoryRun r{};
    {
        auto run = std::make_unique<bootlay::Run>();
        run->force = force;
        // Exactly the buffer's size, so that AddressSanitizer sees any
        // access past it.
        std::vector<unsigned char> buffer(bootlay::Passage::buffer_size(block_size));
        // As the executable chooses the format.
        r.outcome = bootlay::write_image(*run, {in, sys, out}, {buffer.data(), block_size}, layout, type);
        // A memory file takes every byte.
        r.finished = r.outcome != bootlay::Outcome::output_write;
        r.bad_offset = run->refusal.at;
        // The span is only a pointer and a length, so its bytes are copied into r here, while run
        // is still alive.
        bootlay::TextSpan t = run->shown_text();
        r.shown.assign(t.begin, t.begin + t.size);
    }
    r.output = file_contents(out);
    close(in);
    close(sys);
    close(out);
    return r;
}

// Neither force nor the shown text is handled here: run keeps its own default for force, and shown
// stays empty from r's value-initialisation.
MemoryRun convert_in_memory(const Bytes& image, const Bytes& system, const bootlay::ImageFormat& to,
                            std::size_t block_size, const bootlay::Layout& layout, const bootlay::ImageFormat* type) {
    int in = memory_file(image), sys = memory_file(system), out = memory_file({});
    MemoryRun r{};
    {
        auto run = std::make_unique<bootlay::Run>();
        auto target = std::make_unique<bootlay::Reading>();
        std::vector<unsigned char> buffer(bootlay::Passage::buffer_size(block_size));
        std::vector<unsigned char> target_buffer(bootlay::Passage::buffer_size(block_size));
        // The conversion holds bare pointers to target and target_buffer, so both must outlive the
        // write_image call. The target has a buffer of its own, apart from the one the source
        // image is read through.
        const bootlay::Conversion c = {&to, {}, target.get(), {target_buffer.data(), block_size}};
        r.outcome = bootlay::write_image(*run, {in, sys, out}, {buffer.data(), block_size}, layout, type, &c);
        r.finished = r.outcome != bootlay::Outcome::output_write;
        r.bad_offset = run->refusal.at;
    }
    r.output = file_contents(out);
    close(in);
    close(sys);
    close(out);
    return r;
}

MemoryRun extract_in_memory(const Bytes& image, const bootlay::Layout& layout, std::size_t block_size,
                            const bootlay::ImageFormat* type, bool force) {
    int in = memory_file(image), out = memory_file({});
    MemoryRun r{};
    {
        auto e = std::make_unique<bootlay::Extraction>();
        e->force = force;
        std::vector<unsigned char> buffer(bootlay::Passage::buffer_size(block_size));
        r.outcome = bootlay::extract_image(*e, in, {buffer.data(), block_size}, layout, type);
        // The system file is written only when the extract ends in done, and finished then tells
        // whether that write succeeded. After a refusal such as bad_layout the test stops at its
        // left side: finished is true, and nothing has been written to out.
        r.finished = r.outcome != bootlay::Outcome::done || bootlay::write_system_file(out, *e, layout);
        r.bad_offset = e->refusal.at;
        bootlay::TextSpan t = e->shown_text();
        r.shown.assign(t.begin, t.begin + t.size);
    }
    r.output = file_contents(out);
    close(in);
    close(out);
    return r;
}

// Two independent passes over the same image, text first and then SVG. Offsets are kept from the
// text pass alone; the SVG pass reports just its outcome and its drawing.
MemoryList list_in_memory(const Bytes& image, const bootlay::Layout& layout, std::size_t block_size,
                          const bootlay::ImageFormat* type, bool force) {
    int in = memory_file(image);
    MemoryList r{};
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (!out) throw std::runtime_error("open_memstream");
    {
        auto reading = std::make_unique<bootlay::Reading>();
        reading->force = force;
        std::vector<unsigned char> buffer(bootlay::Passage::buffer_size(block_size));
        reading->image = bootlay::Passage(in, -1, buffer.data(), block_size);
        r.outcome = bootlay::read_header(*reading, {type, false});
        // When the header is refused, its outcome stands and the list text stays empty.
        if (r.outcome == bootlay::Outcome::done) r.outcome = bootlay::list_tracks(*reading, layout, out);
        r.bad_offset = reading->refusal.at;
    }
    // open_memstream guarantees text and size only after a flush or close, so the stream is closed
    // before they are read. The buffer then belongs to the caller, hence the free.
    std::fclose(out);
    r.text.assign(text, size);
    std::free(text);
    close(in);

    in = memory_file(image);
    // text still points at freed memory from the first pass, so it is cleared before the second
    // stream takes it over.
    text = nullptr;
    size = 0;
    out = open_memstream(&text, &size);
    if (!out) throw std::runtime_error("open_memstream");
    {
        auto reading = std::make_unique<bootlay::Reading>();
        reading->force = force;
        std::vector<unsigned char> buffer(bootlay::Passage::buffer_size(block_size));
        reading->image = bootlay::Passage(in, -1, buffer.data(), block_size);
        r.svg_outcome = bootlay::read_header(*reading, {type, false});
        if (r.svg_outcome == bootlay::Outcome::done)
            r.svg_outcome = bootlay::svg_list_tracks(*reading, layout, out, "image");
    }
    std::fclose(out);
    r.svg.assign(text, size);
    std::free(text);
    close(in);
    return r;
}

}  // namespace fixture
