// Header copy and system splice: the text header goes over unchanged, then
// the three boot tracks are rewritten with the system image in their
// sectors, by sector number, every spliced record in full whatever it was
// stored as.
#include <cstring>

#include "rewrite/pieces.h"

namespace bootlay {

namespace {

// Keeps what is shown of a piece of the text header: up to its first zero
// byte, and no more than the room there is.
void keep_shown(Run& run, const unsigned char* p, std::size_t n, bool& stopped) {
    if (stopped) return;
    const void* zero = std::memchr(p, 0, n);
    std::size_t upto = zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - p) : n;
    std::size_t room = layout::shown_text_max - run.text_size;
    if (upto > room) upto = room;
    std::memcpy(run.text + run.text_size, p, upto);
    run.text_size += upto;
    stopped = zero != nullptr || run.text_size == layout::shown_text_max;
}

// The text header runs up to the first 0x1A, however long it is.
Outcome copy_text_header(Run& run) {
    std::size_t n = 0;
    unsigned char* p = run.image.next(layout::header_block_size, n);
    if (!p) return passage_fault(run);
    if (n < layout::header_block_size) return Outcome::no_header;
    bool stopped = false;
    for (;;) {
        p = run.image.next(Passage::max_piece, n);
        if (!p) return passage_fault(run);
        const void* end = std::memchr(p, imd::text_header_end, n);
        std::size_t text = end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - p) : n;
        keep_shown(run, p, text, stopped);
        if (end) {
            run.image.pass(text + 1);
            return Outcome::done;
        }
        run.image.pass(n);
        if (n < Passage::max_piece) return refuse(run, run.image.offset());
    }
}

void keep_boot(Run& run, const unsigned char* p, std::size_t n) {
    std::memcpy(run.boot + run.boot_size, p, n);
    run.boot_size += n;
}

// Each stored sector's place among the track's sectors in the order of
// their numbers, ties in stored order.
void rank_by_number(const unsigned char* numbers, std::size_t count, unsigned char* rank) {
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t r = 0;
        for (std::size_t j = 0; j < count; ++j)
            if (numbers[j] < numbers[i] || (numbers[j] == numbers[i] && j < i)) ++r;
        rank[i] = static_cast<unsigned char>(r);
    }
}

// Replaces a boot record with the system's piece, read from the system file
// at offset and padded with filler where the file ends.
Outcome splice_record(Run& run, std::uint64_t offset, std::size_t size) {
    unsigned char* record = run.boot + run.boot_size;
    long got = read_at(run.system_fd, record + 1, size, offset);
    if (got < 0) return Outcome::system_read;
    std::memset(record + 1 + got, layout::system_filler, size - static_cast<std::size_t>(got));
    record[0] = layout::spliced_type;
    run.boot_size += 1 + size;
    return Outcome::done;
}

// Rewrites one boot track into run.boot. A boot track must have its
// geometry and every record that gets the system in full; after those,
// the input may end, and what there is of the track is kept.
Outcome splice_track(Run& run, const layout::BootTrack& track) {
    std::uint64_t at = run.image.offset();
    std::size_t n = 0;
    unsigned char* h = run.image.next(imd::track_fields, n);
    if (!h) return passage_fault(run);
    if (n > imd::count_field && h[imd::count_field] != track.sectors)
        return refuse(run, at + imd::count_field);
    if (n > imd::size_field && h[imd::size_field] != track.size_code)
        return refuse(run, at + imd::size_field);
    if (n < imd::track_fields) return refuse(run, at + n);
    std::size_t size = imd::track_header_size(h[imd::head_field], track.sectors);
    h = run.image.next(size, n);
    if (!h) return passage_fault(run);
    if (n < size) return refuse(run, at + n);
    unsigned char rank[255];
    rank_by_number(h + imd::sector_map, track.sectors, rank);
    keep_boot(run, h, size);
    if (!run.image.drop(size)) return passage_fault(run);

    const std::size_t sector = imd::sector_size(track.size_code);
    std::size_t spliced = 0;
    for (std::size_t i = 0; i < track.sectors; ++i) {
        at = run.image.offset();
        unsigned char* r = run.image.next(1, n);
        if (!r) return passage_fault(run);
        if (n == 0) return spliced < track.spliced ? refuse(run, at) : Outcome::done;
        const unsigned char type = r[0];
        if (type > imd::max_record_type) return refuse(run, at);
        std::size_t record = 1 + imd::record_data_size(type, sector);
        r = run.image.next(record, n);
        if (!r) return passage_fault(run);
        if (rank[i] < track.spliced) {
            if (n < record) return refuse(run, at + n);
            Outcome o = splice_record(run, track.system_offset + rank[i] * sector, sector);
            if (o != Outcome::done) return o;
            ++spliced;
        } else {
            keep_boot(run, r, n);
            run.boot[run.boot_size - n] = plain_type(type);
        }
        if (!run.image.drop(n)) return passage_fault(run);
        if (n < record) return spliced < track.spliced ? refuse(run, at + n) : Outcome::done;
    }
    return Outcome::done;
}

}  // namespace

Outcome splice(Run& run) {
    if (Outcome o = copy_text_header(run); o != Outcome::done) return o;
    run.boot_size = 0;
    for (const layout::BootTrack& track : layout::boot_tracks) {
        Outcome o = splice_track(run, track);
        if (o != Outcome::done) return o;
    }
    if (!run.image.insert(run.boot, run.boot_size)) return passage_fault(run);
    return Outcome::done;
}

}  // namespace bootlay
