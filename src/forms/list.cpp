// The list; see list.h. A track's line is held until the track is read
// (max_track_sectors at most), so that its sectors can be put in columns.
#include "forms/list.h"

#include "core/named_layouts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/boot_area.h"
#include "core/directory.h"
#include "core/disk.h"
#include "formats/format.h"
#include "formats/formats.h"

namespace bootlay {

namespace {

// Lines stay within 79 columns, so that an 80-column terminal never wraps
// one itself; a track's sectors start in column 25 on each of its lines
// (16 where the track has no mode column, its 8 characters and a space).
constexpr std::size_t line_width = 79;
constexpr std::size_t sectors_column = 25;
// The mode's column and the space after it, left out where there is none.
constexpr std::size_t mode_width = 9;
// Room for "255de=ff#512" (a number, both marks, a fill byte and a piece
// number) and to spare.
constexpr std::size_t entry_max = 32;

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

// A track's line, as it is put out.
struct Line {
    char prefix[64] = {};
    std::size_t column = sectors_column;
    std::size_t got = 0;
    char entries[max_track_sectors][entry_max] = {};
};

// The boot tracks' lines held back by a boot listing (one run, one listing).
Line held_lines[max_boot_tracks];

// Puts out a track's line: its sectors in columns as wide as its widest, as
// many to a line as fit, continued on lines indented to the first sector.
void print_line(std::FILE* out, const Line& line) {
    std::size_t width = 1;
    for (std::size_t i = 0; i < line.got; ++i) width = std::max(width, std::strlen(line.entries[i]));
    std::size_t per_line = (line_width - line.column + 1) / (width + 1);
    if (line.got == 0) {
        std::size_t n = std::strlen(line.prefix);
        while (n > 0 && line.prefix[n - 1] == ' ') --n;
        std::fwrite(line.prefix, 1, n, out);
    } else {
        std::fputs(line.prefix, out);
    }
    for (std::size_t i = 0; i < line.got; ++i) {
        if (i > 0 && i % per_line == 0)
            std::fprintf(out, "\n%*s", static_cast<int>(line.column), "");
        else if (i > 0)
            std::fputc(' ', out);
        bool row_end = i + 1 == line.got || (i + 1) % per_line == 0;
        std::fprintf(out, "%-*s", row_end ? 0 : static_cast<int>(width), line.entries[i]);
    }
    std::fputc('\n', out);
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

// How many of held_lines the last boot listing that was done holds.
std::size_t held_count = 0;

// What a lister shows: the whole image with its summary, or only the boot
// tracks, held back until the form's reading is done (the sectors that get
// the system as the write makes them, or as the image holds them).
enum class Shown { image, boot_area_read, boot_area_written };

class Lister : public DiskVisitor {
public:
    Lister(Reading& reading, const Layout& layout, std::FILE* out, bool checked, Shown shown = Shown::image)
        : r_(reading), layout_(layout), out_(out), checked_(checked), shown_(shown) {}

    Outcome misfit(const Misfit& m) override {
        if (!misfit_) first_misfit_ = m;
        misfit_ = true;
        return Outcome::done;
    }

    Outcome track(const Track& t) override {
        put_line();
        if (shown_ != Shown::image && t.index >= layout_.track_count) {
            past_boot_area_ = true;
            return Outcome::done;
        }
        if (!t.whole) {
            cut_header_ = true;
            return Outcome::done;
        }
        char place[24], geometry[16];
        // A track of a format that records no place is named by its index.
        if (t.located)
            std::snprintf(place, sizeof place, "%u.%u", t.cylinder, t.head);
        else
            std::snprintf(place, sizeof place, "%llu", count(t.index));
        std::snprintf(geometry, sizeof geometry, "%ux%u", t.count, static_cast<unsigned>(t.sector_size()));
        // The mode column only where the format records a mode.
        if (t.mode[0]) {
            std::snprintf(line_.prefix, sizeof line_.prefix, "%-6s %-8s %-8s ", place, t.mode, geometry);
            line_.column = sectors_column;
        } else {
            std::snprintf(line_.prefix, sizeof line_.prefix, "%-6s %-8s ", place, geometry);
            line_.column = sectors_column - mode_width;
        }
        std::snprintf(place_, sizeof place_, "%s", place);
        expected_ = t.count;
        line_.got = 0;
        // Only the first max_boot_tracks are looked at.
        if (shapes_count_ < max_boot_tracks) {
            shapes_[shapes_count_] = {static_cast<unsigned char>(t.count), t.size_code};
            looks_[shapes_count_++].count = 0;
        } else {
            looking_ = false;
        }
        line_open_ = true;
        ++tracks_;
        return Outcome::done;
    }

    Outcome sector(const SectorPart& s) override {
        if (past_boot_area_) return Outcome::done;
        look(s);
        if (!s.whole()) return Outcome::done;
        // In stored order, as a format may hand them on in another.
        if (s.stored >= max_track_sectors) return Outcome::done;
        char* e = line_.entries[s.stored];
        ++line_.got;
        int n = std::snprintf(e, entry_max, "%u", unsigned{s.number});
        // The write makes every sector that gets the system whole, plain data.
        if (shown_ == Shown::boot_area_written && s.piece != no_piece) {
            std::snprintf(e + n, entry_max - static_cast<std::size_t>(n), "#%llu", count(s.piece + 1));
            ++sectors_;
            return Outcome::done;
        }
        if (s.state.content == Content::none) {
            n += std::snprintf(e + n, entry_max - static_cast<std::size_t>(n), "?");
            ++unreadable_;
            if (s.piece != no_piece && !unreadable_piece_) {
                unreadable_piece_ = true;
                unreadable_at_ = s.at;
                unreadable_number_ = s.piece;
            }
        } else {
            if (s.state.deleted) {
                e[n++] = 'd';
                ++deleted_;
            }
            if (s.state.data_error) {
                e[n++] = 'e';
                ++data_errors_;
            }
            e[n] = '\0';
            if (s.state.content == Content::fill)
                n += std::snprintf(e + n, entry_max - static_cast<std::size_t>(n), "=%02x", unsigned{s.fill});
        }
        if (s.piece != no_piece)
            std::snprintf(e + n, entry_max - static_cast<std::size_t>(n), "#%llu", count(s.piece + 1));
        ++sectors_;
        return Outcome::done;
    }

    Outcome rest(std::uint64_t at, std::uint64_t size) override {
        rest_ = true;
        rest_at_ = at;
        rest_size_ = size;
        return Outcome::done;
    }

    // The last line, and on done the summary.
    void finish(Outcome o) {
        bool short_track = line_open_ && line_.got < expected_;
        put_line();
        if (o != Outcome::done) return;
        if (shown_ != Shown::image) {
            held_count = held_;
            return;
        }
        std::fputc('\n', out_);
        std::fprintf(out_, "%llu track%s, %llu sector%s: %llu unreadable, %llu deleted, %llu with a data error\n",
                     count(tracks_), plural(tracks_), count(sectors_), plural(sectors_),
                     count(unreadable_), count(deleted_), count(data_errors_));
        if (rest_)
            std::fprintf(out_, "%llu byte%s follow%s the tracks, from byte %llu.\n", count(rest_size_),
                         plural(rest_size_), rest_size_ == 1 ? "s" : "", count(rest_at_));
        unsigned long long end = r_.image.offset();
        if (cut_header_)
            std::fprintf(out_, "The image ends at byte %llu, inside a track header.\n", end);
        else if (short_track)
            std::fprintf(out_, "The image ends at byte %llu, inside track %s (%llu of its %llu sectors there).\n",
                         end, place_, count(line_.got), count(expected_));
        put_layout(out_, layout_);
        if (misfit_) return put_misfit();
        if (!checked_)
            std::fputs("No geometry to check: a raw image records none; give --layout.\n", out_);
        else if (unreadable_piece_)
            std::fprintf(out_, "Boot area fits the layout, but piece #%llu is unreadable (byte %llu):\n"
                               "  --extract refuses the image\n",
                         count(unreadable_number_ + 1), static_cast<unsigned long long>(unreadable_at_));
        else
            std::fputs("Boot area fits the layout.\n", out_);
    }

    // The known layouts the disk's first tracks fit, and whose boot area
    // holds no directory.
    void put_fits() {
        if (checked_) bootlay::put_fits(known_layouts(), shapes_, looks_, shapes_count_, out_);
    }

private:
    // Each sector of the first tracks looked at for a directory, for the
    // known layouts to be asked about.
    void look(const SectorPart& s) {
        if (!looking_ || shapes_count_ == 0 || s.stored >= max_track_sectors) return;
        TrackLook& track = looks_[shapes_count_ - 1];
        if (s.from == 0) sector_look_.start();
        if (s.state.content == Content::fill && s.from == 0 && s.count > 0) sector_look_.fill(s.fill);
        if (s.state.content == Content::data) sector_look_.bytes(s.bytes, s.count);
        if (!s.whole()) return;
        track.numbers[s.stored] = s.number;
        track.directory[s.stored] = s.state.content != Content::none && sector_look_.directory();
        if (s.stored + 1 > track.count) track.count = static_cast<unsigned>(s.stored + 1);
    }

    // Where the boot area first fails the layout, and what the layout wants
    // there.
    void put_misfit() {
        std::fprintf(out_, "Boot area does not fit the layout at byte %llu:\n  ",
                     static_cast<unsigned long long>(first_misfit_.at));
        describe_misfit(out_, first_misfit_, layout_);
        std::fputc('\n', out_);
    }

    // Puts out the track's line, once the track is read; a boot listing
    // holds it back instead.
    void put_line() {
        if (!line_open_) return;
        line_open_ = false;
        if (shown_ == Shown::image) return print_line(out_, line_);
        if (held_ < max_boot_tracks) held_lines[held_++] = line_;
    }

    Reading& r_;
    const Layout& layout_;
    std::FILE* out_;

    const bool checked_;
    const Shown shown_;
    // The track being listed.
    bool line_open_ = false;
    Line line_;
    char place_[24] = {};
    std::size_t expected_ = 0;
    bool past_boot_area_ = false;
    std::size_t held_ = 0;

    // What the summary tells.
    std::uint64_t tracks_ = 0, sectors_ = 0, unreadable_ = 0, deleted_ = 0, data_errors_ = 0;
    bool cut_header_ = false;
    bool rest_ = false;
    std::uint64_t rest_at_ = 0, rest_size_ = 0;
    bool misfit_ = false;
    Misfit first_misfit_{};
    TrackShape shapes_[max_boot_tracks] = {};
    TrackLook looks_[max_boot_tracks];
    DirectoryLook sector_look_;
    bool looking_ = true;
    std::size_t shapes_count_ = 0;
    bool unreadable_piece_ = false;
    std::uint64_t unreadable_at_ = 0;
    std::size_t unreadable_number_ = 0;
};

}  // namespace

Outcome list_tracks(Reading& reading, const Layout& layout, std::FILE* out, bool layout_given) {
    Lister lister(reading, layout, out, layout_given || records_geometry(*reading.format));
    Outcome o = reading.format->read_tracks(reading, layout, lister, Extent::whole_image);
    lister.finish(o);
    if (o == Outcome::done) lister.put_fits();
    return o;
}

Outcome hold_boot_area(Reading& reading, const Layout& layout, bool as_written,
                       Outcome (*read)(void* form, DiskVisitor& watcher), void* form) {
    held_count = 0;
    Lister lister(reading, layout, nullptr, true, as_written ? Shown::boot_area_written : Shown::boot_area_read);
    Outcome o = read(form, lister);
    lister.finish(o);
    return o;
}

void put_boot_area(std::FILE* out, const Layout& layout) {
    for (std::size_t i = 0; i < held_count; ++i) print_line(out, held_lines[i]);
    std::fputc('\n', out);
    put_layout(out, layout);
}

}  // namespace bootlay
