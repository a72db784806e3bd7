// Builds TeleDisk archives of the disks the fixture describes, stored plainly
// or with the advanced compression, for the tests and the fuzz corpus.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fixture.h"

namespace td0_fixture {

using fixture::Bytes;

// How sectors' data is stored: whole sectors as they are and fills as a
// repeated pattern; everything as runs (literal and repeated, with 2- and
// 4-byte patterns); or each sector's way picked by its place.
enum class Encoding { plain, runs, mixed };

struct Options {
    bool compressed = false;
    Encoding encoding = Encoding::plain;
    unsigned char version = 21;
    // The comment block, when `comment` is set: its text (zero bytes end
    // lines) and date.
    bool comment = false;
    std::string text;
    unsigned char date[6] = {90, 2, 5, 12, 34, 56};
};

// The archive of a disk. Tracks keep the IMD fixture's modes: they must
// share one data rate (the header's), FM tracks marked in their head byte.
// A record without data becomes a sector ID without data; deleted and
// data-error types set the sector's flags.
Bytes archive(const fixture::Disk& disk, const Options& options = {});

// Where the fields of an archive built with Options{} (not compressed)
// lie; the offsets are the same in its compressed form's stream.
struct SectorAt {
    std::size_t header;
    std::size_t data;  // its data block's length field; 0 when it has none
};
struct TrackAt {
    std::size_t header;
    std::vector<SectorAt> sectors;
};
struct Layout {
    std::size_t comment = 0;  // 0 when there is none
    std::vector<TrackAt> tracks;
    std::size_t end;  // the track header of 0xFF sectors that ends the tracks
};
Layout offsets(const Bytes& plain_archive);

// The archive stored with the advanced compression: "td", the header's CRC
// made again, and the rest through the LZSS and adaptive Huffman coder
// (greedy matches, literals elsewhere; literals only when `matches` is
// false).
Bytes compress(const Bytes& plain_archive, bool matches = true);
// The coder alone, on any bytes.
Bytes lzhuf(const Bytes& bytes, bool matches = true);

// Sets the low byte of a track header's CRC, or a sector's data CRC, to
// what the fields say, after a test changed them; and the header's.
void fix_track_crc(Bytes& plain, std::size_t header);
void fix_header_crc(Bytes& archive);
unsigned crc16(const unsigned char* p, std::size_t n, unsigned crc = 0);

}  // namespace td0_fixture
