// What the list counts as a disk is read, for its summary: the one account
// that the text listing and the JSON listing both give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/boot_area.h"
#include "core/disk.h"
#include "named/file_survey.h"
#include "named/named_layouts.h"

namespace bootlay {

struct ListTally {
    std::uint64_t tracks = 0, sectors = 0, unreadable = 0, deleted = 0, data_errors = 0;
    // The image ends inside a track header.
    bool cut_header = false;
    // The last track, whose sectors the image may cut short.
    bool track_open = false;
    char place[24] = {};
    std::size_t expected = 0, got = 0;
    // The image ends where its header promises the track promised_place.
    bool promised = false;
    std::uint64_t promised_at = 0;
    char promised_place[24] = {};
    // Bytes that follow the tracks unread.
    bool rest = false;
    std::uint64_t rest_at = 0, rest_size = 0;
    // Where the boot area first fails the layout.
    bool misfit = false;
    Misfit first_misfit{};
    // The first sector that gets a piece but holds no data.
    bool unreadable_piece = false;
    std::uint64_t unreadable_at = 0;
    std::size_t unreadable_number = 0;
    // The first tracks' geometry, and each of their sectors looked at for a
    // directory, matched against the known layouts.
    TrackShape shapes[max_boot_tracks] = {};
    TrackLook looks[max_boot_tracks];
    std::size_t shapes_count = 0;
    DirectoryLook sector_look;
    bool looking = false;  // the track being read is one of those
    // The disk's directories under the diskdefs, read as the list goes
    // when it is given (the list of a whole image).
    FileSurvey* survey = nullptr;

    void saw_misfit(const Misfit& m) {
        if (!misfit) first_misfit = m;
        misfit = true;
    }

    // False when only part of the track's header is there.
    bool saw_track(const Track& t) {
        if (survey) survey->track(t);
        if (!t.whole) {
            cut_header = true;
            track_open = false;
            looking = false;
            return false;
        }
        // A track of a format that records no place is named by its index.
        if (t.located)
            std::snprintf(place, sizeof place, "%u.%u", t.cylinder, t.head);
        else
            std::snprintf(place, sizeof place, "%llu", static_cast<unsigned long long>(t.index));
        expected = t.count;
        got = 0;
        looking = shapes_count < max_boot_tracks;
        if (looking) {
            looks[shapes_count].count = 0;
            shapes[shapes_count++] = {static_cast<unsigned char>(t.count), t.size_code};
        }
        track_open = true;
        ++tracks;
        return true;
    }

    // False for a sector the list leaves out: one the image cuts short, or
    // past what a track can hold.
    bool saw_sector(const SectorPart& s) {
        if (survey) survey->sector(s);
        look(s);
        if (!s.whole() || s.stored >= max_track_sectors) return false;
        ++got;
        ++sectors;
        if (s.state.content == Content::none) {
            ++unreadable;
            if (s.piece != no_piece && !unreadable_piece) {
                unreadable_piece = true;
                unreadable_at = s.at;
                unreadable_number = s.piece;
            }
            return true;
        }
        if (s.state.deleted) ++deleted;
        if (s.state.data_error) ++data_errors;
        return true;
    }

    void saw_rest(std::uint64_t at, std::uint64_t size) {
        rest = true;
        rest_at = at;
        rest_size = size;
    }

    // Looks at a sector of the first tracks, a part at a time, and keeps
    // whether it holds a directory once it is whole.
    void look(const SectorPart& s) {
        if (!looking || s.stored >= max_track_sectors) return;
        if (s.from == 0) sector_look.start();
        if (s.state.content == Content::fill && s.from == 0 && s.count > 0) sector_look.fill(s.fill);
        if (s.state.content == Content::data) sector_look.bytes(s.bytes, s.count);
        if (!s.whole()) return;
        TrackLook& track = looks[shapes_count - 1];
        track.numbers[s.stored] = s.number;
        track.directory[s.stored] = s.state.content != Content::none && sector_look.directory();
        if (s.stored + 1 > track.count) track.count = static_cast<unsigned>(s.stored + 1);
    }

    void saw_ends_before(std::uint64_t at, unsigned cylinder, unsigned head) {
        promised = true;
        promised_at = at;
        std::snprintf(promised_place, sizeof promised_place, "%u.%u", cylinder, head);
    }

    // The image ends inside the last track's sectors.
    bool short_track() const { return track_open && got < expected; }
};

// What both listers hand to the tally as they are told it, whatever they
// show of it.
class TallyingVisitor : public DiskVisitor {
public:
    Outcome misfit(const Misfit& m) override {
        tally_.saw_misfit(m);
        return Outcome::done;
    }
    Outcome rest(std::uint64_t at, std::uint64_t size) override {
        tally_.saw_rest(at, size);
        return Outcome::done;
    }
    Outcome ends_before(std::uint64_t at, unsigned cylinder, unsigned head) override {
        tally_.saw_ends_before(at, cylinder, head);
        return Outcome::done;
    }

protected:
    TallyingVisitor() = default;
    ~TallyingVisitor() = default;
    ListTally tally_;
};

}  // namespace bootlay
