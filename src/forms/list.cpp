// The list; see list.h. A track's line is held until the track is read
// (max_track_sectors at most), so that its sectors can be put in columns.
#include "forms/list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/boot_area.h"
#include "core/disk.h"
#include "named/file_survey.h"
#include "forms/list_tally.h"
#include "formats/formats.h"

namespace bootlay {

namespace {

// Lines stay within 79 columns, so that an 80-column terminal never wraps
// one itself; a track's sectors start in column 25 on each of its lines
// (16 where the track has no mode column, its 8 characters and a space).
constexpr std::size_t line_width = 79;
constexpr std::size_t sectors_column = list_sectors_column;
// The mode's column and the space after it, left out where there is none.
constexpr std::size_t mode_width = 9;
constexpr std::size_t entry_max = list_entry_max;

const char* plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

unsigned long long count(std::uint64_t n) { return n; }

// Puts out a line of text wrapped within line_width, as the tracks' lines
// are: broken after a comma or at a space, continued on lines indented by
// indent; a part with no such break is left long.
void put_wrapped(std::FILE* out, const char* text, std::size_t indent) {
    std::size_t size = std::strlen(text), start = 0, width = line_width;
    while (size - start > width) {
        std::size_t cut = start;
        for (std::size_t i = start; i < start + width; ++i) {
            if (text[i] == ' ') cut = i;
            else if (text[i] == ',') cut = i + 1;
        }
        if (cut == start) break;
        std::fwrite(text + start, 1, cut - start, out);
        std::fprintf(out, "\n%*s", static_cast<int>(indent), "");
        start = cut;
        if (text[start] == ' ') ++start;
        width = line_width - indent;
    }
    std::fputs(text + start, out);
    std::fputc('\n', out);
}

}  // namespace

void describe_misfit(std::FILE* out, const Misfit& m, const Layout& layout) {
    const BootTrack& want = layout.tracks[m.track];
    switch (m.kind) {
    case Misfit::Kind::count:
        std::fprintf(out, "sector count %u, where boot track %llu of %llu wants %u", m.found, count(m.track + 1),
                     count(layout.track_count), unsigned{want.sectors});
        break;
    case Misfit::Kind::size_code:
        // A code above 6 is listed only in a track header the image cuts short.
        if (m.found <= max_size_code)
            std::fprintf(out, "size code %u (%u bytes)", m.found,
                         static_cast<unsigned>(sector_size(static_cast<unsigned char>(m.found))));
        else
            std::fprintf(out, "size code %u", m.found);
        std::fprintf(out, ", where boot track %llu of %llu wants %u (%u bytes)", count(m.track + 1),
                     count(layout.track_count), unsigned{want.size_code},
                     static_cast<unsigned>(sector_size(want.size_code)));
        break;
    case Misfit::Kind::ends:
        std::fprintf(out, "the image ends with %llu of the %llu pieces not there in full", count(m.missing),
                     count(layout.pieces));
        break;
    }
}

namespace {

using Line = ListedLine;

// The decimal digits of v and a NUL at `to` (room for ten): their count.
int put_decimal(char* to, unsigned v) {
    char digits[10];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + v % 10);
    while (v /= 10);
    for (int i = 0; i < n; ++i) to[i] = digits[n - 1 - i];
    to[n] = '\0';
    return n;
}

// A track's line made a row at a time and written at each row's end: the
// list of a floppy is some thousand sectors, and a call of stdio for each
// entry, space and padding cost more than the rest of the listing.
class RowText {
public:
    explicit RowText(std::FILE* out) : out_(out) {}
    void put(const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (n_ == sizeof text_) flush();
            text_[n_++] = text[i];
        }
    }
    void spaces(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (n_ == sizeof text_) flush();
            text_[n_++] = ' ';
        }
    }
    // Ends the row with a line break and writes it.
    void end_row() {
        if (n_ == sizeof text_) flush();
        text_[n_++] = '\n';
        flush();
    }

private:
    void flush() {
        std::fwrite(text_, 1, n_, out_);
        n_ = 0;
    }
    std::FILE* out_;
    char text_[2 * (line_width + 1)];
    std::size_t n_ = 0;
};

// Puts out a track's line: its sectors in columns as wide as its widest, as
// many to a line as fit, continued on lines indented to the first sector.
void print_line(std::FILE* out, const Line& line) {
    std::size_t sizes[max_track_sectors];
    std::size_t width = 1;
    for (std::size_t i = 0; i < line.got; ++i) width = std::max(width, sizes[i] = std::strlen(line.entries[i]));
    std::size_t per_line = (line_width - line.column + 1) / (width + 1);
    RowText row(out);
    std::size_t n = std::strlen(line.prefix);
    if (line.got == 0)
        while (n > 0 && line.prefix[n - 1] == ' ') --n;
    row.put(line.prefix, n);
    for (std::size_t i = 0; i < line.got; ++i) {
        if (i > 0 && i % per_line == 0) {
            row.end_row();
            row.spaces(line.column);
        } else if (i > 0) {
            row.spaces(1);
        }
        bool row_end = i + 1 == line.got || (i + 1) % per_line == 0;
        row.put(line.entries[i], sizes[i]);
        if (!row_end && sizes[i] < width) row.spaces(width - sizes[i]);
    }
    row.end_row();
}

// Puts `text` at `to`, padded with spaces to `width`, as "%-*s" would, and
// within `room` (a NUL's room kept); the new end.
std::size_t put_padded(char* to, std::size_t at, std::size_t room, const char* text, std::size_t width) {
    std::size_t n = 0;
    for (; text[n] && at + 1 < room; ++n) to[at++] = text[n];
    for (; n < width && at + 1 < room; ++n) to[at++] = ' ';
    to[at] = '\0';
    return at;
}

// "Layout SPEC: N pieces, system file bytes A..B", wrapped.
void put_layout(std::FILE* out, const Layout& layout) {
    char spelling[layout_text_max];
    format_layout(layout, spelling);
    char line[layout_text_max + 96];
    std::snprintf(line, sizeof line, "Layout %s: %llu piece%s, system file bytes %u..%u", spelling,
                  count(layout.pieces), plural(layout.pieces), unsigned{layout.start},
                  static_cast<unsigned>(layout.start + layout.system_size - 1));
    put_wrapped(out, line, sizeof "Layout " - 1);
}

}  // namespace

Lister::Lister(Reading& reading, const Layout& layout, std::FILE* out, bool checked)
    : r_(reading), layout_(layout), out_(out), checked_(checked), shown_(Shown::image) {}

Lister::Lister(Reading& reading, const Layout& layout, HeldBootArea& held, bool as_written)
    : r_(reading), layout_(layout), out_(nullptr), checked_(true),
      shown_(as_written ? Shown::boot_area_written : Shown::boot_area_read), held_area_(&held) {
    held.count = 0;
}

Outcome Lister::track(const Track& t) {
    put_line();
    // A boot area's tracks may come apart (a raw image whose sides follow
    // one another has cylinder 0's second side last).
    past_boot_area_ = shown_ != Shown::image && t.index >= layout_.track_count;
    if (past_boot_area_) return Outcome::done;
    if (!tally_.saw_track(t)) return Outcome::done;
    track_sector_ = t.sector_size();
    // "COUNTxSIZE", put by hand as the entries are.
    char geometry[24];
    int g = put_decimal(geometry, t.count);
    geometry[g++] = 'x';
    put_decimal(geometry + g, static_cast<unsigned>(t.sector_size()));
    geometry[15] = '\0';  // as the field of 16 it was printed in cut it
    // "%-6s %-8s %-8s ": the mode column only where the format records a mode.
    char* prefix = line_.prefix;
    const std::size_t room = sizeof line_.prefix;
    std::size_t at = put_padded(prefix, 0, room, tally_.place, 6);
    at = put_padded(prefix, at, room, " ", 1);
    if (t.mode[0]) {
        at = put_padded(prefix, at, room, t.mode, 8);
        at = put_padded(prefix, at, room, " ", 1);
        line_.column = sectors_column;
    } else {
        line_.column = sectors_column - mode_width;
    }
    at = put_padded(prefix, at, room, geometry, 8);
    put_padded(prefix, at, room, " ", 1);
    line_open_ = true;
    return Outcome::done;
}

Outcome Lister::sector(const SectorPart& s) {
    if (past_boot_area_ || !tally_.saw_sector(s)) return Outcome::done;
    // In stored order, as a format may hand them on in another.
    char* e = line_.entries[s.stored];
    int n = put_decimal(e, unsigned{s.number});
    // A sector of another size than the track's (its first's) shows its own.
    if (s.sector != track_sector_ && s.sector != 0)
        n += std::snprintf(e + n, entry_max - static_cast<std::size_t>(n), "/%u", static_cast<unsigned>(s.sector));
    // The write makes every sector that gets the system whole, plain data.
    if (shown_ == Shown::boot_area_written && s.piece != no_piece) {
        std::snprintf(e + n, entry_max - static_cast<std::size_t>(n), "#%llu", count(s.piece + 1));
        return Outcome::done;
    }
    if (s.state.content == Content::none) {
        e[n++] = '?';
        e[n] = '\0';
    } else {
        if (s.state.deleted) e[n++] = 'd';
        if (s.state.data_error) e[n++] = 'e';
        e[n] = '\0';
        if (s.state.content == Content::fill)
            n += std::snprintf(e + n, entry_max - static_cast<std::size_t>(n), "=%02x", unsigned{s.fill});
    }
    if (s.piece != no_piece)
        std::snprintf(e + n, entry_max - static_cast<std::size_t>(n), "#%llu", count(s.piece + 1));
    return Outcome::done;
}

void Lister::finish(Outcome o) {
    const ListTally& t = tally_;
    bool short_track = t.short_track();
    put_line();
    if (o != Outcome::done) return;
    if (shown_ != Shown::image) {
        held_area_->count = held_;
        return;
    }
    std::fputc('\n', out_);
    std::fprintf(out_, "%llu track%s, %llu sector%s: %llu unreadable, %llu deleted, %llu with a data error\n",
                 count(t.tracks), plural(t.tracks), count(t.sectors), plural(t.sectors),
                 count(t.unreadable), count(t.deleted), count(t.data_errors));
    if (t.rest)
        std::fprintf(out_, "%llu byte%s follow%s the tracks, from byte %llu.\n", count(t.rest_size),
                     plural(t.rest_size), t.rest_size == 1 ? "s" : "", count(t.rest_at));
    unsigned long long end = r_.image.offset();
    if (t.cut_header)
        std::fprintf(out_, "The image ends at byte %llu, inside a track header.\n", end);
    else if (short_track)
        std::fprintf(out_, "The image ends at byte %llu, inside track %s (%llu of its %llu sectors there).\n",
                     end, t.place, count(t.got), count(t.expected));
    else if (t.promised)
        std::fprintf(out_, "The image ends at byte %llu, before track %s.\n", count(t.promised_at),
                     t.promised_place);
    if (r_.past_end)
        std::fprintf(out_, "The image ends at byte %llu, before its geometry does: %llu sector%s read as 0xE5.\n",
                     end, count(r_.past_end), plural(r_.past_end));
    put_layout(out_, layout_);
    if (t.misfit) return put_misfit();
    if (!checked_)
        std::fputs("No geometry to check: a raw image records none; give --layout.\n", out_);
    else if (t.unreadable_piece)
        std::fprintf(out_, "Boot area fits the layout, but piece #%llu is unreadable (byte %llu):\n"
                           "  --extract refuses the image\n",
                     count(t.unreadable_number + 1), static_cast<unsigned long long>(t.unreadable_at));
    else
        std::fputs("Boot area fits the layout.\n", out_);
}

void Lister::put_fits() {
    if (!checked_) return;
    // The diskdefs whose directory reads sound, before the layouts that keep clear of them.
    const FileSurvey& survey = file_survey();
    for (std::size_t i = 0; i < survey.sound(); ++i)
        std::fprintf(out_, "Directory: %s, %llu file%s\n", survey.diskdef(i).name, count(survey.files(i)),
                     plural(survey.files(i)));
    bootlay::put_fits(known_layouts(), tally_.shapes, tally_.looks, tally_.shapes_count, out_);
}

void Lister::survey() {
    file_survey().start(known_layouts());
    tally_.survey = &file_survey();
}

void Lister::put_misfit() {
    std::fprintf(out_, "Boot area does not fit the layout at byte %llu:\n  ",
                 static_cast<unsigned long long>(tally_.first_misfit.at));
    describe_misfit(out_, tally_.first_misfit, layout_);
    std::fputc('\n', out_);
}

void Lister::put_line() {
    if (!line_open_) return;
    line_open_ = false;
    line_.got = tally_.got;
    if (shown_ == Shown::image) return print_line(out_, line_);
    if (held_ < max_boot_tracks) held_area_->lines[held_++] = line_;
}

Outcome list_tracks(Reading& reading, const Layout& layout, std::FILE* out, bool layout_given) {
    Lister lister(reading, layout, out, layout_given || records_geometry(*reading.format));
    lister.survey();
    Outcome o = reading.format->read_tracks(reading, layout, lister, Extent::whole_image);
    file_survey().finish();
    lister.finish(o);
    if (o == Outcome::done) lister.put_fits();
    return o;
}

void put_boot_area(std::FILE* out, const HeldBootArea& held, const Layout& layout) {
    for (std::size_t i = 0; i < held.count; ++i) print_line(out, held.lines[i]);
    std::fputc('\n', out);
    put_layout(out, layout);
}

}  // namespace bootlay
