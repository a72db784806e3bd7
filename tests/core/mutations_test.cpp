// One table of broken and borderline IMD images, run in-process through the
// three forms with the default layout: the write and the extract give what
// the fixture's verdicts say (its one account of the format and the
// layout), byte for byte, and refuse where they say; where a row works an
// offset out by hand, the verdict agrees with it. The list breaks only where
// the format itself is broken, which the write refuses too.
// forms/write_test.cpp and forms/extract_test.cpp run the executable once
// for each message.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "memory_run.h"

namespace {

using fixture::Bytes;
using fixture::Verdict;
using Kind = Verdict::Kind;

// What a row expects of a form, worked out by hand; nothing when the row
// leaves that form to the verdict alone.
struct Expect {
    Kind kind;
    std::size_t at = 0;
};
Expect refused(std::size_t at) { return {Kind::bad_layout, at}; }
Expect unreadable(std::size_t at) { return {Kind::unreadable, at}; }
const Expect taken{Kind::accepted, 0};

struct Row {
    std::string what;
    Bytes image;
    std::optional<Expect> write, extract;
    // The list: broken at this byte, or listed whole (nullopt with
    // list_whole), or left to the rule that it breaks only where the write
    // refuses.
    std::optional<std::size_t> list_breaks = std::nullopt;
    bool list_whole = false;
    // No IMD signature: the write takes the image as IMD, the extract and
    // the list know no format for it.
    bool write_only = false;
};

bootlay::Outcome outcome_of(Kind k) {
    switch (k) {
    case Kind::accepted: return bootlay::Outcome::done;
    case Kind::no_header: return bootlay::Outcome::no_header;
    case Kind::bad_layout: return bootlay::Outcome::bad_layout;
    case Kind::unreadable: return bootlay::Outcome::unreadable;
    case Kind::no_system: return bootlay::Outcome::no_system;
    case Kind::blank: return bootlay::Outcome::blank_system;
    }
    return bootlay::Outcome::done;
}

// The rows of the write's refusals, on an image of four tracks.
std::vector<Row> write_rows() {
    using fixture::record_offset;
    const Bytes good = fixture::image(4);
    auto set = [&](std::size_t at, unsigned char v) { return fixture::with_byte(good, at, v); };
    const auto cut = fixture::cut;
    const std::size_t t1 = fixture::track_header_offset(1), t2 = fixture::track_header_offset(2),
                      t3 = fixture::track_header_offset(3);
    // A blank disk, and one whose track 2 stores its sectors 1 and 2 last.
    const fixture::Disk blank = fixture::blank_disk(5);
    const Bytes blank_image = fixture::build(blank);
    const std::vector<fixture::TrackAt> blank_at = fixture::offsets(blank);
    fixture::Disk reversed = fixture::plain_disk(4);
    reversed.tracks[2].sectors = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    const Bytes reversed_image = fixture::build(reversed);
    // Two sides whose second track, side 1 of cylinder 0, is 18 x 128.
    fixture::Disk two = fixture::two_sided_disk(3);
    two.tracks[1] = two.tracks[0];
    two.tracks[1].head = 1;
    Bytes no_1a = good;
    for (unsigned char& c : no_1a)
        if (c == 0x1A) c = 0x1B;
    fixture::Disk mapped = blank;
    mapped.tracks[2].head = 0x40;
    mapped.tracks[2].head_map.assign(9, 0);
    Bytes bad_then_cut = set(t1 + 3, 7);
    bad_then_cut.resize(t1 + 10);
    Bytes two_bad = set(record_offset(3, 1), 0x0B);
    two_bad[record_offset(1, 1)] = 0x10;
    Bytes blank_type = blank_image;
    blank_type[blank_at[4].records[6]] = 0x0A;

    const std::size_t r05 = record_offset(0, 5), r21 = record_offset(2, 1), r38 = record_offset(3, 8),
                      r11 = record_offset(1, 1), b46 = blank_at[4].records[6];
    return {
        // Record types and size codes the format does not have.
        {"record type 0x09 on track 0", set(r05, 0x09), refused(r05), refused(r05), r05},
        {"record type 0xFF spliced on track 2", set(r21, 0xFF), refused(r21), refused(r21), r21},
        {"record type 0x09 in the tail", set(r38, 0x09), refused(r38), taken, r38},
        {"record type 0x0A after compressed records", blank_type, refused(b46), taken, b46},
        {"size code 7 in the tail", set(t3 + 4, 7), refused(t3 + 4), taken, t3 + 4},
        {"size code 0xFF in the tail", set(t3 + 4, 0xFF), refused(t3 + 4), taken, t3 + 4},
        // The wrong geometry in the first three tracks: the records after
        // it are read by that geometry, so the list breaks where they stop
        // making sense.
        {"track 0 has 17 sectors", set(45, 17), refused(45), refused(45)},
        {"track 0 has 256-byte sectors", set(46, 1), refused(46), refused(46)},
        {"track 1 has 10 sectors", set(t1 + 3, 10), refused(t1 + 3), {}},
        {"track 1 has 1024-byte sectors", set(t1 + 4, 3), refused(t1 + 4), refused(t1 + 4)},
        {"track 2 has 8 sectors", set(t2 + 3, 8), refused(t2 + 3), refused(t2 + 3)},
        {"track 2 has 128-byte sectors", set(t2 + 4, 0), refused(t2 + 4), {}},
        {"second track in file order is 18 x 128 (side 1)", fixture::build(two),
         refused(fixture::offsets(two)[1].header + 3), {}, {}, true},
        // The text header ends at the first 0x1A: what follows it is track
        // 0's header, here "M" (77 sectors) at offset 34 or "1" at 4.
        {"text header ends early", set(30, 0x1A), refused(34), refused(34)},
        {"text header ends at its first byte", set(0, 0x1A), refused(4), {}, {}, false, true},
        {"no 0x1A at all", no_1a, refused(no_1a.size()), refused(no_1a.size()), no_1a.size()},
        // Cut short in the boot area.
        {"ends inside track 0", cut(good, 1000), refused(1000), refused(1000), {}, true},
        {"ends before track 2's header", cut(good, t2), refused(t2), {}, {}, true},
        {"ends inside track 2's header", cut(good, t2 + 3), refused(t2 + 3), refused(t2 + 3), {}, true},
        {"ends one byte before the boot area's end", cut(good, fixture::boot_area_end - 1),
         refused(fixture::boot_area_end - 1), {}, {}, true},
        {"ends in a compressed boot record, before its fill byte", cut(blank_image, blank_at[2].records[1] + 1),
         refused(blank_at[2].records[1] + 1), {}, {}, true},
        {"ends inside track 2's head map", cut(fixture::build(mapped), fixture::offsets(mapped)[2].header + 5 + 9 + 4),
         refused(blank_at[2].header + 5 + 9 + 4), {}, {}, true},
        {"ends before sectors 1 and 2 stored last on track 2", cut(reversed_image, record_offset(2, 7)),
         refused(record_offset(2, 7)), {}, {}, true},
        {"ends inside sector 1 stored last on track 2", cut(reversed_image, record_offset(2, 8) + 512),
         refused(record_offset(2, 8) + 512), {}, {}, true},
        // Two faults: the first in file order is named.
        {"bad byte before the cut is named first", bad_then_cut, refused(t1 + 3), {}, {}, true},
        {"first of two bad bytes is named", two_bad, refused(r11), {}, r11},
    };
}

// The rows of the extract's refusals and of what it takes though the write
// would not, on an image of five tracks.
std::vector<Row> extract_rows() {
    using fixture::record_offset;
    const Bytes good = fixture::image(5);
    const std::size_t t1 = fixture::track_header_offset(1), t2 = fixture::track_header_offset(2),
                      t3 = fixture::track_header_offset(3);
    const auto set = fixture::with_byte;
    const auto cut = fixture::cut;
    // Disks with data-less records: a record is one type byte, so the
    // offsets after it move; taken from the description.
    auto dataless = [](std::vector<std::pair<unsigned, unsigned>> at, bool reversed = false) {
        fixture::Disk d = fixture::plain_disk(5);
        if (reversed) d.tracks[2].sectors = {9, 8, 7, 6, 5, 4, 3, 2, 1};
        for (auto [t, s] : at) d.tracks[t].records[s] = fixture::Record{0x00, 0, {}};
        return d;
    };
    auto record_at = [](const fixture::Disk& d, unsigned t, unsigned s) { return fixture::offsets(d)[t].records[s]; };
    const fixture::Disk d_t0 = dataless({{0, 3}}), d_t1 = dataless({{1, 8}}), d_t2 = dataless({{2, 8}}, true),
                        d_two = dataless({{0, 1}, {1, 4}}), d_then_count = dataless({{0, 6}}),
                        d_count_first = dataless({{1, 2}});
    const Bytes then_count = set(fixture::build(d_then_count), fixture::offsets(d_then_count)[1].header + 3, 10);
    const Bytes count_first = set(fixture::build(d_count_first), 45, 17);
    const Bytes type_first = set(fixture::build(d_t1), record_at(d_t1, 0, 2), 0x09);
    const std::size_t r25 = record_offset(2, 5), r32 = record_offset(3, 2), piece_end = record_offset(2, 1) + 512;
    return {
        {"track 0 of 256-byte sectors, on five tracks", set(good, 46, 1), refused(46), refused(46)},
        {"record type 0x09 on track 2 after its pieces", set(good, r25, 0x09), refused(r25), refused(r25), r25},
        {"ends inside the last piece", cut(good, piece_end), refused(piece_end), refused(piece_end), {}, true},
        // Data-less records that get a piece: the write replaces them, the
        // extract has nothing to give.
        {"piece of track 0 data-less", fixture::build(d_t0), taken, unreadable(record_at(d_t0, 0, 3)), {}, true},
        {"piece of track 1 data-less", fixture::build(d_t1), taken, unreadable(record_at(d_t1, 1, 8)), {}, true},
        {"sector 1 of track 2, stored last, data-less", fixture::build(d_t2), taken,
         unreadable(record_at(d_t2, 2, 8)), {}, true},
        {"the first of two data-less pieces", fixture::build(d_two), taken, unreadable(record_at(d_two, 0, 1)), {},
         true},
        {"data-less piece before a wrong count", then_count, refused(fixture::offsets(d_then_count)[1].header + 3),
         unreadable(record_at(d_then_count, 0, 6))},
        {"wrong count before a data-less piece", count_first, refused(45), refused(45)},
        {"bad record type before a data-less piece", type_first, refused(record_at(d_t1, 0, 2)),
         refused(record_at(d_t1, 0, 2)), record_at(d_t1, 0, 2)},
        {"data-less piece, then the image ends", cut(fixture::build(d_t0), t2), {},
         unreadable(record_at(d_t0, 0, 3)), {}, true},
        // Taken by the extract: nothing after the boot tracks is read, nor
        // needed after the last piece.
        {"data-less record on track 2 that gets no piece", fixture::build(dataless({{2, 4}})), taken, taken, {},
         true},
        {"record type 0x09 after the boot tracks", set(good, r32, 0x09), refused(r32), taken, r32},
        {"size code 7 after the boot tracks", set(good, t3 + 4, 7), refused(t3 + 4), taken, t3 + 4},
        {"a track of 0xFF sectors after the boot tracks", set(good, t3 + 3, 0xFF), {}, taken},
        {"ends right after the last piece", cut(good, record_offset(2, 2)), {}, taken, {}, true},
        {"ends inside track 2 after its pieces", cut(good, record_offset(2, 4) + 7), {}, taken, {}, true},
        {"ends inside track 3's header", cut(good, t3 + 2), {}, taken, {}, true},
        {"ends inside track 1's header", cut(good, t1 + 2), refused(t1 + 2), refused(t1 + 2), {}, true},
    };
}

void expect_form(const char* form, const fixture::MemoryRun& run, const Verdict& v, const std::optional<Expect>& hand) {
    SCOPED_TRACE(form);
    if (hand) {
        EXPECT_EQ(static_cast<int>(v.kind), static_cast<int>(hand->kind)) << "the verdict, against the row";
        if (hand->kind != Kind::accepted) {
            EXPECT_EQ(v.at, hand->at) << "the verdict, against the row";
        }
    }
    EXPECT_EQ(run.outcome, outcome_of(v.kind));
    if (v.kind == Kind::accepted) {
        EXPECT_TRUE(run.output == v.output) << "the output is not the verdict's";
        EXPECT_EQ(std::string(run.shown.begin(), run.shown.end()), v.shown);
    } else {
        EXPECT_EQ(run.bad_offset, v.at);
        EXPECT_TRUE(run.output.empty()) << run.output.size() << " bytes written";
    }
}

TEST(Mutations, TheThreeFormsDoWhatTheVerdictsSay) {
    const Bytes system = fixture::system_file(9000);
    const fixture::Layout layout = fixture::default_layout();
    const bootlay::Layout l = bootlay::default_layout();
    std::vector<Row> rows = write_rows();
    for (Row& r : extract_rows()) rows.push_back(std::move(r));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        expect_form("write", fixture::rewrite_in_memory(row.image, system),
                    fixture::write_verdict(row.image, system, layout), row.write);
        if (row.write_only) continue;
        // Forced: the rows' boot area of compressed 0xE5 records is given back.
        expect_form("extract", fixture::extract_in_memory(row.image, l, bootlay::Passage::default_block_size, nullptr, true),
                    fixture::extract_verdict(row.image, layout, true),
                    row.extract);

        const fixture::MemoryList list = fixture::list_in_memory(row.image, l);
        const Verdict w = fixture::write_verdict(row.image, system, layout);
        if (row.list_breaks) {
            EXPECT_EQ(list.outcome, bootlay::Outcome::bad_layout) << list.text;
            EXPECT_EQ(list.bad_offset, *row.list_breaks);
        } else if (row.list_whole) {
            EXPECT_EQ(list.outcome, bootlay::Outcome::done) << "at byte " << list.bad_offset;
        }
        // Broken only where the format is, which the write refuses at that
        // byte or before it.
        if (list.outcome == bootlay::Outcome::bad_layout) {
            EXPECT_EQ(static_cast<int>(w.kind), static_cast<int>(Kind::bad_layout));
            EXPECT_LE(w.at, list.bad_offset);
        } else {
            EXPECT_EQ(list.outcome, bootlay::Outcome::done);
        }
    }
}

// A small disk in use, broken in one byte: every byte of every track
// header and every record type set to values that mean something elsewhere
// or nothing, with repeated sector numbers among those that get pieces and
// a record without data. Each form does what the verdicts say.
TEST(Mutations, EveryHeaderByteAndRecordTypeOfADiskInUse) {
    fixture::Disk small = fixture::used_disk(5);
    small.tracks[2].sectors = {7, 2, 2, 9, 1, 5, 1, 3, 4};  // ties among the two that get pieces
    small.tracks[3].records[0] = fixture::Record{0x00, 0, {}};
    const Bytes whole = fixture::build(small), system = fixture::system_file(9000);
    const fixture::Layout layout = fixture::default_layout();
    const bootlay::Layout l = bootlay::default_layout();
    std::vector<std::pair<std::size_t, unsigned>> changes;
    for (const fixture::TrackAt& t : fixture::offsets(small)) {
        for (std::size_t at = t.header; at < t.header + 5; ++at)
            for (unsigned value : {0u, 1u, 2u, 6u, 7u, 8u, 9u, 10u, 17u, 18u, 19u, 0x40u, 0x80u, 0xFFu})
                changes.emplace_back(at, value);
        for (std::size_t r : t.records)
            for (unsigned value : {0u, 1u, 2u, 5u, 8u, 9u, 0xFFu}) changes.emplace_back(r, value);
    }
    for (const auto& [at, value] : changes) {
        SCOPED_TRACE("byte " + std::to_string(at) + " = " + std::to_string(value));
        const Bytes image = fixture::with_byte(whole, at, static_cast<unsigned char>(value));
        const Verdict w = fixture::write_verdict(image, system, layout);
        ASSERT_TRUE(w.kind == Kind::accepted || w.kind == Kind::bad_layout);
        expect_form("write", fixture::rewrite_in_memory(image, system), w, std::nullopt);
        expect_form("extract", fixture::extract_in_memory(image, l, bootlay::Passage::default_block_size, nullptr, true),
                    fixture::extract_verdict(image, layout, true),
                    std::nullopt);
        const fixture::MemoryList list = fixture::list_in_memory(image, l);
        if (list.outcome == bootlay::Outcome::bad_layout) {
            EXPECT_EQ(static_cast<int>(w.kind), static_cast<int>(Kind::bad_layout));
            EXPECT_LE(w.at, list.bad_offset);
        } else {
            EXPECT_EQ(list.outcome, bootlay::Outcome::done);
        }
    }
}

}  // namespace
