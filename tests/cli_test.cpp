// What a user sees: messages, exit statuses and the files left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"
#include "tool.h"

using fixture::Bytes;
using tool::ScratchDir;

namespace {

// Messages are compared whole, so this also checks that the tool prints the usage with no line
// break after it.
const std::string usage = "Usage: bootlay infile.imd cpmfile.com outfile.imd";
// What a successful write prints: the image's own text, 41 bytes long, without the 0x1A that
// follows it at byte 41.
const std::string text_header = "IMD 1.18: 01/01/2000 00:00:00\r\nCP/M disk\n";

// A fresh directory per test, holding a valid four-track image and a system file. The members keep
// copies of the bytes for computing the expected output. Changing image or system here does not
// change the files, so a test that edits them must put them again.
struct Disk {
    ScratchDir dir;
    Bytes image = fixture::image(4);
    Bytes system = fixture::system_file(10240);
    std::string in, sys, out;
    Disk() {
        in = dir.put("in.imd", image);
        sys = dir.put("cpm.com", system);
        // Only the name is made; the file does not exist until the tool or a test creates it,
        // which the tests for untouched directories rely on.
        out = dir / "out.imd";
    }
};

TEST(Arguments, FewerThanThreePrintUsageAndTouchNothing) {
    Disk d;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {d.in}, {d.in, d.sys}}) {
        tool::Result r = tool::run(args);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.status, 1);
    }
    // The full listing catches any stray file, not just an out.imd.
    EXPECT_EQ(d.dir.entries(), (std::vector<std::string>{"cpm.com", "in.imd"}));
}

TEST(Arguments, FourthAndLaterAreIgnored) {
    Disk d;
    tool::Result r = tool::run({d.in, d.sys, d.out, d.dir / "extra", "-x"});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
    // A fourth name taken as another output would show up as a file here.
    EXPECT_FALSE(tool::exists(d.dir / "extra"));
}

// Both names are only read, so they may coincide. The image then serves as its own system file: at
// 16280 bytes it reaches past byte 9983, so every spliced sector comes from it and none from the
// 0xE5 fill.
TEST(Arguments, InfileAndCpmfileMayBeTheSameFile) {
    Disk d;
    tool::Result r = tool::run({d.in, d.in, d.out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.image));
}

// Each bad name gets its own message, carrying the argument as given, and
// the files after it in the order are never opened.
TEST(FileNames, EachBadNameHasItsMessage) {
    Disk d;
    mkdir((d.dir / "a dir").c_str(), 0755);
    // The % sequences must come back unchanged. If the tool passed the name to printf as a format,
    // they would be interpreted and the exact comparison below would fail.
    const std::string missing = d.dir / "no such %n%s file";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{missing, d.sys, d.out}, "Ogiltigt infilnamn " + missing},
        {{d.dir / "a dir", d.sys, d.out}, "Ogiltigt infilnamn " + d.dir / "a dir"},
        {{d.in, missing, d.out}, "Ogiltigt cpmfilnamn " + missing},
        {{d.in, d.dir / "a dir", d.out}, "Ogiltigt cpmfilnamn " + d.dir / "a dir"},
        {{d.in, d.sys, d.dir / "a dir"}, "Ogiltigt utfilnamn " + d.dir / "a dir"},
        {{d.in, d.sys, missing + "/out.imd"}, "Ogiltigt utfilnamn " + missing + "/out.imd"},
    };
    for (const Case& c : cases) {
        tool::Result r = tool::run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1) << c.out;
        // When an input name is bad, the valid output name must not have been created either, so
        // the inputs have to be opened before the output.
        EXPECT_FALSE(tool::exists(d.out)) << c.out;
    }
}

TEST(FileNames, OutputNamingAnInputIsRefusedAndTheInputKept) {
    Disk d;
    // A hard link and a symbolic link give the inputs names that share no text with the originals.
    // Comparing names would miss them; the tool has to recognise the file itself.
    ASSERT_EQ(link(d.in.c_str(), (d.dir / "in-link.imd").c_str()), 0);
    ASSERT_EQ(symlink(d.sys.c_str(), (d.dir / "cpm-sym.com").c_str()), 0);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // The tool inherits this working directory. The loop below uses EXPECT and not ASSERT, so a
    // failed case still reaches the chdir that restores the old one for later tests.
    ASSERT_EQ(chdir(d.dir.path().c_str()), 0);
    // Relative names are resolved by the tool in the same directory.
    for (const std::string& same : {std::string("in.imd"), d.in, std::string("./in.imd"), d.dir / "in-link.imd", d.sys,
                                    std::string("cpm.com"), std::string("./cpm.com"), d.dir / "cpm-sym.com",
                                    std::string("cpm-sym.com")}) {
        tool::Result r = tool::run({"in.imd", "cpm.com", same});
        EXPECT_EQ(r.out, "Ogiltigt utfilnamn " + same);
        EXPECT_EQ(r.status, 1) << same;
    }
    ASSERT_EQ(chdir(cwd), 0);
    // Opening an output normally empties it, so the refusal must come before that step or the
    // input's contents would be lost.
    EXPECT_EQ(fixture::read_file(d.in), d.image);
    EXPECT_EQ(fixture::read_file(d.sys), d.system);
}

TEST(Header, ShorterThan65BytesIsNoHeaderWithAnEmptyOutput) {
    Disk d;
    // 64 is the longest size still refused as having no header. These cases exit with 255, unlike
    // the 1 of the other errors, and the old output is emptied although nothing is written to it.
    for (std::size_t size : {0, 1, 64}) {
        d.dir.put("in.imd", Bytes(d.image.begin(), d.image.begin() + size));
        d.dir.put("out.imd", Bytes(100, 0x55));  // an old output is emptied
        tool::Result r = tool::run({d.in, d.sys, d.out});
        EXPECT_EQ(r.out, "No header");
        EXPECT_EQ(r.status, 255) << size;
        EXPECT_EQ(fixture::read_file(d.out), Bytes()) << size;
    }
}

TEST(Rewrite, MultiTrackImageIsRewrittenByteForByte) {
    Disk d;
    d.image = fixture::image(6);
    // Full records of every type that carries the whole sector, in the boot
    // area and after it: all come out typed 0x01 with their data.
    d.image[fixture::record_offset(0, 3)] = 0x03;
    d.image[fixture::record_offset(1, 8)] = 0x05;
    d.image[fixture::record_offset(2, 2)] = 0x07;
    d.image[fixture::record_offset(4, 0)] = 0x03;
    d.image[fixture::record_offset(5, 8)] = 0x05;
    // The constructor already wrote the four-track image, so the edited six-track one has to
    // replace it on disk.
    d.dir.put("in.imd", d.image);
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    Bytes out = fixture::read_file(d.out);
    // Retyping and splicing replace bytes in place, so the length must not change. This is an
    // ASSERT because the checks below index into the output.
    ASSERT_EQ(out.size(), d.image.size());
    EXPECT_EQ(out, fixture::rewritten(d.image, d.system));
    // And, independently of that oracle, the spots that show a fault.
    EXPECT_EQ(out[fixture::record_offset(0, 0) + 1], d.system[2048]);
    // The last spliced byte: 18 * 128 + 11 * 512 is 7936, so the index is 2048 + 7936 - 1 = 9983.
    // The 11 sectors are track 1's nine and the first two of track 2.
    EXPECT_EQ(out[fixture::record_offset(2, 1) + 512], d.system[2048 + 18 * 128 + 11 * 512 - 1]);
    // The third record of track 2 is the first one past the splice, so it keeps the image's data
    // and only its type changes, from 0x07 to 0x01.
    EXPECT_EQ(out[fixture::record_offset(2, 2) + 1], d.image[fixture::record_offset(2, 2) + 1]);
    EXPECT_EQ(out[fixture::record_offset(2, 2)], 0x01);
    EXPECT_EQ(out[fixture::record_offset(5, 8)], 0x01);
    EXPECT_EQ(fixture::read_file(d.in), d.image);
}

// Images many times the tool's buffer, whose pieces straddle its refills at
// every alignment, from a file and from a pipe whose reads come back short.
struct LargeDisk : Disk {
    // The base constructor has already written the small image, so this replaces both the copy and
    // the file. With 300 tracks the image is about 1.4 MB.
    LargeDisk() {
        image = fixture::image(300);
        // A type other than 0x01 deep in the image shows that records are still retyped long after
        // the boot area.
        image[fixture::record_offset(150, 4)] = 0x05;
        dir.put("in.imd", image);
    }
};

TEST(Rewrite, LargeImagesAreRewrittenByteForByte) {
    LargeDisk d;
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
}

TEST(Rewrite, PipedImagesAreRewrittenByteForByte) {
    LargeDisk d;
    // Built from iterators, so zero bytes in the image do not end the string. A pipe cannot seek,
    // so the image has to be read strictly forward.
    std::string piped(d.image.begin(), d.image.end());
    tool::Result r = tool::run({"/dev/stdin", d.sys, d.out}, &piped);
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));
}

TEST(Rewrite, DeviceOutputIsWrittenWithoutTruncation) {
    Disk d;
    // Truncating a character device with ftruncate fails, so that failure must not make the tool
    // refuse the output.
    tool::Result r = tool::run({d.in, d.sys, "/dev/null"});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
}

// The system image is bytes 2048..9983 of the system file; what the file
// does not hold is filled with 0xE5, and nothing before 2048 is used.
TEST(Rewrite, SystemFilesOfAnySize) {
    Disk d;
    // The sizes sit around the edges of the range used: 2048 still supplies nothing, 9983 lacks
    // one byte, 9984 is exactly enough, and the rest of 20000 is ignored.
    for (std::size_t size : {0, 100, 2048, 8704, 9983, 9984, 20000}) {
        Bytes system = fixture::system_file(size);
        d.dir.put("cpm.com", system);
        tool::Result r = tool::run({d.in, d.sys, d.out});
        EXPECT_EQ(r.out, text_header) << size;
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, system)) << size;
    }
    // Left by the loop's last case, the 20000-byte file, so here every spliced sector holds real
    // data.
    Bytes out = fixture::read_file(d.out);
    // 8704 - 2048 leaves 6656 bytes. Track 0 takes 2304 and the other 4352 fill eight and a half
    // sectors of track 1, so both spliced sectors of track 2 are pure fill.
    d.dir.put("cpm.com", fixture::system_file(8704));
    tool::run({d.in, d.sys, d.out});
    Bytes short_out = fixture::read_file(d.out);
    std::size_t last = fixture::record_offset(2, 1) + 1;  // the last spliced sector
    EXPECT_EQ(short_out[last + 511], 0xE5);
    EXPECT_NE(out[last + 511], 0xE5);
}

// An image cut short after the boot area is copied as far as it goes.
TEST(Tail, TruncatedImagesAreCopiedAsFarAsTheyGo) {
    Disk d;
    Bytes full = fixture::image(5);
    // One case keeps only this record's type byte. It must still come out as 0x01 though none of
    // its data follows.
    full[fixture::record_offset(3, 4)] = 0x07;
    // Rewriting keeps every byte at its offset, so the first size bytes of this one result are the
    // expected output for an image cut at size.
    Bytes expect = fixture::rewritten(full, d.system);
    struct Case {
        const char* shape;
        std::size_t size;
    } cases[] = {
        {"ends right after the boot area", fixture::boot_area_end},
        {"ends in track 2's third record", fixture::boot_area_end + 200},
        {"ends right after a track's ninth record", fixture::track_header_offset(3)},
        {"ends inside a track header", fixture::track_header_offset(3) + 5},
        {"ends right after a track header", fixture::record_offset(3, 0)},
        {"last record is one type byte", fixture::record_offset(3, 4) + 1},
        {"last record cut short", fixture::record_offset(3, 4) + 300},
        {"last record one byte short", fixture::record_offset(3, 5) - 1},
        {"whole image", full.size()},
    };
    for (const Case& c : cases) {
        d.dir.put("in.imd", Bytes(full.begin(), full.begin() + c.size));
        tool::Result r = tool::run({d.in, d.sys, d.out});
        EXPECT_EQ(r.out, text_header) << c.shape;
        EXPECT_EQ(r.status, 0) << c.shape;
        EXPECT_EQ(fixture::read_file(d.out), Bytes(expect.begin(), expect.begin() + c.size))
            << c.shape;
    }
}

// The bytes that decide where later pieces fall are checked; the first one
// in file order that breaks the layout is named.
TEST(Layout, BreakingImagesAreRefusedAtTheFirstBadByte) {
    Disk d;
    const Bytes good = fixture::image(4);
    // The inner lambda copies at and v, so it stays valid after set returns. The literal offsets
    // used with it follow from the 0x1A at 41: track 0's header starts at 42, with its head byte
    // at 44, sector count at 45 and size code at 46.
    auto set = [](std::size_t at, unsigned char v) {
        return [=](Bytes& b) { b[at] = v; };
    };
    auto cut = [](std::size_t size) { return [=](Bytes& b) { b.resize(size); }; };
    // The same header fields on later tracks are at + 2, + 3 and + 4 from these offsets.
    const std::size_t t1 = fixture::track_header_offset(1), t2 = fixture::track_header_offset(2),
                      t3 = fixture::track_header_offset(3);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
        // The byte the message must name. For an image cut short it equals the size, the offset of
        // the first byte that is not there.
        std::size_t offset;
    } cases[] = {
        {"text header ends early", set(30, 0x1A), 30},
        {"text header ends at its first byte", set(0, 0x1A), 0},
        {"text header runs on", set(41, 'x'), 41},
        {"track 0 has a cylinder map", set(44, 0x80), 44},
        {"track 0 has a head map", set(44, 0x41), 44},
        {"track 0 has 17 sectors", set(45, 17), 45},
        {"track 0 has 256-byte sectors", set(46, 1), 46},
        {"track 1 has 10 sectors", set(t1 + 3, 10), t1 + 3},
        {"track 1 has 1024-byte sectors", set(t1 + 4, 3), t1 + 4},
        {"track 2 has a head map", set(t2 + 2, 0x40), t2 + 2},
        {"track 3 has 8 sectors", set(t3 + 3, 8), t3 + 3},
        {"compressed record on track 0", set(fixture::record_offset(0, 5), 0x02),
         fixture::record_offset(0, 5)},
        {"record without data on track 1", set(fixture::record_offset(1, 0), 0x00),
         fixture::record_offset(1, 0)},
        {"compressed record spliced on track 2", set(fixture::record_offset(2, 1), 0x04),
         fixture::record_offset(2, 1)},
        {"compressed record in the tail", set(fixture::record_offset(2, 2), 0x06),
         fixture::record_offset(2, 2)},
        {"unknown record type in the tail", set(fixture::record_offset(3, 8), 0x09),
         fixture::record_offset(3, 8)},
        {"ends inside track 0", cut(1000), 1000},
        {"ends before track 2's header", cut(t2), t2},
        {"ends inside track 2's header", cut(t2 + 3), t2 + 3},
        {"ends one byte before the boot area's end", cut(fixture::boot_area_end - 1),
         fixture::boot_area_end - 1},
        {"bad byte before the cut is named first",
         [&](Bytes& b) {
             // The sector count is wrong at t1 + 3 and the file also ends at t1 + 10, inside the
             // boot area. The lower offset must win, so the length cannot be reported ahead of the
             // contents.
             b[t1 + 3] = 7;
             b.resize(t1 + 10);
         },
         t1 + 3},
        {"first of two bad bytes is named",
         [&](Bytes& b) {
             // The later offset is spoiled first, to show that position in the file decides which
             // byte is named.
             b[fixture::record_offset(3, 1)] = 0x02;
             b[fixture::record_offset(1, 1)] = 0x08;
         },
         fixture::record_offset(1, 1)},
    };
    for (const Case& c : cases) {
        Bytes image = good;
        c.spoil(image);
        // The fixture's own account of the layout agrees with this table.
        EXPECT_EQ(fixture::layout_error(image), c.offset) << c.what;
        d.dir.put("in.imd", image);
        tool::Result r = tool::run({d.in, d.sys, d.out});
        EXPECT_EQ(r.out, "Unsupported image layout at byte " + std::to_string(c.offset)) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(fixture::read_file(d.in), image) << c.what;
    }
}

// Files of over 4 GiB (sparse here) are opened, read and emptied as any
// other: with 32-bit file offsets, every name would be refused.
TEST(LargeFiles, FilesOver4GiBAreTakenAsAnyOther) {
    Disk d;
    // off_t{5} makes the shift happen in off_t; a plain int would overflow. The result,
    // 5368709121, does not fit in 32 bits.
    const off_t large = (off_t{5} << 30) + 1;
    // Growing the file appends zeros after its 10240 bytes. The splice stops at 9983, so d.system
    // still predicts the output.
    ASSERT_EQ(truncate(d.sys.c_str(), large), 0);
    // truncate does not create a file, so the output has to exist before it can be grown.
    d.dir.put("out.imd", Bytes(1, 0x55));
    ASSERT_EQ(truncate(d.out.c_str(), large), 0);
    tool::Result r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, text_header);
    EXPECT_EQ(r.status, 0);
    struct stat st;
    ASSERT_EQ(stat(d.out.c_str(), &st), 0);
    // Checked before the file is read back, so an output that was not emptied fails here instead
    // of being loaded as 5 GiB.
    ASSERT_EQ(static_cast<std::size_t>(st.st_size), d.image.size());
    EXPECT_EQ(fixture::read_file(d.out), fixture::rewritten(d.image, d.system));

    // An image whose tracks end in zeros up to 5 GiB: its next track header
    // is refused.
    ASSERT_EQ(truncate(d.in.c_str(), large), 0);
    // The image plus one zeroed track header is enough for the fixture to find the bad byte,
    // without building 5 GiB in memory. A zero sector count there is not the nine a track needs.
    Bytes head = d.image;
    head.resize(head.size() + fixture::track_header);
    std::optional<std::size_t> bad = fixture::layout_error(head);
    ASSERT_TRUE(bad);
    r = tool::run({d.in, d.sys, d.out});
    EXPECT_EQ(r.out, "Unsupported image layout at byte " + std::to_string(*bad));
    EXPECT_EQ(r.status, 1);
}

TEST(Faults, FullDiskIsAWriteError) {
    Disk d;
    d.dir.put("in.imd", fixture::image(40));
    // /dev/full opens normally and fails each write with ENOSPC, so the error can only come from
    // writing, not from the name.
    tool::Result r = tool::run({d.in, d.sys, "/dev/full"});
    EXPECT_EQ(r.out, "Write error /dev/full");
    EXPECT_EQ(r.status, 1);
}

// /proc/self/mem opens, but reading it where nothing is mapped fails.
TEST(Faults, UnreadableInputsAreReadErrors) {
    Disk d;
    // The open succeeds, so the message must be the read error and not the one for a bad file
    // name. The second run does the same for the system file.
    tool::Result in = tool::run({"/proc/self/mem", d.sys, d.out});
    EXPECT_EQ(in.out, "Read error /proc/self/mem");
    EXPECT_EQ(in.status, 1);
    tool::Result sys = tool::run({d.in, "/proc/self/mem", d.out});
    EXPECT_EQ(sys.out, "Read error /proc/self/mem");
    EXPECT_EQ(sys.status, 1);
}

TEST(Faults, SystemFileThatCannotBePositionedIsAReadError) {
    Disk d;
    // 10240 bytes would be enough for the whole splice, so the failure comes from the pipe
    // refusing to seek to 2048 and not from missing data.
    std::string piped(10240, 'x');
    tool::Result r = tool::run({d.in, "/dev/stdin", d.out}, &piped);
    EXPECT_EQ(r.out, "Read error /dev/stdin");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
