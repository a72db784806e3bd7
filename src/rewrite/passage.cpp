#include "rewrite/passage.h"
#include "rewrite/sysio.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace bootlay {

Passage::Passage(int in_fd, int out_fd, unsigned char* buffer, std::size_t block_size)
    : in_fd_(in_fd), out_fd_(out_fd), buf_(buffer), block_(block_size) {
    assert(block_size >= max_piece);
    piece_ = limit_ = region(0);
}

// Fills the block's region from the input, retrying short reads, as far as
// the input goes.
bool Passage::read_block(std::uint64_t block) {
    unsigned char* dst = region(block);
    std::size_t got = 0;
    while (got < block_) {
        ssize_t r = sys_read(in_fd_, dst + got, block_ - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            fault_ = Fault::read;
            return false;
        }
        if (r == 0) {
            eof_ = true;
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    read_end_ = block * block_ + got;
    return true;
}

// Writes the output from written_ up to end, block by block; every byte in
// that range has been passed.
bool Passage::write_upto(std::uint64_t end) {
    while (written_ < end) {
        std::uint64_t block = written_ / block_;
        std::size_t from = static_cast<std::size_t>(written_ % block_);
        std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(end - block * block_, block_));
        unsigned char* src = region(block);
        if (wrapped_ && wrapped_block_ == block) {
            std::memcpy(src + block_ - wrapped_, buf_ + guard_size - wrapped_, wrapped_);
            wrapped_ = 0;
        }
        while (from < to) {
            ssize_t put = sys_write(out_fd_, src + from, to - from);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {  // nothing accepted counts as a full device
                fault_ = Fault::write;
                return false;
            }
            from += static_cast<std::size_t>(put);
            written_ += static_cast<std::uint64_t>(put);
        }
    }
    return true;
}

unsigned char* Passage::refill(std::size_t size, std::size_t& n) {
    if (fault_ != Fault::none) return nullptr;
    std::uint64_t block = pos_ / block_;
    std::uint64_t next_start = (block + 1) * block_;
    // Read this block and, when the piece runs into it, the next one. A
    // region is read into only once the block it held has been passed, and
    // written.
    std::uint64_t want = std::min(pos_ + size, next_start + block_);
    while (!eof_ && read_end_ < want) {
        std::uint64_t fresh = read_end_ / block_;
        if (fresh >= 2 && !write_upto((fresh - 1) * block_)) return nullptr;
        if (!read_block(fresh)) return nullptr;
    }

    piece_ = region(block) + (pos_ - block * block_);
    bool runs_on = pos_ + size > next_start && read_end_ > next_start;
    if (runs_on && block % 2 == 1) {
        std::size_t head = static_cast<std::size_t>(next_start - pos_);
        if (!(wrapped_ && wrapped_block_ == block)) {
            std::memcpy(buf_ + guard_size - head, piece_, head);
            wrapped_block_ = block;
            wrapped_ = head;
        }
        piece_ = buf_ + guard_size - head;
    }
    // The read bytes that lie in one run from the piece on: into the next
    // block, unless this one ends at the wrap and no piece has crossed it.
    bool to_next = block % 2 == 0 || runs_on;
    std::uint64_t run_end = std::min(read_end_, to_next ? next_start + block_ : next_start);
    limit_ = piece_ + (run_end - pos_);
    n = static_cast<std::size_t>(std::min<std::uint64_t>(size, read_end_ - pos_));
    return piece_;
}

bool Passage::finish() {
    if (fault_ == Fault::write) return false;
    return write_upto(pos_);
}

long read_at(int fd, void* dst, std::size_t n, std::uint64_t offset) {
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = sys_pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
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
