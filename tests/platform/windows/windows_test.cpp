// What bootlay.exe shows beyond the other tests of the executable, which
// also run it: names in UTF-8, the spellings Windows has for one file, pipes,
// and inputs that no other program can write while bootlay holds them. Built
// with the Windows build's test suite; tool::write_probe() is try_write.exe.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "fixture.h"
#include "tool.h"

using fixture::Bytes;
using tool::ScratchDir;

namespace {

using fixture::text_header;

TEST(WindowsNames, Utf8NamesAreOpenedCreatedAndShownAsGiven) {
    ScratchDir dir;
    const Bytes image = fixture::image(4), system = fixture::system_file(9000);
    // Latin, Cyrillic, Japanese, and a character outside UTF-16's first plane.
    const std::string in = dir.put("diskett-åäö.imd", image);
    const std::string sys = dir.put("система.com", system);
    const std::string out = dir / "ディスク-🙂.imd";
    tool::Result r = tool::run({in, sys, out});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(out), fixture::rewritten(image, system));
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"diskett-åäö.imd", "система.com", "ディスク-🙂.imd"}));

    const std::string missing = dir / "saknas-åäö.imd";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{missing, sys, out}, "Ogiltigt infilnamn " + missing},
        {{in, missing, out}, "Ogiltigt cpmfilnamn " + missing},
        {{in, sys, in}, "Ogiltigt utfilnamn " + in},
        {{in, sys, dir / "no-dir-ö" + "/out.imd"}, "Ogiltigt utfilnamn " + dir / "no-dir-ö" + "/out.imd"},
    };
    for (const Case& c : cases) {
        r = tool::run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1) << c.out;
    }
    EXPECT_EQ(fixture::read_file(in), image);
}

// The extract and the list take UTF-8 names as the write does; an extract
// naming its image under another spelling as cpmfile is refused.
TEST(WindowsNames, Utf8NamesForTheExtractAndTheList) {
    ScratchDir dir;
    const Bytes system = fixture::system_file(9984);
    const std::string sys = dir.put("система.com", system);
    const std::string in = dir.put("diskett-åäö.imd", fixture::image(4));
    const std::string boot = dir / "ディスク-🙂.imd";
    ASSERT_EQ(tool::run({in, sys, boot}).status, 0);

    const std::string back = dir / "åter-🙂.com";
    tool::Result r = tool::run({"--extract", boot, back});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    Bytes want(2048, 0);
    want.insert(want.end(), system.begin() + 2048, system.end());
    EXPECT_EQ(fixture::read_file(back), want);

    r = tool::run({"-l", boot});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, text_header.size() + 1), text_header + "\n");
    EXPECT_NE(r.out.find("\nBoot area fits the layout.\n"), std::string::npos) << r.out;

    const std::string missing = dir / "saknas-åäö.imd";
    std::string upper = boot;
    upper.replace(upper.size() - 4, 4, ".IMD");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-x", missing, back}, "Ogiltigt infilnamn " + missing},
        {{"-l", missing}, "Ogiltigt infilnamn " + missing},
        {{"-x", boot, upper}, "Ogiltigt cpmfilnamn " + upper},
        {{"-x", boot, dir / "no-dir-ö" + "/x.com"}, "Ogiltigt cpmfilnamn " + dir / "no-dir-ö" + "/x.com"},
    };
    for (const Case& c : cases) {
        r = tool::run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1) << c.out;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"diskett-åäö.imd", "åter-🙂.com", "система.com",
                                                       "ディスク-🙂.imd"}));
}

// Windows reaches one file by names that differ in case, in the separator,
// with a drive letter (Wine's Z: is the Unix root) and with the \\?\ prefix;
// each, and a hard link spelt so, is refused as the output, and nothing is
// created.
TEST(WindowsNames, OneFileUnderEveryWindowsSpellingIsRefused) {
    ScratchDir dir;
    const Bytes image = fixture::image(4), system = fixture::system_file(9000);
    dir.put("in.imd", image);
    dir.put("cpm.com", system);
    ASSERT_EQ(link((dir / "in.imd").c_str(), (dir / "in-link.imd").c_str()), 0);
    std::string drive_path = "Z:" + dir.path();
    for (char& c : drive_path)
        if (c == '/') c = '\\';
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const std::string& same :
         {std::string("IN.IMD"), std::string("Cpm.Com"), std::string(".\\in.imd"), drive_path + "\\in.imd",
          drive_path + "\\CPM.COM", "\\\\?\\" + drive_path + "\\in.imd", std::string("IN-LINK.IMD")}) {
        tool::Result r = tool::run({"in.imd", "cpm.com", same});
        EXPECT_EQ(r.out, "Ogiltigt utfilnamn " + same);
        EXPECT_EQ(r.status, 1) << same;
    }
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cpm.com", "in-link.imd", "in.imd"}));
    EXPECT_EQ(fixture::read_file(dir / "in.imd"), image);
    EXPECT_EQ(fixture::read_file(dir / "cpm.com"), system);
}

// Runs bootlay with these arguments while a thread writes data into the
// FIFO. The FIFO has its writer before bootlay opens it: Wine reads one that
// has none as ended.
tool::Result run_fed(const std::string& fifo, const Bytes& data, const std::vector<std::string>& args) {
    int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open " + fifo);
    std::atomic<bool> ended{false};
    std::thread feeder([&] {
        for (std::size_t done = 0; done < data.size() && !ended;) {
            ssize_t n = write(fd, data.data() + done, data.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 10);  // full: bootlay is reading, or has ended
            } else if (errno != EINTR) {
                break;
            }
        }
        // What is still in the FIFO is read, then bootlay sees its end.
        close(fd);
    });
    tool::Result r = tool::run(args);
    ended = true;
    feeder.join();
    return r;
}

// Wine gives bootlay a FIFO as a Windows pipe: an image is read from it to
// its end, and a system file in one cannot be positioned.
TEST(WindowsPipes, ImageFromAPipeAndSystemFileThatCannotBePositioned) {
    ScratchDir dir;
    // Many times the FIFO's capacity: the last of it goes in only once
    // bootlay has opened the FIFO and read the rest.
    const Bytes image = fixture::image(300), system = fixture::system_file(9000);
    const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system);
    const std::string out = dir / "out.imd", fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    tool::Result r = run_fed(fifo, image, {fifo, sys, out});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(out), fixture::rewritten(image, system));

    r = run_fed(fifo, system, {in, fifo, out});
    EXPECT_EQ(r.out, "Read error " + fifo);
    EXPECT_EQ(r.status, 1);
}

// bootlay writes to a FIFO that is read only once another Windows program
// has tried to open both inputs for writing: while bootlay waits on the FIFO
// it holds them, so that program must be denied; once bootlay has ended, it
// may write them.
TEST(WindowsSharing, NoOtherProgramCanWriteTheInputsWhileBootlayHoldsThem) {
    ScratchDir dir;
    // Several times the FIFO's capacity and the tool's buffer: bootlay
    // writes long before it has read the whole image.
    const Bytes image = fixture::image(300), system = fixture::system_file(9000);
    const std::string in = dir.put("in.imd", image), sys = dir.put("cpm.com", system);
    const std::string fifo = dir / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    tool::Result r;
    std::atomic<bool> ended{false};
    std::thread run([&] {
        r = tool::run({in, sys, fifo});
        ended = true;
    });
    // Waits for bootlay's first bytes, or for bootlay to end without any.
    Bytes out;
    bool first = false;
    while (!first && !ended) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) first = true;
    }
    tool::Result held = first ? tool::run_program(tool::write_probe(), {in, sys}) : tool::Result{};
    // Reads the rest as it comes, to the end.
    fcntl(fd, F_SETFL, 0);
    unsigned char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    close(fd);
    run.join();

    ASSERT_TRUE(first) << "bootlay ended without writing: " << r.out;
    EXPECT_EQ(held.out, "denied\ndenied\n");
    EXPECT_EQ(held.status, 0);
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(out, fixture::rewritten(image, system));

    tool::Result after = tool::run_program(tool::write_probe(), {in, sys});
    EXPECT_EQ(after.out, "writable\nwritable\n");
    EXPECT_EQ(fixture::read_file(in), image);
    EXPECT_EQ(fixture::read_file(sys), system);
}

}  // namespace
