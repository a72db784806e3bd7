// What every form keeps while it reads an image, and how a reading ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bounds.h"
#include "core/passage.h"

namespace bootlay {

enum class Outcome {
    done,
    no_header,
    unknown_format,  // the image is in no format the tool knows
    read_only,     // the write was asked of a format that is only read
    bad_layout,    // Reading::bad_offset tells where
    unreadable,    // a sector that gets a piece holds no data; bad_offset tells where
    image_read,    // the input image could not be read
    system_read,   // the system file could not be read or positioned
    output_write,  // the output could not be written
};

// What the image's header shows, up to its end or its first zero byte.
struct TextSpan {
    const unsigned char* begin;
    std::size_t size;
};

// The one buffer every byte of the input goes through, and its blocks' size.
struct Buffer {
    unsigned char* bytes;     // Passage::buffer_size(block_size) of them
    std::size_t block_size;
};

struct ImageFormat;

// The state of a reading: the passage every piece of the input goes
// through; the image's format, once its header is read; what is kept of the header, to be shown once the form has done
// its work; where the image was refused.
struct Reading {
    Passage image;
    const ImageFormat* format = nullptr;
    unsigned char text[shown_text_max];
    std::size_t text_size = 0;
    std::uint64_t bad_offset = 0;

    TextSpan shown_text() const { return {text, text_size}; }
};

inline Outcome refuse(Reading& reading, std::uint64_t offset) {
    reading.bad_offset = offset;
    return Outcome::bad_layout;
}

// The outcome of a passage that returned nothing.
inline Outcome passage_fault(const Reading& reading) {
    return reading.image.fault() == Passage::Fault::read ? Outcome::image_read : Outcome::output_write;
}

}  // namespace bootlay
