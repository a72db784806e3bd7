#include "core/passage.h"
#include "core/sysio.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace bootlay {

namespace {
// The carry and the input bytes after it, which lie in at most three runs.
constexpr int max_spans = 4;

// Writes the spans whole, as far as the file takes them each time.
bool write_spans(int fd, Span* span, int count) {
    while (count > 0) {
        ssize_t put = sys_writev(fd, span, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;  // nothing accepted counts as a full device
        for (auto done = static_cast<std::size_t>(put); done > 0;) {
            std::size_t here = std::min(done, span->size);
            span->data += here;
            span->size -= here;
            done -= here;
            if (span->size == 0) {
                ++span;
                --count;
            }
        }
    }
    return true;
}
}  // namespace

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

// Where the input byte at offset lies, and how many read bytes follow it in
// one run of memory: a wrapped tail lies in the guard, which the next (even)
// block's region follows; an even block's region runs on into the next
// block's, up to a wrapped tail there.
const unsigned char* Passage::lying_at(std::uint64_t offset, std::size_t& run) const {
    std::uint64_t block = offset / block_;
    std::size_t at = static_cast<std::size_t>(offset % block_);
    bool wrapped = wrapped_ && block == wrapped_block_;
    if (wrapped && at >= block_ - wrapped_) {
        run = block_ - at + block_;
        return buf_ + guard_size - (block_ - at);
    }
    if (wrapped) {
        run = block_ - wrapped_ - at;
    } else if (block % 2 == 0) {
        bool next_wrapped = wrapped_ && wrapped_block_ == block + 1;
        run = block_ - at + (next_wrapped ? block_ - wrapped_ : block_);
    } else {
        run = block_ - at;
    }
    return buf_ + guard_size + (block % 2) * block_ + at;
}

bool Passage::write_out(std::size_t n) {
    Span spans[max_spans];
    int count = 0;
    if (carry_len_ > 0) spans[count++] = {carry(), carry_len_};
    std::uint64_t from = written_;
    for (std::size_t left = n; left > 0;) {
        assert(count < max_spans);
        std::size_t run = 0;
        const unsigned char* p = lying_at(from, run);
        std::size_t take = std::min(left, run);
        spans[count++] = {p, take};
        from += take;
        left -= take;
    }

    if (out_fd_ >= 0 && !write_spans(out_fd_, spans, count)) {
        fault_ = Fault::write;
        return false;
    }
    out_ += carry_len_ + n;
    written_ += n;
    carry_len_ = 0;
    return true;
}

bool Passage::dispose(std::uint64_t end) {
    while (written_ < end) {
        std::size_t head = block_ - static_cast<std::size_t>(out_ % block_);
        std::uint64_t left = end - written_;
        if (carry_len_ + left < head) {
            // Short of the output block's end: the bytes wait in the carry.
            for (std::uint64_t from = written_; from < end;) {
                std::size_t run = 0;
                const unsigned char* p = lying_at(from, run);
                std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(end - from, run));
                std::memcpy(carry() + carry_len_, p, take);
                carry_len_ += take;
                from += take;
            }
            written_ = end;
            return true;
        }
        if (!write_out(head - carry_len_)) return false;
    }
    return true;
}

unsigned char* Passage::refill(std::size_t size, std::size_t& n) {
    if (fault_ != Fault::none) return nullptr;
    std::uint64_t block = pos_ / block_;
    std::uint64_t next_start = (block + 1) * block_;
    // Read this block and, when the piece runs into it, the next one. A
    // region is read into only once the block it held has been passed and
    // handed to the output.
    std::uint64_t want = std::min(pos_ + size, next_start + block_);
    while (!eof_ && read_end_ < want) {
        std::uint64_t fresh = read_end_ / block_;
        if (fresh >= 2 && !dispose((fresh - 1) * block_)) return nullptr;
        if (wrapped_ && wrapped_block_ + 2 == fresh) wrapped_ = 0;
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

bool Passage::skip(std::uint64_t size, std::uint64_t& done) {
    done = 0;
    while (done < size) {
        auto here = std::min<std::uint64_t>(size - done, static_cast<std::size_t>(limit_ - piece_));
        if (here == 0) {
            std::size_t n = 0;
            if (!refill(1, n)) return false;
            if (n == 0) return true;
            continue;
        }
        pass(static_cast<std::size_t>(here));
        done += here;
    }
    return true;
}

bool Passage::drop(std::size_t n) {
    if (fault_ != Fault::none || !dispose(pos_)) return false;
    pass(n);
    written_ = pos_;
    return true;
}

bool Passage::insert(const unsigned char* bytes, std::size_t n) {
    if (fault_ != Fault::none || !dispose(pos_)) return false;
    while (n > 0) {
        std::size_t head = block_ - static_cast<std::size_t>(out_ % block_);
        std::size_t take = std::min(n, head - carry_len_);
        if (carry_len_ + take == head) {
            // They end an output block: written from where they lie,
            // after the carry, not copied into it.
            Span spans[2] = {{carry(), carry_len_}, {bytes, take}};
            if (out_fd_ >= 0 && !write_spans(out_fd_, carry_len_ ? spans : spans + 1, carry_len_ ? 2 : 1)) {
                fault_ = Fault::write;
                return false;
            }
            out_ += head;
            carry_len_ = 0;
        } else {
            std::memcpy(carry() + carry_len_, bytes, take);
            carry_len_ += take;
        }
        bytes += take;
        n -= take;
    }
    return true;
}

unsigned char* Passage::room(std::size_t n) {
    if (fault_ != Fault::none || !dispose(pos_)) return nullptr;
    const std::size_t head = block_ - static_cast<std::size_t>(out_ % block_);
    return carry_len_ + n <= head ? carry() + carry_len_ : nullptr;
}

bool Passage::commit(std::size_t n) {
    if (fault_ != Fault::none) return false;
    carry_len_ += n;
    const std::size_t head = block_ - static_cast<std::size_t>(out_ % block_);
    return carry_len_ < head || write_out(0);
}

bool Passage::finish() {
    if (fault_ == Fault::write || !dispose(pos_)) return false;
    return carry_len_ == 0 || write_out(0);
}

// A passage that only reads (a dry run) puts a header nowhere, as it puts
// everything else: the write it stands for is not refused for it.
bool Passage::output_positioned() const { return out_fd_ < 0 || sys_output_positioned(out_fd_); }

bool Passage::write_at(std::uint64_t at, const unsigned char* bytes, std::size_t n) {
    if (fault_ != Fault::none || carry_len_ != 0 || at + n > out_) return false;
    if (out_fd_ < 0) return true;
    if (!sys_write_at(out_fd_, bytes, n, static_cast<off_t>(at))) {
        fault_ = Fault::write;
        return false;
    }
    return true;
}

bool Passage::put_at(std::uint64_t at, const unsigned char* bytes, std::size_t n) {
    if (fault_ != Fault::none) return false;
    if (out_fd_ < 0 || n == 0) return true;
    if (!sys_write_at(out_fd_, bytes, n, static_cast<off_t>(at))) {
        fault_ = Fault::write;
        return false;
    }
    return true;
}

bool write_all(int fd, const unsigned char* bytes, std::size_t n) {
    if (n == 0) return true;
    Span span{bytes, n};
    return write_spans(fd, &span, 1);
}

std::int64_t Passage::input_size() const { return sys_file_size(in_fd_); }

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
