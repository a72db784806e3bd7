// The input image passes to the output image through one buffer, piece by
// piece: a piece is looked at and changed where it lies, then passed on.
// Nothing is copied in user space, no system call is made per piece, and the
// buffer is small enough to stay in cache. No locking: a run is one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bootlay {

class Passage {
public:
    enum class Fault { none, read, write };
    static constexpr std::size_t page_size = 4096;
    static constexpr std::size_t max_piece = 1 + 512;
    // Small enough to stay in cache with the kernel's copies of it; measured
    // faster than 32 KiB or 128 KiB.
    static constexpr std::size_t default_buffer_size = 64 * 1024;

    Passage() = default;
    // buffer_size must be whole pages, more than a page and a piece: a
    // refill keeps under a page of passed bytes and under a piece of unread
    // ones, and must still have room to read into.
    Passage(int in_fd, int out_fd, std::size_t buffer_size = default_buffer_size);

    // The next piece of the input, of up to size bytes (at most 1 + 512);
    // n tells how many are present, fewer than size only at the end of the
    // input. The piece stays valid, and may be changed, until the next call.
    // nullptr when a read or a write failed: fault() tells which.
    unsigned char* next(std::size_t size, std::size_t& n) {
        if (size <= len_ - cursor_) {
            n = size;
            return buf_.get() + cursor_;
        }
        return refill(size, n);
    }
    // Sends the first n bytes of the current piece on to the output.
    void pass(std::size_t n) { cursor_ += n; }
    // Writes everything passed so far; false when a write failed.
    bool finish();

    // Offset in the input image of the current piece.
    std::uint64_t offset() const { return base_ + cursor_; }
    Fault fault() const { return fault_; }

private:
    unsigned char* refill(std::size_t size, std::size_t& n);
    bool write_passed(std::size_t upto);

    int in_fd_ = -1, out_fd_ = -1;
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t size_ = 0;
    std::size_t cursor_ = 0, len_ = 0;  // passed: [0, cursor_); read: [0, len_)
    std::uint64_t base_ = 0;            // input offset of buf_[0]
    bool eof_ = false;
    Fault fault_ = Fault::none;
};

// Reads up to n bytes at an absolute offset, retrying short reads; returns
// the count read (fewer at end of file), or -1 on failure, including a file
// that cannot be positioned.
long read_at(int fd, void* dst, std::size_t n, std::uint64_t offset);

}  // namespace bootlay
