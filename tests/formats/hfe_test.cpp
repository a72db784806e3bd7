// The FM and MFM codec on HFE cells: the encoder's cells against the
// encodings' own definitions, and the decoder on tracks written by the test
// tree's own encoder (hfe_fixture), with every mark and fault it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/hfe/cells.h"
#include "formats/hfe/crc.h"
#include "formats/hfe/decode.h"
#include "formats/hfe_fixture.h"

namespace {

using namespace bootlay::hfe;
using fixture::Bytes;

TEST(HfeCodec, CrcIsCcittFromAllOnes) {
    const unsigned char check[] = "123456789";
    EXPECT_EQ(crc_of(check, 9), 0x29B1);
    // An ID field as every MFM controller writes it: A1 A1 A1 FE 00 00 01 02.
    const unsigned char id[] = {0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x00, 0x01, 0x02};
    EXPECT_EQ(crc_of(id, sizeof id), 0xCA6F);
}

// The CRC a bit at a time, as the polynomial defines it.
std::uint16_t crc_by_bits(const unsigned char* p, std::size_t n, std::uint16_t crc) {
    for (std::size_t i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b) {
            const bool top = ((crc >> 15) & 1) != ((p[i] >> b) & 1);
            crc = static_cast<std::uint16_t>(crc << 1 ^ (top ? 0x1021 : 0));
        }
    return crc;
}

// Eight bytes at a time gives what a bit at a time does: every length
// around the eight, from any CRC, and a run of one byte.
TEST(HfeCodec, CrcBySlicesIsCrcByBits) {
    unsigned char data[300];
    for (std::size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<unsigned char>(i * 151 + 7 * (i >> 3));
    for (std::size_t n = 0; n <= 40; ++n)
        for (std::uint16_t from : {std::uint16_t{0xFFFF}, std::uint16_t{0}, std::uint16_t{0x1D0F}})
            for (std::size_t at : {0u, 1u, 5u}) {
                ASSERT_EQ(crc_of(data + at, n, from), crc_by_bits(data + at, n, from)) << n << " from " << at;
                ASSERT_EQ(crc_of_run(data[at], n, from), crc_by_bits(std::vector<unsigned char>(n, data[at]).data(), n, from))
                    << n;
            }
    EXPECT_EQ(crc_of(data, sizeof data), crc_by_bits(data, sizeof data, 0xFFFF));
}

// A sector's data CRC, however it is taken on this processor: every length
// to past four of its steps of 64 bytes, from any CRC and at any start.
TEST(HfeCodec, FieldCrcIsCrcByBits) {
    unsigned char data[300];
    for (std::size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<unsigned char>(i * 151 + 7 * (i >> 3));
    for (std::size_t n = 0; n + 5 <= sizeof data; ++n)
        for (std::uint16_t from : {std::uint16_t{0xFFFF}, std::uint16_t{0}, std::uint16_t{0x1D0F}})
            for (std::size_t at : {0u, 1u, 5u})
                ASSERT_EQ(crc_of_field(data + at, n, from), crc_by_bits(data + at, n, from)) << n << " from " << at;
}

// Cells of the first 16 of a buffer, the first the most significant.
unsigned first16(const unsigned char* cells, std::size_t from = 0) {
    unsigned v = 0;
    for (std::size_t i = from; i < from + 16; ++i) v = v << 1 | cell_at(cells, i);
    return v;
}

TEST(HfeCodec, MfmCellsAreClockedAsTheEncodingSays) {
    unsigned char cells[64] = {};
    CellWriter w(cells, sizeof cells * 8, Encoding::mfm);
    w.byte(0x4E);
    // The format's own example: 0x4E after a 0 is 10 01 00 10 01 01 01 00,
    // stored 0x49 0x2A.
    EXPECT_EQ(cells[0], 0x49);
    EXPECT_EQ(cells[1], 0x2A);
    w.byte(0x00);  // after 4E's last 0: every clock
    EXPECT_EQ(first16(cells, 16), 0xAAAAu);
    w.mark(0xFE);  // three syncs with the missing clock, then FE
    for (int i = 0; i < 3; ++i) EXPECT_EQ(first16(cells, 32 + 16 * i), 0x4489u);
    EXPECT_EQ(first16(cells, 80), 0x5554u);  // FE after A1's 1: no clock before its first bit
    EXPECT_EQ(data_at(cells, 80, Encoding::mfm), 0xFE);
    EXPECT_FALSE(w.overflowed());
    w.bytes(0x00, 30);
    EXPECT_TRUE(w.overflowed());
    EXPECT_LE(w.at(), sizeof cells * 8);
}

TEST(HfeCodec, FmCellsAreTwoToACellWithTheMarksClock) {
    unsigned char cells[16] = {};
    CellWriter w(cells, sizeof cells * 8, Encoding::fm);
    w.mark(0xFB);
    w.byte(0x00);
    // Each FM cell is 0 then the cell: clock C7, data FB.
    unsigned expect = 0;
    for (int b = 7; b >= 0; --b) expect = expect << 2 | ((0xC7 >> b) & 1) << 1 | ((0xFB >> b) & 1);
    for (int k = 0; k < 16; ++k) {
        EXPECT_FALSE(cell_at(cells, 2 * k)) << k;
        EXPECT_EQ(cell_at(cells, 2 * k + 1), ((expect >> (15 - k)) & 1) != 0) << k;
    }
    EXPECT_EQ(data_at(cells, 0, Encoding::fm), 0xFB);
    EXPECT_EQ(data_at(cells, 32, Encoding::fm), 0x00);
    // A data byte's clocks are all ones.
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(cell_at(cells, 32 + 4 * k + 1)) << k;
}

// Cells written off a byte of the file (a data field where a track that
// another tool wrote has it) are the cells written on one, shifted.
TEST(HfeCodec, CellsOffAByteAreTheSameCells) {
    for (Encoding e : {Encoding::mfm, Encoding::fm}) {
        unsigned char on[64] = {}, off[64] = {};
        CellWriter a(on, 400, e), b(off, 400, e, 5);
        for (CellWriter* w : {&a, &b}) {
            w->mark(data_mark);
            for (int x : {0x00, 0x4E, 0xFF, 0xA1, 0x01}) w->byte(static_cast<unsigned char>(x));
        }
        ASSERT_EQ(b.at(), a.at() + 5);
        for (std::size_t i = 0; i < a.at(); ++i) ASSERT_EQ(cell_at(on, i), cell_at(off, i + 5)) << i;
    }
}

// A run of one byte is the byte written that many times, up to the
// buffer's end, wherever it starts.
TEST(HfeCodec, ARunIsItsBytesOneByOne) {
    for (Encoding e : {Encoding::mfm, Encoding::fm})
        for (std::size_t start : {0u, 3u})
            for (int byte : {0x4E, 0x00, 0xFF}) {
                const auto x = static_cast<unsigned char>(byte);
                unsigned char a[96] = {}, b[96] = {};
                CellWriter one(a, 700, e, start), run(b, 700, e, start);
                for (CellWriter* w : {&one, &run}) w->byte(0xA1);
                for (int i = 0; i < 60; ++i) one.byte(x);
                run.bytes(x, 60);
                EXPECT_EQ(run.at(), one.at());
                EXPECT_EQ(run.overflowed(), one.overflowed());
                EXPECT_TRUE(one.overflowed());
                EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << static_cast<int>(x) << " from " << start;
            }
}

// A side laid out straight into a cylinder's halves holds the cells a
// CellWriter writes in a row, each 256 bytes of them in its half of a
// block, whatever the side's length (a unit of cells cut at its end stays
// none); the other side's halves untouched. Overflow comes at the same
// byte.
TEST(HfeCodec, ASideLaidIntoItsHalvesIsTheCellsInARow) {
    unsigned char data[700];
    for (std::size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<unsigned char>(i * 89 + (i >> 4));
    for (Encoding e : {Encoding::mfm, Encoding::fm})
        for (std::size_t side_bytes : {std::size_t{4096}, std::size_t{3001}, std::size_t{1026}})
            for (unsigned side : {0u, 1u}) {
                SCOPED_TRACE(std::to_string(side_bytes) + " side " + std::to_string(side) +
                             (e == Encoding::fm ? " FM" : " MFM"));
                std::vector<unsigned char> row(side_bytes, 0);
                std::vector<unsigned char> cylinder((side_bytes + 255) / 256 * 512, 0xA5);
                CellWriter w(row.data(), side_bytes * 8, e);
                SideLayer l(cylinder.data(), side, side_bytes, e);
                auto both = [&](auto&& step) {
                    step(w);
                    step(l);
                };
                both([](auto& x) { x.bytes(0x4E, 80); });
                both([](auto& x) { x.mark(index_mark); });
                both([](auto& x) { x.bytes(0x00, 12); });
                both([](auto& x) { x.mark(id_mark); });
                both([](auto& x) { x.byte(0x01); });
                w.mark(deleted_mark);
                l.mark(deleted_mark);
                for (unsigned char b : data) w.byte(b);
                l.data(data, sizeof data);
                both([](auto& x) { x.bytes(0xE5, 300); });
                ASSERT_EQ(l.overflowed(), w.overflowed());
                if (!l.overflowed()) {
                    const std::size_t left = (side_bytes * 8 - w.at()) / cells_per_byte(e);
                    ASSERT_EQ(l.room(), left);
                    w.bytes(0x4E, left);
                    l.bytes(0x4E, l.room());
                    ASSERT_FALSE(l.overflowed());
                }
                l.finish();
                for (std::size_t i = 0; i < side_bytes; ++i)
                    ASSERT_EQ(cylinder[(i / 256) * 512 + side * 256 + i % 256], row[i]) << i;
                for (std::size_t i = 0; i < cylinder.size(); ++i) {
                    if ((i % 512) / 256 == side) continue;
                    ASSERT_EQ(cylinder[i], 0xA5) << i;
                }
            }
}

// A track the tool's encoder writes: the decoder finds what was written.
TEST(HfeCodec, EncoderAndDecoderAgree) {
    for (Encoding e : {Encoding::mfm, Encoding::fm}) {
        static unsigned char cells[12500];
        std::memset(cells, 0, sizeof cells);
        CellWriter w(cells, sizeof cells * 8, e);
        w.bytes(0x4E, 40);
        for (unsigned char r = 1; r <= 5; ++r) {
            w.bytes(0x00, 12);
            w.mark(id_mark);
            const unsigned char id[] = {0xA1, 0xA1, 0xA1, id_mark, 3, 1, r, 1};
            const unsigned char* from = e == Encoding::mfm ? id : id + 3;
            const std::uint16_t ic = crc_of(from, e == Encoding::mfm ? 8 : 5);
            for (int i = 4; i < 8; ++i) w.byte(id[i]);
            w.byte(static_cast<unsigned char>(ic >> 8));
            w.byte(static_cast<unsigned char>(ic));
            // Gap 2 as each encoding has it.
            w.bytes(0x4E, e == Encoding::mfm ? 22 : 11);
            w.bytes(0x00, e == Encoding::mfm ? 12 : 6);
            const unsigned char m = r == 2 ? deleted_mark : data_mark;
            w.mark(m);
            unsigned char field[3 + 1 + 256] = {0xA1, 0xA1, 0xA1, m};
            for (int i = 0; i < 256; ++i) field[4 + i] = static_cast<unsigned char>(i * r);
            for (int i = 0; i < 256; ++i) w.byte(field[4 + i]);
            std::uint16_t dc = e == Encoding::mfm ? crc_of(field, sizeof field) : crc_of(field + 3, 257);
            if (r == 4) dc ^= 1;
            w.byte(static_cast<unsigned char>(dc >> 8));
            w.byte(static_cast<unsigned char>(dc));
            w.bytes(0x4E, 30);
        }
        ASSERT_FALSE(w.overflowed());
        static TrackScan scan;
        scan_track(cells, w.at(), e, scan);
        ASSERT_EQ(scan.count, 5u) << (e == Encoding::fm ? "FM" : "MFM");
        for (unsigned r = 1; r <= 5; ++r) {
            const FoundSector& s = scan.sectors[r - 1];
            EXPECT_EQ(s.cylinder, 3);
            EXPECT_EQ(s.head, 1);
            EXPECT_EQ(s.number, r);
            EXPECT_EQ(s.size_code, 1);
            EXPECT_TRUE(s.has_data);
            EXPECT_EQ(s.deleted, r == 2);
            EXPECT_EQ(s.data_error, r == 4);
            for (int i = 0; i < 256; ++i) ASSERT_EQ(scan.data[s.bytes_at + i], static_cast<unsigned char>(i * r));
            EXPECT_EQ(data_at(cells, s.data_at, e), 0);
        }
    }
}

// The data bits of the byte at a cell, read a cell at a time.
unsigned char data_by_cells(const unsigned char* cells, std::size_t at, Encoding e) {
    unsigned v = 0;
    for (std::size_t k = 0; k < 8; ++k)
        v = v << 1 | (e == Encoding::fm ? (cell_at(cells, at + 4 * k + 2) || cell_at(cells, at + 4 * k + 3))
                                        : cell_at(cells, at + 2 * k + 1));
    return static_cast<unsigned char>(v);
}

// A byte's data read from its cells wherever they start, in cells of any
// pattern.
TEST(HfeCodec, DataIsReadAtEveryCell) {
    unsigned char cells[64];
    for (std::size_t i = 0; i < sizeof cells; ++i) cells[i] = static_cast<unsigned char>(i * 73 + (i >> 2) * 29);
    for (Encoding e : {Encoding::mfm, Encoding::fm})
        for (std::size_t at = 0; at + cells_per_byte(e) <= 8 * sizeof cells; ++at)
            ASSERT_EQ(data_at(cells, at, e), data_by_cells(cells, at, e)) << at;
}

// A sector whose cells start at any cell of the file, after cells that
// are no gap (so that no sync lines up with the file's bytes by chance),
// with its data field right at the end of the cells: found, its data read
// and its CRC checked, wherever its syncs fall across the file's bytes.
TEST(HfeCodec, ASectorIsFoundAtEveryCell) {
    for (Encoding e : {Encoding::mfm, Encoding::fm})
        for (std::size_t start = 0; start < 2 * cells_per_byte(e); ++start) {
            SCOPED_TRACE(std::to_string(start) + (e == Encoding::fm ? " FM" : " MFM"));
            static unsigned char cells[4096];
            std::memset(cells, 0, sizeof cells);
            CellWriter w(cells, sizeof cells * 8, e, start);
            for (int i = 0; i < 40; ++i) w.byte(static_cast<unsigned char>(i * 37 + 11));
            w.bytes(0x00, 12);
            w.mark(id_mark);
            const unsigned char id[] = {0xA1, 0xA1, 0xA1, id_mark, 7, 0, 3, 1};
            const std::uint16_t ic = e == Encoding::mfm ? crc_of(id, 8) : crc_of(id + 3, 5);
            for (int i = 4; i < 8; ++i) w.byte(id[i]);
            w.byte(static_cast<unsigned char>(ic >> 8));
            w.byte(static_cast<unsigned char>(ic));
            w.bytes(0x4E, e == Encoding::mfm ? 22 : 11);
            w.bytes(0x00, e == Encoding::mfm ? 12 : 6);
            w.mark(data_mark);
            unsigned char field[4 + 256] = {0xA1, 0xA1, 0xA1, data_mark};
            for (int i = 0; i < 256; ++i) field[4 + i] = static_cast<unsigned char>(i ^ (i >> 3) ^ 0x5A);
            for (int i = 0; i < 256; ++i) w.byte(field[4 + i]);
            const std::uint16_t dc = e == Encoding::mfm ? crc_of(field, sizeof field) : crc_of(field + 3, 257);
            w.byte(static_cast<unsigned char>(dc >> 8));
            w.byte(static_cast<unsigned char>(dc));
            ASSERT_FALSE(w.overflowed());
            // Just the bytes the cells take, so that AddressSanitizer sees
            // a read past them.
            const std::vector<unsigned char> exact(cells, cells + (w.at() + 7) / 8);
            static TrackScan scan;
            scan_track(exact.data(), w.at(), e, scan);
            ASSERT_EQ(scan.count, 1u);
            const FoundSector& s = scan.sectors[0];
            EXPECT_EQ(s.cylinder, 7);
            EXPECT_EQ(s.number, 3);
            EXPECT_TRUE(s.has_data);
            EXPECT_FALSE(s.data_error);
            EXPECT_EQ(s.data_at + (256 + 2) * cells_per_byte(e), w.at());
            EXPECT_EQ(std::memcmp(scan.data + s.bytes_at, field + 4, 256), 0);
            // One cell short, the data field's CRC is not all there.
            scan_track(exact.data(), w.at() - 1, e, scan);
            ASSERT_EQ(scan.count, 1u);
            EXPECT_FALSE(scan.sectors[0].has_data);
        }
}

// Cells of a track as time has them, the first bit of each byte first.
void put_cells(unsigned char* cells, std::size_t& at, unsigned bits, int count) {
    for (int b = count - 1; b >= 0; --b) set_cell(cells, at++, (bits >> b) & 1);
}

// A sync that ends a run of the cells of AA 89 over and over: its first
// cell is the last of an AA, then 89, then seven cells after the run. Each
// 89 of the run could start one; only the last does, and it is found,
// however long the run.
TEST(HfeCodec, ASyncAfterARepeatedPatternIsFound) {
    // Patterns ending at every byte of a step of the comparison, and past
    // the longest step.
    for (int pairs : {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 32, 33, 39, 40, 47, 48, 71}) {
        SCOPED_TRACE(pairs);
        static unsigned char cells[256];
        std::memset(cells, 0, sizeof cells);
        std::size_t at = 0;
        for (unsigned v : {0x92u, 0x49u, 0x24u, 0x92u}) put_cells(cells, at, v, 8);
        for (int i = 0; i < pairs; ++i) put_cells(cells, at, 0xAA89, 16);
        put_cells(cells, at, 0x09, 7);  // 0 (the AA's last), 89, 0001001: the sync
        CellWriter w(cells, sizeof cells * 8, Encoding::mfm, at, true);
        w.byte(id_mark);
        const unsigned char id[] = {0xA1, 0xA1, 0xA1, id_mark, 2, 1, 9, 2};
        const std::uint16_t crc = crc_of(id, sizeof id);
        for (int i = 4; i < 8; ++i) w.byte(id[i]);
        w.byte(static_cast<unsigned char>(crc >> 8));
        w.byte(static_cast<unsigned char>(crc));
        w.bytes(0x4E, 8);
        static TrackScan scan;
        scan_track(cells, w.at(), Encoding::mfm, scan);
        ASSERT_EQ(scan.count, 1u);
        EXPECT_EQ(scan.sectors[0].cylinder, 2);
        EXPECT_EQ(scan.sectors[0].number, 9);
    }
}

// -- Tracks of the test tree's writer ----------------------------------------

struct Expected {
    unsigned char c, h, r, n;
    bool found, has_data, deleted, data_error;
};

void expect_side(const Bytes& image, unsigned cyl, unsigned side, Encoding e, const fixture::Track& t,
                 const std::vector<Expected>& want) {
    const Bytes cells = formats::hfe_side(image, cyl, side);
    static TrackScan scan;
    scan_track(cells.data(), cells.size() * 8, e, scan);
    std::size_t k = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (!want[i].found) continue;
        ASSERT_LT(k, scan.count) << "sector " << i;
        const FoundSector& s = scan.sectors[k++];
        EXPECT_EQ(s.cylinder, want[i].c) << i;
        EXPECT_EQ(s.head, want[i].h) << i;
        EXPECT_EQ(s.number, want[i].r) << i;
        EXPECT_EQ(s.size_code, want[i].n) << i;
        EXPECT_EQ(s.has_data, want[i].has_data) << i;
        EXPECT_EQ(s.deleted, want[i].deleted) << i;
        EXPECT_EQ(s.data_error, want[i].data_error) << i;
        const fixture::Record& rec = t.records[i];
        if (s.has_data && rec.type % 2 == 1) {
            EXPECT_EQ(Bytes(scan.data + s.bytes_at, scan.data + s.bytes_at + rec.data.size()), rec.data) << i;
        } else if (s.has_data && rec.type % 2 == 0 && rec.type != 0) {
            for (std::size_t b = 0; b < fixture::sector_size(t.size_code); ++b)
                ASSERT_EQ(scan.data[s.bytes_at + b], rec.fill) << i;
        }
    }
    EXPECT_EQ(k, scan.count);
    EXPECT_FALSE(scan.crowded);
}

// A track of every record type and fault, in FM and in MFM.
fixture::Track every_kind(unsigned char mode) {
    fixture::Track t;
    t.mode = mode;
    t.cylinder = 0;
    t.size_code = 1;
    t.sectors = {5, 1, 4, 2, 3, 6, 7, 8};
    for (unsigned s = 0; s < t.sectors.size(); ++s) t.records.push_back(fixture::full_record(t, s));
    t.records[1].type = 0x03;              // deleted
    t.records[2].type = 0x05;              // data error
    t.records[3] = {0x00, 0, {}};          // ID without data
    t.records[4] = {0x04, 0x5A, {}};       // deleted, one byte
    t.records[6].type = 0x07;              // deleted with a data error
    return t;
}

// A data mark written over the end of a gap at any cell (in MFM its
// syncs), the gap as long as takes its end to every byte of the scan's
// steps over a gap: the mark is found where it starts, not at a later
// sync.
TEST(HfeCodec, AMarkCuttingIntoAGapIsFoundAtItsFirstCell) {
    for (Encoding e : {Encoding::mfm, Encoding::fm}) {
        const bool mfm = e == Encoding::mfm;
        for (std::size_t gap = mfm ? 28 : 8; gap <= (mfm ? 41u : 27u); ++gap)
            for (std::size_t cut = 0; cut < cells_per_byte(e); ++cut) {
                SCOPED_TRACE(std::to_string(gap) + " gap bytes, cut " + std::to_string(cut) + (mfm ? " MFM" : " FM"));
                static unsigned char cells[2048];
                std::memset(cells, 0, sizeof cells);
                CellWriter w(cells, sizeof cells * 8, e);
                const unsigned char fill = mfm ? 0x4E : 0xFF;
                w.bytes(fill, 20);
                w.mark(id_mark);
                const unsigned char id[] = {0xA1, 0xA1, 0xA1, id_mark, 4, 0, 7, 0};
                const std::uint16_t ic = mfm ? crc_of(id, sizeof id) : crc_of(id + 3, sizeof id - 3);
                for (int i = 4; i < 8; ++i) w.byte(id[i]);
                w.byte(static_cast<unsigned char>(ic >> 8));
                w.byte(static_cast<unsigned char>(ic));
                w.bytes(fill, gap);
                const std::size_t mark_at = w.at() - cut;
                CellWriter d(cells, sizeof cells * 8, e, mark_at, false);
                d.mark(data_mark);
                unsigned char field[4 + 128] = {0xA1, 0xA1, 0xA1, data_mark};
                for (int i = 0; i < 128; ++i) field[4 + i] = static_cast<unsigned char>(i * 3);
                for (int i = 0; i < 128; ++i) d.byte(field[4 + i]);
                const std::uint16_t dc = mfm ? crc_of(field, sizeof field) : crc_of(field + 3, sizeof field - 3);
                d.byte(static_cast<unsigned char>(dc >> 8));
                d.byte(static_cast<unsigned char>(dc));
                d.bytes(fill, 8);
                static TrackScan scan;
                scan_track(cells, d.at(), e, scan);
                ASSERT_EQ(scan.count, 1u);
                EXPECT_TRUE(scan.sectors[0].has_data);
                EXPECT_FALSE(scan.sectors[0].data_error);
                EXPECT_EQ(scan.sectors[0].mark_at, mark_at);
            }
    }
}

TEST(HfeCodec, FixtureTracksDecodeMarkByMark) {
    for (int m : {0x00, 0x02, 0x03, 0x05}) {
        SCOPED_TRACE(m);
        const auto mode = static_cast<unsigned char>(m);
        fixture::Disk d;
        d.tracks.push_back(every_kind(mode));
        formats::HfeOptions o;
        o.faults = {{formats::HfeFault::id_crc, 0, 7}, {formats::HfeFault::data_crc, 0, 5}};
        const Bytes image = formats::hfe(d, o);
        const Encoding e = mode <= 0x02 ? Encoding::fm : Encoding::mfm;
        const std::vector<Expected> want = {
            {0, 0, 5, 1, true, true, false, false}, {0, 0, 1, 1, true, true, true, false},
            {0, 0, 4, 1, true, true, false, true},  {0, 0, 2, 1, true, false, false, false},
            {0, 0, 3, 1, true, true, true, false},  {0, 0, 6, 1, true, true, false, true},
            {0, 0, 7, 1, true, true, true, true},   {0, 0, 8, 1, false, false, false, false},
        };
        expect_side(image, 0, 0, e, d.tracks[0], want);
        // The other encoding finds nothing on it.
        const Bytes cells = formats::hfe_side(image, 0, 0);
        static TrackScan scan;
        scan_track(cells.data(), cells.size() * 8, e == Encoding::fm ? Encoding::mfm : Encoding::fm, scan);
        EXPECT_EQ(scan.count, 0u);
    }
}

TEST(HfeCodec, MixedDensityAndMappedIds) {
    // Cylinder 0 FM of 26 x 128, then MFM of 26 x 256, side 1 with IDs of
    // its own numbering.
    fixture::Disk d = fixture::eight_inch_disk(3);
    fixture::Track t1 = fixture::two_sided_disk(1).tracks.at(1);
    t1.cylinder = 1;
    t1.mode = 0x03;
    t1.head = 0x80 | 0x40 | 1;
    t1.cylinder_map.assign(t1.sectors.size(), static_cast<unsigned char>(9));
    t1.head_map.assign(t1.sectors.size(), 7);
    d.tracks.insert(d.tracks.begin() + 2, t1);
    const Bytes image = formats::hfe(d);
    EXPECT_EQ(image[0x0B], 0x00);
    EXPECT_EQ(image[0x16], 0x00);
    EXPECT_EQ(image[0x17], 0x02);
    std::vector<Expected> fm, mfm, mapped;
    for (unsigned char r : d.tracks[0].sectors) fm.push_back({0, 0, r, 0, true, true, false, false});
    for (unsigned char r : d.tracks[1].sectors) mfm.push_back({1, 0, r, 1, true, true, false, false});
    for (unsigned char r : t1.sectors) mapped.push_back({9, 7, r, t1.size_code, true, true, false, false});
    expect_side(image, 0, 0, Encoding::fm, d.tracks[0], fm);
    expect_side(image, 1, 0, Encoding::mfm, d.tracks[1], mfm);
    expect_side(image, 1, 1, Encoding::mfm, t1, mapped);
}

}  // namespace
