// Header copy and system splice: the header block goes over unchanged, then
// the system image replaces the data of track 0 and of the first 11 large
// sectors while the input's own records there are read and dropped.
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

// Writes one record of the system image: size bytes from the system file at
// offset, padded with filler where the file ends, behind the type byte.
Outcome write_system_record(Run& run, std::uint64_t offset, std::size_t size) {
    long got = read_at(run.system_fd, run.record + 1, size, offset);
    if (got < 0) return Outcome::system_read;
    std::memset(run.record + 1 + got, layout::system_filler, size - static_cast<std::size_t>(got));
    run.record[0] = layout::record_type_written;
    if (!run.out.write(run.record, 1 + size)) return Outcome::output_write;
    return Outcome::done;
}

Outcome copy_track_header(Run& run) {
    if (Outcome o = read_boot_piece(run, layout::track_header_size, false); o != Outcome::done)
        return o;
    if (!run.out.write(run.record, layout::track_header_size)) return Outcome::output_write;
    return Outcome::done;
}

}  // namespace

Outcome splice(Run& run) {
    std::size_t got = run.image.read(run.record, layout::header_block_size);
    if (run.image.failed()) return Outcome::image_read;
    if (got < layout::header_block_size) return Outcome::no_header;
    if (long bad = bad_header_block(run.record); bad >= 0)
        return refuse(run, static_cast<std::uint64_t>(bad));
    std::memcpy(run.header, run.record, layout::header_block_size);
    if (!run.out.write(run.record, layout::header_block_size)) return Outcome::output_write;

    for (std::size_t i = 0; i < layout::boot_sectors; ++i) {
        Outcome o = write_system_record(run, layout::system_start + i * layout::boot_sector_size,
                                        layout::boot_sector_size);
        if (o == Outcome::done) o = read_boot_piece(run, 1 + layout::boot_sector_size, true);
        if (o != Outcome::done) return o;
    }

    if (Outcome o = copy_track_header(run); o != Outcome::done) return o;
    for (std::size_t r = 0; r < layout::spliced_large_records; ++r) {
        Outcome o = write_system_record(
            run, layout::system_large_start + r * layout::large_sector_size,
            layout::large_sector_size);
        if (o == Outcome::done) o = read_boot_piece(run, 1 + layout::large_sector_size, true);
        if (o != Outcome::done) return o;
        if (++run.large_count % layout::track_sectors == 0) {
            if (Outcome h = copy_track_header(run); h != Outcome::done) return h;
        }
    }
    return Outcome::done;
}

}  // namespace bootlay
