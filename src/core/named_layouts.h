// Layouts known by name: from layouts files (a name and a layout's spelling a line) and from
// cpmtools' disk definitions (diskdefs), gathered into one bounded table
// before any image is opened, then looked up by name, listed, or matched
// against the first tracks of a disk.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/layout.h"

namespace bootlay {

// Enough for every diskdef cpmtools ships and a user's own, with room to
// spare; what comes after the bound is left out, and said so.
constexpr std::size_t max_named_layouts = 512;
constexpr std::size_t layout_name_max = 63;
// The files the table is read from: the user's, the installed one, diskdefs.
constexpr std::size_t max_layout_files = 3;
constexpr std::size_t layout_path_max = 4096;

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
};

struct KnownLayouts {
    char files[max_layout_files][layout_path_max] = {};
    bool diskdefs[max_layout_files] = {};
    std::size_t file_count = 0;
    NamedLayout entries[max_named_layouts] = {};
    std::size_t count = 0;
    bool full = false;  // some were left out
};

// The one table of the process; empty until the front end reads the files.
KnownLayouts& known_layouts();

// Whether the text (of the length given) is a layout name: letters, digits,
// - and _, first a letter or a digit, and never beginning as a layout's spelling does.
bool is_layout_name(const char* text, std::size_t size);

// Adds a file's name to the table's list of files; false when the list or
// the name's room is full.
bool add_layout_file(KnownLayouts& known, const char* path, bool diskdefs, std::size_t& file);

enum class FileRead { ok, read_error, broken };

// Reads a layouts file: a name and a layout's spelling a line, # comments, blank lines. An entry
// whose name the table has already is passed over (the earlier file wins).
// broken: `line` tells the first line that is none of these, names a layout
// twice, or is longer than a line may be.
FileRead read_layouts_file(std::FILE* in, std::size_t file, KnownLayouts& known, unsigned& line);

// Reads cpmtools' disk definitions, each diskdef with boot tracks becoming
// the layout of those tracks as libdsk places them in an image, or, when
// they cannot be one, an entry saying why. broken: `line` tells where the
// file stops making sense; nothing of it is added then.
FileRead read_diskdefs(std::FILE* in, std::size_t file, KnownLayouts& known, unsigned& line);

const NamedLayout* find_layout(const KnownLayouts& known, const char* name);

// The geometry of a disk's first tracks, as the list records it.
struct TrackShape {
    unsigned char sectors;
    unsigned char size_code;
};

// Whether a disk whose first tracks have these shapes fits the layout: each
// of its tracks that the disk has, of the same count and size, and every one
// up to the last that gets a piece there.
bool fits(const Layout& layout, const TrackShape* shapes, std::size_t count);

// Whether a known layout is one the disk fits: usable, and fitting.
bool named_layout_fits(const NamedLayout& e, const TrackShape* shapes, std::size_t count);

// "Fits: NAME, NAME, ..." over lines of at most 79 columns, or that none of
// the known layouts fits.
void put_fits(const KnownLayouts& known, const TrackShape* shapes, std::size_t count, std::FILE* out);

}  // namespace bootlay
