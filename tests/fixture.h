// Builds disk images and system files, and says independently what bootlay
// must make of them. Used by the tests, the demo, the benchmark and the fuzz
// corpus; there are no binary fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<unsigned char>;

// Offsets in an image made by image(): a 42-byte text header, track
// headers and records.
constexpr std::size_t header_block = 65;
constexpr std::size_t boot_record = 1 + 128;
constexpr std::size_t large_record = 1 + 512;
constexpr std::size_t track_header = 14;
constexpr std::size_t track_size = track_header + 9 * large_record;
constexpr std::size_t boot_area_end =
    header_block + 18 * boot_record + 2 * track_header + 11 * large_record;

// Offset of the type byte of a record; track 0 has sectors 0..17, later
// tracks 0..8.
std::size_t record_offset(unsigned track, unsigned sector);
// Offset of the track header of track 1 or later (track 0's is at 42).
std::size_t track_header_offset(unsigned track);

// An image with one byte changed, and its first size bytes: the broken
// images the tests make.
inline Bytes with_byte(Bytes b, std::size_t at, unsigned char value) {
    b.at(at) = value;
    return b;
}
inline Bytes cut(const Bytes& b, std::size_t size) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size)); }

// The text header of image()'s images, which the tool prints as it reads
// them.
inline constexpr char image_text[] = "IMD 1.18: 01/01/2000 00:00:00\r\nCP/M disk\n";
inline const std::string text_header = image_text;

// An image of tracks 0..tracks-1, every sector stored in full (type 0x01)
// with data that differs from sector to sector.
Bytes image(unsigned tracks);
// A system file of the given size whose bytes differ from the image's.
Bytes system_file(std::size_t size);

// An image as imaging tools write it, described piece by piece.
struct Record {
    // 0x00 no data; 0x01, 0x03, 0x05, 0x07 the whole sector (data);
    // 0x02, 0x04, 0x06, 0x08 one fill byte. Any other value is written as a
    // lone type byte, for refusals.
    unsigned char type = 0x01;
    unsigned char fill = 0xE5;
    Bytes data;  // the sector, for the full types (its size checked)
};

struct Track {
    unsigned char mode = 0x03;
    unsigned char cylinder = 0;
    // The side, with 0x80 when a cylinder map follows the numbering map and
    // 0x40 when a head map does.
    unsigned char head = 0;
    unsigned char size_code = 2;       // sector size 128 << size_code
    Bytes sectors;                     // the numbering map; its size is the count
    Bytes cylinder_map, head_map;      // written when head carries the flag
    std::vector<Record> records;       // in stored order, one per sector
};

struct Disk {
    std::string text;  // the text header, without the 0x1A that ends it
    std::vector<Track> tracks;  // in file order
};

// The image's bytes, and where each track header and record lands in them.
Bytes build(const Disk& disk);
struct TrackAt {
    std::size_t header;
    std::vector<std::size_t> records;  // type bytes, in stored order
};
std::vector<TrackAt> offsets(const Disk& disk);

std::size_t sector_size(unsigned char size_code);
// A full record of the track's sector size, with data that differs from
// track to track and sector to sector.
Record full_record(const Track& track, unsigned seed);

// A signature line and a comment of ordinary length, as imaging tools
// write them.
std::string ordinary_text();
// Numbering maps: 1..count, and an interleave that puts each next number
// `step` slots after the last (in the next free slot when that one is
// taken): 1 6 2 7 3 8 4 9 5 for 9 sectors and step 2.
Bytes sequential_map(unsigned count);
Bytes interleaved_map(unsigned count, unsigned step);

// The description image() builds.
Disk plain_disk(unsigned tracks);
// The disks users have. Each has the boot geometry (track 0 of 18 x 128,
// then tracks of 9 x 512) in its first three tracks, in file order.
// A freshly formatted disk: every record compressed to 0xE5.
Disk blank_disk(unsigned tracks);
// Two sides: cylinder 0 side 0, cylinder 0 side 1, cylinder 1 side 0, ...;
// full and compressed records mixed, cylinder and head maps on side 1 of
// every third cylinder.
Disk two_sided_disk(unsigned cylinders);
// A disk in use: full, compressed and data-less records of every type,
// cylinder and head maps on some tracks, and later tracks of other
// geometries.
Disk used_disk(unsigned tracks);
// Every track's numbering map replaced by an interleave.
Disk interleaved(Disk disk, unsigned step);
// A blank 8-inch disk: cylinder 0 of 26 x 128 FM, the others of 26 x 256
// MFM, every sector compressed to 0xE5, interleaved by 6.
Disk eight_inch_disk(unsigned cylinders);

// -- Any boot layout ----------------------------------------------------------
//
// The boot area as --layout describes it, as a value of the fixture's own:
// the boot tracks in file order, each `count` sectors of `size` bytes of
// which `used` get the system, the lowest-numbered (ties in stored order)
// from rank `low` on (0: the lowest of all), taken from `offset` of the
// system file on.
struct LayoutTrack {
    unsigned count;
    std::size_t size;
    unsigned used;
    unsigned low = 0;
};
struct Layout {
    std::vector<LayoutTrack> tracks;
    std::size_t offset = 2048;
};
// 18 x 128, 9 x 512, the two lowest of 9 x 512, from 2048.
Layout default_layout();
// How --layout spells it: "26x128,26x256:3@2048", a track with `low` as
// ranks from 1 (":3-9"). `every_part` writes each
// :USED and the @OFFSET even where they are the defaults; `hex_offset`
// writes the offset as 0x hex.
std::string spelled(const Layout& layout, bool every_part = false, bool hex_offset = false);
// The system's size, the sum of used x size.
std::size_t system_size(const Layout& layout);
unsigned char size_code(std::size_t size);

// The disks above for any layout: the layout's geometry on the first tracks
// in file order (FM for 128-byte sectors, MFM for larger), each later track
// as the builders above make it (the default layout gives their very bytes).
Disk plain_disk(const Layout& layout, unsigned tracks);
Disk blank_disk(const Layout& layout, unsigned tracks);
Disk used_disk(const Layout& layout, unsigned tracks);
Disk two_sided_disk(const Layout& layout, unsigned cylinders);

// What bootlay must do with an image under a layout, worked out from the
// format and the layout alone, independently of the tool: the write's
// output image, or the extract's system file (`offset` zero bytes, then the
// pieces in order); or where it refuses the image, at the first offending
// byte in file order.
struct Verdict {
    enum class Kind {
        accepted,    // `output` and `shown` hold what the tool writes and shows
        no_header,   // under 65 bytes
        bad_layout,  // "Unsupported image layout at byte `at`"
        unreadable,  // extract only: "Unreadable sector at byte `at`"
        no_system,   // write only: the system file ends at or before `at`, the offset
        blank,       // extract only: every byte of the boot area is `at` (no --force)
    };
    Kind kind = Kind::accepted;
    std::size_t at = 0;
    Bytes output;
    std::string shown;
};
Verdict write_verdict(const Bytes& image, const Bytes& system, const Layout& layout);
// forced: as with --force, which gives a blank boot area back.
Verdict extract_verdict(const Bytes& image, const Layout& layout, bool forced = false);
// What an extract of the write's output must give back: `offset` zero
// bytes, then the system file's bytes from `offset` on, padded with 0xE5 to
// the layout's system size. Stated apart from the verdicts.
Bytes extracted_system(const Bytes& system, const Layout& layout);

// -- Random layouts and images ------------------------------------------------

// A pseudo-random generator of the fixture's own, so that a seed gives the
// same case with every compiler and library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // 0..n-1, for n of at least 1.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }

private:
    std::uint64_t state_;
};

// A layout of the grammar's whole range: 1 to 16 tracks (mostly few), every
// sector size, counts up to 255, any USED, a system of 1 to 65536 bytes,
// offsets from 0 to 65535.
Layout random_layout(Random& rng);
// A disk whose first tracks have the layout's geometry, with numbering maps
// sequential, interleaved, reversed, shuffled or with repeated numbers;
// cylinder and head maps; records of every type, full, compressed and
// data-less; later tracks of other geometries.
Disk random_disk(const Layout& layout, Random& rng);

// One case of the random tests: a layout, its spelling, an image for it
// that may be cut at any byte or broken in one place, and a system file.
struct RandomCase {
    Layout layout;
    std::string spelled;
    Bytes image;
    Bytes system;
    std::string what;  // what was done to the image, for a failure's message
};
RandomCase random_case(std::uint64_t seed);
// The seeds the tests run, 1 to this.
constexpr unsigned random_case_count = 120;

// The write's verdict for the default layout, in parts: what bootlay writes
// for an accepted image (throws for one it refuses), where it refuses one of
// 65 bytes or more (throws for a shorter one), and the text it shows.
Bytes rewritten(const Bytes& image, const Bytes& system);
std::optional<std::size_t> layout_error(const Bytes& image);
std::string shown_text(const Bytes& image);

// An unnamed file in memory holding these bytes, positioned at its start,
// and everything a file descriptor's file holds.
int memory_file(const Bytes& bytes);
Bytes file_contents(int fd);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

}  // namespace fixture
