// The one reader of an image's text header and boot tracks, which every
// form uses: it walks them in file order with the layout's checks, works
// out which record gets which piece of the system, and hands each track
// header and record to the form, which does its own work with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bounds.h"
#include "core/layout.h"
#include "core/passage.h"

namespace bootlay {

// The text header as it is shown: up to its 0x1A or its first zero byte.
struct TextSpan {
    const unsigned char* begin;
    std::size_t size;
};

enum class Outcome {
    done,
    no_header,
    bad_layout,    // Reading::bad_offset tells where
    unreadable,    // a record that holds a piece has no data; bad_offset tells where
    image_read,    // the input image could not be read
    system_read,   // the system file could not be read or positioned
    output_write,  // the output could not be written
};

// What every form keeps while it reads an image: the passage every piece of
// the input goes through; what is kept of the text header, to be shown once
// the form has done its work; where the image was refused.
struct Reading {
    Passage image;
    unsigned char text[shown_text_max];
    std::size_t text_size = 0;
    std::uint64_t bad_offset = 0;

    TextSpan shown_text() const { return {text, text_size}; }
};

// Where an image first fails to meet the layout, in file order: a boot
// track's sector count or size code (found), or the end of the image while
// `missing` records that get the system are not yet there in full.
struct Misfit {
    enum class Kind { count, size_code, ends };
    Kind kind;
    std::uint64_t at;     // the offending byte, or the image's length
    std::size_t track;    // the layout's track, in file order from 0
    unsigned found;       // count, size_code
    std::size_t missing;  // ends
};

// A track header, or what there is of it before the image ends.
struct TrackView {
    std::uint64_t at;
    std::size_t index;  // in file order, from 0
    const unsigned char* bytes;
    std::size_t size;
    bool whole;
    const BootTrack* boot;  // the layout's track it meets, if it is one
};

constexpr std::size_t no_piece = ~std::size_t{0};

// A record, handed over a part at a time: records can be larger than the
// passage's pieces.
struct RecordView {
    std::uint64_t at;          // its type byte
    std::size_t stored;        // its place on the track, in stored order
    unsigned char number;      // its sector number
    unsigned char type;
    std::size_t size;          // the whole record, type byte and all
    std::size_t sector;        // the track's sector size
    std::size_t piece;         // the piece of the system it gets, or no_piece
    std::uint32_t system_at;   // where in the system that piece starts
    unsigned char* bytes;      // the part at hand: bytes from..from+count of the record
    std::size_t from;
    std::size_t count;
    bool last;                 // no part follows: the record is whole or the image ends

    bool whole() const { return last && from + count == size; }
};

// What a form does with what the reader hands it. Each call returns done to
// go on, or the outcome the reading ends with.
struct BootSink {
    void* form = nullptr;
    // The write takes the boot area out of the output, to put it back
    // rewritten; the other forms write no image.
    bool drops = false;
    // The list reads on to the end of the image, with no checks past the
    // first misfit; the others end after the layout's tracks.
    bool whole_image = false;
    Outcome (*misfit)(void* form, const Misfit& misfit) = nullptr;
    Outcome (*track)(void* form, const TrackView& track) = nullptr;
    Outcome (*record)(void* form, const RecordView& record) = nullptr;
};

// A sink calling the form's own misfit(), track() and record().
template <class Form>
BootSink sink_for(Form& form, bool drops, bool whole_image) {
    BootSink s;
    s.form = &form;
    s.drops = drops;
    s.whole_image = whole_image;
    s.misfit = [](void* f, const Misfit& m) { return static_cast<Form*>(f)->misfit(m); };
    s.track = [](void* f, const TrackView& t) { return static_cast<Form*>(f)->track(t); };
    s.record = [](void* f, const RecordView& r) { return static_cast<Form*>(f)->record(r); };
    return s;
}

// Passes the text header on, keeping what is shown of it. No header: the
// image is shorter than a header block. Refused at the image's length when
// no 0x1A ends it.
Outcome read_text_header(Reading& reading);

// Reads the tracks after the text header: the layout's, each checked (its
// sector count, then its size code) before the next byte is looked at, and
// for the list every later one. A record type above 0x08 or a size code
// above 6 is refused at its byte. The image may end once every record that
// gets the system is whole; before that, its end is a misfit.
Outcome read_tracks(Reading& reading, const Layout& layout, const BootSink& sink);

}  // namespace bootlay
