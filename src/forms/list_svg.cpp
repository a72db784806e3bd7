// The SVG listing; see list_svg.h. The picture's size is known only once
// the image is read, and the root element must give it first: what is to
// be drawn is held, a few bytes a sector, then written whole.
#include "forms/list_svg.h"

#include <cstdint>
#include <cstring>

#include "core/boot_area.h"
#include "core/disk.h"
#include "core/utf8.h"
#include "forms/list.h"
#include "forms/list_tally.h"
#include "named/file_survey.h"
#include "formats/formats.h"

namespace bootlay {

namespace {

// The picture's measures, in pixels.
constexpr unsigned margin = 8;
// The first sector's cell starts at margin + label_width, 192 pixels from the left, in each row.
constexpr unsigned label_width = 184;  // "cylinder.head mode geometry" in monospace
// The 2 pixels between cells take the outlines: a stroke 2 wide reaches 1 pixel beyond its cell,
// so those of two neighbours just meet.
constexpr unsigned cell = 12, cell_pitch = 14;
// A row's cells leave 4 pixels before the next row, and 8 where the cylinder changes.
constexpr unsigned row_pitch = 16, cylinder_gap = 4;
constexpr unsigned line_pitch = 16;
constexpr unsigned top = 28;  // below the title
constexpr unsigned least_width = 520;

// The diskdefs a sector's title names, of those whose directory reads sound.
constexpr std::size_t max_uses_drawn = 4;

// The largest 32-bit value, in place of the wider no_piece, so that a held sector can stay small.
constexpr std::uint32_t no_drawn_piece = ~std::uint32_t{0};

// A sector narrowed to what drawing needs, because the sectors of all drawn tracks are held at
// once.
struct DrawnSector {
    std::uint32_t piece;  // from 0, or no_drawn_piece
    unsigned char number;
    unsigned char content;  // Content
    unsigned char fill;
    unsigned char marks;  // 1: deleted, 2: data error
};

// What is needed of a track once the reading has moved on: its text already formatted, and its run
// of entries in `sectors`, from first for count entries.
struct DrawnTrack {
    // Filled by snprintf with its size, so a label too long is cut and still ends in NUL.
    char label[48];
    unsigned size;
    unsigned first;  // its first sector in `sectors`
    unsigned count;  // sectors drawn
    unsigned cylinder, head;
    std::size_t index;  // in file order, as the survey knows it
    bool located;
};

// One image is drawn at a time; held at namespace scope so that a list
// allocates nothing.
DrawnSector sectors[max_drawn_sectors];
// Only the first track_count_ entries belong to the current picture; the rest may be left from an
// earlier one. Two listers at work at once would overwrite each other's.
DrawnTrack tracks[max_drawn_tracks];

// The word is used both as the data-content value and as a class name, so it must match the .data,
// .fill and .none rules in the style.
const char* content_word(unsigned char c) {
    switch (static_cast<Content>(c)) {
    case Content::data: return "data";
    case Content::fill: return "fill";
    case Content::none: return "none";
    }
    return "data";
}

// Text as XML character data or an attribute's value: the markup's
// characters as references; a byte that starts no valid UTF-8 sequence, and
// a control character XML does not allow, as U+FFFD.
void put_xml(std::FILE* out, const unsigned char* p, std::size_t n) {
    // The step is taken in the body, since a character can span several bytes.
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        const std::size_t len = utf8_length(p + i, n - i);
        if (len == 0 || (c < 0x20 && c != '\t' && c != '\n')) {
            std::fputs("\xEF\xBF\xBD", out);
            // On an invalid sequence only one byte is passed over, so the next is tried as a start
            // of its own: FF 41 gives U+FFFD and then "A".
            i += len == 0 ? 1 : len;
            continue;
        }
        // The double quote is escaped because the same function fills attributes, which are all
        // written in double quotes here; that is also why an apostrophe can stay as it is.
        if (c == '&') std::fputs("&amp;", out);
        else if (c == '<') std::fputs("&lt;", out);
        else if (c == '>') std::fputs("&gt;", out);
        else if (c == '"') std::fputs("&quot;", out);
        else std::fwrite(p + i, 1, len, out);
        i += len;
    }
}

void put_xml(std::FILE* out, const char* s) { put_xml(out, reinterpret_cast<const unsigned char*>(s), std::strlen(s)); }

// Gives the exact type %llu asks for, which std::uint64_t is not on each platform.
unsigned long long count(std::uint64_t n) { return static_cast<unsigned long long>(n); }

// Colours by class, light and dark; the marks as outlines, so that a
// deleted sector that gets the system shows both.
constexpr char style[] =
    "<style>"
    "text{font:11px monospace;fill:#222}"
    ".s{stroke:none;stroke-width:2}"
    ".data{fill:#9aa4b1}.fill{fill:#d9dee4}"
    ".deleted{stroke:#e08a00;stroke-dasharray:3 1}"
    ".error{stroke:#d0202a}"
    // A directory or a file's block over data or fill; the system's piece
    // over one of them striped, as the write would refuse it.
    ".directory{fill:#d9a21b}.file{fill:#3f9a5c}"
    ".piece.directory{fill:url(#on-directory)}.piece.file{fill:url(#on-file)}"
    ".none{fill:#222}.piece{fill:#2f6fd6}"
    "@media (prefers-color-scheme:dark){"
    "text{fill:#ddd}.data{fill:#6b7684}.fill{fill:#3a424c}.directory{fill:#b8860b}.file{fill:#2f7d48}"
    ".none{fill:#000;stroke:#888}.piece{fill:#5b93f0}}"
    "</style>\n";

// Writes nothing while the image is read: track() and sector() fill the arrays above, and finish()
// measures and then writes the whole picture. The tally goes on past the point where drawing
// stops, so the summary covers the whole image even if only its first tracks are drawn.
class SvgLister : public TallyingVisitor {
public:
    // Keeps the name's pointer and references to the reading and the layout, all used in finish(),
    // so they must last until then.
    SvgLister(Reading& reading, const Layout& layout, std::FILE* out, const char* name, bool checked)
        : r_(reading), layout_(layout), out_(out), name_(name), checked_(checked) {}

    Outcome track(const Track& t) override {
        if (!tally_.saw_track(t)) return Outcome::done;
        // The track's full count must fit, though fewer sectors may come. Once one track is
        // refused no later one is drawn, even a smaller one that would fit, so those drawn are
        // always the image's first, as the line beneath the rows says.
        drawing_ = !cut_ && track_count_ < max_drawn_tracks && sector_count_ + t.count <= max_drawn_sectors;
        if (!drawing_) {
            cut_ = true;
            return Outcome::done;
        }
        DrawnTrack& d = tracks[track_count_++];
        const unsigned size = static_cast<unsigned>(t.sector_size());
        if (t.mode[0])
            std::snprintf(d.label, sizeof d.label, "%-6s %-8s %ux%u", tally_.place, t.mode, t.count, size);
        else
            std::snprintf(d.label, sizeof d.label, "%-6s %ux%u", tally_.place, t.count, size);
        d.size = size;
        // Starts right behind the last sector held for the track before.
        d.first = static_cast<unsigned>(sector_count_);
        // Grows as sectors come, so a track cut short shows only as many cells as it reached.
        d.count = 0;
        d.cylinder = t.cylinder;
        d.head = t.head;
        d.located = t.located;
        d.index = t.index;
        // The array outlives a listing, so entries from an earlier picture are cleared before this
        // track's are set.
        std::memset(sectors + d.first, 0, t.count * sizeof *sectors);
        // Uses the count the track states, which can be more than the cells drawn.
        if (t.count > widest_) widest_ = t.count;
        return Outcome::done;
    }

    Outcome sector(const SectorPart& s) override {
        // The tally comes first in the test, so that a sector is counted even when its track isn't
        // drawn.
        if (!tally_.saw_sector(s) || !drawing_) return Outcome::done;
        DrawnTrack& d = tracks[track_count_ - 1];
        // In stored order, as a format may hand them on in another.
        if (s.stored >= tally_.expected) return Outcome::done;
        DrawnSector& e = sectors[d.first + s.stored];
        e.piece = s.piece == no_piece ? no_drawn_piece : static_cast<std::uint32_t>(s.piece);
        e.number = s.number;
        e.content = static_cast<unsigned char>(s.state.content);
        e.fill = s.fill;
        // An unreadable sector's marks are not drawn: nothing was read.
        const bool read = s.state.content != Content::none;
        // Two independent bits: a sector both deleted and with a data error has 3.
        e.marks = static_cast<unsigned char>((read && s.state.deleted ? 1 : 0) | (read && s.state.data_error ? 2 : 0));
        // The highest stored position seen, plus one: positions 0, 2, 1 make the count 1, 3, 3.
        if (s.stored + 1 > d.count) d.count = static_cast<unsigned>(s.stored + 1);
        // Set from the track's start rather than counted up, so sectors told out of order aren't
        // counted twice.
        sector_count_ = d.first + d.count;
        return Outcome::done;
    }

    // Measures first, as the root element gives the size, then writes top to bottom. The height
    // summed up here must follow the same steps as y does below; a line added to one and not the
    // other leaves the legend cut off or a gap beneath it. An outcome other than done gives the
    // rows and the legend without the summary.
    void finish(Outcome o) {
        const bool summary = o == Outcome::done;
        // The rows, a gap where the cylinder changes, then the lines beneath.
        unsigned height = top;
        for (std::size_t i = 0; i < track_count_; ++i) height += row_pitch + (new_cylinder(i) ? cylinder_gap : 0);
        // One line if drawing was cut, three of summary and its endings, and one of legend. Two
        // tracks of one cylinder, read to the end with nothing odd, need 4 lines: 28 + 32 + 64 + 8
        // = 132 pixels.
        const unsigned lines = (cut_ ? 1u : 0u) + (summary ? 3u + endings() : 0u) + 1u;
        height += line_pitch * lines + margin;
        unsigned width = margin * 2 + label_width + widest_ * cell_pitch;
        if (width < least_width) width = least_width;
        // The legend takes 704 pixels, so the picture is at least 712 wide. Tracks of 9 sectors
        // would need 326 and get 712; tracks of 37 need 718 and widen it.
        if (width < margin + legend_width()) width = margin + legend_width();

        std::fprintf(out_,
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%u\" height=\"%u\" viewBox=\"0 0 %u %u\" "
                     "role=\"img\" aria-label=\"",
                     width, height, width, height);
        put_xml(out_, name_);
        std::fputs("\">\n", out_);
        std::fputs(style, out_);
        std::fputs("<defs>", out_);
        put_stripes("on-directory", "#d9a21b");
        put_stripes("on-file", "#3f9a5c");
        std::fputs("</defs>\n", out_);
        std::fprintf(out_, "<text x=\"%u\" y=\"18\" class=\"title\">", margin);
        put_xml(out_, name_);
        std::fputs(": ", out_);
        put_xml(out_, r_.format->display_name);
        std::fputs("</text>\n", out_);

        unsigned y = top;
        for (std::size_t i = 0; i < track_count_; ++i) {
            if (new_cylinder(i)) y += cylinder_gap;
            put_track(tracks[i], i, y);
            y += row_pitch;
        }
        // From here y is the baseline of a text line, where above it was the top edge of a row of
        // cells.
        y += line_pitch - 4;
        if (cut_) {
            // Sets the tracks drawn against the tally's count, which goes on after drawing has
            // stopped.
            std::fprintf(out_, "<text x=\"%u\" y=\"%u\" class=\"cut\">Drawn: the first %llu tracks of %llu</text>\n", margin, y,
                         count(track_count_), count(tally_.tracks));
            y += line_pitch;
        }
        if (summary) {
            put_summary(y);
            // put_summary has itself moved y past the ending lines; this adds its three fixed
            // ones.
            y += 3 * line_pitch;
        }
        put_legend(y);
        std::fputs("</svg>\n", out_);
    }

    // Reads the disk's directories as the tracks are drawn.
    void survey() {
        // Has to come before the tracks are read, as the tally passes them to the survey while it
        // counts. put_track asks the same shared survey later.
        file_survey().start(known_layouts());
        tally_.survey = &file_survey();
    }

private:
    bool new_cylinder(std::size_t i) const {
        // Both tracks must have a recorded place; the first row, and rows of a format that records
        // none, get no gap.
        return i > 0 && tracks[i].located && tracks[i - 1].located && tracks[i].cylinder != tracks[i - 1].cylinder;
    }

    void put_track(const DrawnTrack& d, std::size_t index, unsigned y) {
        // The index here counts the rows drawn, while the survey is asked below by the track's own
        // d.index.
        std::fprintf(out_, "<g class=\"track\" data-index=\"%llu\"", count(index));
        if (d.located) std::fprintf(out_, " data-cylinder=\"%u\" data-head=\"%u\"", d.cylinder, d.head);
        // The baseline lies 10 pixels below the top of the row, which sets the text beside its
        // cells. Without xml:space the spaces that pad the label into columns would be collapsed.
        std::fprintf(out_, "><text x=\"%u\" y=\"%u\" xml:space=\"preserve\">", margin, y + cell - 2);
        put_xml(out_, d.label);
        std::fputs("</text>", out_);
        for (unsigned k = 0; k < d.count; ++k) {
            // Its rank among the track's sector numbers, ties in stored
            // order, as the survey places a diskdef's sectors.
            unsigned rank = 0;
            // For stored numbers 3, 1, 2 the ranks are 2, 0, 1; two sectors both numbered 1 get 0
            // and 1. It compares each pair, which is cheap for the sectors of one track.
            for (unsigned j = 0; j < d.count; ++j) {
                const unsigned char a = sectors[d.first + j].number, b = sectors[d.first + k].number;
                if (a < b || (a == b && j < k)) ++rank;
            }
            SectorUse uses[max_uses_drawn];
            // Without a geometry to go by, no sector is said to belong to a directory or a file.
            // At most max_uses_drawn uses are returned.
            const std::size_t used = checked_ ? file_survey().sector_uses(d.index, rank, d.count, d.size, uses, max_uses_drawn) : 0;
            // The third sector, k = 2, is drawn at 8 + 184 + 28 = 220 pixels.
            put_sector(sectors[d.first + k], d.size, margin + label_width + k * cell_pitch, y, uses, used);
        }
        std::fputs("</g>\n", out_);
    }

    void put_sector(const DrawnSector& e, unsigned size, unsigned x, unsigned y, const SectorUse* uses, std::size_t used) {
        const bool piece = e.piece != no_drawn_piece;
        bool directory = false, file = false;
        // Picks which of the two flags to set. Both can end up true, as one diskdef may read a
        // directory where another reads a file.
        for (std::size_t i = 0; i < used; ++i) (uses[i].directory ? directory : file) = true;
        // All classes that apply are given together; which colour shows is settled by the rules in
        // the style, not by the order of the names here.
        std::fprintf(out_, "<rect class=\"s %s%s%s%s%s%s\" x=\"%u\" y=\"%u\" width=\"%u\" height=\"%u\" data-number=\"%u\" "
                           "data-size=\"%u\" data-content=\"%s\"",
                     content_word(e.content), directory ? " directory" : "", file ? " file" : "", e.marks & 1 ? " deleted" : "",
                     e.marks & 2 ? " error" : "", piece ? " piece" : "", x, y, cell, cell, unsigned{e.number}, size, content_word(e.content));
        if (static_cast<Content>(e.content) == Content::fill) std::fprintf(out_, " data-fill=\"%u\"", unsigned{e.fill});
        std::fprintf(out_, " data-deleted=\"%s\" data-error=\"%s\"", e.marks & 1 ? "true" : "false",
                     e.marks & 2 ? "true" : "false");
        // Widened to 64 bits before one is added, as pieces are held from 0 and shown from 1.
        if (piece) std::fprintf(out_, " data-piece=\"%llu\"", count(e.piece + std::uint64_t{1}));
        // The first diskdef's reading in the attributes; every one's in the title.
        if (used) {
            const SectorUse& use = uses[0];
            std::fprintf(out_, " data-cpm=\"%s\" data-diskdef=\"", use.directory ? "directory" : "file");
            put_xml(out_, use.diskdef->name);
            std::fputc('"', out_);
            // A directory sector belongs to no single file, so it gets no data-file.
            if (!use.directory) {
                std::fputs(" data-file=\"", out_);
                put_xml(out_, use.name);
                std::fputc('"', out_);
            }
        }
        // The title as the text listing would show the sector, in words.
        std::fprintf(out_, "><title>Sector %u, %u bytes: ", unsigned{e.number}, size);
        switch (static_cast<Content>(e.content)) {
        case Content::data: std::fputs("data", out_); break;
        case Content::fill: std::fprintf(out_, "every byte %02x", unsigned{e.fill}); break;
        case Content::none: std::fputs("unreadable", out_); break;
        }
        if (e.marks & 1) std::fputs(", deleted", out_);
        if (e.marks & 2) std::fputs(", data error", out_);
        for (std::size_t i = 0; i < used; ++i) {
            std::fputs(uses[i].directory ? "; directory" : "; file ", out_);
            if (!uses[i].directory) put_xml(out_, uses[i].name);
            std::fputs(" (", out_);
            put_xml(out_, uses[i].diskdef->name);
            std::fputc(')', out_);
        }
        if (piece) std::fprintf(out_, "; system piece %llu", count(e.piece + std::uint64_t{1}));
        std::fputs("</title></rect>", out_);
    }

    // A cell's stripes: the system's blue over what it would land on.
    void put_stripes(const char* id, const char* under) {
        // The ids must be the ones the style's url(#...) rules name. Each tile is 4 wide with blue
        // over 2 of it, so half the cell shows the colour beneath; the blue is the one .piece uses
        // in the light scheme.
        std::fprintf(out_, "<pattern id=\"%s\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\" "
                           "patternTransform=\"rotate(45)\"><rect width=\"4\" height=\"4\" fill=\"%s\"/>"
                           "<rect width=\"2\" height=\"4\" fill=\"#2f6fd6\"/></pattern>",
                     id, under);
    }

    // The lines on where the image ends, or what follows its tracks.
    unsigned endings() const {
        // Must count just the lines put_summary adds, by the same conditions, or the height is
        // wrong. The endings share one line, so the result is 0, 1 or 2.
        const ListTally& t = tally_;
        return (t.rest ? 1u : 0u) + (t.cut_header || t.short_track() || t.promised ? 1u : 0u);
    }

    // Moves the caller's y down only for the optional lines on what follows the tracks and where
    // the image ends. The fit and the layouts are placed relative to it, at 16 and 32 pixels
    // below, and the caller steps past them.
    void put_summary(unsigned& y) {
        const ListTally& t = tally_;
        std::fprintf(out_, "<text x=\"%u\" y=\"%u\" class=\"summary\">%llu track%s, %llu sector%s: %llu unreadable, "
                           "%llu deleted, %llu with a data error</text>\n",
                     margin, y, count(t.tracks), t.tracks == 1 ? "" : "s", count(t.sectors), t.sectors == 1 ? "" : "s",
                     count(t.unreadable), count(t.deleted), count(t.data_errors));
        if (t.rest) {
            y += line_pitch;
            std::fprintf(out_, "<text x=\"%u\" y=\"%u\" class=\"rest\">%llu byte%s follow%s the tracks, from byte %llu.</text>\n",
                         margin, y, count(t.rest_size), t.rest_size == 1 ? "" : "s", t.rest_size == 1 ? "s" : "",
                         count(t.rest_at));
        }
        // Only one ending is told: a cut header before a short track, and either before a promised
        // one.
        if (t.cut_header || t.short_track() || t.promised) {
            y += line_pitch;
            std::fprintf(out_, "<text x=\"%u\" y=\"%u\" class=\"ends\">", margin, y);
            if (t.cut_header)
                std::fprintf(out_, "The image ends at byte %llu, inside a track header.", count(r_.image.offset()));
            else if (t.short_track())
                std::fprintf(out_, "The image ends at byte %llu, inside track ", count(r_.image.offset()));
            else
                std::fprintf(out_, "The image ends at byte %llu, before track ", count(t.promised_at));
            // A cut header's sentence is complete already, as there is no track to name; the
            // others still need the track and their end.
            if (!t.cut_header) {
                put_xml(out_, t.short_track() ? t.place : t.promised_place);
                if (t.short_track())
                    std::fprintf(out_, " (%llu of its %llu sectors there).", count(t.got), count(t.expected));
                else
                    std::fputc('.', out_);
            }
            std::fputs("</text>\n", out_);
        }
        std::fprintf(out_, "<text x=\"%u\" y=\"%u\" class=\"fit\">", margin, y + line_pitch);
        // Asked first, so that a result measured against a layout nobody gave is not shown as a
        // finding.
        if (!checked_)
            std::fputs("No geometry to check: a raw image records none; give --layout.", out_);
        else if (t.misfit) {
            std::fprintf(out_, "Boot area does not fit the layout at byte %llu: ", count(t.first_misfit.at));
            describe_misfit(out_, t.first_misfit, layout_);
        } else if (t.unreadable_piece)
            std::fprintf(out_, "Boot area fits the layout, but piece #%llu is unreadable (byte %llu)",
                         count(t.unreadable_number + 1), count(t.unreadable_at));
        else
            std::fputs("Boot area fits the layout.", out_);
        std::fputs("</text>\n", out_);
        std::fprintf(out_, "<text x=\"%u\" y=\"%u\" class=\"fits\">Fits:", margin, y + 2 * line_pitch);
        const KnownLayouts& known = known_layouts();
        bool any = false;
        // When nothing can be checked the loop doesn't run, and the line reads "none of the known
        // layouts".
        for (std::size_t i = 0; i < known.count && checked_; ++i) {
            const NamedLayout& e = known.entries[i];
            if (!named_layout_fits(e, t.shapes, t.looks, t.shapes_count)) continue;
            std::fputc(' ', out_);
            put_xml(out_, e.name);
            any = true;
        }
        if (!any) std::fputs(" none of the known layouts", out_);
        std::fputs("</text>\n", out_);
    }

    // One legend entry: the classes its sample cell takes, which must be ones the style knows, and
    // the word beside it.
    struct Key {
        const char* cls;
        const char* word;
    };
    // The two marks are outlines, so their samples are drawn over a data cell.
    static constexpr Key keys[] = {{"piece", "system piece"}, {"data", "data"},
                                   {"fill", "fill"},          {"directory", "directory"},
                                   {"file", "file"},          {"none", "unreadable"},
                                   {"data deleted", "deleted"}, {"data error", "data error"}};
    // The cell, a gap of 4, 8 pixels for each character and 12 before the next entry: "fill" takes
    // 12 + 4 + 32 + 12 = 60.
    static unsigned key_width(const Key& k) { return cell + 4 + 8 * static_cast<unsigned>(std::strlen(k.word)) + 12; }
    // Adds up the same widths put_legend steps by, so that finish() can make room for the last
    // entry.
    static unsigned legend_width() {
        unsigned w = 0;
        for (const Key& k : keys) w += key_width(k);
        return w;
    }

    // Here y is the words' baseline; the sample cells start 10 pixels above it and end 2 below.
    void put_legend(unsigned y) {
        unsigned x = margin;
        std::fputs("<g class=\"legend\">", out_);
        for (const Key& k : keys) {
            std::fprintf(out_, "<rect class=\"key s %s\" x=\"%u\" y=\"%u\" width=\"%u\" height=\"%u\"/>", k.cls, x,
                         y - cell + 2, cell, cell);
            std::fprintf(out_, "<text x=\"%u\" y=\"%u\">%s</text>", x + cell + 4, y, k.word);
            x += key_width(k);
        }
        std::fputs("</g>\n", out_);
    }

    Reading& r_;
    const Layout& layout_;
    std::FILE* out_;
    const char* name_;
    const bool checked_;
    // How much of the arrays above is in use. A new lister starts both at 0, and so writes over
    // the picture before.
    std::size_t track_count_ = 0, sector_count_ = 0;
    unsigned widest_ = 0;
    // drawing_ tells whether the track being read is held, and is set anew for each; cut_ stays
    // true once a track was refused.
    bool drawing_ = false, cut_ = false;
};

}  // namespace

// Nothing reaches out until the reading has ended, and then a whole picture is written even if it
// ended in an error. The outcome is returned for the caller to report.
Outcome svg_list_tracks(Reading& reading, const Layout& layout, std::FILE* out, const char* name, bool layout_given) {
    SvgLister lister(reading, layout, out, name, layout_given || records_geometry(*reading.format));
    lister.survey();
    Outcome o = reading.format->read_tracks(reading, layout, lister, Extent::whole_image);
    // Before lister.finish, which asks the survey about each sector it draws.
    file_survey().finish();
    lister.finish(o);
    return o;
}

}  // namespace bootlay
