// The archive's stream; see stream.h. The decoder is the 1988 LZHUF scheme
// that TeleDisk's advanced compression uses.
#include "formats/td0/stream.h"

#include <cstring>

namespace bootlay::td0 {

namespace {

// The high six bits of a match's distance: a prefix code of 3 to 8 bits,
// read as the first byte's value (and the length its code has).
constexpr unsigned char distance_high(unsigned i) {
    // A code of L bits leaves 8 - L bits of the byte free, so 2^(8 - L) byte values share one
    // result: 80 to 87, with a 5-bit code, all give 4.
    return i < 32    ? 0
           : i < 80  ? static_cast<unsigned char>(1 + (i - 32) / 16)
           : i < 144 ? static_cast<unsigned char>(4 + (i - 80) / 8)
           : i < 192 ? static_cast<unsigned char>(12 + (i - 144) / 4)
           : i < 240 ? static_cast<unsigned char>(24 + (i - 192) / 2)
                     : static_cast<unsigned char>(48 + (i - 240));
}
// The ranges must match those of distance_high, since position() looks up both with the same byte.
constexpr unsigned char distance_bits(unsigned i) {
    return i < 32 ? 3 : i < 80 ? 4 : i < 144 ? 5 : i < 192 ? 6 : i < 240 ? 7 : 8;
}

}  // namespace

void Stream::start(Passage& image, bool compressed, std::uint64_t at) {
    image_ = &image;
    compressed_ = compressed;
    fault_ = false;
    offset_ = at;
    got_ = 0;
    piece_ = nullptr;
    piece_size_ = at_piece_ = 0;
    image_ended_ = false;
    bits_ = bit_count_ = 0;
    match_left_ = 0;
    if (!compressed) return;
    // A match can reach back before the first decoded byte, so the window's starting contents can
    // end up in the output.
    std::memset(ring_, ' ', window - lookahead);
    std::memset(ring_ + window - lookahead, 0, lookahead);
    ring_at_ = window - lookahead;
    // The leaves come first, each counted once. A son_ value of nodes or more marks a leaf and
    // carries its symbol; parent_ uses the same numbering.
    for (unsigned i = 0; i < symbols; ++i) {
        freq_[i] = 1;
        son_[i] = static_cast<std::uint16_t>(i + nodes);
        parent_[i + nodes] = static_cast<std::uint16_t>(i);
    }
    // Neighbours join under the next free node. son_ names only the first of the pair; the second
    // is the one after it.
    for (unsigned i = 0, j = symbols; j <= root; i += 2, ++j) {
        freq_[j] = static_cast<std::uint16_t>(freq_[i] + freq_[i + 1]);
        son_[j] = static_cast<std::uint16_t>(i);
        parent_[i] = parent_[i + 1] = static_cast<std::uint16_t>(j);
    }
    // Stops the scan in update() past the root, since no 16-bit count exceeds it.
    freq_[nodes] = 0xFFFF;
    // Ends the climb in update(): node 0 is a leaf, so it is no node's parent.
    parent_[root] = 0;
}

// Gives up the used piece before asking for the next. The end and a fault both return false, but
// only a fault sets fault_.
bool Stream::refill() {
    if (image_ended_ || fault_) return false;
    image_->pass(piece_size_);
    piece_size_ = at_piece_ = 0;
    std::size_t n = 0;
    piece_ = image_->next(Passage::max_piece, n);
    if (!piece_) {
        fault_ = true;
        return false;
    }
    piece_size_ = n;
    if (n == 0) {
        image_ended_ = true;
        return false;
    }
    return true;
}

// On failure got_ tells how many bytes arrived before it.
bool Stream::read(unsigned char* to, std::size_t n) {
    for (got_ = 0; got_ < n; ++got_) {
        int c = get();
        if (c < 0) return false;
        to[got_] = static_cast<unsigned char>(c);
    }
    return true;
}

int Stream::byte_in() {
    if (at_piece_ == piece_size_ && !refill()) return -1;
    return piece_[at_piece_++];
}

// Bits leave each byte highest first.
int Stream::bit() {
    if (bit_count_ == 0) {
        int b = byte_in();
        if (b < 0) return -1;
        bits_ = static_cast<unsigned>(b);
        bit_count_ = 8;
    }
    --bit_count_;
    return static_cast<int>((bits_ >> bit_count_) & 1);
}

// A symbol from the root down the tree, which then learns it.
int Stream::symbol() {
    unsigned c = son_[root];
    while (c < nodes) {
        int b = bit();
        if (b < 0) return -1;
        c = son_[c + static_cast<unsigned>(b)];
    }
    c -= nodes;
    update(c);
    return static_cast<int>(c);
}

// A match's distance back from the window's end, less one.
int Stream::position() {
    unsigned first = 0;
    for (int i = 0; i < 8; ++i) {
        int b = bit();
        if (b < 0) return -1;
        first = first << 1 | static_cast<unsigned>(b);
    }
    // The byte's bits after its code already belong to the low six, so code length - 2 more are
    // read. For 85 (01010101) the high part is 4 and 101 is left over; with 011 read next, low
    // ends in 101011, giving 4 * 64 + 43 = 299.
    unsigned low = first;
    for (unsigned i = distance_bits(first) - 2; i > 0; --i) {
        int b = bit();
        if (b < 0) return -1;
        low = low << 1 | static_cast<unsigned>(b);
    }
    return static_cast<int>(unsigned{distance_high(first)} << 6 | (low & 0x3F));
}

// Gives one byte per call, so a match is spread over several calls through match_left_ and
// match_from_. offset_ counts decoded bytes.
int Stream::decoded() {
    if (match_left_ == 0) {
        int c = symbol();
        if (c < 0) return -1;
        if (c < 256) {
            ring_[ring_at_] = static_cast<unsigned char>(c);
            ring_at_ = (ring_at_ + 1) % window;
            ++offset_;
            return c;
        }
        int p = position();
        if (p < 0) return -1;
        // Position 0 means the byte written last.
        match_from_ = (ring_at_ + window - static_cast<unsigned>(p) - 1) % window;
        // Symbol 256 is the shortest match, threshold + 1 bytes.
        match_left_ = static_cast<unsigned>(c) - 255 + threshold;
    }
    const unsigned char c = ring_[match_from_];
    match_from_ = (match_from_ + 1) % window;
    --match_left_;
    // Copied bytes enter the window too, so a match may overlap its own output: at position 0 it
    // repeats one byte.
    ring_[ring_at_] = c;
    ring_at_ = (ring_at_ + 1) % window;
    ++offset_;
    return c;
}

// The frequencies halved and the tree built again from its leaves.
void Stream::rebuild() {
    unsigned j = 0;
    for (unsigned i = 0; i < nodes; ++i)
        if (son_[i] >= nodes) {
            // Rounding up keeps a count of 1 from becoming 0, and halving keeps the leaves in
            // order.
            freq_[j] = static_cast<std::uint16_t>((freq_[i] + 1) / 2);
            son_[j] = son_[i];
            ++j;
        }
    for (unsigned i = 0, n = symbols; n < nodes; i += 2, ++n) {
        const unsigned f = unsigned{freq_[i]} + freq_[i + 1];
        // The sum goes after every count not above it. It exceeds both its children's counts, so
        // pairs already joined never move.
        unsigned k = n;
        while (k > 0 && f < freq_[k - 1]) --k;
        std::memmove(freq_ + k + 1, freq_ + k, (n - k) * sizeof freq_[0]);
        freq_[k] = static_cast<std::uint16_t>(f);
        std::memmove(son_ + k + 1, son_ + k, (n - k) * sizeof son_[0]);
        son_[k] = static_cast<std::uint16_t>(i);
    }
    // Parents are set last, because the insertions shift nodes.
    for (unsigned i = 0; i < nodes; ++i) {
        const unsigned k = son_[i];
        parent_[k] = static_cast<std::uint16_t>(i);
        if (k < nodes) parent_[k + 1] = static_cast<std::uint16_t>(i);
    }
}

// The symbol's count goes up; a node that now outweighs the ones after it
// changes place with the last of them, so that the tree stays ordered.
void Stream::update(unsigned c) {
    // This must precede the parent lookup, since rebuilding moves the leaves.
    if (freq_[root] == max_freq) rebuild();
    c = parent_[c + nodes];
    do {
        const unsigned k = ++freq_[c];
        unsigned l = c + 1;
        if (k > freq_[l]) {
            // With counts 1, 1, 1, 2, raising the first to 2 stops the scan at the fourth;
            // stepping back picks the third, and the swap leaves 1, 1, 2, 2.
            while (k > freq_[++l]) {
            }
            --l;
            freq_[c] = freq_[l];
            freq_[l] = static_cast<std::uint16_t>(k);
            const unsigned i = son_[c];
            // The subtrees change places, so their children need new parents; the two positions
            // keep their own.
            parent_[i] = static_cast<std::uint16_t>(l);
            if (i < nodes) parent_[i + 1] = static_cast<std::uint16_t>(l);
            const unsigned j = son_[l];
            son_[l] = static_cast<std::uint16_t>(i);
            parent_[j] = static_cast<std::uint16_t>(c);
            if (j < nodes) parent_[j + 1] = static_cast<std::uint16_t>(c);
            son_[c] = static_cast<std::uint16_t>(j);
            // The climb goes on from the node's new place, whose ancestors now gain the count.
            c = l;
        }
    } while ((c = parent_[c]) != 0);
}

}  // namespace bootlay::td0
