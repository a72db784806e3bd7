// Buffered sequential streams over file descriptors. The rewrite moves the
// image in pieces of 14 to 513 bytes; these keep that from costing a system
// call per piece. No locking: a run is one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace bootlay {

constexpr std::size_t stream_buffer_size = 256 * 1024;

class InStream {
public:
    InStream() = default;
    explicit InStream(int fd);

    // Reads up to n bytes; fewer only at end of file or on failure, which
    // failed() then tells. offset() counts the bytes delivered so far.
    std::size_t read(void* dst, std::size_t n) {
        if (n <= len_ - pos_) {
            std::memcpy(dst, buf_.get() + pos_, n);
            pos_ += n;
            offset_ += n;
            return n;
        }
        return read_slow(static_cast<unsigned char*>(dst), n);
    }
    bool failed() const { return failed_; }
    std::uint64_t offset() const { return offset_; }
    int fd() const { return fd_; }

private:
    std::size_t read_slow(unsigned char* dst, std::size_t n);

    int fd_ = -1;
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t pos_ = 0, len_ = 0;
    std::uint64_t offset_ = 0;
    bool eof_ = false, failed_ = false;
};

class OutStream {
public:
    OutStream() = default;
    explicit OutStream(int fd);

    // False once any write to the file has failed; what was accepted before
    // stays written.
    bool write(const void* src, std::size_t n) {
        if (n <= stream_buffer_size - fill_) {
            std::memcpy(buf_.get() + fill_, src, n);
            fill_ += n;
            return true;
        }
        return write_slow(static_cast<const unsigned char*>(src), n);
    }
    bool flush();
    int fd() const { return fd_; }

private:
    bool write_slow(const unsigned char* src, std::size_t n);

    int fd_ = -1;
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t fill_ = 0;
    bool failed_ = false;
};

// Reads up to n bytes at an absolute offset, retrying short reads; returns
// the count read (fewer at end of file), or -1 on failure, including a file
// that cannot be positioned.
long read_at(int fd, void* dst, std::size_t n, std::uint64_t offset);

}  // namespace bootlay
