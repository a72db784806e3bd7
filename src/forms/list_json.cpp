// The JSON listing; see list_json.h. It walks the disk as the text listing
// does and keeps the same tally; a track's sectors are held until the
// track is read, to be given in stored order.
#include "forms/list_json.h"

#include <cstring>

#include "core/boot_area.h"
#include "core/disk.h"
#include "forms/json.h"
#include "named/file_survey.h"
#include "forms/list.h"
#include "forms/list_tally.h"
#include "formats/formats.h"

namespace bootlay {

namespace {

// Spells a sector's content for the "state" object. The switch has no default, so a compiler that
// warns on unhandled enumerators can point at a new one; the return after it serves a value that
// is none of them.
const char* content_name(Content c) {
    switch (c) {
    case Content::data: return "data";
    case Content::fill: return "fill";
    case Content::none: return "none";
    }
    return "data";
}

// The word put_misfit writes as "kind"; it tells the reader which of "found", "wants" and
// "missing" hold numbers.
const char* misfit_kind(Misfit::Kind k) {
    switch (k) {
    case Misfit::Kind::count: return "count";
    case Misfit::Kind::size_code: return "size_code";
    case Misfit::Kind::ends: return "ends";
    }
    return "ends";
}

// What is kept of one sector between sector() and put_track_end(). The fill byte counts only when
// the state's content is fill, and piece counts from 0 or is no_piece.
struct HeldSector {
    std::uint64_t at;
    unsigned char number;
    SectorState state;
    unsigned char fill;
    std::size_t piece;
    std::size_t size;  // its own: a track's sectors can differ in size
};

// Writes the tracks array as the image is read, one object per track. track() opens an object and
// leaves its sector array open, sector() only stores, and the object is closed by the next track()
// or by finish(). What is printed about the whole image comes from the inherited tally_, which
// both calls feed before doing anything else with what they were told.
class JsonLister : public TallyingVisitor {
public:
    // Keeps references to the reading and the layout, so both must outlive the lister. With
    // checked false, "fits" and "directories" come out as empty arrays.
    JsonLister(Reading& reading, const Layout& layout, std::FILE* out, bool checked)
        : r_(reading), layout_(layout), out_(out), checked_(checked) {}

    Outcome track(const Track& t) override {
        // Closes the track before while tally_.got still counts its sectors; it has to come before
        // the tally is told of the new track.
        put_track_end();
        // A track the tally turns down opens no object: open_ stays false, so nothing is closed
        // for it later.
        if (!tally_.saw_track(t)) return Outcome::done;
        // The tally has counted this track by now, so the first one sees 1 and gets no comma, and
        // the second sees 2 and does.
        std::fputs(tally_.tracks > 1 ? ",{" : "{", out_);
        // True marks the first key after a brace, which takes no comma before it; a new key put
        // ahead of this one has to take the flag over.
        put_json_key(out_, "index", true);
        put_json_number(out_, t.index);
        put_json_key(out_, "at");
        put_json_number(out_, t.at);
        put_json_key(out_, "cylinder");
        // Null rather than 0 where the format records no place, as cylinder 0 and head 0 are real
        // ones.
        t.located ? put_json_number(out_, t.cylinder) : put_json_null(out_);
        put_json_key(out_, "head");
        t.located ? put_json_number(out_, t.head) : put_json_null(out_);
        put_json_key(out_, "mode");
        t.mode[0] ? put_json_string(out_, t.mode) : put_json_null(out_);
        put_json_key(out_, "count");
        put_json_number(out_, t.count);
        put_json_key(out_, "size");
        put_json_number(out_, t.sector_size());
        put_json_key(out_, "sectors");
        std::fputc('[', out_);
        open_ = true;
        return Outcome::done;
    }

    // Writes nothing yet. Each sector goes into the slot of its stored position, so a format that
    // tells sectors 2, 0, 1 still has them listed as 0, 1, 2.
    Outcome sector(const SectorPart& s) override {
        if (!tally_.saw_sector(s)) return Outcome::done;
        held_[s.stored] = {s.at, s.number, s.state, s.fill, s.piece, s.sector};
        return Outcome::done;
    }

    // Ends the tracks array that json_list_tracks opened, then writes "summary", "misfit", "fits"
    // and "directories". It leaves the image's own object open for json_close_image. The file
    // survey must be finished first, since put_fits reads its results.
    void finish(Outcome o) {
        const ListTally& t = tally_;
        const bool short_track = t.short_track();
        put_track_end();
        std::fputc(']', out_);
        put_json_key(out_, "summary");
        // A reading that stopped early still gets the same four keys, as null or empty arrays, so
        // a program finds them however the reading ended.
        if (o != Outcome::done) {
            put_json_null(out_);
            put_json_key(out_, "misfit");
            put_json_null(out_);
            put_json_key(out_, "fits");
            std::fputs("[]", out_);
            put_json_key(out_, "directories");
            std::fputs("[]", out_);
            return;
        }
        std::fputc('{', out_);
        put_json_key(out_, "tracks", true);
        put_json_number(out_, t.tracks);
        put_json_key(out_, "sectors");
        put_json_number(out_, t.sectors);
        put_json_key(out_, "unreadable");
        put_json_number(out_, t.unreadable);
        put_json_key(out_, "deleted");
        put_json_number(out_, t.deleted);
        put_json_key(out_, "data_errors");
        put_json_number(out_, t.data_errors);
        put_json_key(out_, "rest");
        if (t.rest) {
            std::fputc('{', out_);
            put_json_key(out_, "at", true);
            put_json_number(out_, t.rest_at);
            put_json_key(out_, "size");
            put_json_number(out_, t.rest_size);
            std::fputc('}', out_);
        } else {
            put_json_null(out_);
        }
        put_json_key(out_, "ends");
        // One of three endings, the first that holds: inside a track header, inside a track, or
        // before a track that was promised. Otherwise "ends" is null.
        if (t.cut_header || short_track) {
            std::fputc('{', out_);
            put_json_key(out_, "at", true);
            put_json_number(out_, r_.image.offset());
            put_json_key(out_, "inside");
            put_json_string(out_, t.cut_header ? "track header" : "track");
            // Only a track cut short has a place and sector counts to give: 5 sectors there of 9
            // give "sectors":5,"of":9.
            if (!t.cut_header) {
                put_json_key(out_, "track");
                put_json_string(out_, t.place);
                put_json_key(out_, "sectors");
                put_json_number(out_, t.got);
                put_json_key(out_, "of");
                put_json_number(out_, t.expected);
            }
            std::fputc('}', out_);
        } else if (t.promised) {
            std::fputc('{', out_);
            put_json_key(out_, "at", true);
            put_json_number(out_, t.promised_at);
            put_json_key(out_, "before");
            put_json_string(out_, t.promised_place);
            std::fputc('}', out_);
        } else {
            put_json_null(out_);
        }
        // A raw image shorter than its geometry: the sectors past its end.
        put_json_key(out_, "past_end");
        // Taken from the reading itself, not from the tally; 0 means that no sector lay past the
        // end, and gives null.
        if (r_.past_end) {
            std::fputc('{', out_);
            put_json_key(out_, "at", true);
            put_json_number(out_, r_.image.offset());
            put_json_key(out_, "sectors");
            put_json_number(out_, r_.past_end);
            std::fputc('}', out_);
        } else {
            put_json_null(out_);
        }
        char spelling[layout_text_max];
        format_layout(layout_, spelling);
        put_json_key(out_, "layout");
        std::fputc('{', out_);
        put_json_key(out_, "spec", true);
        put_json_string(out_, spelling);
        put_json_key(out_, "pieces");
        put_json_number(out_, layout_.pieces);
        put_json_key(out_, "first");
        put_json_number(out_, layout_.start);
        put_json_key(out_, "last");
        // The last one included, not one past it: a start of 2 and a system_size of 100 give 101.
        put_json_number(out_, layout_.start + layout_.system_size - 1);
        std::fputc('}', out_);
        put_json_key(out_, "boot_area_fits");
        put_json_bool(out_, !t.misfit);
        put_json_key(out_, "unreadable_piece");
        // Named only when the boot area fits, as a misfit is reported in its own member. Pieces
        // count from 0 in the tally and from 1 in the document, so 3 is written as 4.
        if (!t.misfit && t.unreadable_piece) {
            std::fputc('{', out_);
            put_json_key(out_, "piece", true);
            put_json_number(out_, t.unreadable_number + 1);
            put_json_key(out_, "at");
            put_json_number(out_, t.unreadable_at);
            std::fputc('}', out_);
        } else {
            put_json_null(out_);
        }
        std::fputc('}', out_);
        put_misfit();
        put_fits();
    }

private:
    // Every key is written whatever the kind, with null where it has no meaning: a count or
    // size_code misfit has "found" and "wants" but no "missing", and an ends misfit has only
    // "missing".
    void put_misfit() {
        put_json_key(out_, "misfit");
        if (!tally_.misfit) return put_json_null(out_);
        const Misfit& m = tally_.first_misfit;
        // The misfit's track is an index from 0 into the layout's tracks; the document gives it
        // plus one.
        const BootTrack& want = layout_.tracks[m.track];
        std::fputc('{', out_);
        put_json_key(out_, "at", true);
        put_json_number(out_, m.at);
        put_json_key(out_, "kind");
        put_json_string(out_, misfit_kind(m.kind));
        put_json_key(out_, "track");
        put_json_number(out_, m.track + 1);
        put_json_key(out_, "found");
        m.kind == Misfit::Kind::ends ? put_json_null(out_) : put_json_number(out_, m.found);
        put_json_key(out_, "wants");
        // "wants" is in the same unit as "found": a number of sectors for count, a size code and
        // not a number of bytes for size_code.
        if (m.kind == Misfit::Kind::count)
            put_json_number(out_, want.sectors);
        else if (m.kind == Misfit::Kind::size_code)
            put_json_number(out_, want.size_code);
        else
            put_json_null(out_);
        put_json_key(out_, "missing");
        m.kind == Misfit::Kind::ends ? put_json_number(out_, m.missing) : put_json_null(out_);
        // The summary's words, which hold no character JSON escapes.
        put_json_key(out_, "text");
        // The quotes are written by hand because describe_misfit prints straight to the stream and
        // gives no string that put_json_string could take.
        std::fputc('"', out_);
        describe_misfit(out_, m, layout_);
        std::fputc('"', out_);
        std::fputc('}', out_);
    }

    // Writes two members, "fits" and "directories". With checked_ false neither loop runs, and
    // both arrays are empty.
    void put_fits() {
        put_json_key(out_, "fits");
        std::fputc('[', out_);
        const KnownLayouts& known = known_layouts();
        // Whether an entry has been written. The index can't tell, since layouts that don't fit
        // are skipped: if entries 1 and 3 fit, the comma belongs before 3 alone.
        bool any = false;
        for (std::size_t i = 0; i < known.count && checked_; ++i) {
            const NamedLayout& e = known.entries[i];
            // Compares the layout with what the tally noted of the disk's tracks while they were
            // read, so the image isn't read again here.
            if (!named_layout_fits(e, tally_.shapes, tally_.looks, tally_.shapes_count)) continue;
            if (any) std::fputc(',', out_);
            put_json_string(out_, e.name);
            any = true;
        }
        std::fputc(']', out_);
        // The diskdefs whose directory reads sound, and their files.
        put_json_key(out_, "directories");
        std::fputc('[', out_);
        const FileSurvey& survey = file_survey();
        // Nothing is skipped in this loop, so the index alone decides the comma.
        for (std::size_t i = 0; i < survey.sound() && checked_; ++i) {
            if (i > 0) std::fputc(',', out_);
            std::fputc('{', out_);
            put_json_key(out_, "diskdef", true);
            put_json_string(out_, survey.diskdef(i).name);
            put_json_key(out_, "files");
            put_json_number(out_, survey.files(i));
            std::fputc('}', out_);
        }
        std::fputc(']', out_);
    }

public:
    // Reads the disk's directories as the tracks are listed.
    void survey() {
        // Must run before the tracks are read: the tally hands what it sees to the survey through
        // this pointer. The survey is one shared object, so starting another listing's survey
        // before this one is written would replace its results.
        file_survey().start(known_layouts());
        tally_.survey = &file_survey();
    }

private:

    // The held sectors of the track being listed, and the end of its object.
    void put_track_end() {
        // Makes the call harmless before the first track, after a track that was turned down, and
        // in finish() when there were no tracks at all.
        if (!open_) return;
        open_ = false;
        // Only the sectors that were told are written, so a track cut short has fewer entries than
        // its "count".
        for (std::size_t i = 0; i < tally_.got; ++i) {
            const HeldSector& s = held_[i];
            if (i > 0) std::fputc(',', out_);
            std::fputc('{', out_);
            put_json_key(out_, "number", true);
            put_json_number(out_, s.number);
            put_json_key(out_, "at");
            put_json_number(out_, s.at);
            put_json_key(out_, "size");
            put_json_number(out_, s.size);
            put_json_key(out_, "state");
            std::fputc('{', out_);
            put_json_key(out_, "content", true);
            put_json_string(out_, content_name(s.state.content));
            put_json_key(out_, "fill");
            // The fill byte is given only when it stands for the whole sector; for data or an
            // unreadable sector it is null.
            s.state.content == Content::fill ? put_json_number(out_, s.fill) : put_json_null(out_);
            // An unreadable sector's marks are not listed: nothing was read.
            const bool read = s.state.content != Content::none;
            put_json_key(out_, "deleted");
            put_json_bool(out_, read && s.state.deleted);
            put_json_key(out_, "data_error");
            put_json_bool(out_, read && s.state.data_error);
            std::fputc('}', out_);
            put_json_key(out_, "piece");
            // Piece 0 is written as 1, and a sector that gets no piece as null.
            s.piece == no_piece ? put_json_null(out_) : put_json_number(out_, s.piece + 1);
            std::fputc('}', out_);
        }
        std::fputs("]}", out_);
    }

    Reading& r_;
    const Layout& layout_;
    std::FILE* out_;
    const bool checked_;
    // True from the moment a track's sector array is opened until put_track_end closes it.
    bool open_ = false;
    // Slots by stored position, used again for each track; those below tally_.got belong to the
    // track being listed.
    HeldSector held_[max_track_sectors] = {};
};

}  // namespace

// Leaves the object open. json_list_tracks may add its members next, and json_close_image must
// come last to end the object and the line.
void json_open_image(std::FILE* out, const char* name) {
    std::fputc('{', out);
    put_json_key(out, "file", true);
    put_json_string(out, name);
}

Outcome json_list_tracks(Reading& reading, const Layout& layout, std::FILE* out, bool layout_given) {
    put_json_key(out, "format");
    put_json_string(out, reading.format->name);
    put_json_key(out, "header");
    // Passed with its size, so the text needs no terminating NUL.
    TextSpan text = reading.shown_text();
    put_json_string(out, text.begin, text.size);
    put_json_key(out, "tracks");
    std::fputc('[', out);
    // Without a layout given and without geometry in the format there is nothing to compare, so
    // checked is false.
    JsonLister lister(reading, layout, out, layout_given || records_geometry(*reading.format));
    lister.survey();
    // The whole image, not just the boot area, because the summary, the directories and the tracks
    // cover all of it.
    Outcome o = reading.format->read_tracks(reading, layout, lister, Extent::whole_image);
    // Before lister.finish, which writes the directories the survey settles here; it runs on a
    // failed reading too.
    file_survey().finish();
    lister.finish(o);
    return o;
}

// These words are what programs match on, so changing one changes the document's format. Null
// means there is no refusal, and json_close_image then writes "error":null.
const char* json_error_kind(Outcome outcome) {
    switch (outcome) {
    case Outcome::done:
    case Outcome::enough: return nullptr;
    case Outcome::no_header: return "no_header";
    case Outcome::unknown_format: return "unknown_format";
    case Outcome::read_only: return "read_only";
    case Outcome::bad_layout: return "unsupported_layout";
    case Outcome::unreadable: return "unreadable_sector";
    case Outcome::image_read: return "read_error";
    // A failure to read the image and one to read the system share a word; the exit status and
    // byte are given beside it.
    case Outcome::system_read: return "read_error";
    case Outcome::no_system: return "no_system";
    case Outcome::blank_system: return "blank_system";
    case Outcome::output_write: return "write_error";
    case Outcome::contradicted_type: return "contradicted_type";
    case Outcome::write_protected: return "write_protected";
    // The write's alone: a list never ends so.
    case Outcome::kept_cells: return "kept_cells";
    case Outcome::unconvertible: return "unconvertible";
    case Outcome::misnamed: return "misnamed";
    // The list never looks for a directory to refuse.
    case Outcome::directory: return "directory";
    }
    return "read_error";
}

void json_close_image(std::FILE* out, bool header_read, const char* kind, int status, bool has_at,
                      std::uint64_t at) {
    // Stands in for json_list_tracks when the header was never read: the same keys in the same
    // order, with null or empty arrays. A member added there has to be added here as well.
    if (!header_read) {
        put_json_key(out, "format");
        put_json_null(out);
        put_json_key(out, "header");
        put_json_null(out);
        put_json_key(out, "tracks");
        std::fputs("[]", out);
        put_json_key(out, "summary");
        put_json_null(out);
        put_json_key(out, "misfit");
        put_json_null(out);
        put_json_key(out, "fits");
        std::fputs("[]", out);
        put_json_key(out, "directories");
        std::fputs("[]", out);
    }
    put_json_key(out, "error");
    if (!kind) {
        put_json_null(out);
    } else {
        std::fputc('{', out);
        put_json_key(out, "kind", true);
        put_json_string(out, kind);
        put_json_key(out, "status");
        // Cast to unsigned before masking, so a negative status has a defined result: -1 becomes
        // 255, and 256 becomes 0.
        put_json_number(out, static_cast<unsigned>(status) & 0xFF);
        put_json_key(out, "at");
        // A separate flag says whether there is a byte to give, as 0 is a valid one.
        has_at ? put_json_number(out, at) : put_json_null(out);
        std::fputc('}', out);
    }
    // The line break ends the document, so several images make one document a line.
    std::fputs("}\n", out);
}

void json_put_layouts(const KnownLayouts& known, std::FILE* out) {
    std::fputc('{', out);
    put_json_key(out, "layouts", true);
    std::fputc('[', out);
    char spelling[layout_text_max];
    // Set once an entry is written, since an unusable layout at the front must not leave a leading
    // comma.
    bool any = false;
    for (std::size_t i = 0; i < known.count; ++i) {
        const NamedLayout& e = known.entries[i];
        // A layout marked unusable is left out without a word, so the array can be shorter than
        // known.count.
        if (e.unusable != Unusable::none) continue;
        format_layout(e.layout, spelling);
        if (any) std::fputc(',', out);
        std::fputc('{', out);
        put_json_key(out, "name", true);
        put_json_string(out, e.name);
        put_json_key(out, "spec");
        put_json_string(out, spelling);
        put_json_key(out, "file");
        // An entry holds only an index into the list of files, so it must be looked up in the same
        // KnownLayouts it came from.
        put_json_string(out, known.files[e.file]);
        put_json_key(out, "line");
        put_json_number(out, e.line);
        put_json_key(out, "description");
        put_json_string(out, e.description);
        std::fputc('}', out);
        any = true;
    }
    std::fputs("]}\n", out);
}

}  // namespace bootlay
