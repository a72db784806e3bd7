#include "fixture.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace fixture {

namespace {
// 41 bytes of signature line and comment; the 0x1A makes 42.
constexpr char text[] = "IMD 1.18: 01/01/2000 00:00:00\r\nCP/M disk\n";
static_assert(sizeof text - 1 == 41);

void put_track_header(Bytes& b, unsigned char mode, unsigned cyl, unsigned char count,
                      unsigned char code) {
    b.push_back(mode);
    b.push_back(static_cast<unsigned char>(cyl));
    b.push_back(0);  // head 0, no cylinder or head map
    b.push_back(count);
    b.push_back(code);
    for (unsigned s = 1; s <= count; ++s) b.push_back(static_cast<unsigned char>(s));
}

void put_record(Bytes& b, unsigned track, unsigned sector, std::size_t size) {
    b.push_back(0x01);
    for (std::size_t i = 0; i < size; ++i)
        b.push_back(static_cast<unsigned char>(track * 37 + sector * 11 + i * 3 + (i >> 7)));
}
}  // namespace

std::size_t record_offset(unsigned track, unsigned sector) {
    if (track == 0) return header_block + sector * boot_record;
    return track_header_offset(track) + track_header + sector * large_record;
}

std::size_t track_header_offset(unsigned track) {
    return header_block + 18 * boot_record + (track - 1) * track_size;
}

Bytes image(unsigned tracks) {
    Bytes b(text, text + sizeof text - 1);
    b.push_back(0x1A);
    put_track_header(b, 0x00, 0, 18, 0);
    for (unsigned s = 0; s < 18; ++s) put_record(b, 0, s, 128);
    for (unsigned t = 1; t < tracks; ++t) {
        put_track_header(b, 0x03, t, 9, 2);
        for (unsigned s = 0; s < 9; ++s) put_record(b, t, s, 512);
    }
    return b;
}

Bytes system_file(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>((i * 7 + (i >> 9) * 5) ^ 0xA5);
    return b;
}

Bytes rewritten(const Bytes& image, const Bytes& system) {
    if (image.size() < boot_area_end) throw std::invalid_argument("image ends in the boot area");
    Bytes out = image;
    std::size_t from = 2048;
    auto splice = [&](std::size_t at, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i, ++from)
            out[at + 1 + i] = from < system.size() ? system[from] : 0xE5;
    };
    for (unsigned s = 0; s < 18; ++s) splice(record_offset(0, s), 128);
    for (unsigned k = 0; k < 11; ++k) splice(record_offset(1 + k / 9, k % 9), 512);
    for (unsigned s = 0; s < 18; ++s) out[record_offset(0, s)] = 0x01;
    for (unsigned t = 1;; ++t)
        for (unsigned s = 0; s < 9; ++s) {
            std::size_t at = record_offset(t, s);
            if (at >= out.size()) return out;
            out[at] = 0x01;
        }
}

namespace {
bool whole_sector(unsigned char type) {
    return type == 0x01 || type == 0x03 || type == 0x05 || type == 0x07;
}

// The first wrong one among the head, count and size bytes present.
std::optional<std::size_t> bad_track_header(const Bytes& b, std::size_t at, unsigned count,
                                            unsigned code) {
    if (at + 2 < b.size() && (b[at + 2] & 0xC0) != 0) return at + 2;
    if (at + 3 < b.size() && b[at + 3] != count) return at + 3;
    if (at + 4 < b.size() && b[at + 4] != code) return at + 4;
    return std::nullopt;
}
}  // namespace

std::optional<std::size_t> layout_error(const Bytes& b) {
    for (std::size_t i = 0; i < 41; ++i)
        if (b[i] == 0x1A) return i;
    if (b[41] != 0x1A) return 41;
    if (auto bad = bad_track_header(b, 42, 18, 0)) return bad;

    // The boot area: every piece must be there in full.
    for (unsigned s = 0; s < 18; ++s) {
        std::size_t at = record_offset(0, s);
        if (at < b.size() && !whole_sector(b[at])) return at;
    }
    for (unsigned k = 0; k < 11; ++k) {
        unsigned track = 1 + k / 9;
        if (k % 9 == 0)
            if (auto bad = bad_track_header(b, track_header_offset(track), 9, 2)) return bad;
        std::size_t at = record_offset(track, k % 9);
        if (at < b.size() && !whole_sector(b[at])) return at;
    }
    if (b.size() < boot_area_end) return b.size();

    // The tail: only what is there is checked; a track header only in full.
    for (unsigned track = 2;; ++track) {
        if (track > 2) {
            std::size_t at = track_header_offset(track);
            if (at + track_header > b.size()) return std::nullopt;
            if (auto bad = bad_track_header(b, at, 9, 2)) return bad;
        }
        for (unsigned s = track == 2 ? 2 : 0; s < 9; ++s) {
            std::size_t at = record_offset(track, s);
            if (at >= b.size()) return std::nullopt;
            if (!whole_sector(b[at])) return at;
        }
    }
}

int memory_file(const Bytes& bytes) {
    int fd = memfd_create("fixture", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("memfd_create");
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) throw std::runtime_error("write to a memory file");
        done += static_cast<std::size_t>(put);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) throw std::runtime_error("lseek");
    return fd;
}

Bytes file_contents(int fd) {
    Bytes b;
    unsigned char chunk[65536];
    for (off_t at = 0;;) {
        ssize_t got = pread(fd, chunk, sizeof chunk, at);
        if (got < 0) throw std::runtime_error("pread");
        if (got == 0) return b;
        b.insert(b.end(), chunk, chunk + got);
        at += got;
    }
}

Bytes read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    Bytes b;
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) throw std::runtime_error("cannot read " + path);
    return b;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace fixture
