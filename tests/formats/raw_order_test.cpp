// A raw image's file track order (--geometry's alt, outout, outback)
// through every container: a conversion takes the disk cylinder by
// cylinder whatever the file's order, --to raw puts each track where the
// order given places it, the write in place puts the system on the
// layout's tracks counted cylinder by cylinder, and a pipe, read in file
// order, is refused where a container needs cylinder order. libdsk's view
// of the same files is in interop/raw_libdsk_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

constexpr unsigned cylinders = 80, sectors = 18, sector_bytes = 512;
constexpr std::size_t track_bytes = sectors * sector_bytes;

struct Order {
    const char* name;
    // The file track of place k (cylinder k / 2, head k % 2), as libdsk's
    // raw, rawoo and rawob store them.
    std::size_t (*file_track)(std::size_t k);
};

const Order orders[] = {
    {"alt", [](std::size_t k) { return k; }},
    {"outout", [](std::size_t k) { return k % 2 == 0 ? k / 2 : cylinders + k / 2; }},
    {"outback", [](std::size_t k) { return k % 2 == 0 ? k / 2 : 2 * cylinders - 1 - k / 2; }},
};

std::string geometry(const Order& o) { return "80x2x18x512," + std::string(o.name); }

// A disk of random bytes, every track different.
Bytes random_disk(std::uint64_t seed) {
    Bytes b(2 * cylinders * track_bytes);
    fixture::Random rng(seed);
    for (unsigned char& c : b) c = static_cast<unsigned char>(rng.next());
    return b;
}

// The file track t of image, and the disk in another order: place k's
// track moved from from's place to to's.
Bytes track(const Bytes& image, std::size_t t) {
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(t * track_bytes),
                 image.begin() + static_cast<std::ptrdiff_t>((t + 1) * track_bytes));
}
Bytes reordered(const Bytes& image, const Order& from, const Order& to) {
    Bytes out(image.size());
    for (std::size_t k = 0; k < 2 * cylinders; ++k) {
        const Bytes t = track(image, from.file_track(k));
        std::copy(t.begin(), t.end(), out.begin() + static_cast<std::ptrdiff_t>(to.file_track(k) * track_bytes));
    }
    return out;
}

bool windows_build() {
    const std::string exe = tool::executable();
    return exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0;
}

// Every container that holds the disk (D88 up to 164 tracks, HFE at 500
// kbit/s for 18 sectors of 512) made from a raw file of each order, then
// made back into a raw file of the same order, gives the file byte for
// byte; and made into one of alternate sides, gives the disk cylinder by
// cylinder, each track from where the first order put it.
TEST(RawOrder, EveryContainerAndBackInEachOrder) {
    tool::ScratchDir dir;
    const Bytes disk = random_disk(2027);
    const char* containers[] = {"imd", "dsk", "edsk", "d88", "hfe"};
    for (const Order& o : orders) {
        const std::string raw = dir.put(std::string("disk.") + o.name, disk);
        const Bytes alt = reordered(disk, o, orders[0]);
        for (const char* c : containers) {
            SCOPED_TRACE(std::string(o.name) + " through " + c);
            const std::string made = dir / (std::string("made.") + c), back = dir / "back.img",
                              as_alt = dir / "alt.img";
            tool::Result r = tool::run(
                {"--type", "raw", "--geometry", geometry(o), "--rate", "500", "--to", c, raw, made});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            r = tool::run({"--geometry", geometry(o), "--to", "raw", made, back});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(checks::same(fixture::read_file(back), disk));
            r = tool::run({"--to", "raw", made, as_alt});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(checks::same(fixture::read_file(as_alt), alt));
        }
        // Straight from one order into another.
        const std::string other = dir / "other.img";
        const Order& next = orders[(&o - orders + 1) % 3];
        tool::Result r = tool::run({"--type", "raw", "--geometry", geometry(o), "--to", "raw", raw, dir / "same.img"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(checks::same(fixture::read_file(dir / "same.img"), disk));
        r = tool::run({"--geometry", geometry(next), "--to", "raw", dir / "made.edsk", other});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(checks::same(fixture::read_file(other), reordered(disk, o, next)));
    }
}

// The listing keeps the file's order, each track named by its place; the
// EDSK made of it lists the disk cylinder by cylinder.
TEST(RawOrder, TheListingKeepsFileOrderTheContainerCylinderOrder) {
    tool::ScratchDir dir;
    const std::string raw = dir.put("disk.img", random_disk(7));
    tool::Result r = tool::run({"--type", "raw", "--geometry", geometry(orders[2]), "--layout", "18x512*3", "-l", raw});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> places;
    for (std::size_t at = 0; (at = r.out.find(" 250k MFM", at)) != std::string::npos; ++at)
        places.push_back(r.out.substr(r.out.rfind('\n', at) + 1, r.out.find(' ', r.out.rfind('\n', at) + 1) -
                                                                      r.out.rfind('\n', at) - 1));
    ASSERT_EQ(places.size(), 2u * cylinders);
    EXPECT_EQ(places[0], "0.0");
    EXPECT_EQ(places[1], "1.0");
    EXPECT_EQ(places[80], "79.1");
    EXPECT_EQ(places[159], "0.1");
    // Cylinder 0's second side, last in the file, holds the second boot track's pieces.
    EXPECT_NE(r.out.find("\n0.1    250k MFM 18x512   1#19  2#20"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n1.0    250k MFM 18x512   1#37  2#38"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Boot area fits the layout."), std::string::npos) << r.out;

    r = tool::run({"--type", "raw", "--geometry", geometry(orders[2]), "--to", "edsk", raw, dir / "disk.edsk"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = tool::run({"-l", dir / "disk.edsk"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n\n0.0    DD MFM   18x512   1 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 18\n0.1    DD MFM   18x512   1 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 18\n1.0    DD MFM   18x512   1 "), std::string::npos) << r.out;
}

// The write in place (three names) puts the system on the layout's tracks
// cylinder by cylinder, 0.0, 0.1, 1.0, wherever the file's order holds
// them, and changes no other byte; the extract reads it back from there.
TEST(RawOrder, TheWriteInPlacePutsTheSystemOnTheLayoutsTracks) {
    tool::ScratchDir dir;
    const Bytes disk = random_disk(11);
    const Bytes system = fixture::system_file(2048 + 3 * track_bytes);
    const std::string raw = dir.put("disk.img", disk), sys = dir.put("cpm.com", system);
    for (const Order& o : orders) {
        SCOPED_TRACE(o.name);
        const std::string out = dir / "out.img", got = dir / "got.com";
        tool::Result r = tool::run({"--type", "raw", "--geometry", geometry(o), "--layout", "18x512*3", raw, sys, out});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        Bytes want = disk;
        for (std::size_t k = 0; k < 3; ++k)
            std::copy(system.begin() + static_cast<std::ptrdiff_t>(2048 + k * track_bytes),
                      system.begin() + static_cast<std::ptrdiff_t>(2048 + (k + 1) * track_bytes),
                      want.begin() + static_cast<std::ptrdiff_t>(o.file_track(k) * track_bytes));
        EXPECT_TRUE(checks::same(fixture::read_file(out), want));
        r = tool::run({"--type", "raw", "--geometry", geometry(o), "--layout", "18x512*3", "-x", out, got});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const Bytes extracted = fixture::read_file(got);
        ASSERT_EQ(extracted.size(), system.size());
        EXPECT_TRUE(checks::same(Bytes(extracted.begin() + 2048, extracted.end()), Bytes(system.begin() + 2048, system.end())));
    }
}

// A pipe is read once, in file order: a container that stores the disk
// cylinder by cylinder refuses the first track out of its order, saying
// why, and nothing is made; one that takes tracks in any order (IMD, and a
// raw output, which places each by its cylinder and head) takes it.
TEST(RawOrder, APipeInFileOrder) {
    if (windows_build()) GTEST_SKIP() << "Windows has no /dev/stdin to read a pipe by name";
    tool::ScratchDir dir;
    const Bytes disk = random_disk(5);
    const std::string fed(disk.begin(), disk.end());
    tool::Options piped;
    piped.stdin_data = &fed;
    const struct {
        const char* order;
        const char* to;
        const char* says;
    } refused[] = {
        {"outback", "edsk",
         "Cannot write the disk as EDSK: track 79.1 comes from a pipe in the raw image's file order (outback: side 0 "
         "out, then side 1 back), where the container stores the disk cylinder by cylinder: give the image as a "
         "file, which is read so"},
        {"outout", "d88",
         "Cannot write the disk as D88: track 0.1 comes from a pipe in the raw image's file order (outout: side 0 "
         "out, then side 1 out), where the container stores the disk cylinder by cylinder: give the image as a "
         "file, which is read so"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.to);
        const std::string out = dir / (std::string("out.") + c.to);
        tool::Result r = tool::run(
            {"--type", "raw", "--geometry", std::string("80x2x18x512,") + c.order, "--to", c.to, "/dev/stdin", out},
            piped);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.says);
        EXPECT_FALSE(tool::exists(out));
    }
    // IMD keeps the file's order; raw outback puts each track at its place.
    tool::Result r = tool::run(
        {"--type", "raw", "--geometry", geometry(orders[2]), "--to", "imd", "/dev/stdin", dir / "p.imd"}, piped);
    ASSERT_EQ(r.status, 0) << r.out;
    r = tool::run({"-l", dir / "p.imd"});
    EXPECT_NE(r.out.find(" 18\n79.0   250k MFM 18x512   1 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 18\n79.1   250k MFM 18x512   1 "), std::string::npos) << r.out;
    r = tool::run({"--type", "raw", "--geometry", geometry(orders[2]), "--to", "raw", "/dev/stdin", dir / "p.img"},
                  piped);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(checks::same(fixture::read_file(dir / "p.img"), disk));
}

// --to raw in an order of two sides needs each of the geometry's tracks
// once, of its sectors; a disk short of one, or of other tracks, is
// refused naming the track, nothing made.
TEST(RawOrder, ARawOutputOfTheGeometrysTracks) {
    tool::ScratchDir dir;
    const std::string raw = dir.put("disk.img", random_disk(3));
    const tool::Result made = tool::run({"--type", "raw", "--geometry", "80x2x18x512", "--to", "edsk", raw, dir / "d.edsk"});
    ASSERT_EQ(made.status, 0) << made.out;
    const struct {
        const char* geometry;
        const char* says;
    } cases[] = {
        {"81x2x18x512,outback", "Cannot write the disk as raw: track 80.0 is in the geometry given, but the disk has no such track"},
        {"79x2x18x512,outout", "Cannot write the disk as raw: track 79.0 is not a track of the geometry given"},
        {"80x2x9x1024,outback", "Cannot write the disk as raw: track 0.0 is not a track of the geometry given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.geometry);
        tool::Result r = tool::run({"--geometry", c.geometry, "--to", "raw", dir / "d.edsk", dir / "out.img"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.says);
        EXPECT_FALSE(tool::exists(dir / "out.img"));
    }
}

}  // namespace
