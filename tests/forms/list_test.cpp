// What --list shows of a disk, compared whole with the listings in
// golden/: small disks built by the fixture, each line of a track with
// its place, mode and geometry, every sector in stored order with what its
// record holds and the piece of the system it gets, and the summary. After
// a change to the listing, BOOTLAY_UPDATE_GOLDEN=1 writes the new ones
// instead, for their diff to be read before they are committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "tool.h"

using fixture::Bytes;
using fixture::Disk;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The listing is the golden one, tests/forms/golden/NAME.txt, byte for byte; every
// line of it fits 79 columns.
void expect_golden(const tool::Result& r, const std::string& name) {
    const std::string path = std::string(BOOTLAY_GOLDEN_DIR) + "/" + name + ".txt";
    if (std::getenv("BOOTLAY_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << r.out;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden listing " << path;
    const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(r.out, golden) << "tests/forms/golden/" << name << ".txt";
    for (const std::string& line : lines_of(golden)) EXPECT_LE(line.size(), 79u) << name << ": " << line;
}

std::vector<std::string> fixture_join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

tool::Result list(const tool::ScratchDir& dir, const Bytes& image, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = options;
    args.insert(args.begin(), "--list");
    args.push_back(dir.put("in.imd", image));
    return tool::run(args);
}

// Disks as imaging tools write them, before and after the write: each
// track on its line, its sectors in stored order with their marks (d for a
// deleted-data mark, e for a data error, = and the byte for a compressed
// record, ? for one without data, #K for the K-th piece of the system).
TEST(List, RealWorldDisksShowEveryTrackAndSector) {
    tool::ScratchDir dir;
    Disk written_blank = fixture::blank_disk(6);
    // What the write makes of the blank disk's boot area: full records.
    for (std::size_t t = 0; t < 3; ++t)
        for (std::size_t s = 0; s < (t < 2 ? written_blank.tracks[t].records.size() : 2); ++s)
            written_blank.tracks[t].records[s] = fixture::full_record(written_blank.tracks[t], 0);
    Disk mixed = fixture::used_disk(20);
    // Numbers up to 255 and every mark on a track of 26, so that its
    // widest entries ("255de=ff") show that 26 sectors still fit.
    for (unsigned s = 0; s < 26; ++s) {
        fixture::Track& t = mixed.tracks[11];
        ASSERT_EQ(t.records.size(), 26u);
        t.sectors[s] = static_cast<unsigned char>(230 + s);
        t.records[s] = {static_cast<unsigned char>(s % 2 ? 0x08 : 0x07), 0xFF,
                        s % 2 ? Bytes{} : fixture::full_record(t, s).data};
    }
    const struct Case {
        const char* golden;
        Disk disk;
    } cases[] = {
        {"list-blank", fixture::blank_disk(6)},
        {"list-blank-written", written_blank},
        // Its first sector is unreadable: it gets piece 1, which the
        // summary names.
        {"list-used-every-mark", mixed},
        {"list-two-sided", fixture::two_sided_disk(4)},
        {"list-used-interleaved", fixture::interleaved(fixture::used_disk(6), 3)},
        {"list-two-sided-interleaved", fixture::interleaved(fixture::two_sided_disk(6), 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        tool::Result r = list(dir, fixture::build(c.disk));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        expect_golden(r, c.golden);
    }
}

// A machine of another geometry: 26 x 128 FM, then 26 x 256 MFM. The
// default layout does not fit it, and says where; its own layout does; a
// layout of the right first track but the wrong second says where.
TEST(List, AnotherGeometryUnderTheDefaultAndItsOwnLayout) {
    Disk d = fixture::eight_inch_disk(6);
    d.tracks[2].records[7] = fixture::full_record(d.tracks[2], 7);
    tool::ScratchDir dir;
    struct Case {
        std::vector<std::string> options;
        const char* golden;
    } cases[] = {
        {{}, "list-eight-inch-default-layout"},
        {{"--layout", "26x128,26x256"}, "list-eight-inch-own-layout"},
        {{"--layout=26x128,26x512:3@0x0"}, "list-eight-inch-wrong-second-track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        tool::Result r = list(dir, fixture::build(d), c.options);
        EXPECT_EQ(r.status, 0);
        expect_golden(r, c.golden);
    }
}

// An image broken in the format itself is listed up to the break, then
// refused; one that merely ends early is listed to its end and summed up.
TEST(List, BrokenImagesAreListedUpToTheBreak) {
    const Disk d = fixture::used_disk(9);
    const Bytes image = fixture::build(d);
    const auto at = fixture::offsets(d);
    tool::ScratchDir dir;
    auto set = [&](std::size_t where, unsigned char value) { return fixture::with_byte(image, where, value); };
    struct Case {
        const char* golden;
        Bytes image;
        int status;
    } cases[] = {
        {"list-broken-record-type-in-track-5", set(at[5].records[3], 0x09), 1},
        {"list-broken-record-type-in-a-boot-track", set(at[1].records[0], 0xFF), 1},
        {"list-broken-size-code-in-track-6", set(at[6].header + 4, 7), 1},
        {"list-ends-inside-track-3", fixture::cut(image, at[3].records[2] + 1), 0},
        {"list-ends-inside-the-boot-area", fixture::cut(image, at[2].records[2] - 3), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        tool::Result r = list(dir, c.image);
        EXPECT_EQ(r.status, c.status);
        expect_golden(r, c.golden);
    }

    // No 0x1A at all: nothing to list.
    Bytes no_end(300, 'c');
    std::copy_n("IMD ", 4, no_end.begin());
    tool::Result r = list(dir, no_end);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Unsupported image layout at byte 300");
    // No signature: no image the tool knows, and nothing listed.
    no_end[0] = 'i';
    r = list(dir, no_end);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Unknown image format ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find('\n'), std::string::npos) << r.out;
}

TEST(List, NoHeaderMissingFileAndNothingWritten) {
    tool::ScratchDir dir;
    tool::Result r = list(dir, Bytes(64, 'x'));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "No header");
    const std::string missing = dir / "no such.imd";
    r = tool::run({"--list", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Ogiltigt infilnamn " + missing);
    r = list(dir, fixture::build(fixture::blank_disk(5)));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.imd"});
}

// Several images are listed in turn, each headed by its name, with a blank
// line between them and a message ended by a line break; the status is the
// worst of theirs. One image alone has no heading.
TEST(List, SeveralImagesEachInTurn) {
    tool::ScratchDir dir;
    const Disk good_disk = fixture::blank_disk(5), eight = fixture::eight_inch_disk(4);
    Bytes broken = fixture::build(fixture::used_disk(6));
    broken[fixture::offsets(fixture::used_disk(6))[4].records[0]] = 0x09;
    const std::string good = dir.put("good.imd", fixture::build(good_disk)),
                      other = dir.put("other.imd", fixture::build(eight)), bad = dir.put("bad.imd", broken),
                      short_one = dir.put("short.imd", Bytes(64, 'x')), missing = dir / "missing.imd",
                      unknown = dir.put("unknown.imd", Bytes(200, 'u'));
    struct Case {
        std::vector<std::string> names;
        int status;
    } cases[] = {
        {{good, other}, 0},
        {{good, missing, other}, 1},
        {{bad, good}, 1},
        {{good, short_one, bad}, 255},
        {{short_one, unknown}, 255},
        {{unknown, good, good}, 1},
    };
    for (const Case& c : cases) {
        std::string want, want_err;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            const tool::Result alone = tool::run({"--list", c.names[i]});
            want += (i ? "\n" : "") + c.names[i] + ":\n" + alone.out + (alone.status != 0 ? "\n" : "");
            want_err += alone.err;
        }
        SCOPED_TRACE(want.substr(0, 400));
        for (const std::vector<std::string>& args :
             {fixture_join({"--list"}, c.names), fixture_join(c.names, {"-l"})}) {
            tool::Result r = tool::run(args);
            EXPECT_EQ(r.out, want);
            EXPECT_EQ(r.err, want_err);
            EXPECT_EQ(r.status, c.status);
        }
    }
    EXPECT_EQ(tool::run({"--list", good}).out.rfind(good_disk.text, 0), 0u) << "one image has no heading";
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bad.imd", "good.imd", "other.imd", "short.imd", "unknown.imd"}));
}

// The summary's layout line wraps within 79 columns as the track lines do:
// after a comma or at a space, continued indented, nothing lost.
TEST(List, TheLayoutLineWrapsWithin79Columns) {
    tool::ScratchDir dir;
    const Disk d = fixture::eight_inch_disk(20);
    std::string spelling = "26x128";
    for (int t = 1; t < 16; ++t) spelling += ",26x256:" + std::to_string(t);
    spelling += "@0x8000";
    tool::Result r = list(dir, fixture::build(d), {"--layout", spelling});
    EXPECT_EQ(r.status, 0);
    expect_golden(r, "list-layout-line-wrapped");
    const std::vector<std::string> lines = lines_of(r.out);
    auto at = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.rfind("Layout ", 0) == 0; });
    ASSERT_NE(at, lines.end()) << r.out;
    std::string joined = *at;
    int count = 1;
    for (++at; at != lines.end() && at->rfind("       ", 0) == 0; ++at, ++count) {
        EXPECT_NE(at->at(7), ' ') << *at;
        joined += (joined.back() == ',' ? "" : " ") + at->substr(7);
    }
    EXPECT_GE(count, 3);
    EXPECT_EQ(joined, "Layout " + spelling.substr(0, spelling.find('@')) +
                          "@32768: 146 pieces, system file bytes 32768..66815");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*at, "Boot area fits the layout.");
}

}  // namespace
