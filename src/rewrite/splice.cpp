// Header copy and system splice: the header block goes over unchanged, then
// the system image replaces the data of track 0 and of the first 11 large
// sectors, over the input's own records there.
#include <cstring>

#include "rewrite/pieces.h"

namespace bootlay {

TextSpan text_header(const unsigned char* block, std::size_t size) {
    std::size_t start = 0;
    while (start < size && block[start] == layout::text_header_end) ++start;
    std::size_t end = start;
    while (end < size && block[end] != layout::text_header_end && block[end] != 0) ++end;
    return {block + start, end - start};
}

namespace {

// The text header must end, with its first 0x1A, exactly where track 0's
// track header begins.
long bad_header_block(const unsigned char* block) {
    for (std::size_t i = 0; i < layout::text_header_end_offset; ++i)
        if (block[i] == layout::text_header_end) return static_cast<long>(i);
    if (block[layout::text_header_end_offset] != layout::text_header_end)
        return layout::text_header_end_offset;
    long bad = bad_track_field(block + layout::boot_track_header_offset,
                               layout::header_block_size - layout::boot_track_header_offset,
                               layout::boot_sectors, layout::boot_size_code);
    return bad < 0 ? -1 : static_cast<long>(layout::boot_track_header_offset) + bad;
}

// Takes the next piece of the boot area, which must be there in full; a
// record must carry its whole sector, a track header must be a large
// track's. On done, *piece is the piece, still to be passed.
Outcome take_boot_piece(Run& run, std::size_t size, bool is_record, unsigned char** piece) {
    std::uint64_t at = run.image.offset();
    std::size_t n = 0;
    unsigned char* p = run.image.next(size, n);
    if (!p) return passage_fault(run);
    if (is_record) {
        if (n > 0 && !record_carries_sector(p[0])) return refuse(run, at);
    } else {
        long bad = bad_track_field(p, n, layout::track_sectors, layout::large_size_code);
        if (bad >= 0) return refuse(run, at + static_cast<std::uint64_t>(bad));
    }
    if (n < size) return refuse(run, at + n);
    *piece = p;
    return Outcome::done;
}

// Replaces the next input record with size bytes of the system file from
// offset, padded with filler where the file ends, behind a type byte.
Outcome splice_record(Run& run, std::uint64_t offset, std::size_t size) {
    unsigned char* record = nullptr;
    if (Outcome o = take_boot_piece(run, 1 + size, true, &record); o != Outcome::done) return o;
    long got = read_at(run.system_fd, record + 1, size, offset);
    if (got < 0) return Outcome::system_read;
    std::memset(record + 1 + got, layout::system_filler, size - static_cast<std::size_t>(got));
    record[0] = layout::record_type_written;
    run.image.pass(1 + size);
    return Outcome::done;
}

Outcome copy_track_header(Run& run) {
    unsigned char* header = nullptr;
    Outcome o = take_boot_piece(run, layout::track_header_size, false, &header);
    if (o == Outcome::done) run.image.pass(layout::track_header_size);
    return o;
}

}  // namespace

Outcome splice(Run& run) {
    std::size_t got = 0;
    unsigned char* block = run.image.next(layout::header_block_size, got);
    if (!block) return passage_fault(run);
    if (got < layout::header_block_size) return Outcome::no_header;
    if (long bad = bad_header_block(block); bad >= 0)
        return refuse(run, static_cast<std::uint64_t>(bad));
    std::memcpy(run.header, block, layout::header_block_size);
    run.image.pass(layout::header_block_size);

    for (std::size_t i = 0; i < layout::boot_sectors; ++i) {
        Outcome o = splice_record(run, layout::system_start + i * layout::boot_sector_size,
                                  layout::boot_sector_size);
        if (o != Outcome::done) return o;
    }

    if (Outcome o = copy_track_header(run); o != Outcome::done) return o;
    for (std::size_t r = 0; r < layout::spliced_large_records; ++r) {
        Outcome o = splice_record(run, layout::system_large_start + r * layout::large_sector_size,
                                  layout::large_sector_size);
        if (o != Outcome::done) return o;
        if (++run.large_count % layout::track_sectors == 0) {
            if (Outcome h = copy_track_header(run); h != Outcome::done) return h;
        }
    }
    return Outcome::done;
}

}  // namespace bootlay
