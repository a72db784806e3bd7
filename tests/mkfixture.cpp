// Writes a fixture to a file, for the demo and the benchmark:
//   mkfixture image FILE TRACKS      tracks 0..TRACKS-1, every record in full,
//                                    a 42-byte text header
//   mkfixture blank FILE TRACKS      a freshly formatted disk: every record
//                                    compressed to 0xE5, an ordinary comment
//   mkfixture used FILE TRACKS       a disk in use: every record type, maps,
//                                    later tracks of other geometries
//   mkfixture two-sided FILE CYLS    two sides, full and compressed records
//                                    mixed, maps on some tracks
//   mkfixture system FILE SIZE       a system file of SIZE bytes
//   mkfixture corpus DIR             seeds for bootlay_fuzz
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "fixture.h"

namespace {

// A fuzz input: the system file's length in two bytes, the system file, the
// image.
void seed(const std::string& dir, const char* name, const fixture::Bytes& image,
          std::size_t system_size) {
    fixture::Bytes system = fixture::system_file(system_size);
    fixture::Bytes b(2 + system.size());
    b[0] = static_cast<unsigned char>(system_size);
    b[1] = static_cast<unsigned char>(system_size >> 8);
    std::copy(system.begin(), system.end(), b.begin() + 2);
    b.insert(b.end(), image.begin(), image.end());
    fixture::write_file(dir + "/" + name, b);
}

void corpus(const std::string& dir) {
    using fixture::Bytes;
    const Bytes good = fixture::image(4);
    auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + size); };
    auto set = [&](std::size_t at, unsigned char v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    seed(dir, "whole-full-system", fixture::image(3), 9984);
    seed(dir, "whole-no-system", good, 0);
    seed(dir, "whole-34-page-system", fixture::image(3), 8704);
    seed(dir, "cut-after-boot-area", cut(fixture::boot_area_end), 100);
    seed(dir, "cut-in-record", cut(fixture::record_offset(3, 4) + 300), 0);
    seed(dir, "cut-in-track-header", cut(fixture::track_header_offset(3) + 5), 0);
    seed(dir, "short-header", cut(64), 0);
    seed(dir, "bad-text-end", set(20, 0x1A), 0);
    seed(dir, "bad-text-length", set(41, ' '), 0);
    seed(dir, "bad-head-map", set(44, 0x80), 0);
    seed(dir, "bad-count", set(fixture::track_header_offset(1) + 3, 8), 0);
    seed(dir, "bad-size-code", set(fixture::track_header_offset(3) + 4, 3), 0);
    seed(dir, "bad-boot-record", set(fixture::record_offset(0, 7), 0x02), 0);
    seed(dir, "bad-tail-record", set(fixture::record_offset(3, 2), 0x00), 0);
    seed(dir, "cut-in-boot-area", cut(5000), 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "corpus") == 0) {
        try {
            corpus(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mkfixture: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc != 4) {
        std::fputs("usage: mkfixture image|blank|used FILE TRACKS | two-sided FILE CYLS | "
                   "system FILE SIZE | "
                   "corpus DIR\n",
                   stderr);
        return 2;
    }
    char* end;
    unsigned long long n = std::strtoull(argv[3], &end, 10);
    if (*end != '\0' || end == argv[3]) {
        std::fprintf(stderr, "mkfixture: not a number: %s\n", argv[3]);
        return 2;
    }
    const std::string kind = argv[1];
    const auto tracks = static_cast<unsigned>(n);
    try {
        if (kind == "system") {
            fixture::write_file(argv[2], fixture::system_file(n));
        } else if (n < 3 || n > 1u << 20) {
            std::fputs("mkfixture: TRACKS (CYLS) must be 3 to 1048576\n", stderr);
            return 2;
        } else if (kind == "image") {
            fixture::write_file(argv[2], fixture::image(tracks));
        } else if (kind == "blank") {
            fixture::write_file(argv[2], fixture::build(fixture::blank_disk(tracks)));
        } else if (kind == "used") {
            fixture::write_file(argv[2], fixture::build(fixture::used_disk(tracks)));
        } else if (kind == "two-sided") {
            fixture::write_file(argv[2], fixture::build(fixture::two_sided_disk(tracks)));
        } else {
            std::fprintf(stderr, "mkfixture: unknown kind %s\n", argv[1]);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkfixture: %s\n", e.what());
        return 1;
    }
    return 0;
}
