#include "rewrite/passage.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace bootlay {

Passage::Passage(int in_fd, int out_fd, std::size_t buffer_size)
    : in_fd_(in_fd), out_fd_(out_fd), buf_(new unsigned char[buffer_size]), size_(buffer_size) {
    assert(buffer_size % page_size == 0 && buffer_size > page_size + max_piece);
}

bool Passage::write_passed(std::size_t upto) {
    std::size_t done = 0;
    while (done < upto) {
        ssize_t put = ::write(out_fd_, buf_.get() + done, upto - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {  // nothing accepted counts as a full device
            fault_ = Fault::write;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

unsigned char* Passage::refill(std::size_t size, std::size_t& n) {
    if (fault_ != Fault::none) return nullptr;
    if (!eof_) {
        // Send what was passed up to a page boundary of the file, keep the
        // rest, read on: then every read and write covers whole pages.
        std::size_t past_page = static_cast<std::size_t>((base_ + cursor_) % page_size);
        std::size_t upto = cursor_ > past_page ? cursor_ - past_page : 0;
        if (!write_passed(upto)) return nullptr;
        std::memmove(buf_.get(), buf_.get() + upto, len_ - upto);
        base_ += upto;
        len_ -= upto;
        cursor_ -= upto;
        while (len_ - cursor_ < size && !eof_) {
            ssize_t got = ::read(in_fd_, buf_.get() + len_, size_ - len_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                fault_ = Fault::read;
                return nullptr;
            }
            if (got == 0) eof_ = true;
            len_ += static_cast<std::size_t>(got);
        }
    }
    n = len_ - cursor_ < size ? len_ - cursor_ : size;
    return buf_.get() + cursor_;
}

bool Passage::finish() {
    if (fault_ == Fault::write || !write_passed(cursor_)) return false;
    base_ += cursor_;
    len_ -= cursor_;
    std::memmove(buf_.get(), buf_.get() + cursor_, len_);
    cursor_ = 0;
    return true;
}

long read_at(int fd, void* dst, std::size_t n, std::uint64_t offset) {
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
    while (done < n) {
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
