// A raw image's geometry, which the image itself cannot tell: its
// cylinders, sides, sectors per track and their size, the first sector's
// number, the order the file holds its tracks in, and how the disk was
// recorded. Given with --geometry; the raw module reads by it.
#pragma once

#include <cstdint>

namespace bootlay {

// How the file stores its tracks: alternate sides (cylinder 0 head 0, 0.1,
// 1.0 ...), as libdsk's raw type stores every format; or head 0 outwards,
// then head 1 outwards again (libdsk's rawoo) or back inwards (rawob). It
// is the file's order, not a file system's numbering of its tracks.
enum class TrackOrder : unsigned char { alt, outout, outback };

// The most cylinders a geometry gives, and so tracks, of two sides each.
constexpr unsigned max_geometry_cylinders = 255;
constexpr unsigned max_geometry_tracks = 2 * max_geometry_cylinders;

struct RawGeometry {
    unsigned cylinders = 0;  // 0: none given
    unsigned heads = 0;
    unsigned sectors = 0;
    unsigned char size_code = 0;
    unsigned char first = 1;  // the first sector's number
    TrackOrder order = TrackOrder::alt;
    bool fm = false;
    unsigned rate = 0;  // kbit/s; 0: not named
    unsigned rpm = 0;   // 0: not named

    bool given() const { return cylinders > 0; }
    std::uint64_t track_bytes() const { return std::uint64_t{sectors} * (std::uint64_t{128} << size_code); }
    std::uint64_t tracks() const { return std::uint64_t{cylinders} * heads; }

    // The cylinder and head of the file's k-th track.
    void place(std::uint64_t k, unsigned& cylinder, unsigned& head) const {
        if (heads < 2 || order == TrackOrder::alt) {
            cylinder = static_cast<unsigned>(k / (heads ? heads : 1));
            head = static_cast<unsigned>(k % (heads ? heads : 1));
            return;
        }
        head = k < cylinders ? 0 : 1;
        const std::uint64_t n = k < cylinders ? k : k - cylinders;
        cylinder = static_cast<unsigned>(head == 1 && order == TrackOrder::outback ? cylinders - 1 - n : n);
    }
    // The reverse: where in the file the track cylinder.head lies, counted
    // in tracks.
    std::uint64_t file_track(unsigned cylinder, unsigned head) const {
        if (heads < 2 || order == TrackOrder::alt) return std::uint64_t{cylinder} * (heads ? heads : 1) + head;
        if (head == 0) return cylinder;
        return std::uint64_t{cylinders} + (order == TrackOrder::outback ? cylinders - 1 - cylinder : cylinder);
    }
    // Whether the file's order is not the disk's cylinder by cylinder (c.0,
    // c.1, c+1.0 ...), in which every other container stores a disk and a
    // layout counts its tracks.
    bool sides_apart() const { return heads == 2 && order != TrackOrder::alt; }
};

// What is wrong with a spelling that parse_geometry refuses.
enum class GeometryFault {
    none,
    form,       // not CYLINDERSxHEADSxSECTORSxSIZE[,PART]...
    cylinders,  // outside 1..max_geometry_cylinders
    heads,      // neither 1 nor 2
    sectors,    // outside 1..255
    size,       // not 128, 256 ... 16384
    part,       // a part after the numbers that is none of the known
    first,      // first= outside 0..255
    rate,       // rate= outside 125..1000
    rpm,        // rpm= outside 150..600
    contradicts,  // a part that names another order, encoding or value than an earlier one
};

// CYLINDERSxHEADSxSECTORSxSIZE, then any of ",first=N", ",alt", ",outout",
// ",outback", ",fm", ",mfm", ",rate=KBPS", ",rpm=RPM", in decimal; each of
// the order, the encoding, first, rate and rpm once, or again alike.
bool parse_geometry(const char* spec, RawGeometry& out, GeometryFault& fault);

}  // namespace bootlay
