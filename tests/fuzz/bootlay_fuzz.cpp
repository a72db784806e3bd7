// Runs the rewrite, through the streams the executable uses, on an image and
// a system file taken from the fuzzer's data:
//   2 bytes (little endian): system file length L, cut to what follows
//   L bytes: the system file; the rest: the input image
// and checks the result against the fixture's independent account of what
// the output must be, or where the image must be refused.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fixture.h"
#include "rewrite/rewrite.h"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bootlay_fuzz: %s\n", what);
        std::abort();
    }
}

int file_holding(const unsigned char* data, std::size_t size) {
    int fd = memfd_create("bootlay-fuzz", MFD_CLOEXEC);
    require(fd >= 0, "memfd_create");
    for (std::size_t done = 0; done < size;) {
        ssize_t put = write(fd, data + done, size - done);
        require(put > 0, "write");
        done += static_cast<std::size_t>(put);
    }
    require(lseek(fd, 0, SEEK_SET) == 0, "lseek");
    return fd;
}

fixture::Bytes contents(int fd) {
    fixture::Bytes b;
    unsigned char chunk[65536];
    for (off_t at = 0;;) {
        ssize_t got = pread(fd, chunk, sizeof chunk, at);
        require(got >= 0, "pread");
        if (got == 0) return b;
        b.insert(b.end(), chunk, chunk + got);
        at += got;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t sys_len = data[0] | static_cast<std::size_t>(data[1]) << 8;
    if (sys_len > size - 2) sys_len = size - 2;
    fixture::Bytes system(data + 2, data + 2 + sys_len);
    fixture::Bytes image(data + 2 + sys_len, data + size);

    int in = file_holding(image.data(), image.size());
    int sys = file_holding(system.data(), system.size());
    int out = file_holding(nullptr, 0);
    bootlay::Outcome outcome;
    {
        auto run = std::make_unique<bootlay::Run>();
        run->image = bootlay::Passage(in, out);
        run->system_fd = sys;
        outcome = bootlay::splice(*run);
        if (outcome == bootlay::Outcome::done) outcome = bootlay::tail_copy(*run);
        require(run->image.finish(), "finish");
        if (outcome == bootlay::Outcome::bad_layout) {
            auto expected = fixture::layout_error(image);
            require(expected.has_value(), "refused an image of the layout");
            require(run->bad_offset == *expected, "refused at the wrong offset");
            require(run->bad_offset <= image.size(), "offset outside the image");
        }
    }
    fixture::Bytes written = contents(out);
    close(in);
    close(sys);
    close(out);

    switch (outcome) {
    case bootlay::Outcome::no_header:
        require(image.size() < 65, "no header for a whole header block");
        require(written.empty(), "wrote something without a header");
        break;
    case bootlay::Outcome::done:
        require(image.size() >= 65 && !fixture::layout_error(image), "accepted a bad image");
        require(written.size() == image.size(), "output length differs");
        require(written == fixture::rewritten(image, system), "output differs");
        break;
    case bootlay::Outcome::bad_layout: break;
    default: require(false, "an I/O failure on memory files");
    }
    return 0;
}
