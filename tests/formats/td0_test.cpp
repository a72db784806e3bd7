// TeleDisk archives read into the disk model: the advanced compression's
// decoder against the test tree's own coder, the same disks as IMD images
// and as archives (both compressions, every data encoding) giving the same
// system and the same list, and broken archives refused at their byte.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "forms/extract.h"
#include "forms/list.h"
#include "forms/write.h"
#include "fixture.h"
#include "formats/formats.h"
#include "formats/td0/stream.h"
#include "memory_run.h"
#include "td0_fixture.h"

#include <unistd.h>

namespace {

using bootlay::Outcome;
using fixture::Bytes;

const bootlay::ImageFormat* td0_type() { return bootlay::format_named("td0"); }

bootlay::Layout layout(const std::string& spelling) {
    bootlay::Layout l;
    if (!bootlay::parse_layout(spelling.c_str(), l)) throw std::invalid_argument(spelling);
    return l;
}

// Every track at 500 kbps, FM or MFM as it was: an archive has one data rate.
fixture::Disk one_rate(fixture::Disk d) {
    for (fixture::Track& t : d.tracks) t.mode = t.mode < 3 ? 0 : 3;
    return d;
}

struct Read {
    Outcome outcome;
    std::uint64_t at;
    Bytes output;
    std::string shown;
};

// The extract, with the format as auto-detected or as --type names it.
Read extract(const Bytes& image, const bootlay::Layout& l, const bootlay::ImageFormat* type = nullptr,
             std::size_t block = 1024) {
    int in = fixture::memory_file(image);
    auto e = std::make_unique<bootlay::Extraction>();
    std::vector<unsigned char> buffer(bootlay::Passage::buffer_size(block));
    Read r{};
    r.outcome = bootlay::extract_image(*e, in, {buffer.data(), block}, l, type);
    r.at = e->refusal.at;
    if (r.outcome == Outcome::done) r.output.assign(e->system, e->system + l.system_size);
    bootlay::TextSpan t = e->shown_text();
    r.shown.assign(t.begin, t.begin + t.size);
    close(in);
    return r;
}

std::string tracks_of(const std::string& list) { return list.substr(0, list.find("\n\n")); }

// The summary's counts of tracks, sectors and their marks.
std::string counts_of(const std::string& list) {
    std::size_t at = list.find("\n\n");
    return at == std::string::npos ? "" : list.substr(at + 2, list.find('\n', at + 2) - at - 2);
}

// The words of a list's tracks, fill marks left out: an archive stores a
// fill as runs where an IMD image has it compressed.
std::vector<std::string> words_of(const std::string& list) {
    std::vector<std::string> words;
    std::istringstream in(tracks_of(list));
    for (std::string w; in >> w;) {
        if (auto eq = w.find('='); eq != std::string::npos) w.erase(eq, 3);
        // A track without sectors has no sector size in an archive.
        if (w.rfind("0x", 0) == 0) w = "0x";
        words.push_back(w);
    }
    return words;
}

struct Form {
    const char* what;
    td0_fixture::Options options;
};
std::vector<Form> forms() {
    std::vector<Form> f = {{"plain", {}}, {"runs", {}}, {"mixed", {}},
                           {"compressed", {}}, {"compressed runs", {}}, {"compressed literals", {}}};
    f[1].options.encoding = td0_fixture::Encoding::runs;
    f[2].options.encoding = td0_fixture::Encoding::mixed;
    f[3].options.compressed = true;
    f[4].options.compressed = true;
    f[4].options.encoding = td0_fixture::Encoding::runs;
    f[5].options.encoding = td0_fixture::Encoding::mixed;
    return f;
}
// The last form's archive: its coder sends literals only.
Bytes archive_in(const Form& f, std::size_t index, const fixture::Disk& d) {
    if (index == 5) return td0_fixture::compress(td0_fixture::archive(d, f.options), false);
    return td0_fixture::archive(d, f.options);
}

// The decoder gives back what the coder was given: literals, matches of
// every length, the window's wrap, and runs long enough that the model's
// counts are halved and its tree rebuilt many times.
TEST(Td0Stream, DecodesWhatTheCoderSent) {
    fixture::Random rng(7);
    Bytes random(70000), text, blank(200000, 0xE5), mixed;
    for (auto& b : random) b = static_cast<unsigned char>(rng.next());
    for (int i = 0; i < 3000; ++i) {
        std::string line = "line " + std::to_string(i * 7919 % 1000) + " of a CP/M listing\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    for (int i = 0; i < 40000; ++i) mixed.push_back(static_cast<unsigned char>(rng.below(5) ? i % 7 : rng.next()));
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {{"nothing", {}}, {"one byte", {0x41}}, {"random", random},
                 {"text", text},  {"blank", blank},     {"mixed", mixed}};
    for (const Case& c : cases) {
        for (bool matches : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (matches ? "" : ", literals only"));
            const Bytes coded = td0_fixture::lzhuf(c.bytes, matches);
            if (matches && c.bytes.size() > 1000 && c.bytes != random) {
                EXPECT_LT(coded.size(), c.bytes.size() / 2);
            }
            int fd = fixture::memory_file(coded);
            std::vector<unsigned char> buffer(bootlay::Passage::buffer_size(1024));
            bootlay::Passage p(fd, -1, buffer.data(), 1024);
            auto s = std::make_unique<bootlay::td0::Stream>();
            s->start(p, true, 12);
            Bytes got;
            for (int b; got.size() < c.bytes.size() && (b = s->get()) >= 0;) got.push_back(static_cast<unsigned char>(b));
            close(fd);
            EXPECT_TRUE(got == c.bytes) << got.size() << " of " << c.bytes.size();
            EXPECT_EQ(s->offset(), 12 + c.bytes.size());
        }
    }
}

// A stream cut anywhere ends; nothing past the coded bytes is made up but
// what their last byte's spare bits decode to.
TEST(Td0Stream, EndsWhereTheImageEnds) {
    Bytes text(5000);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<unsigned char>("CP/M 2.2 BIOS "[i % 14]);
    const Bytes coded = td0_fixture::lzhuf(text);
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, coded.size() / 3, coded.size() - 1}) {
        int fd = fixture::memory_file(Bytes(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(cut)));
        std::vector<unsigned char> buffer(bootlay::Passage::buffer_size(1024));
        bootlay::Passage p(fd, -1, buffer.data(), 1024);
        auto s = std::make_unique<bootlay::td0::Stream>();
        s->start(p, true, 0);
        std::size_t n = 0;
        while (s->get() >= 0) ++n;
        close(fd);
        EXPECT_FALSE(s->fault());
        EXPECT_LT(n, text.size()) << cut;
        EXPECT_EQ(s->offset(), n);
    }
}

// The same disk as an IMD image and as an archive: the same system comes
// out, and the same tracks are listed, in every form of the archive.
TEST(Td0Read, ArchivesGiveWhatTheirImdImagesGive) {
    const fixture::Layout mixed{{{26, 128, 26}, {26, 256, 20}}, 0x80};
    fixture::Disk odd = one_rate(fixture::used_disk(12));
    // Sector numbers out of order and repeated on the boot tracks.
    odd.tracks[0].sectors = {9, 3, 3, 17, 1, 2, 4, 5, 6, 7, 8, 0, 10, 11, 12, 13, 14, 16};
    odd.tracks[2].sectors = {8, 7, 6, 5, 4, 3, 2, 1, 0};
    struct Case {
        const char* what;
        fixture::Disk disk;
        std::string spelling;
    } cases[] = {
        {"plain", fixture::plain_disk(5), "18x128,9x512,9x512:2"},
        {"blank", fixture::blank_disk(40), "18x128,9x512,9x512:2"},
        {"used", one_rate(fixture::used_disk(30)), "18x128,9x512,9x512:2"},
        {"two-sided", one_rate(fixture::two_sided_disk(10)), "18x128,9x512,9x512:2"},
        {"interleaved", fixture::interleaved(fixture::blank_disk(8), 3), "18x128,9x512:4,9x512:2@0"},
        {"numbers out of order, repeated", odd, "18x128:5,9x512:9,9x512:1@0x100"},
        {"8-inch", fixture::eight_inch_disk(10), "26x128,26x256"},
        {"mixed density, part of track 1", fixture::interleaved(fixture::blank_disk(mixed, 6), 6),
         fixture::spelled(mixed)},
    };
    for (const Case& c : cases) {
        const bootlay::Layout l = layout(c.spelling);
        const Bytes imd = fixture::build(c.disk);
        const Read want = extract(imd, l);
        const fixture::MemoryList want_list = fixture::list_in_memory(imd, l);
        ASSERT_EQ(want_list.outcome, Outcome::done) << c.what;
        const std::vector<Form> all = forms();
        for (std::size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(std::string(c.what) + ", " + all[i].what);
            const Bytes td0 = archive_in(all[i], i, c.disk);
            for (std::size_t block : {std::size_t{1024}, std::size_t{5000}}) {
                const Read got = extract(td0, l, nullptr, block);
                ASSERT_EQ(got.outcome, want.outcome) << got.at;
                EXPECT_TRUE(got.output == want.output);
            }
            const fixture::MemoryList list = fixture::list_in_memory(td0, l);
            ASSERT_EQ(list.outcome, Outcome::done);
            EXPECT_EQ(words_of(list.text), words_of(want_list.text));
            EXPECT_EQ(counts_of(list.text), counts_of(want_list.text));
            // Fills stored as patterns are listed as IMD lists them.
            if (all[i].options.encoding == td0_fixture::Encoding::plain && c.disk.tracks.size() < 10) {
                EXPECT_EQ(tracks_of(list.text), tracks_of(want_list.text));
            }
        }
    }
}

// Random disks for random layouts: where the IMD image's system comes out,
// the archive's does too, and the same; where a piece is unreadable or the
// disk does not fit, the archive is refused the same way.
TEST(Td0Read, RandomDisksAgreeWithTheirImdImages) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        fixture::Random rng(seed);
        const fixture::Layout fl = fixture::random_layout(rng);
        const fixture::Disk d = one_rate(fixture::random_disk(fl, rng));
        const bootlay::Layout l = layout(fixture::spelled(fl));
        const Read want = extract(fixture::build(d), l);
        td0_fixture::Options o;
        o.compressed = seed % 2 == 0;
        o.encoding = seed % 3 == 0 ? td0_fixture::Encoding::mixed : td0_fixture::Encoding::runs;
        const Bytes td0 = td0_fixture::archive(d, o);
        const Read got = extract(td0, l);
        SCOPED_TRACE("seed " + std::to_string(seed) + " " + fixture::spelled(fl));
        ASSERT_EQ(got.outcome, want.outcome);
        EXPECT_TRUE(got.output == want.output);
        const fixture::MemoryList want_list = fixture::list_in_memory(fixture::build(d), l);
        const fixture::MemoryList list = fixture::list_in_memory(td0, l);
        const std::vector<std::string> a = words_of(list.text), b = words_of(want_list.text);
        EXPECT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i]) {
                ADD_FAILURE() << "word " << i << ": " << a[i] << " where the IMD image's list has " << b[i];
                break;
            }
        EXPECT_EQ(list.text.find("Boot area fits") == std::string::npos,
                  want_list.text.find("Boot area fits") == std::string::npos);
    }
}

// What the extract and the list show of an archive's header and comment.
TEST(Td0Read, ShowsTheHeaderAndTheComment) {
    td0_fixture::Options o;
    o.comment = true;
    o.text = std::string("CP/M 2.2 system disk\0second line\0\0", 35);
    struct Case {
        bool compressed, comment;
        const char* shown;
    } cases[] = {
        {false, false, "TeleDisk 2.1 archive, not compressed\n"},
        {true, false, "TeleDisk 2.1 archive, advanced compression\n"},
        {true, true,
         "TeleDisk 2.1 archive, advanced compression\n1990-03-05 12:34:56\nCP/M 2.2 system disk\nsecond line\n"},
    };
    for (const Case& c : cases) {
        o.compressed = c.compressed;
        o.comment = c.comment;
        const Read r = extract(td0_fixture::archive(fixture::plain_disk(3), o), bootlay::default_layout());
        ASSERT_EQ(r.outcome, Outcome::done);
        EXPECT_EQ(r.shown, c.shown);
    }
}

// The write refuses an archive before it puts out a byte.
TEST(Td0Read, TheWriteRefusesAnArchive) {
    for (bool compressed : {false, true}) {
        td0_fixture::Options o;
        o.compressed = compressed;
        fixture::MemoryRun r = fixture::rewrite_in_memory(td0_fixture::archive(fixture::plain_disk(3), o),
                                                          fixture::system_file(9000));
        EXPECT_EQ(r.outcome, Outcome::read_only);
        EXPECT_TRUE(r.output.empty());
    }
}

// Broken archives, each refused at its first wrong byte, counted in the
// uncompressed stream, whichever compression it has; a disk that does not
// fit the layout, or whose piece holds no data, where it first does.
TEST(Td0Read, BrokenArchivesAreRefusedAtTheirByte) {
    td0_fixture::Options with_comment;
    with_comment.comment = true;
    with_comment.text = "a comment";
    const fixture::Disk disk = fixture::plain_disk(4);
    const Bytes good = td0_fixture::archive(disk, with_comment);
    const td0_fixture::Layout at = td0_fixture::offsets(good);
    const td0_fixture::TrackAt& t1 = at.tracks[1];
    const td0_fixture::SectorAt s1 = t1.sectors[3];  // a 512-byte sector's, stored raw
    using Edit = std::function<void(Bytes&)>;
    auto set = [](std::size_t i, unsigned char v) { return Edit([=](Bytes& b) { b[i] = v; }); };
    // A sector's data block as given, with its CRC made to match.
    auto block = [&](Bytes data_block, const Bytes& data) {
        return Edit([=](Bytes& b) {
            const auto from = b.begin() + static_cast<std::ptrdiff_t>(s1.data);
            b.erase(from, from + 2 + 1 + 512);
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(s1.data), data_block.begin(), data_block.end());
            b[s1.header + 5] = static_cast<unsigned char>(td0_fixture::crc16(data.data(), data.size()) & 0xFF);
        });
    };
    Bytes e5(512, 0xE5);
    struct Case {
        const char* what;
        Edit edit;
        Outcome outcome;
        std::size_t byte;
        std::string spelling = "18x128,9x512,9x512:2";
        // The archive is cut short: in its compressed form the last byte's
        // spare bits may decode to a few bytes more.
        bool cut = false;
    } cases[] = {
        {"comment CRC", set(12, static_cast<unsigned char>(good[12] ^ 1)), Outcome::bad_layout, 12},
        {"comment cut short", [&](Bytes& b) { b.resize(20); }, Outcome::bad_layout, 20, "18x128", true},
        {"track header CRC", set(t1.header + 3, static_cast<unsigned char>(good[t1.header + 3] ^ 0x40)),
         Outcome::bad_layout, t1.header + 3},
        {"sector count", [&](Bytes& b) { b[t1.header] = 8; td0_fixture::fix_track_crc(b, t1.header); },
         Outcome::bad_layout, t1.header},
        {"size code of a later sector", set(s1.header + 3, 3), Outcome::bad_layout, s1.header + 3},
        {"size code above 6 past the boot area", set(at.tracks[3].sectors[0].header + 3, 7),
         Outcome::bad_layout, at.tracks[3].sectors[0].header + 3, "18x128"},
        {"sector data CRC", set(s1.header + 5, static_cast<unsigned char>(good[s1.header + 5] ^ 1)),
         Outcome::bad_layout, s1.header + 5},
        {"data method", set(s1.data + 2, 3), Outcome::bad_layout, s1.data + 2},
        {"raw length", block({0x00, 0x02, 0x00}, {}), Outcome::bad_layout, s1.data},
        {"length 0", block({0x00, 0x00}, {}), Outcome::bad_layout, s1.data},
        {"pattern count", block({0x05, 0x00, 0x01, 0x01, 0x00, 0xE5, 0xE5}, e5), Outcome::bad_layout, s1.data + 3},
        {"pattern length", block({0x06, 0x00, 0x01, 0x00, 0x01, 0xE5, 0xE5, 0}, e5), Outcome::bad_layout, s1.data},
        {"run type 3", block({0x05, 0x00, 0x02, 0x03, 0x40, 0, 0}, e5), Outcome::bad_layout, s1.data + 3},
        {"repeat past the sector", block({0x07, 0x00, 0x02, 0x02, 0xFF, 0xE5, 0xE5, 0xE5, 0xE5}, e5),
         Outcome::bad_layout, s1.data + 4},
        {"literal past the sector",
         block({0x0A, 0x00, 0x02, 0x01, 0xFF, 0xE5, 0xE5, 0x00, 0x03, 0xE5, 0xE5, 0xE5}, e5), Outcome::bad_layout,
         s1.data + 8},
        {"runs short of the sector", block({0x05, 0x00, 0x02, 0x01, 0x80, 0xE5, 0xE5}, e5), Outcome::bad_layout,
         s1.data},
        {"runs past the block", block({0x08, 0x00, 0x02, 0x01, 0xFF, 0xE5, 0xE5, 0x01, 0x01, 0xE5}, e5),
         Outcome::bad_layout, s1.data},
        {"ends inside a sector", [&](Bytes& b) { b.resize(s1.data + 100); }, Outcome::bad_layout, s1.data + 100,
         "18x128,9x512,9x512:2", true},
        {"no end of tracks", [&](Bytes& b) { b.resize(at.end); }, Outcome::bad_layout, at.end, "18x128", true},
        {"ends before the last piece", [&](Bytes& b) {
             b.resize(at.tracks[2].header);
             b.push_back(0xFF);
         }, Outcome::bad_layout, at.tracks[2].header},
        {"a piece without data", [&](Bytes& b) {
             const auto from = b.begin() + static_cast<std::ptrdiff_t>(s1.data);
             b.erase(from, from + 2 + 1 + 512);
             b[s1.header + 4] = 0x20;
         }, Outcome::unreadable, s1.header},
    };
    for (const Case& c : cases) {
        Bytes plain = good;
        c.edit(plain);
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (compressed ? ", compressed" : ""));
            const Bytes image = compressed ? td0_fixture::compress(plain) : plain;
            // A whole-image list reads on past the boot area.
            const Read r = extract(image, layout(c.spelling));
            fixture::MemoryList list = fixture::list_in_memory(image, layout("18x128"));
            if (std::string(c.what).find("past the boot area") != std::string::npos ||
                std::string(c.what).find("no end") != std::string::npos) {
                EXPECT_EQ(r.outcome, Outcome::done);
                EXPECT_EQ(list.outcome, Outcome::bad_layout);
                if (c.cut && compressed)
                    EXPECT_GE(list.bad_offset, c.byte);
                else
                    EXPECT_EQ(list.bad_offset, c.byte);
                continue;
            }
            EXPECT_EQ(r.outcome, c.outcome);
            if (c.cut && compressed)
                EXPECT_GE(r.at, c.byte);
            else
                EXPECT_EQ(r.at, c.byte);
        }
    }
    // The header itself, named as a TeleDisk archive: its signature, its
    // CRC, and the compression of TeleDisk's first versions.
    struct Head {
        const char* what;
        std::size_t field;
        unsigned char value;
        bool fix_crc;
        std::size_t byte;
        bool recognised;
    } heads[] = {{"signature", 0, 'X', true, 0, false},
                 {"CRC", 10, 0, false, 10, false},
                 {"old compression", 4, 0x10, true, 4, true}};
    for (const Head& h : heads) {
        SCOPED_TRACE(h.what);
        Bytes b = td0_fixture::compress(good);
        b[h.field] = h.value;
        if (h.fix_crc) td0_fixture::fix_header_crc(b);
        if (h.field == 10) b[11] ^= 1;
        EXPECT_EQ(extract(b, bootlay::default_layout()).outcome,
                  h.recognised ? Outcome::bad_layout : Outcome::unknown_format);
        const Read r = extract(b, bootlay::default_layout(), td0_type());
        EXPECT_EQ(r.outcome, Outcome::bad_layout);
        EXPECT_EQ(r.at, h.byte);
    }
}

}  // namespace
