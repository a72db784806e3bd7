// The --geometry spelling; see raw_geometry.h.
#include "core/raw_geometry.h"

#include <cstring>

#include "core/sector.h"

namespace bootlay {

namespace {

// A decimal number from low to high, ending at one of `ends` (or the text's end).
bool number(const char*& s, unsigned long low, unsigned long high, const char* ends, unsigned long& out) {
    if (*s < '0' || *s > '9') return false;
    unsigned long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + static_cast<unsigned long>(*s - '0');
        if (v > high) return false;
    }
    if (*s != '\0' && !std::strchr(ends, *s)) return false;
    if (v < low) return false;
    out = v;
    return true;
}

bool fail(GeometryFault& fault, GeometryFault why) {
    fault = why;
    return false;
}

// Whether the part at s is `word`, whole.
bool word(const char* s, const char* w, const char*& after) {
    const std::size_t n = std::strlen(w);
    if (std::strncmp(s, w, n) != 0 || (s[n] != '\0' && s[n] != ',')) return false;
    after = s + n;
    return true;
}

}  // namespace

bool parse_geometry(const char* spec, RawGeometry& out, GeometryFault& fault) {
    RawGeometry g;
    const char* s = spec;
    unsigned long v = 0;
    const struct {
        unsigned long low, high;
        const char* ends;
        GeometryFault fault;
    } numbers[] = {{1, max_geometry_cylinders, "x", GeometryFault::cylinders},
                   {1, 2, "x", GeometryFault::heads},
                   {1, 255, "x", GeometryFault::sectors},
                   {1, 16384, ",", GeometryFault::size}};
    unsigned long got[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (*s < '0' || *s > '9') return fail(fault, GeometryFault::form);
        if (!number(s, numbers[i].low, numbers[i].high, numbers[i].ends, v)) {
            // A number that runs on into something else is the form's fault.
            while (*s >= '0' && *s <= '9') ++s;
            return fail(fault, *s == '\0' || std::strchr(numbers[i].ends, *s) ? numbers[i].fault : GeometryFault::form);
        }
        got[i] = v;
        if (i < 3) {
            if (*s != 'x') return fail(fault, GeometryFault::form);
            ++s;
        }
    }
    if (!size_code_of(got[3], g.size_code)) return fail(fault, GeometryFault::size);
    g.cylinders = static_cast<unsigned>(got[0]);
    g.heads = static_cast<unsigned>(got[1]);
    g.sectors = static_cast<unsigned>(got[2]);
    // Each of the order, the encoding, first=, rate= and rpm= has one value:
    // a part that names another than an earlier one is refused rather than
    // let the last win; the same value again is harmless.
    bool order_set = false, fm_set = false, first_set = false, rate_set = false, rpm_set = false;
    const auto take = [&](bool& set, auto& field, auto value) {
        if (set && field != value) return false;
        set = true;
        field = value;
        return true;
    };
    while (*s == ',') {
        ++s;
        const char* after = nullptr;
        bool agrees = true;
        if (word(s, "alt", after)) agrees = take(order_set, g.order, TrackOrder::alt);
        else if (word(s, "outout", after)) agrees = take(order_set, g.order, TrackOrder::outout);
        else if (word(s, "outback", after)) agrees = take(order_set, g.order, TrackOrder::outback);
        else if (word(s, "fm", after)) agrees = take(fm_set, g.fm, true);
        else if (word(s, "mfm", after)) agrees = take(fm_set, g.fm, false);
        else if (std::strncmp(s, "first=", 6) == 0) {
            after = s + 6;
            if (!number(after, 0, 255, ",", v)) return fail(fault, GeometryFault::first);
            agrees = take(first_set, g.first, static_cast<unsigned char>(v));
        } else if (std::strncmp(s, "rate=", 5) == 0) {
            after = s + 5;
            if (!number(after, 125, 1000, ",", v)) return fail(fault, GeometryFault::rate);
            agrees = take(rate_set, g.rate, static_cast<unsigned>(v));
        } else if (std::strncmp(s, "rpm=", 4) == 0) {
            after = s + 4;
            if (!number(after, 150, 600, ",", v)) return fail(fault, GeometryFault::rpm);
            agrees = take(rpm_set, g.rpm, static_cast<unsigned>(v));
        } else {
            return fail(fault, GeometryFault::part);
        }
        if (!agrees) return fail(fault, GeometryFault::contradicts);
        s = after;
    }
    if (*s != '\0') return fail(fault, GeometryFault::form);
    // A first sector from which the track's numbers would pass 255.
    if (g.first + g.sectors - 1 > 255) return fail(fault, GeometryFault::first);
    out = g;
    fault = GeometryFault::none;
    return true;
}

}  // namespace bootlay
