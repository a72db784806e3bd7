// Reading and writing a layout as the --layout option spells it.
#include "core/layout.h"

#include <cstdio>

namespace bootlay {

namespace {

// Larger than any number the grammar takes, so that a run of digits of any
// length stays out of range without overflowing.
constexpr unsigned long too_large = 1ul << 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for the closing zero byte too, which stops the callers' loops at the end of the text.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits only, leading zeros allowed; false when there are none.
bool decimal(const char*& p, unsigned long& value) {
    // On failure neither p nor value has changed, so a caller may try another form at the same
    // place.
    if (!is_digit(*p)) return false;
    value = 0;
    for (; is_digit(*p); ++p) {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        // Held at 1048576, the next step reaches at most 10485769, which fits 32 bits and is cut
        // back again.
        if (value > too_large) value = too_large;
    }
    return true;
}

// 0x and one or more hex digits of either case.
bool hexadecimal(const char*& p, unsigned long& value) {
    // The tests run left to right and stop at the first mismatch, so nothing past the closing zero
    // byte is read. Only a small x is taken.
    if (p[0] != '0' || p[1] != 'x' || hex_value(p[2]) < 0) return false;
    p += 2;
    value = 0;
    for (int d; (d = hex_value(*p)) >= 0; ++p) {
        value = value * 16 + static_cast<unsigned long>(d);
        if (value > too_large) value = too_large;
    }
    return true;
}


}  // namespace

// Builds the layout in a local and copies it to out only at the end, so every refusal leaves out
// as it was. Each turn of the loop reads one track's text in full, checks its numbers, then adds
// it as often as *N asks.
bool parse_layout(const char* spelling, Layout& out, LayoutFault* fault) {
    LayoutFault unused;
    LayoutFault& why = fault ? *fault : unused;
    auto refused = [&why](LayoutFault f) {
        why = f;
        return false;
    };
    Layout layout;
    layout.start = default_system_start;
    const char* p = spelling;
    if (*p == '\0') return refused(LayoutFault::empty);
    for (;;) {
        unsigned long count = 0, size = 0, used = 0, low = 1, times = 1;
        unsigned char code = 0;
        if (!decimal(p, count) || *p++ != 'x' || !decimal(p, size)) return refused(LayoutFault::track_form);
        used = count;
        if (*p == ':') {
            unsigned long first = 0;
            if (!decimal(++p, first)) return refused(LayoutFault::track_form);
            if (*p == '-') {
                // A range of ranks, from 1: LOW-HIGH.
                unsigned long last = 0;
                if (!decimal(++p, last)) return refused(LayoutFault::track_form);
                if (first < 1 || last < first) return refused(LayoutFault::range);
                // For 9x512:3-5, low is 3 and used is 3; the track is stored with low 2, since
                // ranks count from 0 there.
                low = first;
                used = last - first + 1;
                // A count of 0 is let through here so that it is reported as a bad count below,
                // not as a bad range.
                if (count >= 1 && last > count) return refused(LayoutFault::range);
            } else {
                used = first;
            }
        }
        if (*p == '*') {
            if (!decimal(++p, times)) return refused(LayoutFault::track_form);
            if (times < 1 || times > max_boot_tracks) return refused(LayoutFault::repeat);
        }
        // Must come before the casts to unsigned char below, which would turn 256 into 0.
        if (count < 1 || count > 255) return refused(LayoutFault::count);
        if (!size_code_of(size, code)) return refused(LayoutFault::size);
        // A used of 0 passes: such a track holds its place in file order but gets no piece.
        if (used > count) return refused(LayoutFault::used);
        for (unsigned long n = 0; n < times; ++n) {
            // Tested apart from add_track, which answers false for a full layout and for too large
            // a system alike.
            if (layout.track_count == max_boot_tracks) return refused(LayoutFault::tracks);
            if (!add_track(layout, static_cast<unsigned char>(count), code, static_cast<unsigned char>(used),
                           static_cast<unsigned char>(low - 1)))
                return refused(LayoutFault::system_size);
        }
        // After a comma another track must follow; a comma at the end fails in decimal on the next
        // turn.
        if (*p != ',') break;
        ++p;
    }
    // What follows a track but a comma, an @ or the end is part of it.
    if (*p != '@' && *p != '\0') return refused(LayoutFault::track_form);
    if (*p == '@') {
        LayoutFault offset_fault = LayoutFault::none;
        if (!parse_offset(p, layout.start, &offset_fault)) return refused(offset_fault);
    }
    // Reached when every track has a used of 0, as in 9x512:0.
    if (layout.system_size == 0) return refused(LayoutFault::no_system);
    why = LayoutFault::none;
    out = layout;
    return true;
}

// Sets the most general fault first, so the plain returns below need not name it; out is written
// only on success.
bool parse_offset(const char* at, std::uint32_t& out, LayoutFault* fault) {
    LayoutFault unused;
    LayoutFault& why = fault ? *fault : unused;
    why = LayoutFault::offset_form;
    if (*at != '@') return false;
    const char* p = at + 1;
    unsigned long offset = 0;
    // Hexadecimal goes first, since decimal would take the 0 of 0x800 and stop at the x.
    if (!hexadecimal(p, offset) && !decimal(p, offset)) return false;
    if (*p == ',' || *p == '@') {
        why = LayoutFault::trailing;
        return false;
    }
    if (*p != '\0') return false;
    // Numbers cut back to too_large still exceed this limit, so long runs of digits are refused
    // here.
    if (offset > 65535) {
        why = LayoutFault::offset;
        return false;
    }
    why = LayoutFault::none;
    out = static_cast<std::uint32_t>(offset);
    return true;
}

namespace {

// Leaves out system_offset and first_piece, which depend on the tracks before and would keep true
// repeats from matching.
bool same_track(const BootTrack& a, const BootTrack& b) {
    return a.sectors == b.sectors && a.size_code == b.size_code && a.used == b.used && a.low == b.low;
}

}  // namespace

// Writes each run of equal tracks once and steps over the whole run, giving
// 18x128,9x512,9x512:2@2048 for the default layout.
void format_layout(const Layout& layout, char (&out)[layout_text_max]) {
    std::size_t used = 0;
    // snprintf returns the length the text needs, so the position stays inside out only because
    // layout_text_max allows for the longest track in every place.
    auto put = [&](int n) { used += n > 0 ? static_cast<std::size_t>(n) : 0; };
    for (std::size_t t = 0; t < layout.track_count;) {
        const BootTrack& track = layout.tracks[t];
        std::size_t times = 1;
        while (t + times < layout.track_count && same_track(layout.tracks[t + times], track)) ++times;
        put(std::snprintf(out + used, sizeof out - used, "%s%ux%u", t ? "," : "", unsigned{track.sectors},
                          static_cast<unsigned>(sector_size(track.size_code))));
        // Stored low 2 and used 3 come out as :3-5. With used 0 there is no range to write, so the
        // track takes the :0 form below.
        if (track.low != 0 && track.used != 0)
            put(std::snprintf(out + used, sizeof out - used, ":%u-%u", track.low + 1u,
                              unsigned{track.low} + track.used));
        else if (track.used != track.sectors)
            put(std::snprintf(out + used, sizeof out - used, ":%u", unsigned{track.used}));
        if (times > 1) put(std::snprintf(out + used, sizeof out - used, "*%u", static_cast<unsigned>(times)));
        t += times;
    }
    // The offset is written even when it is the default, so the text does not depend on
    // default_system_start when read back.
    std::snprintf(out + used, sizeof out - used, "@%u", static_cast<unsigned>(layout.start));
}

}  // namespace bootlay
