// The disk's CP/M directories, read as cpmtools reads them under each
// diskdef whose geometry the disk has: the blocks every live file holds,
// mapped to the physical sectors that hold them, so that a layout can be
// asked whether its boot area lies over a file or a directory. A diskdef
// whose directory does not read sound (an entry no CP/M writes, a block
// number outside its disk, a block held twice, a directory sector missing
// or of another geometry) is ruled out: its disk is not this one.
//
// The survey is a visitor of the whole disk, every track in file order; a
// track that holds a directory is held whole (up to survey_track_max
// bytes) until its sector numbers are all known, since the skew places
// sectors by their rank among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bounds.h"
#include "core/disk.h"
#include "core/layout.h"
#include "named/named_layouts.h"
#include "core/reading.h"

namespace bootlay {

// How many diskdefs one disk is read under at once, the tracks it may
// have, the largest track held, and what is kept of each directory.
constexpr std::size_t max_surveyed = 64;
constexpr std::size_t max_survey_tracks = 512;
constexpr std::size_t survey_track_max = 64 * 1024;
constexpr std::size_t max_survey_files = 512;
constexpr std::size_t max_low_blocks = 512;
constexpr std::size_t max_low_directory_sectors = 64;
// The blocks whose file is kept for the picture: more than a floppy's
// diskdef has (a 2.88 MB disk has 2880 of 1 KiB); a block past them is
// drawn as data.
constexpr std::size_t max_mapped_blocks = 4096;

// What a sector holds under a diskdef whose directory reads sound.
struct SectorUse {
    const NamedLayout* diskdef = nullptr;
    bool directory = false;  // otherwise a live file's block
    char name[directory_name_max] = {};  // the file's, as the refusal names it
};

class FileSurvey : public DiskVisitor {
public:
    // A new disk, read under every diskdef of the table that has a file
    // system.
    void start(const KnownLayouts& known);
    // enough past the tracks it keeps (max_survey_tracks, more than any
    // floppy has): nothing past them is read.
    Outcome track(const Track& t) override;
    Outcome sector(const SectorPart& s) override;
    // Once the disk is read: which directories read sound.
    void finish();

    // The diskdefs whose directory reads sound and holds a live file, in
    // the table's order, and their files.
    std::size_t sound() const { return sound_count_; }
    const NamedLayout& diskdef(std::size_t i) const { return *slots_[sound_[i]].def; }
    std::size_t files(std::size_t i) const { return slots_[sound_[i]].file_count; }

    // The shapes of the disk's first tracks, up to `max` of them; how many.
    std::size_t shapes(TrackShape* out, std::size_t max) const {
        std::size_t n = 0;
        for (; n < tracks_ && n < max; ++n) out[n] = {shape_count_[n], shape_code_[n]};
        return n;
    }

    // Whether a piece of the layout lands on a live file's block or a
    // directory sector under one of them; under `own` alone (the diskdef
    // the layout is named after) where it is one of them. Where and what,
    // when seen is given: the first such sector in file order, and the
    // files there.
    bool conflict(const Layout& layout, const NamedLayout* own, DirectorySeen* seen = nullptr) const;

    // Once finished: what the sector of rank `rank` among the sector
    // numbers of the image's track `track` (in file order), of `count`
    // sectors of `size` bytes, holds under each diskdef, in the table's
    // order, that has a directory sector or a live file's block there, up
    // to `max` of them; how many.
    std::size_t sector_uses(std::size_t track, unsigned rank, unsigned count, std::size_t size, SectorUse* uses,
                            std::size_t max) const;

private:
    struct Slot {
        const NamedLayout* def = nullptr;
        bool dead = false;
        unsigned long directory_read = 0;  // its directory sectors read
        std::size_t file_count = 0;        // distinct files
        bool files_full = false;
        // What a fresh slot sets lies here, before the tables, so that its
        // setting touches one page of the slot: the counts of the tables
        // of the first tracks below, and the image's tracks that hold a
        // live file's block.
        std::size_t low_count = 0, low_directory_count = 0;
        unsigned char needed[max_survey_tracks / 8] = {};
        unsigned char files[max_survey_files][12] = {};  // user, name and type
        // Blocks on the image's first max_boot_tracks tracks, with the file
        // that holds each.
        std::uint32_t low_block[max_low_blocks] = {};
        std::uint16_t low_file[max_low_blocks] = {};
        // Directory sectors there, and the first files whose entries they hold.
        struct LowDirectory {
            std::uint16_t track;
            unsigned char rank;
            unsigned char named;
            std::uint16_t file[directory_names_kept];
        } low_directory[max_low_directory_sectors] = {};
    };
    // What is kept of each of the first tracks, for a conflict's message.
    struct LowTrack {
        bool located = false;
        unsigned cylinder = 0, head = 0;
        unsigned count = 0;
        unsigned char numbers[max_track_sectors] = {};  // by rank
    };

    void end_track();
    bool directory_on(const FileSystem& fs, std::size_t track) const;
    void read_directory(std::size_t def, Slot& slot);
    void entry(Slot& slot, const unsigned char* e, std::size_t track, unsigned rank);
    bool mark_block(Slot& slot, unsigned long block, std::uint16_t file);
    std::uint16_t file_index(Slot& slot, const unsigned char* e);
    void name(const Slot& slot, std::uint16_t file, char (&out)[directory_name_max]) const;

    const KnownLayouts* known_ = nullptr;
    // Each diskdef's slot: -1 none yet, -2 ruled out, -3 none left for it.
    short slot_of_[max_named_layouts] = {};
    Slot slots_[max_surveyed];
    std::size_t slot_count_ = 0;
    std::size_t sound_[max_surveyed] = {};
    std::size_t sound_count_ = 0;

    // Every track's shape, in file order.
    std::size_t tracks_ = 0;
    unsigned char shape_count_[max_survey_tracks] = {};
    unsigned char shape_code_[max_survey_tracks] = {};
    LowTrack low_[max_boot_tracks];

    // The track being held.
    bool holding_ = false;
    Track held_;
    std::size_t held_sectors_ = 0;
    unsigned char numbers_[max_track_sectors] = {};
    Content content_[max_track_sectors] = {};
    unsigned char fill_[max_track_sectors] = {};
    bool whole_[max_track_sectors] = {};
    unsigned char bytes_[survey_track_max] = {};

    // The tracks some usable diskdef of the table has its directory on,
    // set at start, so that a track that holds none is not looked for in
    // every diskdef, each some hundred bytes apart.
    unsigned char directory_tracks_[max_survey_tracks / 8] = {};
    bool any_directory_on(std::size_t track) const {
        return track < max_survey_tracks && (directory_tracks_[track / 8] & (1u << (track % 8)));
    }
};

// The process's one survey (one disk is read at a time).
FileSurvey& file_survey();

}  // namespace bootlay
