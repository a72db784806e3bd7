// What every form keeps while it reads an image, and how a reading ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/bounds.h"
#include "core/passage.h"
#include "core/raw_geometry.h"

namespace bootlay {

enum class Outcome {
    done,
    no_header,
    unknown_format,  // the image is in no format the tool knows
    read_only,     // the write was asked of a format that is only read
    bad_layout,    // Reading::refusal tells where and why
    unreadable,    // a sector that gets a piece holds no data; Reading::refusal tells where
    image_read,    // the input image could not be read
    system_read,   // the system file could not be read or positioned
    no_system,     // the system file ends at or before the layout's offset
    // Refusals of what the content says, which --force overrides:
    contradicted_type,  // --type names another format than the content's (Refusal::content_format)
    write_protected,    // the image is marked write-protected
    kept_cells,    // a bitstream's sector lies among cells the write must keep; Reading::refusal tells where
    unconvertible, // the disk cannot go into the container --to names; Reading::refusal tells where
    misnamed,      // the output's name names another container than the output's
    directory,     // a sector that gets a piece holds a directory; Reading::refusal tells where
    blank_system,  // the system as written, or as the boot area holds it, is one byte throughout (Refusal::blank_byte)
    enough,        // not a refusal: a visitor has read all it needs, and the reading stops there
    output_write,  // the output could not be written
};

// What the image's header shows, up to its end or its first zero byte.
struct TextSpan {
    const unsigned char* begin;
    std::size_t size;
};

// The one buffer every byte of the input goes through, and its blocks' size.
struct Buffer {
    unsigned char* bytes;     // Passage::buffer_size(block_size) of them
    std::size_t block_size;
    // For a reading in blocks smaller than a write's (a conversion's
    // source): the write's, which the buffer has room for, should the
    // image turn out to be written in place after all. 0: block_size.
    std::size_t write_block_size = 0;
};

struct ImageFormat;

// Where a disk first fails to meet the layout, in file order: a boot
// track's sector count or size code (found), or the end of the image while
// `missing` sectors that get the system are not yet there in full.
struct Misfit {
    enum class Kind { count, size_code, ends };
    Kind kind;
    std::uint64_t at;     // the offending byte, or the image's length
    std::size_t track;    // the layout's track, in file order from 0
    unsigned found;       // count, size_code
    std::size_t missing;  // ends
};

// A sector that gets a piece and holds a CP/M directory (core/directory.h):
// its track, as the list names it, its number, and the first of its files.
struct DirectorySeen {
    std::size_t track = 0;  // in file order, from 0
    bool located = false;   // cylinder and head are known
    unsigned cylinder = 0, head = 0;
    unsigned sector = 0;
    std::size_t files = 0;
    char names[directory_names_kept][directory_name_max] = {};
    // Not a directory but a live file's block, as the diskdef of this name
    // reads the disk (named/file_survey.h); nullptr for a directory.
    const char* diskdef = nullptr;
};

// Where a disk first cannot go into another container: the track, the
// sector (its number; -1: the track as a whole), and why.
struct Unconverted {
    enum class Why {
        no_data,      // a sector with no data, where the container stores every sector's
        data_error,   // a sector read with a data error, where the container keeps no such mark
        sizes,        // sectors of more than one size on a track
        too_many,     // more sectors than the container gives a track
        too_large,    // a track larger than is held while it is written
        encoding,     // a track whose encoding the container cannot give it there
        no_room,      // sectors that do not fit the track's revolution
        order,        // a track out of the container's order
        block,        // a track larger than the boot tracks, where every track block is of one size
        boot_place,   // a boot track the container would put after a track the disk lacks
        cut,          // a track the source's header promises, before which the image ends
        id,           // a sector whose ID names another cylinder or head than its track, where the container keeps none
        deleted,      // a sector with a deleted-data mark, where the container keeps no such mark
        piped,        // order: a raw image whose sides follow one another, read from a pipe in its file order
        geometry,     // a track outside the raw geometry given, or not of its sectors
        missing,      // a track of the raw geometry given that the disk lacks
        ends_inside,  // the image ends inside this track, or inside a track header (`header`), at `at`
        past_last,    // a track past the container's last place; it holds `limit` tracks
        number,       // a sector whose number has no place among the track's, `first` to `last`, each once
        rates,        // an MFM track below 500k with a track at 500k, where the media reads every MFM track at one
    };
    Why why = Why::no_data;
    unsigned cylinder = 0, head = 0;
    int sector = -1;
    // no_room: the rate (kbit/s) and speed the revolution was taken at.
    unsigned rate = 0, rpm = 0;
    // ends_inside: where the image ends, and the track's whole sectors
    // there of those it counts, as the listing names them.
    std::uint64_t at = 0;
    bool header = false;
    unsigned got = 0, of = 0;
    // past_last: how many tracks the container holds.
    unsigned limit = 0;
    // number: the sector numbers the track has places for.
    unsigned first = 0, last = 0;
};

// Where a format broke, for the account: at a byte, which holds `byte`, or
// at the end of the image, before `unfinished` (what the format had begun:
// "its text header") did.
struct Broken {
    bool at_end = false;
    unsigned char byte = 0;
    const char* unfinished = nullptr;
};

// Why and where a reading was refused, set where the refusal is decided
// (the refuse_ helpers below, refuse_directory in core/directory.h) and
// told in one place, the front end's; with what recognition found of the
// image, once, for the hints after a refusal.
struct Refusal {
    enum class Kind {
        none,
        broken,       // the format broke: `broken` tells how
        misfit,       // the disk fails the layout: `misfit` tells how
        sector,       // unreadable or kept_cells: a sector, at `at`
        unconverted,  // `unconverted` tells where
        directory,    // `directory` tells where
    };
    Kind kind = Kind::none;
    std::uint64_t at = 0;  // the byte refused at, where there is one
    Broken broken{};
    Misfit misfit{};
    Unconverted unconverted{};
    DirectorySeen directory{};
    // blank_system: the one byte the system is throughout.
    unsigned char blank_byte = 0;
    // The format the image's content shows, whatever --type asked for, and
    // the input's size (-1: no regular file), as pick_format found them.
    const ImageFormat* content_format = nullptr;
    std::int64_t input_size = -1;
};

// The state of a reading: the passage every piece of the input goes
// through; the image's format, once its header is read; what is kept of
// the header, to be shown once the form has done its work; why and where
// the image was refused; the format's own state.
struct Reading {
    Passage image;
    const ImageFormat* format = nullptr;
    // The container says the disk is write-protected (set by read_header).
    bool write_protected = false;
    // A conversion forced past the image's end, before a track its header
    // promises (Why::cut) or inside a track (Why::ends_inside): where, to be
    // told on standard error.
    bool converted_short = false;
    Unconverted short_before{};
    unsigned char text[shown_text_max];
    std::size_t text_size = 0;
    Refusal refusal;
    // --force: the checks that judge what the disk or the files hold let
    // the run go on; the checks of I/O and of the format never yield.
    bool force = false;
    // --geometry: a raw image's geometry, which its file cannot tell.
    RawGeometry geometry;
    // The sectors read as 0xE5 past the end of a raw image shorter than its geometry.
    std::uint64_t past_end = 0;
    // The format's own state (core/format_state.h).
    alignas(std::max_align_t) unsigned char workspace[format_workspace_size];

    // Starts the reading of an image through `passage`: what the last
    // reading found is forgotten, --force kept.
    void start(const Passage& passage) {
        image = passage;
        format = nullptr;
        write_protected = false;
        converted_short = false;
        text_size = 0;
        refusal = Refusal{};
        past_end = 0;
    }
    TextSpan shown_text() const { return {text, text_size}; }
    // Appends to the shown text, as far as there is room.
    void show(const void* bytes, std::size_t n) {
        if (n > shown_text_max - text_size) n = shown_text_max - text_size;
        if (n > 0) std::memcpy(text + text_size, bytes, n);
        text_size += n;
    }
};

// Refused where the format breaks at this byte: the one at `offset`,
// which holds `held`.
inline Outcome refuse_at_byte(Reading& reading, std::uint64_t offset, unsigned char held) {
    reading.refusal.kind = Refusal::Kind::broken;
    reading.refusal.at = offset;
    reading.refusal.broken = {false, held, nullptr};
    return Outcome::bad_layout;
}

// Refused where the image ends, at `offset`, before what the format had
// begun there (`unfinished`, as the account names it) does.
inline Outcome refuse_at_end(Reading& reading, std::uint64_t offset, const char* unfinished) {
    reading.refusal.kind = Refusal::Kind::broken;
    reading.refusal.at = offset;
    reading.refusal.broken = {true, 0, unfinished};
    return Outcome::bad_layout;
}

// Refused where the disk fails the layout.
inline Outcome refuse_misfit(Reading& reading, const Misfit& m) {
    reading.refusal.kind = Refusal::Kind::misfit;
    reading.refusal.at = m.at;
    reading.refusal.misfit = m;
    return Outcome::bad_layout;
}

// Refused at the sector whose bytes start at `offset`: `why` is unreadable
// (it gets a piece but holds no data) or kept_cells.
inline Outcome refuse_sector(Reading& reading, std::uint64_t offset, Outcome why) {
    reading.refusal.kind = Refusal::Kind::sector;
    reading.refusal.at = offset;
    return why;
}

// Refused where the disk cannot go into the container --to names.
inline Outcome refuse_unconverted(Reading& reading, const Unconverted& u) {
    reading.refusal.kind = Refusal::Kind::unconverted;
    reading.refusal.unconverted = u;
    return Outcome::unconvertible;
}

// The outcome of a passage that returned nothing.
inline Outcome passage_fault(const Reading& reading) {
    return reading.image.fault() == Passage::Fault::read ? Outcome::image_read : Outcome::output_write;
}

}  // namespace bootlay
