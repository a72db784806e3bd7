/*
 * Carries the slow paths of two buffered streams, entered when a piece exceeds the bytes or room
 * left in the buffer, and a positioned read that uses neither. End of file and failure stay set in
 * the stream, so no later refill asks the descriptor again. Output reaches the descriptor only
 * through flush(), which no destructor calls: the owner must flush after the last write.
 */
#include "rewrite/stream.h"

#include <cerrno>
#include <unistd.h>

namespace bootlay {

InStream::InStream(int fd) : fd_(fd), buf_(new unsigned char[stream_buffer_size]) {}

std::size_t InStream::read_slow(unsigned char* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (pos_ == len_) {
            if (eof_ || failed_) break;
            ssize_t got = ::read(fd_, buf_.get(), stream_buffer_size);
            if (got < 0) {
                if (errno == EINTR) continue;
                failed_ = true;
                break;
            }
            pos_ = 0;
            len_ = static_cast<std::size_t>(got);
            if (got == 0) {
                eof_ = true;
                break;
            }
        }
        // With 5 bytes buffered and 14 wanted, this takes 5, then 9 after the refill.
        std::size_t take = len_ - pos_ < n - done ? len_ - pos_ : n - done;
        std::memcpy(dst + done, buf_.get() + pos_, take);
        pos_ += take;
        done += take;
    }
    offset_ += done;
    return done;
}

OutStream::OutStream(int fd) : fd_(fd), buf_(new unsigned char[stream_buffer_size]) {}

bool OutStream::flush() {
    std::size_t done = 0;
    while (!failed_ && done < fill_) {
        ssize_t put = ::write(fd_, buf_.get() + done, fill_ - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
        } else if (put == 0) {
            failed_ = true;  // nothing accepted: treat as a full device
        } else {
            done += static_cast<std::size_t>(put);
        }
    }
    fill_ = 0;
    return !failed_;
}

bool OutStream::write_slow(const unsigned char* src, std::size_t n) {
    while (n > 0) {
        // Flushing waits until more bytes need the room: with 10 free and 14 to write, 10 fill the
        // buffer, then it is flushed and takes 4.
        if (fill_ == stream_buffer_size && !flush()) return false;
        std::size_t room = stream_buffer_size - fill_;
        std::size_t take = room < n ? room : n;
        std::memcpy(buf_.get() + fill_, src, take);
        fill_ += take;
        src += take;
        n -= take;
    }
    return !failed_;
}

long read_at(int fd, void* dst, std::size_t n, std::uint64_t offset) {
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
    while (done < n) {
        // pread leaves the descriptor's own position alone, so sequential reads of the same file
        // are undisturbed.
        ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

}  // namespace bootlay
