// The archive after its header as one stream of bytes: read from the image
// as it lies ("TD"), or decoded from it ("td": LZSS with adaptive Huffman
// coding). Its state is of a fixed size and nothing is allocated; the
// image is read once, front to back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/passage.h"

namespace bootlay::td0 {

class Stream {
public:
    // Starts the stream at the image's current piece, as offset `at` of
    // the stream (the header's size: a byte's offset in the stream is the
    // one it has in the archive stored uncompressed).
    void start(Passage& image, bool compressed, std::uint64_t at);

    // The next byte of the stream, or -1 at its end (the image ends, or a
    // code is cut short by the end); fault() tells a failed read apart.
    int get() {
        if (compressed_) return decoded();
        if (at_piece_ == piece_size_ && !refill()) return -1;
        ++offset_;
        return piece_[at_piece_++];
    }
    // Reads n bytes into to; false when the stream ends first (then
    // got() tells how many came).
    bool read(unsigned char* to, std::size_t n);
    std::size_t got() const { return got_; }

    // The offset of the next byte in the stream.
    std::uint64_t offset() const { return offset_; }
    bool fault() const { return fault_; }

    // The model's sizes: 314 symbols (256 bytes and match lengths 3..60),
    // a tree of 627 nodes, a 4096-byte window.
    static constexpr unsigned window = 4096;
    static constexpr unsigned lookahead = 60;
    static constexpr unsigned threshold = 2;
    static constexpr unsigned symbols = 256 - threshold + lookahead;
    static constexpr unsigned nodes = 2 * symbols - 1;
    static constexpr unsigned root = nodes - 1;
    static constexpr unsigned max_freq = 0x8000;

private:
    bool refill();
    int byte_in();
    int bit();
    int decoded();
    int symbol();
    int position();
    void rebuild();
    void update(unsigned c);

    Passage* image_ = nullptr;
    bool compressed_ = false;
    bool fault_ = false;
    std::uint64_t offset_ = 0;
    std::size_t got_ = 0;
    // The image's current piece, as far as it is read.
    unsigned char* piece_ = nullptr;
    std::size_t piece_size_ = 0, at_piece_ = 0;
    bool image_ended_ = false;

    // The decoder: the byte whose bits are read, the window, the match
    // being copied out of it, and the adaptive tree.
    unsigned bits_ = 0, bit_count_ = 0;
    unsigned char ring_[window] = {};
    unsigned ring_at_ = 0;
    unsigned match_from_ = 0, match_left_ = 0;
    std::uint16_t freq_[nodes + 1] = {};
    std::uint16_t parent_[nodes + symbols] = {};
    std::uint16_t son_[nodes] = {};
};

}  // namespace bootlay::td0
