// The directory look on its own: which sectors hold a CP/M directory, so
// that the write refuses to put the system over one. System code, random
// bytes and a blank disk must never pass for one; a directory must, however
// its bytes come in parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/directory.h"
#include "fixture.h"

namespace {

using fixture::Bytes;

// A directory entry: user, "NAME    TYP" (11 characters), extent, records.
Bytes entry(unsigned char user, const std::string& name, unsigned char extent = 0, unsigned char records = 0x80) {
    Bytes e(32, 0);
    e[0] = user;
    for (std::size_t i = 0; i < 11; ++i) e[1 + i] = static_cast<unsigned char>(name[i]);
    e[12] = extent;
    e[15] = records;
    for (std::size_t i = 16; i < 32; ++i) e[i] = static_cast<unsigned char>(i - 14);  // block numbers
    return e;
}

Bytes empty_entry() { return Bytes(32, 0xE5); }

// A sector of `size` bytes: the entries, then empty ones.
Bytes sector(const std::vector<Bytes>& entries, std::size_t size = 128) {
    Bytes s;
    for (const Bytes& e : entries) s.insert(s.end(), e.begin(), e.end());
    while (s.size() < size) {
        Bytes e = empty_entry();
        s.insert(s.end(), e.begin(), e.end());
    }
    return s;
}

struct Looked {
    bool directory;
    std::vector<std::string> names;
};

// The look at a sector given in parts of `part` bytes.
Looked look(const Bytes& s, std::size_t part = 0) {
    bootlay::DirectoryLook l;
    l.start();
    if (part == 0) part = s.size();
    for (std::size_t at = 0; at < s.size(); at += part) l.bytes(s.data() + at, std::min(part, s.size() - at));
    Looked r{l.directory(), {}};
    for (std::size_t i = 0; i < l.files() && i < bootlay::directory_names_kept; ++i) r.names.push_back(l.name(i));
    return r;
}

TEST(Look, DirectoriesAreFoundAndTheirFilesNamed) {
    Bytes broken_extent = entry(0, "PIP     COM", 0x41);
    Bytes control_name = entry(0, "PIP\x01    COM");
    Bytes timestamps(32, 0x00);
    timestamps[0] = 0x21;
    Bytes attributes = entry(0, "STAT    COM");
    attributes[9] |= 0x80;   // read-only
    attributes[10] |= 0x80;  // system
    struct Case {
        const char* what;
        Bytes sector;
        bool directory;
        std::vector<std::string> names;
    } cases[] = {
        {"one file", sector({entry(0, "CPM     COM")}), true, {"CPM.COM"}},
        {"a file of two extents is one file",
         sector({entry(0, "BIG     DAT", 0), entry(0, "BIG     DAT", 1), entry(0, "NOTYPE     ")}), true,
         {"BIG.DAT", "NOTYPE"}},
        {"other users, attribute bits", sector({entry(3, "ASM     COM"), attributes}), true, {"3:ASM.COM", "STAT.COM"}},
        {"CP/M 3: a label, time stamps, a password entry and a file",
         sector({entry(0x20, "MYDISK     "), timestamps, entry(16 + 1, "SECRET  TXT"), entry(1, "DOC     TXT")}, 512),
         true, {"1:DOC.TXT"}},
        {"a deleted file's entry is empty", sector({entry(0xE5, "OLD     COM"), entry(0, "NEW     COM")}), true,
         {"NEW.COM"}},
        {"a label alone holds no file", sector({entry(0x20, "MYDISK     ")}), false, {}},
        {"blank", sector({}), false, {}},
        {"zeros", Bytes(128, 0x00), false, {}},
        {"an extent no directory has", sector({entry(0, "CPM     COM"), broken_extent}), false, {}},
        {"a name with a control character", sector({entry(0, "CPM     COM"), control_name}), false, {}},
        {"a name that starts with a space", sector({entry(0, " CPM    COM")}), false, {}},
        {"a record count over 128", sector({entry(0, "CPM     COM", 0, 0x81)}), false, {}},
        {"user 32 is no file", sector({entry(0x22, "CPM     COM")}), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // However the sector's bytes come, the look is the same.
        for (std::size_t part : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{31}, std::size_t{33}}) {
            SCOPED_TRACE(part);
            Looked l = look(c.sector, part);
            EXPECT_EQ(l.directory, c.directory);
            if (c.directory) {
                EXPECT_EQ(l.names, c.names);
            }
        }
    }
}

TEST(Look, SystemCodeRandomBytesAndFillsAreNoDirectory) {
    // The fixtures' systems and disks, and random bytes, sector by sector
    // in every size.
    std::vector<Bytes> sources = {fixture::system_file(65536), fixture::image(77)};
    fixture::Random rng(28);
    Bytes random(1 << 20);
    for (unsigned char& b : random) b = static_cast<unsigned char>(rng.next() >> 24);
    sources.push_back(random);
    std::size_t looked = 0;
    for (const Bytes& source : sources)
        for (std::size_t size = 128; size <= 8192; size *= 2)
            for (std::size_t at = 0; at + size <= source.size(); at += size) {
                Bytes s(source.begin() + static_cast<std::ptrdiff_t>(at),
                        source.begin() + static_cast<std::ptrdiff_t>(at + size));
                ASSERT_FALSE(look(s).directory) << "size " << size << " at " << at;
                ++looked;
            }
    EXPECT_GT(looked, 8000u);
    // A sector of one byte throughout, as compressed records hold them.
    for (unsigned b = 0; b < 256; ++b) {
        bootlay::DirectoryLook l;
        l.start();
        l.fill(static_cast<unsigned char>(b));
        EXPECT_FALSE(l.directory()) << b;
    }
}

TEST(Look, TheBootAreaHoldsADirectoryOnlyWhereALayoutPutsAPiece) {
    // Three tracks of the default geometry; track 2's sector 1 (stored
    // third) holds a directory.
    bootlay::TrackLook tracks[3];
    const unsigned counts[] = {18, 9, 9};
    for (unsigned t = 0; t < 3; ++t) {
        tracks[t].count = counts[t];
        for (unsigned i = 0; i < counts[t]; ++i) tracks[t].numbers[i] = static_cast<unsigned char>(i + 1);
    }
    const unsigned char interleave[] = {3, 7, 1, 5, 9, 4, 8, 2, 6};
    for (unsigned i = 0; i < 9; ++i) tracks[2].numbers[i] = interleave[i];
    tracks[2].directory[2] = true;
    struct Case {
        const char* spelling;
        bool directory;
    } cases[] = {
        {"18x128,9x512,9x512:2", true},
        {"18x128,9x512,9x512:1", true},
        {"18x128,9x512", false},
        {"18x128,9x512,9x512:2-9", false},
        // A layout whose track 2 the disk does not have is no question here.
        {"18x128,9x512,8x512", false},
    };
    for (const Case& c : cases) {
        bootlay::Layout layout;
        ASSERT_TRUE(bootlay::parse_layout(c.spelling, layout)) << c.spelling;
        EXPECT_EQ(bootlay::directory_in_boot_area(layout, tracks, 3), c.directory) << c.spelling;
    }
}

}  // namespace
