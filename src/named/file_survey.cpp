// The disk's directories under each diskdef; see file_survey.h. The rules
// an entry is held to are cpmtools' (cpm(5), fsck.cpm).
#include "named/file_survey.h"

#include <cstdio>
#include <cstring>

namespace bootlay {

namespace {

// It stays in static storage because it holds 64 slots with their tables and a 64 KiB track.
// start() resets counts and states, not the tables, so what lies past a table's count may be an
// earlier disk's.
FileSurvey survey;
// Each slot's blocks, each one's file plus one (0 for a block no live file
// holds); apart from the survey, whose initialised members put it in the
// executable's data, so that these stay zeroed memory.
std::uint16_t block_files[max_surveyed][max_mapped_blocks];
// The slots' rows of it written since the process began: the rest are
// zero still, and left untouched until a block is marked, each of their
// pages a fault at its first touch.
std::size_t block_files_used = 0;

// All are below zero, so a value of 0 or more in slot_of_ is an index into slots_. no_slot may
// still turn into an index as tracks come in; the other two are final until the next start().
constexpr short no_slot = -1, ruled_out = -2, no_room = -3;

// Values of an entry's first byte, as entry() sorts them: 0 to 15 own a file, 16 to 31 a password,
// and the label and time stamps have values of their own.
constexpr unsigned char unused_entry = 0xE5;
constexpr unsigned char last_user = 15;
constexpr unsigned char last_password = 31;  // CP/M 3: user + 16
constexpr unsigned char disk_label = 0x20;
constexpr unsigned char time_stamps = 0x21;
// Offsets in a 32-byte entry: name and type fill bytes 1 to 11, and the block pointers bytes 16 to
// 31, either sixteen of one byte or eight of two.
constexpr std::size_t name_at = 1, name_size = 11;
constexpr std::size_t extent_low = 12, extent_high = 14, records = 15, blocks_at = 16;

// The top bit is masked off since CP/M keeps attributes there: 0xD4 counts as 'T' (0x54). Blanks
// pass, being the padding of short names; entry() refuses a leading one itself.
bool name_printable(const unsigned char* e) {
    for (std::size_t i = 0; i < name_size; ++i) {
        const unsigned char c = e[name_at + i] & 0x7F;  // the attribute bits aside
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

FileSurvey& file_survey() { return survey; }

// To be called before a disk's first track. The table's address is kept and slots point at its
// entries, so the table must stay in place for as long as results are asked for.
void FileSurvey::start(const KnownLayouts& known) {
    known_ = &known;
    for (short& s : slot_of_) s = no_slot;
    slot_count_ = 0;
    sound_count_ = 0;
    tracks_ = 0;
    holding_ = false;
    for (LowTrack& t : low_) t = LowTrack{};
    std::memset(directory_tracks_, 0, sizeof directory_tracks_);
    for (std::size_t i = 0; i < known.count; ++i) {
        const FileSystem& fs = known.entries[i].fs;
        if (!fs.usable) continue;
        // As directory_on walks them; a track past the survey's is never asked for.
        const unsigned long first = fs.boot_sectors, last = fs.boot_sectors + fs.directory_sectors() - 1;
        // Both ends are included. With 26 sectors a track, 52 boot sectors and 16 directory
        // sectors, the directory is sectors 52 to 67, all on logical track 2; physical_track then
        // gives that track's place in the image.
        for (unsigned long t = first / fs.sectrk; t <= last / fs.sectrk; ++t) {
            const unsigned long track = physical_track(t, fs.cylinders, fs.heads, fs.sides);
            if (track >= max_survey_tracks) continue;
            unsigned char& bits = directory_tracks_[track / 8];
            bits = static_cast<unsigned char>(bits | (1u << (track % 8)));
        }
    }
}

// The exact answer for one diskdef, `track` counting in the image's order. any_directory_on() is
// the cheap test over all of them and is asked first.
bool FileSurvey::directory_on(const FileSystem& fs, std::size_t track) const {
    const unsigned long first = fs.boot_sectors, last = fs.boot_sectors + fs.directory_sectors() - 1;
    for (unsigned long t = first / fs.sectrk; t <= last / fs.sectrk; ++t)
        if (physical_track(t, fs.cylinders, fs.heads, fs.sides) == track) return true;
    return false;
}

// No call marks a track's end, so the next track, or finish(), closes the one before. end_track()
// has to run first: the lines below overwrite held_ and the shapes.
Outcome FileSurvey::track(const Track& t) {
    end_track();
    if (t.index >= max_survey_tracks) return Outcome::enough;
    // A directory sector on such a track is never counted in directory_read, and so finish()
    // passes over a diskdef that needs it.
    if (!t.whole) return Outcome::done;
    // A raw image whose sides follow one another, listed in its file
    // order, hands cylinder 0's second side over last.
    if (t.index + 1 > tracks_) tracks_ = t.index + 1;
    // Capped, not truncated, so that 256 sectors are not stored as 0.
    shape_count_[t.index] = static_cast<unsigned char>(t.count > 255 ? 255 : t.count);
    shape_code_[t.index] = t.size_code;
    if (t.index < max_boot_tracks) {
        LowTrack& low = low_[t.index];
        low.located = t.located;
        low.cylinder = t.cylinder;
        low.head = t.head;
        // end_track() sets the real count once the sector numbers are known. For a track that is
        // not held it stays 0, and conflict() compares it with the layout's count.
        low.count = 0;
    }
    // Held when some diskdef still in the running has its directory here,
    // and for the sector numbers of the first tracks.
    bool wanted = t.index < max_boot_tracks;
    // Diskdefs ruled out or left without a slot no longer ask for a track. The bitmap test in the
    // condition ends the loop at once on a track without any directory.
    for (std::size_t i = 0; i < known_->count && !wanted && any_directory_on(t.index); ++i) {
        const NamedLayout& e = known_->entries[i];
        if (e.fs.usable && (slot_of_[i] == no_slot || slot_of_[i] >= 0) && directory_on(e.fs, t.index))
            wanted = true;
    }
    if (!wanted || t.count > max_track_sectors) return Outcome::done;
    holding_ = true;
    held_ = t;
    held_sectors_ = t.count;
    // A sector that is never handed over thus fails the whole_ test in end_track(), whatever an
    // earlier track left in content_.
    for (std::size_t i = 0; i < held_sectors_; ++i) whole_[i] = false;
    return Outcome::done;
}

// A sector may come in several parts, each put at its own offset; `stored` is its position on the
// track as recorded, not its number.
Outcome FileSurvey::sector(const SectorPart& s) {
    if (!holding_ || s.stored >= held_sectors_) return Outcome::done;
    const std::size_t size = held_.sector_size();
    numbers_[s.stored] = s.number;
    content_[s.stored] = s.state.content;
    // For a filled sector only the byte's value is kept; end_track() builds an entry from it.
    if (s.state.content == Content::fill && s.from + s.count > 0) fill_[s.stored] = s.fill;
    if (s.state.content == Content::data) {
        // Stored sector 3 of 512 bytes, part from 128: 3 * 512 + 128 = 1664.
        const std::size_t at = s.stored * size + s.from;
        if (at + s.count <= survey_track_max) std::memcpy(bytes_ + at, s.bytes, s.count);
        else content_[s.stored] = Content::none;  // beyond what is held: as unread
    }
    if (s.whole()) whole_[s.stored] = true;
    return Outcome::done;
}

// Works through the held track once all its sector numbers are in: ranks the sectors, gives a slot
// to each diskdef whose directory lies here and whose geometry fits, and passes the directory's
// entries to entry(). Without a held track it does nothing, so callers need not check.
void FileSurvey::end_track() {
    if (!holding_) return;
    holding_ = false;
    // Each stored sector's rank among the track's numbers, ties in stored order.
    std::size_t by_rank[max_track_sectors];
    for (std::size_t i = 0; i < held_sectors_; ++i) {
        std::size_t rank = 0;
        // Numbers stored as 1 4 2 5 3 give by_rank 0 2 4 1 3. Breaking ties by position makes
        // every rank distinct, so each place of by_rank is filled exactly once.
        for (std::size_t j = 0; j < held_sectors_; ++j)
            if (numbers_[j] < numbers_[i] || (numbers_[j] == numbers_[i] && j < i)) ++rank;
        by_rank[rank] = i;
    }
    if (held_.index < max_boot_tracks) {
        LowTrack& low = low_[held_.index];
        low.count = static_cast<unsigned>(held_sectors_);
        for (std::size_t r = 0; r < held_sectors_; ++r) low.numbers[r] = numbers_[by_rank[r]];
    }
    // A track held only for its sector numbers is done with here.
    if (!any_directory_on(held_.index)) return;
    for (std::size_t i = 0; i < known_->count; ++i) {
        const NamedLayout& e = known_->entries[i];
        if (!e.fs.usable || slot_of_[i] == ruled_out || slot_of_[i] == no_room ||
            !directory_on(e.fs, held_.index))
            continue;
        if (held_.count != e.fs.sectrk || held_.sector_size() != e.fs.seclen) {
            // finish() looks at slots, not at slot_of_, so a slot begun on an earlier track must
            // be marked as well.
            if (slot_of_[i] >= 0) slots_[slot_of_[i]].dead = true;
            slot_of_[i] = ruled_out;
            continue;
        }
        if (slot_of_[i] == no_slot) {
            // A slot is not given back when its diskdef is ruled out, so dead ones count towards
            // the limit too.
            if (slot_count_ == max_surveyed) {
                slot_of_[i] = no_room;
                continue;
            }
            slot_of_[i] = static_cast<short>(slot_count_);
            Slot& fresh = slots_[slot_count_++];
            fresh.def = &e;
            fresh.dead = false;
            fresh.directory_read = 0;
            fresh.file_count = 0;
            fresh.files_full = false;
            fresh.low_count = 0;
            fresh.low_directory_count = 0;
            std::memset(fresh.needed, 0, sizeof fresh.needed);
            // If an earlier disk used 3 rows, slots 0 to 2 are cleared here for the next disk,
            // while slot 3 finds its row still zero and only raises the mark to 4.
            if (slot_count_ <= block_files_used) std::memset(block_files[slot_count_ - 1], 0, sizeof block_files[0]);
            else block_files_used = slot_count_;
        }
        Slot& slot = slots_[slot_of_[i]];
        if (slot.dead) continue;
        // The directory's sectors on this track, each by its logical place.
        const FileSystem& fs = e.fs;
        const unsigned long per_sector = fs.seclen / directory_entry_bytes;
        // d counts directory sectors in logical order over the whole directory; those on other
        // tracks are left to the calls for those tracks.
        for (unsigned long d = 0; d < fs.directory_sectors() && !slot.dead; ++d) {
            const unsigned long logical = fs.boot_sectors + d;
            if (fs.track_of(logical) != held_.index) continue;
            const unsigned rank = fs.rank_of(logical);
            // Two steps: rank_of gives the place among the sorted numbers, by_rank the stored
            // position. The geometry check above is what keeps the rank inside by_rank.
            const std::size_t stored = by_rank[rank];
            // One unreadable directory sector rules the diskdef out, since the files named in it
            // would go unseen.
            if (!whole_[stored] || content_[stored] == Content::none) {
                slot.dead = true;
                break;
            }
            ++slot.directory_read;
            unsigned char filled[directory_entry_bytes];
            // One entry's worth is enough, all entries of a filled sector being alike. A fill of
            // 0xE5 reads as unused entries; a fill of 0 fails the name test and kills the slot.
            if (content_[stored] == Content::fill) std::memset(filled, fill_[stored], sizeof filled);
            for (unsigned long k = 0; k < per_sector && !slot.dead; ++k) {
                // The last sector may have room for more entries than maxdir allows: with maxdir
                // 40 and 16 entries a sector, reading stops at d = 2, k = 8.
                if (d * per_sector + k >= fs.maxdir) break;
                const unsigned char* entry_bytes = content_[stored] == Content::fill
                                                       ? filled
                                                       : bytes_ + stored * fs.seclen + k * directory_entry_bytes;
                entry(slot, entry_bytes, held_.index, rank);
            }
        }
        if (slot.dead) slot_of_[i] = ruled_out;
    }
}

// A file too long for one entry has several, alike in user and name, and they all get one index
// here. Attribute bits are left out of the key, so they cannot split a file in two.
std::uint16_t FileSurvey::file_index(Slot& slot, const unsigned char* e) {
    unsigned char key[12];
    key[0] = e[0];
    for (std::size_t i = 0; i < name_size; ++i) key[1 + i] = e[name_at + i] & 0x7F;
    for (std::size_t i = 0; i < slot.file_count && i < max_survey_files; ++i)
        if (std::memcmp(slot.files[i], key, sizeof key) == 0) return static_cast<std::uint16_t>(i);
    if (slot.file_count < max_survey_files) std::memcpy(slot.files[slot.file_count], key, sizeof key);
    else slot.files_full = true;
    // The count goes up even when the table is full, and the file then gets index 0. file_count
    // can therefore exceed max_survey_files, and loops over files need both bounds.
    return static_cast<std::uint16_t>(slot.file_count++ < max_survey_files ? slot.file_count - 1 : 0);
}

// Notes that `file` holds `block`. False means the number cannot be right under this diskdef, and
// entry() then kills the slot.
bool FileSurvey::mark_block(Slot& slot, unsigned long block, std::uint16_t file) {
    const FileSystem& fs = slot.def->fs;
    // The directory's own blocks come first, so a file that claims one is as wrong as one that
    // points past the disk's end.
    if (block < fs.dir_blocks || block >= fs.blocks) return false;
    std::uint16_t* files = block_files[&slot - slots_];
    // The first file to claim a block keeps it. The value is the index plus one, 0 being kept for
    // blocks without a file.
    if (block < max_mapped_blocks && files[block] == 0) files[block] = static_cast<std::uint16_t>(file + 1);
    const unsigned long first = fs.boot_sectors + block * fs.sectors_per_block();
    bool low = false;
    // Visits each track the block touches once, by jumping to the next track's first sector: with
    // 26 a track, s = 60 steps by 18 to 78.
    for (unsigned long s = first; s < first + fs.sectors_per_block(); s += fs.sectrk - s % fs.sectrk) {
        const unsigned long track = fs.track_of(s);
        if (track >= max_survey_tracks) return false;
        slot.needed[track / 8] = static_cast<unsigned char>(slot.needed[track / 8] | (1u << (track % 8)));
        if (track < max_boot_tracks) low = true;
    }
    if (!low) return true;
    // A block held twice is a broken directory, or none.
    for (std::size_t i = 0; i < slot.low_count; ++i)
        if (slot.low_block[i] == block) return false;
    // When the table is full the block is not recorded, but the entry still stands.
    if (slot.low_count < max_low_blocks) {
        slot.low_block[slot.low_count] = static_cast<std::uint32_t>(block);
        slot.low_file[slot.low_count++] = file;
    }
    return true;
}

void FileSurvey::entry(Slot& slot, const unsigned char* e, std::size_t track, unsigned rank) {
    const unsigned char user = e[0];
    if (user == unused_entry || user == time_stamps) return;
    // Passwords and labels have a name but hold no file blocks, so only the name is checked.
    if ((user > last_user && user <= last_password) || user == disk_label) {
        if (!name_printable(e)) slot.dead = true;
        return;
    }
    // Bounds on a live file's entry. A record count of 128 is a full extent of 16 KiB. One entry
    // outside them is enough to rule the diskdef out.
    if (user > last_user || !name_printable(e) || (e[name_at] & 0x7F) == ' ' || e[extent_low] > 31 ||
        e[extent_high] > 63 || e[records] > 128) {
        slot.dead = true;
        return;
    }
    const std::uint16_t file = file_index(slot, e);
    const FileSystem& fs = slot.def->fs;
    const bool wide = fs.wide_pointers();
    for (std::size_t i = 0; i < (wide ? 8u : 16u); ++i) {
        // Wide pointers have their low byte first: 0x34 0x12 is block 0x1234.
        const unsigned long block = wide ? e[blocks_at + 2 * i] | (static_cast<unsigned long>(e[blocks_at + 2 * i + 1]) << 8)
                                         : e[blocks_at + i];
        // Zero means no block at this place. The loop goes on past it, because a file with holes
        // can have blocks after a zero.
        if (block != 0 && !mark_block(slot, block, file)) {
            slot.dead = true;
            return;
        }
    }
    if (track >= max_boot_tracks) return;
    // The files whose entries a directory sector of the first tracks holds.
    Slot::LowDirectory* here = nullptr;
    // Entries come one at a time, so the sector's record may already have been made by an earlier
    // one.
    for (std::size_t i = 0; i < slot.low_directory_count; ++i)
        if (slot.low_directory[i].track == track && slot.low_directory[i].rank == rank) here = &slot.low_directory[i];
    if (!here && slot.low_directory_count < max_low_directory_sectors) {
        here = &slot.low_directory[slot.low_directory_count++];
        *here = {static_cast<std::uint16_t>(track), static_cast<unsigned char>(rank), 0, {}};
    }
    // With no room for a record the sector goes without names, and conflict() falls back on the
    // directory's first files.
    if (!here) return;
    for (std::size_t i = 0; i < here->named; ++i)
        if (here->file[i] == file) return;
    if (here->named < directory_names_kept) here->file[here->named++] = file;
}

// Must follow the last track, whose directory sectors are still waiting in the held buffer until
// end_track() runs.
void FileSurvey::finish() {
    end_track();
    sound_count_ = 0;
    for (std::size_t i = 0; i < slot_count_; ++i) {
        Slot& slot = slots_[i];
        const FileSystem& fs = slot.def->fs;
        if (slot.dead || slot.directory_read != fs.directory_sectors()) continue;
        // Every block a file holds lies on a track of the diskdef's geometry.
        bool whole = true;
        // A block on track 90 of an 80-track image fails here, as does a track of another shape.
        // Size code 2 stands for 128 << 2 = 512 bytes.
        for (std::size_t t = 0; t < max_survey_tracks && whole; ++t)
            if (slot.needed[t / 8] & (1u << (t % 8)))
                whole = t < tracks_ && shape_count_[t] == fs.sectrk && (std::size_t{128} << shape_code_[t]) == fs.seclen;
        // A directory without files is no evidence for its diskdef: sectors filled with 0xE5 read
        // without error under any of them.
        if (!whole || slot.file_count == 0) continue;
        sound_[sound_count_++] = i;
    }
}

// Gives "3:GAME.COM" for user 3 and "GAME.COM" for user 0. The longest result, "15:" with a full
// name and type, takes 16 bytes with its zero byte, and nothing below checks the bound.
void FileSurvey::name(const Slot& slot, std::uint16_t file, char (&out)[directory_name_max]) const {
    const unsigned char* key = slot.files[file < max_survey_files ? file : 0];
    std::size_t n = 0;
    if (key[0] != 0) n += static_cast<std::size_t>(std::snprintf(out, sizeof out, "%u:", unsigned{key[0]}));
    for (std::size_t i = 0; i < 8; ++i)
        if (key[1 + i] != ' ') out[n++] = static_cast<char>(key[1 + i]);
    const std::size_t dot = n;
    out[n++] = '.';
    for (std::size_t i = 8; i < 11; ++i)
        if (key[1 + i] != ' ') out[n++] = static_cast<char>(key[1 + i]);
    // Without a type the dot is dropped too.
    if (n == dot + 1) n = dot;
    out[n] = '\0';
}

// Goes the opposite way to the directory walk: from image track and rank to logical sector, then
// to block, then to file.
std::size_t FileSurvey::sector_uses(std::size_t track, unsigned rank, unsigned count, std::size_t size, SectorUse* uses,
                                    std::size_t max) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < sound_count_ && n < max; ++i) {
        const Slot& slot = slots_[sound_[i]];
        const FileSystem& fs = slot.def->fs;
        if (count != fs.sectrk || size != fs.seclen || rank >= fs.sectrk) continue;
        const unsigned long logical = bootlay::logical_track(track, fs.cylinders, fs.heads, fs.sides);
        if (logical >= fs.tracks) continue;
        // On logical track 3 of 26 sectors, a rank with logical place 4 is sector 82. After 52
        // boot sectors, at 8 sectors a block, that is block 30 / 8 = 3.
        const unsigned long sector = logical * fs.sectrk + fs.logical[rank];
        if (sector < fs.boot_sectors) continue;
        const unsigned long block = (sector - fs.boot_sectors) / fs.sectors_per_block();
        if (block >= fs.blocks) continue;
        // The directory's blocks whole, as the write refuses them.
        const bool directory = block < fs.dir_blocks;
        const std::uint16_t* files = block_files[sound_[i]];
        if (!directory && (block >= max_mapped_blocks || files[block] == 0)) continue;
        SectorUse& use = uses[n++];
        use = SectorUse{};
        use.diskdef = slot.def;
        use.directory = directory;
        if (!directory) name(slot, static_cast<std::uint16_t>(files[block] - 1), use.name);
    }
    return n;
}

bool FileSurvey::conflict(const Layout& layout, const NamedLayout* own, DirectorySeen* seen) const {
    // The named layout's own diskdef alone, where its directory reads sound.
    bool own_sound = false;
    // If `own` reads sound, it alone is asked below; if it does not, or is null, every sound
    // diskdef is.
    for (std::size_t i = 0; i < sound_count_; ++i) own_sound = own_sound || slots_[sound_[i]].def == own;
    // A layout the disk does not fit is refused as a misfit, not here.
    for (std::size_t t = 0; t < layout.track_count; ++t)
        if (t >= tracks_ || t >= max_boot_tracks || low_[t].count != layout.tracks[t].sectors ||
            shape_code_[t] != layout.tracks[t].size_code)
            return false;
    for (std::size_t t = 0; t < layout.track_count; ++t) {
        const BootTrack& boot = layout.tracks[t];
        const LowTrack& low = low_[t];
        // Ranks, not stored positions: low 2 with used 3 covers ranks 2, 3 and 4.
        for (std::size_t rank = boot.low; rank < std::size_t{boot.low} + boot.used; ++rank) {
            for (std::size_t i = 0; i < sound_count_; ++i) {
                const Slot& slot = slots_[sound_[i]];
                if (own_sound && slot.def != own) continue;
                const FileSystem& fs = slot.def->fs;
                const unsigned long logical_track = bootlay::logical_track(t, fs.cylinders, fs.heads, fs.sides);
                if (rank >= fs.sectrk || logical_track >= fs.tracks) continue;
                const unsigned long sector = logical_track * fs.sectrk + fs.logical[rank];
                // Sectors before the file system are the diskdef's own boot area, where a boot
                // piece disturbs no file.
                if (sector < fs.boot_sectors) continue;
                const unsigned long block = (sector - fs.boot_sectors) / fs.sectors_per_block();
                const bool directory = block < fs.dir_blocks;
                std::uint16_t files[directory_names_kept] = {};
                std::size_t named = 0;
                if (directory) {
                    for (std::size_t d = 0; d < slot.low_directory_count; ++d)
                        if (slot.low_directory[d].track == t && slot.low_directory[d].rank == rank)
                            for (named = 0; named < slot.low_directory[d].named; ++named)
                                files[named] = slot.low_directory[d].file[named];
                    // A directory sector of no live file: the directory's first files.
                    if (named == 0)
                        for (; named < directory_names_kept && named < slot.file_count; ++named)
                            files[named] = static_cast<std::uint16_t>(named);
                } else {
                    // Finds at most one file, as mark_block() refuses a second claim on a recorded
                    // block.
                    for (std::size_t b = 0; b < slot.low_count; ++b)
                        if (slot.low_block[b] == block) files[named++] = slot.low_file[b];
                    // A block that no recorded file holds is not a conflict.
                    if (named == 0) continue;
                }
                // A caller that wants only yes or no gets its answer at the first hit.
                if (!seen) return true;
                *seen = DirectorySeen{};
                seen->track = t;
                seen->located = low.located;
                seen->cylinder = low.cylinder;
                seen->head = low.head;
                seen->sector = low.numbers[rank];
                // Null tells the caller that a directory was hit; a name, that it was a file's
                // block under that diskdef.
                seen->diskdef = directory ? nullptr : slot.def->name;
                seen->files = named;
                for (std::size_t n = 0; n < named; ++n) name(slot, files[n], seen->names[n]);
                return true;
            }
        }
    }
    return false;
}

}  // namespace bootlay
