// What --list shows of a disk, read back from its lines: a line per track
// with its place, mode and geometry, every sector in stored order with what
// its record holds and the piece of the system it gets, and a summary. What
// each line must hold is worked out here from the disk's description.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"
#include "tool.h"

using fixture::Bytes;
using fixture::Disk;

namespace {

constexpr std::size_t sectors_column = 25;

struct Line {
    std::string place, mode, geometry;
    std::vector<std::string> sectors;
    bool operator==(const Line&) const = default;
};

void PrintTo(const Line& l, std::ostream* os) {
    *os << l.place << " | " << l.mode << " | " << l.geometry << " |";
    for (const std::string& s : l.sectors) *os << " " << s;
}

std::string trim(const std::string& s) {
    std::size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    return w;
}

// A listing taken apart: the text header, the track lines (continuations
// joined to their track), the summary lines, and what follows the last
// line break (a message).
struct Listing {
    std::string header;
    std::vector<Line> tracks;
    std::vector<std::string> summary;
    std::vector<std::string> fits;  // the summary's last lines, "Fits: ..."
    std::string message;
};

// What the tests' tool, which knows only the source tree's data/layouts
// (a build-tree bootlay finds them), says of a disk none of those fit, and
// of one in bootlay's own default layout.
const std::vector<std::string> no_fits = {"Fits: none of the known layouts"};
const std::vector<std::string> default_fits = {"Fits: default"};

// Splits what --list printed after the text header `text`; every line must
// fit 79 columns, and a line that does not begin a track must continue one,
// indented to the sectors' column.
Listing parse(const std::string& out, const std::string& text) {
    Listing l;
    std::string expect_header = text;
    if (!text.empty()) expect_header += std::string(text.back() == '\n' ? "" : "\n") + "\n";
    EXPECT_EQ(out.substr(0, expect_header.size()), expect_header);
    l.header = out.substr(0, expect_header.size());
    std::size_t pos = expect_header.size();
    bool in_summary = false;
    for (;;) {
        std::size_t nl = out.find('\n', pos);
        if (nl == std::string::npos) {
            l.message = out.substr(pos);
            return l;
        }
        std::string line = out.substr(pos, nl - pos);
        pos = nl + 1;
        EXPECT_LE(line.size(), 79u) << line;
        if (in_summary) {
            // "Fits:" and its lines indented under the first name.
            if (line.rfind("Fits: ", 0) == 0 || (!l.fits.empty() && line.rfind("      ", 0) == 0))
                l.fits.push_back(line);
            else
                l.summary.push_back(line);
        } else if (line.empty()) {
            in_summary = true;
        } else if (line[0] >= '0' && line[0] <= '9') {
            line.resize(std::max(line.size(), sectors_column), ' ');
            EXPECT_EQ(line[6], ' ') << line;
            EXPECT_EQ(line[15], ' ') << line;
            EXPECT_EQ(line[24], ' ') << line;
            l.tracks.push_back({trim(line.substr(0, 6)), trim(line.substr(7, 8)),
                                trim(line.substr(16, 8)), words(line.substr(sectors_column))});
        } else {
            EXPECT_FALSE(l.tracks.empty()) << line;
            EXPECT_EQ(line.find_first_not_of(' '), sectors_column) << line;
            if (l.tracks.empty()) continue;
            for (const std::string& w : words(line)) l.tracks.back().sectors.push_back(w);
        }
    }
}

const char* const modes[] = {"500k FM", "300k FM", "250k FM", "500k MFM", "300k MFM", "250k MFM"};

// What a sector's entry shows after its number, by record type: d for a
// deleted-data mark, e for a data error, = (then the byte, as two hex
// digits) for a record compressed to one byte, ? for a record without data.
const char* const marks[] = {
    "?",    // 0x00: no data
    "",     // 0x01: data
    "=",    // 0x02: compressed
    "d",    // 0x03: deleted-data mark
    "d=",   // 0x04: deleted-data mark, compressed
    "e",    // 0x05: data error
    "e=",   // 0x06: data error, compressed
    "de",   // 0x07: deleted-data mark and data error
    "de=",  // 0x08: deleted-data mark and data error, compressed
};

std::string mark(const fixture::Record& r) {
    if (r.type >= std::size(marks)) throw std::invalid_argument("no such record type");
    return marks[r.type];
}

// What a sector's entry must read: its number, its mark, and #K for the
// K-th piece of the system.
std::string entry(unsigned char number, const fixture::Record& r, std::size_t piece) {
    std::string e = std::to_string(number) + mark(r);
    if (e.back() == '=') {
        char fill[3];
        std::snprintf(fill, sizeof fill, "%02x", r.fill);
        e += fill;
    }
    if (piece) {
        e += '#';
        e += std::to_string(piece);
    }
    return e;
}

// The lines the disk must be listed as. Its first `boot` tracks get pieces
// of a layout of `used` sectors each, numbered on from the first track's.
struct Pieces {
    std::vector<unsigned> used;  // per boot track
};

std::vector<Line> expected_lines(const Disk& d, const Pieces& p, std::size_t tracks = ~std::size_t{0}) {
    std::vector<Line> lines;
    std::size_t next_piece = 1;
    for (std::size_t t = 0; t < d.tracks.size() && t < tracks; ++t) {
        const fixture::Track& tr = d.tracks[t];
        Line l;
        l.place = std::to_string(tr.cylinder) + "." + std::to_string(tr.head & 0x3F);
        l.mode = tr.mode < 6 ? modes[tr.mode] : "mode " + std::to_string(tr.mode);
        l.geometry = std::to_string(tr.sectors.size()) + "x" + std::to_string(fixture::sector_size(tr.size_code));
        std::vector<std::size_t> order(tr.sectors.size()), piece(tr.sectors.size(), 0);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return tr.sectors[a] < tr.sectors[b]; });
        unsigned used = t < p.used.size() ? p.used[t] : 0;
        for (unsigned k = 0; k < used; ++k) piece[order[k]] = next_piece + k;
        next_piece += used;
        for (std::size_t i = 0; i < tr.records.size(); ++i)
            l.sectors.push_back(entry(tr.sectors[i], tr.records[i], piece[i]));
        lines.push_back(l);
    }
    return lines;
}

std::string counts(const Disk& d) {
    std::size_t sectors = 0, unreadable = 0, deleted = 0, errors = 0;
    for (const fixture::Track& t : d.tracks)
        for (const fixture::Record& r : t.records) {
            ++sectors;
            const std::string m = mark(r);
            unreadable += m == "?";
            deleted += m.find('d') != std::string::npos;
            errors += m.find('e') != std::string::npos;
        }
    std::ostringstream s;
    s << d.tracks.size() << " tracks, " << sectors << " sectors: " << unreadable << " unreadable, "
      << deleted << " deleted, " << errors << " with a data error";
    return s.str();
}

const Pieces default_pieces{{18, 9, 2}};
const std::string default_layout = "Layout 18x128,9x512,9x512:2@2048: 29 pieces, system file bytes 2048..9983";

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
// track on its line, its sectors in stored order with their marks.
TEST(List, RealWorldDisksShowEveryTrackAndSector) {
    tool::ScratchDir dir;
    Disk written_blank = fixture::blank_disk(77);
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
        const char* what;
        Disk disk;
    } cases[] = {
        {"blank, 77 tracks", fixture::blank_disk(77)},
        {"the blank one written", written_blank},
        {"used, 20 tracks, every mark", mixed},
        {"two-sided, 30 cylinders", fixture::two_sided_disk(30)},
        {"used, interleave 3", fixture::interleaved(fixture::used_disk(12), 3)},
        {"two-sided, interleave 2", fixture::interleaved(fixture::two_sided_disk(6), 2)},
    };
    for (const Case& c : cases) {
        tool::Result r = list(dir, fixture::build(c.disk));
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        Listing l = parse(r.out, c.disk.text);
        EXPECT_EQ(l.tracks, expected_lines(c.disk, default_pieces)) << c.what;
        ASSERT_EQ(l.summary.size(), c.disk.tracks[0].records[0].type == 0 ? 4u : 3u) << c.what;
        EXPECT_EQ(l.summary[0], counts(c.disk)) << c.what;
        EXPECT_EQ(l.summary[1], default_layout) << c.what;
        EXPECT_EQ(l.fits, default_fits) << c.what;
        EXPECT_EQ(l.message, "") << c.what;
        if (c.disk.tracks[0].records[0].type == 0) {
            // The used disk's first sector is unreadable: it gets piece 1.
            EXPECT_EQ(l.summary[2], "Boot area fits the layout, but piece #1 is unreadable (byte " +
                                        std::to_string(fixture::offsets(c.disk)[0].records[0]) + "):");
            EXPECT_EQ(l.summary[3], "  --extract refuses the image");
        } else {
            EXPECT_EQ(l.summary[2], "Boot area fits the layout.") << c.what;
        }
    }
}

// A machine of another geometry: 26 x 128 FM, then 26 x 256 MFM. The
// default layout does not fit it, and says where; its own layout does.
TEST(List, AnotherGeometryUnderTheDefaultAndItsOwnLayout) {
    Disk d = fixture::eight_inch_disk(6);
    d.tracks[2].records[7] = fixture::full_record(d.tracks[2], 7);
    const auto at = fixture::offsets(d);
    tool::ScratchDir dir;
    struct Case {
        std::vector<std::string> options;
        Pieces pieces;
        std::string layout_line;
        std::vector<std::string> verdict;
    } cases[] = {
        {{},
         {},
         default_layout,
         {"Boot area does not fit the layout at byte " + std::to_string(at[0].header + 3) + ":",
          "  sector count 26, where boot track 1 of 3 wants 18"}},
        {{"--layout", "26x128,26x256"},
         {{26, 26}},
         "Layout 26x128,26x256@2048: 52 pieces, system file bytes 2048..12031",
         {"Boot area fits the layout."}},
        {{"--layout=26x128,26x512:3@0x0"},
         {{26}},
         "Layout 26x128,26x512:3@0: 29 pieces, system file bytes 0..4863",
         {"Boot area does not fit the layout at byte " + std::to_string(at[1].header + 4) + ":",
          "  size code 1 (256 bytes), where boot track 2 of 2 wants 2 (512 bytes)"}},
    };
    for (const Case& c : cases) {
        tool::Result r = list(dir, fixture::build(d), c.options);
        EXPECT_EQ(r.status, 0);
        Listing l = parse(r.out, d.text);
        EXPECT_EQ(l.tracks, expected_lines(d, c.pieces)) << c.layout_line;
        std::vector<std::string> summary = {counts(d), c.layout_line};
        summary.insert(summary.end(), c.verdict.begin(), c.verdict.end());
        EXPECT_EQ(l.summary, summary);
        EXPECT_EQ(l.fits, no_fits);
    }
}

// An image broken in the format itself is listed up to the break, then
// refused; one that merely ends early is listed to its end and summed up.
TEST(List, BrokenImagesAreListedUpToTheBreak) {
    const Disk d = fixture::used_disk(9);
    const Bytes image = fixture::build(d);
    const auto at = fixture::offsets(d);
    tool::ScratchDir dir;
    auto set = [&](std::size_t where, unsigned char value) {
        Bytes b = image;
        b[where] = value;
        return b;
    };
    auto first = [&](std::size_t tracks, std::size_t records) {
        Disk cut = d;
        cut.tracks.resize(tracks + 1);
        cut.tracks[tracks].records.resize(records);
        return expected_lines(cut, default_pieces);
    };
    struct Case {
        const char* what;
        Bytes image;
        std::vector<Line> lines;
        std::size_t bad;
    } cases[] = {
        {"record type 0x09 in track 5", set(at[5].records[3], 0x09), first(5, 3), at[5].records[3]},
        {"record type 0xFF in a boot track", set(at[1].records[0], 0xFF), first(1, 0), at[1].records[0]},
        {"size code 7 in track 6", set(at[6].header + 4, 7), first(5, d.tracks[5].records.size()),
         at[6].header + 4},
    };
    for (const Case& c : cases) {
        tool::Result r = list(dir, c.image);
        EXPECT_EQ(r.status, 1) << c.what;
        Listing l = parse(r.out, d.text);
        EXPECT_EQ(l.tracks, c.lines) << c.what;
        EXPECT_EQ(l.summary, std::vector<std::string>{}) << c.what;
        EXPECT_EQ(l.fits, std::vector<std::string>{}) << c.what;
        EXPECT_EQ(l.message, "Unsupported image layout at byte " + std::to_string(c.bad)) << c.what;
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

    // Cut short: inside a later track, and inside the boot area.
    const std::size_t in_track_3 = at[3].records[2] + 1;
    r = list(dir, Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(in_track_3)));
    EXPECT_EQ(r.status, 0);
    Listing l = parse(r.out, d.text);
    Disk cut = d;
    cut.tracks.resize(4);
    cut.tracks[3].records.resize(2);
    EXPECT_EQ(l.tracks, expected_lines(cut, default_pieces));
    ASSERT_EQ(l.summary.size(), 5u);
    EXPECT_EQ(l.summary[0], counts(cut));
    EXPECT_EQ(l.summary[1], "The image ends at byte " + std::to_string(in_track_3) +
                                ", inside track 3.0 (2 of its 15 sectors there).");

    const std::size_t in_boot = at[2].records[2] - 3;
    r = list(dir, Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(in_boot)));
    EXPECT_EQ(r.status, 0);
    l = parse(r.out, d.text);
    ASSERT_EQ(l.summary.size(), 5u);
    EXPECT_EQ(l.summary[3], "Boot area does not fit the layout at byte " + std::to_string(in_boot) + ":");
    EXPECT_EQ(l.summary[4], "  the image ends with 1 of the 29 pieces not there in full");
    EXPECT_EQ(l.fits, default_fits);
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
    Listing l = parse(r.out, d.text);  // every line within 79 columns
    auto at = std::find_if(l.summary.begin(), l.summary.end(),
                           [](const std::string& line) { return line.rfind("Layout ", 0) == 0; });
    ASSERT_NE(at, l.summary.end()) << r.out;
    std::string joined = *at;
    int lines = 1;
    for (++at; at != l.summary.end() && at->rfind("       ", 0) == 0; ++at, ++lines) {
        EXPECT_NE(at->at(7), ' ') << *at;
        joined += (joined.back() == ',' ? "" : " ") + at->substr(7);
    }
    EXPECT_GE(lines, 3);
    EXPECT_EQ(joined, "Layout " + spelling.substr(0, spelling.find('@')) +
                          "@32768: 146 pieces, system file bytes 32768..66815");
    ASSERT_NE(at, l.summary.end());
    EXPECT_EQ(*at, "Boot area fits the layout.");
}

}  // namespace
