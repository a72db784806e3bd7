// Layouts known by name: from layouts files (a name and a layout's spelling a line) and from
// cpmtools' disk definitions (diskdefs), gathered into one bounded table
// before any image is opened, then looked up by name, listed, or matched
// against the first tracks of a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/bounds.h"
#include "core/directory.h"
#include "core/file_system.h"
#include "core/layout.h"
#include "core/raw_geometry.h"

namespace bootlay {

// Enough for every diskdef cpmtools ships and a user's own, with room to
// spare; what comes after the bound is left out, and said so.
constexpr std::size_t max_named_layouts = 512;
constexpr std::size_t layout_name_max = 63;
constexpr std::size_t layout_description_max = 72;

// Why a diskdef cannot be used as a layout.
enum class Unusable : unsigned char {
    none,
    no_boot_tracks,
    offset,           // its file system lies inside a larger image
    libdsk_format,    // a libdsk format bootlay does not know
    sector_size,      // its sectors are not those of its libdsk format
    not_a_layout,     // too many sectors, tracks or bytes, or sectors of a size IMD has not
    order,            // its boot tracks are not in the image's order
};

const char* unusable_reason(Unusable why);

struct NamedLayout {
    char name[layout_name_max + 1];
    Layout layout;
    Unusable unusable;
    unsigned char file;  // which of the table's files, from 0
    unsigned line;       // where the entry begins in it
    // A diskdef without its end: the line where the next began, or the
    // file's last (0: it has its end).
    unsigned unended = 0;
    // A diskdef's file system, as cpmtools reads it (unusable for a layouts
    // file's entry).
    FileSystem fs;
    // A diskdef's disk as a raw image of it holds it (none for a layouts file's entry).
    RawGeometry geometry;
    // A line for --layouts: a layouts file's comment just above the entry,
    // or a diskdef's tracks and system.
    char description[layout_description_max + 1] = {};
};

// Another name for a layout, by the machine: "kaypro = kpii" in a layouts
// file.
constexpr std::size_t max_layout_aliases = 64;
struct LayoutAlias {
    char name[layout_name_max + 1];
    char target[layout_name_max + 1];
    unsigned char file;
    unsigned line;
};

struct KnownLayouts {
    char files[max_layout_files][layout_path_max] = {};
    bool diskdefs[max_layout_files] = {};
    std::size_t file_count = 0;
    NamedLayout entries[max_named_layouts] = {};
    // A hash of each entry's name, side by side: each diskdef read is
    // looked up among those before it, and these lie in a few cache lines
    // where the names lie a kilobyte apart.
    std::uint32_t name_keys[max_named_layouts] = {};
    std::size_t count = 0;
    bool full = false;  // some were left out
    LayoutAlias aliases[max_layout_aliases] = {};
    std::size_t alias_count = 0;
    // The entries' file systems' maps, one after another, each as long as
    // its tracks have sectors: an entry takes one at most.
    unsigned char skew_maps[max_named_layouts * file_system_maps_size(max_track_sectors)] = {};
    std::size_t skew_maps_used = 0;
};

// The one table of the process; empty until the front end reads the files.
KnownLayouts& known_layouts();

// Whether the text (of the length given) is a layout name: letters, digits,
// - and _, first a letter or a digit, and never beginning as a layout's spelling does.
bool is_layout_name(const char* text, std::size_t size);

// Adds a file's name to the table's list of files; false when the list or
// the name's room is full.
bool add_layout_file(KnownLayouts& known, const char* path, bool diskdefs, std::size_t& file);

// Why a line of a layouts file or of diskdefs is passed over: a file that
// holds a mistake is read all the same, each mistake told as it is met.
enum class LineFault : unsigned char {
    too_long,           // longer than a line may be
    not_name_and_spec,  // a layouts file's line is not two words
    bad_name,           // word: not a layout's name
    bad_spec,           // word: not a layout, as layout_fault tells
    named_twice,        // word: named already in this file, on first_line
    not_diskdef,        // outside a diskdef, a line that begins none
    not_key_value,      // inside one, a line that is not KEY VALUE nor end
    bad_number,         // word: a key whose value is not a number
    bad_sides,          // word: sides that are not alt, outback or outout
    incomplete,         // word: a diskdef without seclen, tracks or sectrk, left out
    no_end,             // word: a diskdef whose end is missing, ended here
};

struct SkippedLine {
    unsigned line;
    LineFault fault;
    const char* word = nullptr;  // what on the line is at fault, when one word is
    LayoutFault layout_fault = LayoutFault::none;
    unsigned first_line = 0;
};

// Told of each mistake as a file is read: the file (as the table numbers
// it) and what is wrong.
using LineSkipped = void (*)(std::size_t file, const SkippedLine& skipped);

// Reads a layouts file: a name and a layout's spelling a line, or an alias
// (NAME = OTHER, another name for OTHER), # comments, blank lines. An entry whose name the table has already is passed over (the
// earlier file wins); a line that is none of these, that names a layout a
// second time, or that is longer than a line may be, is passed over and told.
// False when the file could not be read to its end: nothing of it is kept.
bool read_layouts_file(std::FILE* in, std::size_t file, KnownLayouts& known, LineSkipped told);

// Reads cpmtools' disk definitions, each diskdef with boot tracks becoming
// the layout of those tracks as libdsk places them in an image, or, when
// they cannot be one, an entry saying why. A line that makes no sense is
// passed over and told; a diskdef whose end is missing ends where the next
// begins, or at the end of the file, and is told. False as for
// read_layouts_file.
bool read_diskdefs(std::FILE* in, std::size_t file, KnownLayouts& known, LineSkipped told);

const NamedLayout* find_layout(const KnownLayouts& known, const char* name);
// The layout of that name, or of the name an alias of that name stands for.
const NamedLayout* find_layout_or_alias(const KnownLayouts& known, const char* name);

// How far apart two names of up to layout_name_max letters are: the edits
// (a letter put in, left out, changed, or two swapped) that make one the
// other, case aside; for a name near one not found.
std::size_t name_distance(const char* a, const char* b);

// The geometry of a disk's first tracks, as the list records it.
struct TrackShape {
    unsigned char sectors;
    unsigned char size_code;
};

// Whether a disk whose first tracks have these shapes fits the layout: each
// of its tracks that the disk has, of the same count and size, and every one
// up to the last that gets a piece there.
bool fits(const Layout& layout, const TrackShape* shapes, std::size_t count);

// Whether a known layout is one the disk fits: usable, fitting, with no
// directory where it puts the system, as the looks found the first tracks,
// and no live file's block or directory sector under it as the last
// survey (named/file_survey.h) read the disk, under its own diskdef where
// that reads sound (the write would refuse it).
bool named_layout_fits(const NamedLayout& e, const TrackShape* shapes, const TrackLook* looks, std::size_t count);

// A diskdef whose whole disk, as a raw image, is `size` bytes long, or
// nullptr: a file of that size is most likely such a disk.
const NamedLayout* raw_disk_of_size(const KnownLayouts& known, long long size);

// "Fits: NAME, NAME, ..." over lines of at most 79 columns, or that none of
// the known layouts fits.
void put_fits(const KnownLayouts& known, const TrackShape* shapes, const TrackLook* looks, std::size_t count,
              std::FILE* out);

}  // namespace bootlay
