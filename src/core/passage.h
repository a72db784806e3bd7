// The input image passes to the output image through one buffer, piece by
// piece: a piece is looked at and changed where it lies, then passed on, or
// dropped and replaced by bytes of the caller's (the boot area, whose records
// may grow). Nothing is copied in user space but the odd piece that straddles
// the buffer's wrap and, once the output has grown, the few bytes of each
// block that the growth pushes into the next output block; no system call is
// made per piece. Reads cover whole aligned blocks of the input and writes
// whole aligned blocks of the output: partial blocks cost the page cache a
// third more time. No locking: a run is one thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootlay {

class Passage {
public:
    enum class Fault { none, read, write };
    // The largest piece next() may be asked for.
    static constexpr std::size_t max_piece = 1024;
    // The file's blocks take turns in two regions that follow one another,
    // behind a guard: a piece running from the second region into the first
    // has its head copied into the guard, so that it lies in one piece.
    static constexpr std::size_t guard_size = max_piece;
    // Measured fastest of 64, 128 and 256 KiB.
    static constexpr std::size_t default_block_size = 256 * 1024;
    // An image up to small_image_max bytes long goes in blocks of
    // small_block_size: each page of the buffer costs a fault the first
    // time it is touched (about 1.5 us here), more than a floppy's few
    // more reads cost, and the larger blocks pay that back only over
    // megabytes.
    static constexpr std::size_t small_block_size = 64 * 1024;
    static constexpr std::int64_t small_image_max = 8 * 1024 * 1024;
    // The block size for an input of that length (-1: not known, a pipe).
    static constexpr std::size_t block_size_for(std::int64_t input_size) {
        return input_size >= 0 && input_size <= small_image_max ? small_block_size : default_block_size;
    }

    // The buffer a passage with blocks of this size works in: the guard, the
    // two regions, and the carry, where output bytes wait for the rest of
    // their output block.
    static constexpr std::size_t buffer_size(std::size_t block_size) {
        return guard_size + 3 * block_size;
    }

    Passage() = default;
    // Works in buffer, of buffer_size(block_size) bytes, which outlives it;
    // block_size is at least max_piece, so that a piece spans two blocks at
    // the most. An out_fd of -1 makes a passage that only reads: what is
    // passed goes nowhere.
    Passage(int in_fd, int out_fd, unsigned char* buffer, std::size_t block_size);

    // The next piece of the input, of up to size bytes (at most max_piece);
    // n tells how many are present, fewer than size only at the end of the
    // input. The piece stays valid, and may be changed, until the next call.
    // nullptr when a read or a write failed: fault() tells which.
    unsigned char* next(std::size_t size, std::size_t& n) {
        if (size <= static_cast<std::size_t>(limit_ - piece_)) {
            n = size;
            return piece_;
        }
        return refill(size, n);
    }
    // Sends the first n bytes of the current piece on to the output.
    void pass(std::size_t n) {
        pos_ += n;
        piece_ += n;
    }
    // Sends the next size bytes of the input on unseen, however many blocks
    // they span; done tells how many there were (fewer only at the end of
    // the input). False when a read or a write failed.
    bool skip(std::uint64_t size, std::uint64_t& done);
    // Takes the first n bytes of the current piece out of the output.
    bool drop(std::size_t n);
    // Puts n bytes into the output at the current position.
    bool insert(const unsigned char* bytes, std::size_t n);
    // Where n bytes to be put into the output at the current position may
    // be made in place, saving insert's copy: in the carry, when they fit
    // before its output block ends; nullptr when they do not (insert them)
    // or a read or a write failed. Valid until the passage is next used;
    // commit(n) then puts the bytes made there into the output.
    unsigned char* room(std::size_t n);
    bool commit(std::size_t n);
    // Writes everything passed and inserted so far; false when a write
    // failed.
    bool finish();
    // After finish: puts n bytes over the output from its byte `at` on, as
    // a header that tells what followed it; false when the output cannot
    // be positioned (a pipe) or the write fails. Nowhere, and true, for a
    // passage that only reads.
    bool write_at(std::uint64_t at, const unsigned char* bytes, std::size_t n);
    // Puts n bytes into the output at its byte `at`, wherever the bytes
    // before it stand: for a container whose tracks are not put in the
    // order they come (a raw image whose sides follow one another), whose
    // every byte goes so, nothing passed or inserted. False when the output
    // cannot be positioned or the write fails; nowhere, and true, for a
    // passage that only reads.
    bool put_at(std::uint64_t at, const unsigned char* bytes, std::size_t n);
    // Whether write_at can be: the output can be positioned (not a pipe).
    bool output_positioned() const;

    // Offset in the input image of the current piece.
    std::uint64_t offset() const { return pos_; }
    Fault fault() const { return fault_; }
    int input() const { return in_fd_; }
    // Sends what is passed to fd from now on: for a passage made to only
    // read, before anything is passed (the format is told from a look at
    // the first piece, and only then is it known where the image goes).
    void output_to(int fd) { out_fd_ = fd; }
    // The input's length when it is a file that can be positioned; -1 for
    // one that cannot (a pipe), or when it cannot be told.
    std::int64_t input_size() const;

private:
    unsigned char* refill(std::size_t size, std::size_t& n);
    unsigned char* region(std::uint64_t block) {
        return buf_ + guard_size + (block % 2) * block_;
    }
    unsigned char* carry() { return buf_ + guard_size + 2 * block_; }
    bool read_block(std::uint64_t block);
    const unsigned char* lying_at(std::uint64_t offset, std::size_t& run) const;
    // Hands the passed input bytes up to end to the output: written in
    // whole output blocks, the rest kept in the carry.
    bool dispose(std::uint64_t end);
    // Writes the carry and then the n input bytes that follow written_.
    bool write_out(std::size_t n);

    int in_fd_ = -1, out_fd_ = -1;
    unsigned char* buf_ = nullptr;
    std::size_t block_ = 0;
    unsigned char* piece_ = nullptr;  // where the byte at pos_ lies
    unsigned char* limit_ = nullptr;  // end of the read bytes that follow it
    std::uint64_t pos_ = 0;           // input offset of the current piece
    std::uint64_t read_end_ = 0;      // input offset read up to
    std::uint64_t written_ = 0;       // input offset handed to the output up to
    std::uint64_t out_ = 0;           // output offset written up to
    std::size_t carry_len_ = 0;       // bytes in the carry, always short of a block's end
    // A piece that ran across the wrap: the tail of this (odd) block from
    // wrapped_ bytes before its end lies in the guard, changes and all.
    std::uint64_t wrapped_block_ = 0;
    std::size_t wrapped_ = 0;
    bool eof_ = false;
    Fault fault_ = Fault::none;
};

// Writes all n bytes, retrying short writes; false when a write fails or
// the file takes nothing (a full device).
bool write_all(int fd, const unsigned char* bytes, std::size_t n);

// Reads up to n bytes at an absolute offset, retrying short reads; returns
// the count read (fewer at end of file), or -1 on failure, including a file
// that cannot be positioned.
long read_at(int fd, void* dst, std::size_t n, std::uint64_t offset);

}  // namespace bootlay
