// Writes a fixture to a file, for the demo and the benchmark:
//   mkfixture image FILE TRACKS    an image of tracks 0..TRACKS-1
//   mkfixture system FILE SIZE     a system file of SIZE bytes
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "fixture.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: mkfixture image FILE TRACKS | system FILE SIZE\n", stderr);
        return 2;
    }
    char* end;
    unsigned long long n = std::strtoull(argv[3], &end, 10);
    if (*end != '\0' || end == argv[3]) {
        std::fprintf(stderr, "mkfixture: not a number: %s\n", argv[3]);
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "image") == 0 && n >= 3) {
            fixture::write_file(argv[2], fixture::image(static_cast<unsigned>(n)));
        } else if (std::strcmp(argv[1], "system") == 0) {
            fixture::write_file(argv[2], fixture::system_file(n));
        } else {
            std::fputs("mkfixture: want 'image FILE TRACKS' (TRACKS >= 3) or 'system FILE SIZE'\n",
                       stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkfixture: %s\n", e.what());
        return 1;
    }
    return 0;
}
