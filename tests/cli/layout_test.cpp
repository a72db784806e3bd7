// --layout: the layouts the grammar refuses and the spellings it accepts;
// random layouts and images, the write's output and the extract's checked
// byte for byte against the fixture's account; and round trips, the write
// then the extract, which give back the system file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "forms_cases.h"
#include "layout_refusals.h"
#include "tool.h"

namespace {

using fixture::Bytes;
using fixture::Layout;
using fixture::Verdict;
using checks::same;

using layout_refusals::repeat;

// Each is refused as "Invalid layout", the layout as given and why, by
// either spelling of the option and in either form, before any file is
// opened: the first spelling of each reason (core/layout_test.cpp reads all
// of them), and those the front end tells from a name first (none, a
// space, a dash, an offset alone, a name with an @ that is no OFFSET).
TEST(LayoutGrammar, LayoutsOutsideItAreRefusedBeforeAnythingIsOpened) {
    std::vector<std::pair<std::string, std::string>> cases;
    for (const layout_refusals::Group& g : layout_refusals::groups) cases.emplace_back(g.specs.front(), g.reason);
    const std::string track_form = layout_refusals::groups[1].reason, offset_form = "@ is followed by OFFSET, in decimal or 0x hex";
    for (const char* spelled : {" ", "-", "--", "@2048", "18X128", "18x128,9x512 "}) cases.emplace_back(spelled, track_form);
    for (const char* spelled : {"ibm-3740@", "ibm-3740@0x", "ibm-3740@@0"}) cases.emplace_back(spelled, offset_form);
    cases.emplace_back("ibm-3740@0@0", "@OFFSET comes last, once");
    checks::Files f;
    const auto before = tool::snapshot(f.dir.path());
    checks::Watch watch({f.in, f.sys}, checks::Watch::opens);
    for (const auto& [spelled, reason] : cases) {
        SCOPED_TRACE("--layout \"" + spelled + "\"");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--layout", spelled, f.in, f.sys, f.out},
              std::vector<std::string>{"-x", "--layout=" + spelled, f.in, f.cpm}}) {
            tool::Result r = tool::run(args);
            EXPECT_EQ(r.out, "Invalid layout " + spelled + ": " + reason) << args[0];
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 1) << args[0];
        }
        EXPECT_FALSE(watch.seen()) << "an input was opened";
    }
    EXPECT_EQ(tool::snapshot(f.dir.path()), before);
}

// The default layout, spelled out (in a few of the ways the grammar allows;
// core/layout_test.cpp reads them all), and by either spelling of the
// option, gives byte for byte what no option gives; given twice, the last
// one wins.
TEST(LayoutGrammar, DefaultSpelledOutIsTheSameAsNoOption) {
    const std::string spellings[] = {
        "18x128,9x512,9x512:2@2048",
        "18x128,9x512,9x512:2",
        "18x128:18,9x512:9,9x512:2@2048",
        "18x128,9x512,9x512:2@0x800",
        "018x0128:018,09x00512,9x512:02@0002048",
    };
    const fixture::Disk disks[] = {fixture::used_disk(12), fixture::interleaved(fixture::blank_disk(20), 2)};
    for (const fixture::Disk& disk : disks) {
        checks::Files f(fixture::build(disk), fixture::system_file(9000));
        const Bytes image = fixture::read_file(f.in), system = fixture::read_file(f.sys);
        const tool::Result plain = tool::run({f.in, f.sys, f.out});
        ASSERT_EQ(plain.status, 0) << plain.out;
        ASSERT_EQ(plain.out, disk.text);
        const Bytes written = fixture::read_file(f.out);
        ASSERT_TRUE(same(written, fixture::rewritten(image, system)));
        // The extract of the blank disk; the used one has data-less boot
        // records, refused the same way whatever the spelling.
        const tool::Result plain_x = tool::run({"--extract", f.in, f.cpm});
        const Bytes extracted = tool::exists(f.cpm) ? fixture::read_file(f.cpm) : Bytes();
        const Verdict x = fixture::extract_verdict(image, fixture::default_layout());
        EXPECT_EQ(plain_x.out, forms::message(x, "", f.in));
        EXPECT_TRUE(same(extracted, x.output));

        std::vector<std::vector<std::string>> options;
        for (const std::string& s : spellings) {
            options.push_back({"--layout", s});
            options.push_back({"--layout=" + s});
        }
        options.push_back({"--layout", "26x128,26x256", "--layout", spellings[0]});
        options.push_back({"--layout=1x128", "--layout=" + spellings[3]});
        for (const std::vector<std::string>& option : options) {
            SCOPED_TRACE(option.back());
            std::remove(f.out.c_str());
            std::remove(f.cpm.c_str());
            tool::Result r = tool::run(forms::join(option, {f.in, f.sys, f.out}));
            EXPECT_EQ(r.out, plain.out);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(same(fixture::read_file(f.out), written));
            r = tool::run(forms::join(forms::join({"-x"}, option), {f.in, f.cpm}));
            EXPECT_EQ(r.out, plain_x.out);
            EXPECT_EQ(r.status, plain_x.status);
            EXPECT_TRUE(same(tool::exists(f.cpm) ? fixture::read_file(f.cpm) : Bytes(), extracted));
        }
    }
}

// Runs the write and the extract under a layout, given by `option`, and
// checks both against the fixture: message, status and the file each
// leaves (none when refused, no header among the refusals).
void expect_both_forms(const Bytes& image, const Bytes& system, const Layout& layout,
                       const std::vector<std::string>& option, const std::vector<std::string>& extract) {
    checks::Files f(image, system);
    const Verdict w = fixture::write_verdict(image, system, layout);
    tool::Result r = tool::run(forms::join(option, {f.in, f.sys, f.out}));
    EXPECT_EQ(r.out, forms::message(w, f.sys)) << "the write";
    // A layout given without an offset: the system file's length may look
    // like a copy of the boot tracks cut short.
    bool without_offset = false;
    for (std::size_t i = 0; i < option.size(); ++i)
        if (option[i].rfind("--layout", 0) == 0) {
            const std::string& spelled = option[i] == "--layout" && i + 1 < option.size() ? option[i + 1] : option[i];
            without_offset = spelled.find('@') == std::string::npos;
        }
    EXPECT_EQ(r.err, forms::unwritten(w, system, layout, f.sys, without_offset));
    EXPECT_EQ(r.status, forms::status(w)) << "the write";
    if (w.kind == Verdict::Kind::accepted) {
        EXPECT_TRUE(tool::exists(f.out) && same(fixture::read_file(f.out), w.output)) << "the write";
    } else {
        EXPECT_FALSE(tool::exists(f.out)) << "the write";
    }

    const Verdict x = fixture::extract_verdict(image, layout);
    r = tool::run(forms::join(extract, {f.in, f.cpm}));
    EXPECT_EQ(r.out, forms::message(x, "", f.in)) << "the extract";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, forms::status(x)) << "the extract";
    if (x.kind == Verdict::Kind::accepted) {
        EXPECT_TRUE(tool::exists(f.cpm) && same(fixture::read_file(f.cpm), x.output)) << "the extract";
    } else {
        EXPECT_FALSE(tool::exists(f.cpm)) << "the extract";
    }
    EXPECT_TRUE(same(fixture::read_file(f.in), image));

    // The write's output extracted gives back the system.
    if (w.kind == Verdict::Kind::accepted) {
        std::remove(f.cpm.c_str());
        r = tool::run(forms::join(extract, {f.out, f.cpm}));
        EXPECT_EQ(r.out, w.shown) << "the extract of the write's output";
        EXPECT_EQ(r.status, 0) << "the extract of the write's output";
        EXPECT_TRUE(tool::exists(f.cpm) &&
                    same(fixture::read_file(f.cpm), fixture::extracted_system(system, layout)))
            << "the extract of the write's output";
    }
}

// The edges of what the grammar accepts: 255 sectors, 16 tracks, 8 KiB
// sectors, a system of 65536 bytes, offsets 0 and 65535 in both notations,
// tracks that give nothing; on a disk of full records, a blank one and one
// in use (whose data-less boot records the extract refuses).
TEST(LayoutGrammar, ItsEdgesAreAccepted) {
    struct Case {
        std::string spelled;
        Layout layout;
    } cases[] = {
        {"255x128", {{{255, 128, 255}}, 2048}},
        {"8x8192", {{{8, 8192, 8}}, 2048}},
        {"255x8192:8@0", {{{255, 8192, 8}}, 0}},
        {"8x8192:0,8x8192:8@0x0", {{{8, 8192, 0}, {8, 8192, 8}}, 0}},
        {"1x128@65535", {{{1, 128, 1}}, 65535}},
        {"1x128:1@0xFFFF", {{{1, 128, 1}}, 65535}},
        {"2x256@0xaBc", {{{2, 256, 2}}, 0xABC}},
        {repeat("1x128", 16, ","), {std::vector<fixture::LayoutTrack>(16, {1, 128, 1}), 2048}},
        {repeat("3x4096:1", 16, ","), {std::vector<fixture::LayoutTrack>(16, {3, 4096, 1}), 2048}},
        {"3x128:0,1x128", {{{3, 128, 0}, {1, 128, 1}}, 2048}},
        {"9x512:0,9x512:9,9x512:0@100", {{{9, 512, 0}, {9, 512, 9}, {9, 512, 0}}, 100}},
        {"26x128,26x256", {{{26, 128, 26}, {26, 256, 26}}, 2048}},
        {"1x4096,2x2048:1,4x1024:0@0", {{{1, 4096, 1}, {2, 2048, 1}, {4, 1024, 0}}, 0}},
        // Ranges of ranks, and repeats
        {"9x512:3-9", {{{9, 512, 7, 2}}, 2048}},
        {"9x512:1-9,9x512:9-9,9x512:2-3@0", {{{9, 512, 9}, {9, 512, 1, 8}, {9, 512, 2, 1}}, 0}},
        {"255x128:200-255", {{{255, 128, 56, 199}}, 2048}},
        {"32x128*6", {std::vector<fixture::LayoutTrack>(6, {32, 128, 32}), 2048}},
        {"1x128*16", {std::vector<fixture::LayoutTrack>(16, {1, 128, 1}), 2048}},
        {"26x128:0*2,26x256:3-26*3@0x80",
         {{{26, 128, 0}, {26, 128, 0}, {26, 256, 24, 2}, {26, 256, 24, 2}, {26, 256, 24, 2}}, 0x80}},
        {"18x512,18x512:0,18x512@0", {{{18, 512, 18}, {18, 512, 0}, {18, 512, 18}}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("--layout " + c.spelled);
        ASSERT_LE(fixture::system_size(c.layout), 65536u);
        const Bytes system = fixture::system_file(c.layout.offset + fixture::system_size(c.layout) + 100);
        const unsigned tracks = static_cast<unsigned>(c.layout.tracks.size()) + 2;
        for (const fixture::Disk& disk : {fixture::plain_disk(c.layout, tracks), fixture::blank_disk(c.layout, tracks),
                                          fixture::used_disk(c.layout, tracks)})
            expect_both_forms(fixture::build(disk), system, c.layout, {"--layout", c.spelled},
                              {"--extract", "--layout=" + c.spelled});
    }
}

// The largest boot area the grammar allows: 16 tracks of 255 sectors of
// 8 KiB (32 MiB), the pieces (64 KiB of system) in one sector of each even
// track, stored last; compressed records among the rest.
Layout largest_layout() {
    Layout l;
    l.offset = 0;
    for (unsigned t = 0; t < 16; ++t) l.tracks.push_back({255, 8192, t % 2 ? 0u : 1u});
    return l;
}

Bytes largest_image(const Layout& layout) {
    fixture::Disk d = fixture::plain_disk(layout, 17);
    for (fixture::Track& t : d.tracks) {
        std::reverse(t.sectors.begin(), t.sectors.end());
        for (std::size_t i = 3; i < t.records.size(); i += 7) t.records[i] = fixture::Record{0x02, 0x11, {}};
    }
    return fixture::build(d);
}

TEST(LargestLayout, IsWrittenAndExtractedWhole) {
    const Layout layout = largest_layout();
    ASSERT_EQ(fixture::system_size(layout), 65536u);
    const std::string spelled = fixture::spelled(layout);
    expect_both_forms(largest_image(layout), fixture::system_file(70000), layout, {"--layout", spelled},
                      {"-x", "--layout=" + spelled});
}

// The same image read from a pipe whose reads come back short.
TEST(LargestLayout, IsReadFromAPipe) {
    const Layout layout = largest_layout();
    const std::string spelled = fixture::spelled(layout);
    const Bytes image = largest_image(layout), system = fixture::system_file(70000);
    const std::string piped(image.begin(), image.end());
    checks::Files f(Bytes(100, 0), system);
    const Verdict w = fixture::write_verdict(image, system, layout);
    ASSERT_EQ(w.kind, Verdict::Kind::accepted);
    tool::Result r = tool::run({"--layout", spelled, "/dev/stdin", f.sys, f.out}, &piped);
    EXPECT_EQ(r.out, w.shown);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(fixture::read_file(f.out), w.output));
    r = tool::run({"--layout", spelled, "-x", "/dev/stdin", f.cpm}, &piped);
    EXPECT_EQ(r.out, w.shown);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(fixture::read_file(f.cpm), fixture::extract_verdict(image, layout).output));
}

// A text header of some megabytes before a layout's boot tracks: shown cut
// at 64 KiB, copied whole by the write, passed over by the extract.
TEST(LayoutTracks, AfterATextHeaderOfSomeMegabytes) {
    const Layout layout{{{26, 128, 26}, {26, 256, 26}, {4, 1024, 4}}, 0x100};
    fixture::Disk disk = fixture::interleaved(fixture::two_sided_disk(layout, 5), 5);
    disk.text = "IMD 1.18: 01/01/1980 00:00:00\r\n";
    for (std::size_t i = 0; disk.text.size() < (3u << 20) + 5; ++i)
        disk.text += "line " + std::to_string(i) + " of a long comment\r\n";
    expect_both_forms(fixture::build(disk), fixture::system_file(20000), layout,
                      {"--layout=26x128,26x256,4x1024@0x100"}, {"--layout", "26x128,26x256,4x1024@256", "-x"});
}

// A boot track after the last one that gets a piece (USED 0) is checked
// where the image holds it, but may be cut anywhere or missing: its
// count and size code, then its records' types, refused at their bytes; a
// cut carried over as far as it goes.
TEST(LayoutTracks, AfterTheLastPieceTheyMayBeCutButNotWrong) {
    const Layout layout{{{26, 128, 26}, {26, 256, 0}, {9, 512, 0}}, 0};
    const std::vector<std::string> option = {"--layout", "26x128,26x256:0,9x512:0@0"};
    fixture::Disk disk = fixture::used_disk(layout, 4);
    disk.tracks[0] = fixture::plain_disk(layout, 1).tracks[0];  // the pieces readable
    disk.tracks[1].head |= 0x40;
    disk.tracks[1].head_map.assign(26, 1);
    const Bytes whole = fixture::build(disk);
    const std::vector<fixture::TrackAt> at = fixture::offsets(disk);
    const std::size_t t1 = at[1].header, t2 = at[2].header;
    auto set = [&](std::size_t where, unsigned char v) { return fixture::with_byte(whole, where, v); };
    auto cut = [&](std::size_t size) { return fixture::cut(whole, size); };
    struct Case {
        const char* what;
        Bytes image;
        std::optional<std::size_t> refused;
    } cases[] = {
        {"whole", whole, {}},
        {"the tracks after the pieces missing", cut(t1), {}},
        {"cut in track 1's header", cut(t1 + 2), {}},
        {"cut after track 1's count", cut(t1 + 4), {}},
        {"cut in track 1's numbering map", cut(t1 + 5 + 10), {}},
        {"cut in track 1's head map", cut(t1 + 5 + 26 + 3), {}},
        {"cut in a record of track 1", cut(at[1].records[20] + 1), {}},
        {"cut in track 2's header", cut(t2 + 4), {}},
        {"track 1 of 25 sectors", set(t1 + 3, 25), t1 + 3},
        {"track 1 of 25 sectors, cut after its count", checks::slice(set(t1 + 3, 25), 0, t1 + 4), t1 + 3},
        {"track 1 of 512-byte sectors", set(t1 + 4, 2), t1 + 4},
        {"track 2 of 10 sectors", set(t2 + 3, 10), t2 + 3},
        {"track 2 of 128-byte sectors", set(t2 + 4, 0), t2 + 4},
        {"a record type 0x09 on track 1", set(at[1].records[7], 0x09), at[1].records[7]},
    };
    const Bytes system = fixture::system_file(5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict w = fixture::write_verdict(c.image, system, layout);
        ASSERT_EQ(w.kind == Verdict::Kind::bad_layout, c.refused.has_value()) << "the fixture";
        if (c.refused) {
            ASSERT_EQ(w.at, *c.refused) << "the fixture";
        }
        expect_both_forms(c.image, system, layout, option, forms::join({"-x"}, option));
    }
}

// Random layouts over the grammar's range, and random images for them: any
// numbering (interleaved, repeated numbers), maps, every record type, cut at
// any byte or broken in one place. The fixture checks that these seeds
// reach every verdict; a failure names its seed, and fixture::random_case
// of that seed is the case.
class RandomLayouts : public testing::TestWithParam<unsigned> {};

constexpr unsigned seeds_per_shard = 30;

TEST_P(RandomLayouts, WriteAndExtractAreTheFixturesByteForByte) {
    for (unsigned seed = GetParam() * seeds_per_shard + 1; seed <= (GetParam() + 1) * seeds_per_shard; ++seed) {
        const fixture::RandomCase c = fixture::random_case(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": --layout " + c.spelled + ", " + c.what + ", system of " +
                     std::to_string(c.system.size()) + " bytes");
        // Both spellings of each option, the layout before or after -x.
        const std::vector<std::string> option =
            seed % 2 ? std::vector<std::string>{"--layout", c.spelled} : std::vector<std::string>{"--layout=" + c.spelled};
        const std::string x = seed % 3 ? "--extract" : "-x";
        expect_both_forms(c.image, c.system, c.layout, option,
                          seed % 4 < 2 ? forms::join({x}, option) : forms::join(option, {x}));
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomLayouts, testing::Range(0u, fixture::random_case_count / seeds_per_shard),
                         [](const testing::TestParamInfo<unsigned>& p) {
                             return "seeds_" + std::to_string(p.param * seeds_per_shard + 1) + "_to_" +
                                    std::to_string((p.param + 1) * seeds_per_shard);
                         });

// Write, then extract: the system file's bytes from the offset on, padded
// with 0xE5, come back after offset zero bytes, over the disks users have,
// for the default layout (no option) and others; system files shorter and
// longer than the layout takes.
TEST(RoundTrip, ExtractOfTheWriteGivesBackTheSystem) {
    struct Case {
        std::string spelled;  // empty: no option
        Layout layout;
    } cases[] = {
        {"", fixture::default_layout()},
        {"26x128,26x256", {{{26, 128, 26}, {26, 256, 26}}, 2048}},
        {"26x128,26x128,26x256:20@0x80", {{{26, 128, 26}, {26, 128, 26}, {26, 256, 20}}, 0x80}},
        {"10x512,10x512:3@0", {{{10, 512, 10}, {10, 512, 3}}, 0}},
        {"16x256,16x256@4096", {{{16, 256, 16}, {16, 256, 16}}, 4096}},
        {"5x1024:4,9x512:0@100", {{{5, 1024, 4}, {9, 512, 0}}, 100}},
        {"1x8192,1x8192@65535", {{{1, 8192, 1}, {1, 8192, 1}}, 65535}},
        {"9x512:3-9*2,9x512:0,9x512:2-4@0", {{{9, 512, 7, 2}, {9, 512, 7, 2}, {9, 512, 0}, {9, 512, 3, 1}}, 0}},
        {"16x256*4", {std::vector<fixture::LayoutTrack>(4, {16, 256, 16}), 2048}},
    };
    unsigned turn = 0;
    for (const Case& c : cases) {
        const unsigned tracks = static_cast<unsigned>(c.layout.tracks.size());
        const struct {
            const char* what;
            fixture::Disk disk;
        } disks[] = {
            {"blank", fixture::blank_disk(c.layout, tracks + 40)},
            {"used", fixture::used_disk(c.layout, tracks + 20)},
            {"two-sided", fixture::two_sided_disk(c.layout, tracks / 2 + 20)},
            {"blank, interleave 2", fixture::interleaved(fixture::blank_disk(c.layout, tracks + 10), 2)},
            {"used, interleave 3", fixture::interleaved(fixture::used_disk(c.layout, tracks + 10), 3)},
            {"two-sided, interleave 5", fixture::interleaved(fixture::two_sided_disk(c.layout, tracks + 3), 5)},
        };
        const std::size_t wanted = c.layout.offset + fixture::system_size(c.layout);
        for (const auto& d : disks) {
            SCOPED_TRACE(std::string(d.what) + ", --layout " + c.spelled);
            const std::size_t sizes[] = {c.layout.offset + 1, c.layout.offset + 100, wanted - 1, wanted, wanted + 5000};
            const Bytes system = fixture::system_file(sizes[turn++ % 5]);
            const Bytes image = fixture::build(d.disk);
            checks::Files f(image, system);
            const std::vector<std::string> option =
                c.spelled.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--layout", c.spelled};
            tool::Result r = tool::run(forms::join(option, {f.in, f.sys, f.out}));
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, d.disk.text);
            const Verdict w = fixture::write_verdict(image, system, c.layout);
            EXPECT_TRUE(same(fixture::read_file(f.out), w.output));

            r = tool::run(forms::join(forms::join({"--extract"}, option), {f.out, f.cpm}));
            EXPECT_EQ(r.out, d.disk.text);
            EXPECT_EQ(r.status, 0);
            const Bytes got = fixture::read_file(f.cpm);
            ASSERT_EQ(got.size(), wanted);
            EXPECT_TRUE(same(checks::slice(got, 0, c.layout.offset), Bytes(c.layout.offset, 0)));
            Bytes want;
            for (std::size_t i = c.layout.offset; i < wanted; ++i) want.push_back(i < system.size() ? system[i] : 0xE5);
            EXPECT_TRUE(same(checks::slice(got, c.layout.offset, wanted - c.layout.offset), want));
        }
    }
}

}  // namespace
