// The survey of a disk's directories on its own: disks laid out here as
// cpmtools lays them (boot tracks, skew, the side order), handed to the
// survey track by track with their sectors out of order and in parts. A
// directory of labels, time stamps, passwords, deleted entries and files
// of many extents reads sound, and a layout over a file's block names that
// file on the physical sector that holds it; an entry no CP/M writes, and
// random sectors and fills, never pass for a directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "named/file_survey.h"
#include "core/layout.h"
#include "named/named_layouts.h"
#include "fixture.h"

namespace {

using fixture::Bytes;
using namespace bootlay;

// Three machines: an 8-inch disk with skew 6; a CP/M 3 disk; a two-sided
// one whose logical tracks go out on side 0 and back on side 1, with more
// than 256 blocks (two-byte block numbers).
constexpr char diskdefs[] =
    "diskdef eight\n seclen 128\n tracks 20\n sectrk 26\n blocksize 1024\n maxdir 64\n skew 6\n boottrk 2\n"
    " os 2.2\nend\n"
    "diskdef three\n seclen 512\n tracks 40\n sectrk 9\n blocksize 1024\n maxdir 64\n skew 1\n boottrk 2\n"
    " os 3\nend\n"
    "diskdef back\n seclen 512\n tracks 160\n sectrk 9\n blocksize 1024\n maxdir 128\n boottrk 1\n"
    " sides outback\nend\n";

// Where cpmtools puts a logical track and sector, worked out here from the
// machines' own numbers: the skew as cpmtools builds its table, the side
// order as libdsk walks it.
struct Machine {
    const char* name;
    unsigned seclen, sectrk, tracks, cylinders, heads, boot_tracks, blocksize, maxdir;
    unsigned skew;
    bool outback;

    unsigned physical_track(unsigned logical) const {
        if (!outback) return logical;
        return logical < cylinders ? 2 * logical : 2 * (2 * cylinders - 1 - logical) + 1;
    }
    std::vector<unsigned> skew_table() const {
        std::vector<unsigned> table;
        std::vector<bool> taken(sectrk);
        for (unsigned i = 0, j = 0; i < sectrk; ++i, j = (j + skew) % sectrk) {
            while (taken[j]) j = (j + 1) % sectrk;
            taken[j] = true;
            table.push_back(j);
        }
        return table;
    }
    unsigned blocks() const { return (tracks - boot_tracks) * sectrk * seclen / blocksize; }
    bool wide() const { return blocks() > 256; }
    unsigned dir_blocks() const { return (maxdir * 32 + blocksize - 1) / blocksize; }
};

const Machine eight{"eight", 128, 26, 20, 20, 1, 2, 1024, 64, 6, false};
const Machine three{"three", 512, 9, 40, 40, 1, 2, 1024, 64, 1, false};
const Machine back{"back", 512, 9, 160, 80, 2, 1, 1024, 128, 1, true};

// A directory entry.
Bytes entry(unsigned char user, const std::string& name, unsigned extent = 0, unsigned records = 0x80,
            const std::vector<unsigned>& blocks = {}, bool wide = false) {
    Bytes e(32, 0);
    e[0] = user;
    for (std::size_t i = 0; i < 11; ++i) e[1 + i] = static_cast<unsigned char>(name[i]);
    e[12] = static_cast<unsigned char>(extent & 31);
    e[14] = static_cast<unsigned char>(extent >> 5);
    e[15] = static_cast<unsigned char>(records);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (wide) {
            e[16 + 2 * i] = static_cast<unsigned char>(blocks[i]);
            e[17 + 2 * i] = static_cast<unsigned char>(blocks[i] >> 8);
        } else {
            e[16 + i] = static_cast<unsigned char>(blocks[i]);
        }
    }
    return e;
}

// A disk: its logical sectors, blank but for the directory.
struct Disk {
    const Machine& m;
    Bytes logical;  // every logical sector in order
    // How each sector is held: unreadable, a fill.
    std::vector<bool> unreadable;
    std::vector<int> fill;

    explicit Disk(const Machine& machine)
        : m(machine), logical(std::size_t{machine.tracks} * machine.sectrk * machine.seclen, 0xE5),
          unreadable(std::size_t{machine.tracks} * machine.sectrk), fill(std::size_t{machine.tracks} * machine.sectrk, -1) {}

    std::size_t directory_at() const { return std::size_t{m.boot_tracks} * m.sectrk * m.seclen; }
    void directory(const std::vector<Bytes>& entries) {
        std::size_t at = directory_at();
        for (const Bytes& e : entries) {
            std::copy(e.begin(), e.end(), logical.begin() + static_cast<std::ptrdiff_t>(at));
            at += 32;
        }
    }
};

// Hands the disk to the survey as a container would: physical tracks in
// the image's order, sectors numbered from 1 in a stored order of their
// own, each in parts of `part` bytes.
void survey_disk(FileSurvey& survey, const KnownLayouts& known, const Disk& d, std::size_t part = 7) {
    const Machine& m = d.m;
    survey.start(known);
    const std::vector<unsigned> skew = m.skew_table();
    std::vector<unsigned> logical_of(m.sectrk);
    for (unsigned s = 0; s < m.sectrk; ++s) logical_of[skew[s]] = s;
    for (unsigned p = 0; p < m.tracks; ++p) {
        unsigned lt = 0;
        while (m.physical_track(lt) != p) ++lt;
        Track t;
        t.index = p;
        t.whole = true;
        t.cylinder = p / m.heads;
        t.head = p % m.heads;
        t.count = m.sectrk;
        t.size_code = static_cast<unsigned char>(fixture::size_code(m.seclen));
        survey.track(t);
        for (unsigned i = 0; i < m.sectrk; ++i) {
            // Stored order: odd ranks first, then even.
            const unsigned rank = i < m.sectrk / 2 ? 2 * i + 1 : 2 * (i - m.sectrk / 2);
            const std::size_t sector = std::size_t{lt} * m.sectrk + logical_of[rank];
            SectorPart s;
            s.stored = i;
            s.number = static_cast<unsigned char>(rank + 1);
            s.sector = m.seclen;
            if (d.unreadable[sector]) {
                s.state.content = Content::none;
                s.last = true;
                survey.sector(s);
                continue;
            }
            if (d.fill[sector] >= 0) {
                s.state.content = Content::fill;
                s.fill = static_cast<unsigned char>(d.fill[sector]);
                s.size = 1;
                s.count = 1;
                s.last = true;
                survey.sector(s);
                continue;
            }
            s.size = m.seclen;
            const unsigned char* bytes = d.logical.data() + sector * m.seclen;
            for (std::size_t from = 0; from < m.seclen; from += part) {
                s.from = from;
                s.count = std::min(part, m.seclen - from);
                s.bytes = bytes + from;
                s.last = from + s.count == m.seclen;
                survey.sector(s);
            }
        }
    }
    survey.finish();
}

// The machines, read from diskdefs as the tool reads them.
std::unique_ptr<KnownLayouts> known_machines() {
    auto known = std::make_unique<KnownLayouts>();
    std::size_t file = 0;
    add_layout_file(*known, "diskdefs", true, file);
    std::FILE* in = fmemopen(const_cast<char*>(diskdefs), sizeof diskdefs - 1, "r");
    EXPECT_TRUE(read_diskdefs(in, file, *known, [](std::size_t, const SkippedLine&) { ADD_FAILURE(); }));
    std::fclose(in);
    return known;
}

Layout layout_of(const std::string& spelled) {
    Layout l;
    EXPECT_TRUE(parse_layout(spelled.c_str(), l)) << spelled;
    return l;
}

// The physical place of a block's first sector: its track and sector number.
struct Place {
    unsigned cylinder, head, sector;
};
Place place_of(const Machine& m, unsigned block) {
    const unsigned logical = m.boot_tracks * m.sectrk + block * (m.blocksize / m.seclen);
    const unsigned p = m.physical_track(logical / m.sectrk);
    return {p / m.heads, p % m.heads, m.skew_table()[logical % m.sectrk] + 1};
}

// A layout of `count` tracks, every sector of each, in the image's order.
std::string whole_tracks(const Machine& m, unsigned count) {
    return std::to_string(m.sectrk) + "x" + std::to_string(m.seclen) + "*" + std::to_string(count) + "@0";
}

TEST(FileSurvey, DirectoriesReadAsCpmtoolsLaysThem) {
    const auto known = known_machines();
    FileSurvey& survey = file_survey();
    struct Case {
        const char* what;
        const Machine& m;
        std::vector<Bytes> entries;
        std::size_t files;
        // The first block of the last file's on its track, and its owner.
        unsigned block;
        const char* owner;
    };
    const bool wide = back.wide();
    const Case cases[] = {
        {"CP/M 2.2, users and extents, deleted entries between", eight,
         {entry(0, "ASM     COM", 0, 0x80, {2, 3, 4, 5}), entry(0xE5, "OLD     TXT", 0, 0x80, {200}),
          entry(3, "NOTES   TXT", 0, 0x20, {6}), entry(0, "ASM     COM", 1, 0x10, {7}),
          // Empty entries, so that BIG.DAT's lie in the directory's fourth
          // sector, which the skew puts at rank 18.
          Bytes(32, 0xE5), Bytes(32, 0xE5), Bytes(32, 0xE5), Bytes(32, 0xE5), Bytes(32, 0xE5), Bytes(32, 0xE5),
          Bytes(32, 0xE5), Bytes(32, 0xE5),
          entry(0, "BIG     DAT", 0, 0x80, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35}),
          entry(0, "BIG     DAT", 1, 0x80, {36, 37, 38, 39}), entry(0, "BIG     DAT", 2, 0x05, {40})},
         3, 40, "BIG.DAT"},
        {"CP/M 3: a label, time stamps every fourth entry, a password, attributes", three,
         {entry(0x20, "DISK    LBL", 0, 0), entry(0, "SYS     COM", 0, 0x80, {2, 3}),
          entry(0x10, "SYS     COM", 0, 0), Bytes(32, 0x21), entry(0, "RO\xC1     T\xD8T", 0, 0x40, {4}),
          entry(5, "GAME    BAS", 0, 0x80, {39, 40})},
         3, 40, "5:GAME.BAS"},
        {"two sides out and back, two-byte block numbers, a file at the disk's end", back,
         {entry(0, "A       COM", 0, 0x80, {8, 9}, wide),
          entry(0, "TAIL    DAT", 0, 0x80, {back.blocks() - 2, back.blocks() - 1}, wide)},
         2, back.blocks() - 2, "TAIL.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d(c.m);
        d.directory(c.entries);
        survey_disk(survey, *known, d);
        ASSERT_EQ(survey.sound(), 1u);
        EXPECT_STREQ(survey.diskdef(0).name, c.m.name);
        EXPECT_EQ(survey.files(0), c.files);
        const NamedLayout* own = find_layout(*known, c.m.name);
        // The layout of the disk's own boot tracks lies over nothing.
        EXPECT_FALSE(survey.conflict(own->layout, own));
        // Every track up to the one that holds the block: the block's
        // sector, as the image numbers it, is named with its file.
        const Place at = place_of(c.m, c.block);
        const Layout over = layout_of(whole_tracks(c.m, at.cylinder * c.m.heads + at.head + 1));
        DirectorySeen seen;
        // The directory's first sector comes first in file order, unless
        // the block lies before it (out and back: on side 1 of cylinder 0).
        const Place directory = place_of(c.m, 0);
        const bool block_first = at.cylinder * c.m.heads + at.head < directory.cylinder * c.m.heads + directory.head;
        ASSERT_TRUE(survey.conflict(over, nullptr, &seen));
        if (block_first) {
            EXPECT_STREQ(seen.diskdef, c.m.name);
            EXPECT_EQ(seen.cylinder, at.cylinder);
            EXPECT_EQ(seen.head, at.head);
            EXPECT_EQ(seen.sector, at.sector);
            ASSERT_EQ(seen.files, 1u);
            EXPECT_STREQ(seen.names[0], c.owner);
        } else {
            EXPECT_EQ(seen.diskdef, nullptr);
            EXPECT_EQ(seen.cylinder, directory.cylinder);
            EXPECT_EQ(seen.head, directory.head);
            EXPECT_EQ(seen.sector, directory.sector);
        }
    }
}

TEST(FileSurvey, ABlockUnderTheBootAreaNamesItsFileAndSector) {
    const auto known = known_machines();
    FileSurvey& survey = file_survey();
    // On the 8-inch disk, track 2 holds the directory's 16 sectors and ten
    // of the file's blocks 2 and 3, spread by the skew: a layout that takes
    // the lowest-numbered of those alone on track 2 names the file there.
    Disk d(eight);
    d.directory({entry(0, "ASM     COM", 0, 0x80, {2, 3})});
    survey_disk(survey, *known, d, 33);
    ASSERT_EQ(survey.sound(), 1u);
    const std::vector<unsigned> skew = eight.skew_table();
    unsigned lowest = 255;
    for (unsigned s = 16; s < 26; ++s) lowest = std::min(lowest, skew[s] + 1);
    const std::string rank = std::to_string(lowest);
    Layout l = layout_of("26x128*2,26x128:" + rank + "-" + rank + "@0");
    DirectorySeen seen;
    ASSERT_TRUE(survey.conflict(l, nullptr, &seen));
    EXPECT_STREQ(seen.diskdef, "eight");
    EXPECT_EQ(seen.cylinder, 2u);
    EXPECT_EQ(seen.sector, lowest);
    ASSERT_EQ(seen.files, 1u);
    EXPECT_STREQ(seen.names[0], "ASM.COM");
    // One of the directory's own sectors there is refused as the directory.
    const std::string directory = std::to_string(skew[0] + 1);
    ASSERT_TRUE(survey.conflict(layout_of("26x128*2,26x128:" + directory + "-" + directory + "@0"), nullptr, &seen));
    EXPECT_EQ(seen.diskdef, nullptr);
    EXPECT_STREQ(seen.names[0], "ASM.COM");
    // The disk's own two boot tracks lie over nothing.
    EXPECT_FALSE(survey.conflict(layout_of("26x128*2"), nullptr));
}

TEST(FileSurvey, WhatNoCpmWritesRulesTheDiskdefOut) {
    const auto known = known_machines();
    FileSurvey& survey = file_survey();
    const Bytes good = entry(0, "GOOD    COM", 0, 0x80, {2});
    struct Case {
        const char* what;
        Bytes bad;
    };
    Bytes control = entry(0, "BAD     COM", 0, 0x80, {3});
    control[3] = 0x07;
    const Case cases[] = {
        {"a status no entry has", entry(0x22, "BAD     COM", 0, 0x80, {3})},
        {"a control character in a name", control},
        {"a name that begins with a space", entry(0, " BAD    COM", 0, 0x80, {3})},
        {"an extent past 2047", entry(0, "BAD     COM", 2048, 0x80, {3})},
        {"more than 128 records", entry(0, "BAD     COM", 0, 129, {3})},
        {"a block past the disk's end", entry(0, "BAD     COM", 0, 0x80, {eight.blocks()})},
        {"a block of the directory's", entry(0, "BAD     COM", 0, 0x80, {1})},
        {"a block held twice", entry(0, "BAD     COM", 0, 0x80, {2})},
        {"a status with its top bit set", entry(0x80, "BAD     COM", 0, 0x80, {3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d(eight);
        d.directory({good, c.bad});
        survey_disk(survey, *known, d);
        EXPECT_EQ(survey.sound(), 0u);
    }
    // A directory sector that cannot be read, or a track of another count.
    Disk d(eight);
    d.directory({good});
    d.unreadable[2 * 26 + 1] = true;
    survey_disk(survey, *known, d);
    EXPECT_EQ(survey.sound(), 0u);
    // A sound one, for contrast: the same without the fault.
    Disk sound(eight);
    sound.directory({good});
    survey_disk(survey, *known, sound);
    EXPECT_EQ(survey.sound(), 1u);
}

TEST(FileSurvey, RandomSectorsAndFillsNeverPassForADirectory) {
    const auto known = known_machines();
    FileSurvey& survey = file_survey();
    fixture::Random rng(37);
    for (const Machine* m : {&eight, &three, &back}) {
        SCOPED_TRACE(m->name);
        for (int round = 0; round < 200; ++round) {
            Disk d(*m);
            const std::size_t at = d.directory_at();
            for (std::size_t i = 0; i < std::size_t{m->maxdir} * 32; ++i)
                d.logical[at + i] = static_cast<unsigned char>(rng.next() >> 40);
            survey_disk(survey, *known, d, 1 + round % 40);
            ASSERT_EQ(survey.sound(), 0u) << "round " << round;
        }
        // Every fill byte: 0xE5 is an empty directory, which holds no file.
        for (int b = 0; b < 256; ++b) {
            Disk d(*m);
            const std::size_t first = std::size_t{m->boot_tracks} * m->sectrk;
            for (std::size_t s = first; s < first + (m->maxdir * 32 + m->seclen - 1) / m->seclen; ++s) d.fill[s] = b;
            survey_disk(survey, *known, d);
            ASSERT_EQ(survey.sound(), 0u) << "fill " << b;
        }
    }
}

}  // namespace
