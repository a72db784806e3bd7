// Layouts by name; see named_layouts.h. Files are read a line at a time into
// a fixed buffer: nothing here allocates.
#include "named/named_layouts.h"

#include "core/boot_area.h"

#include <cstring>

namespace bootlay {

namespace {

KnownLayouts table;

// Lines of up to 1023 characters and a line break; longer ones are in no
// layouts file or diskdefs.
constexpr std::size_t line_max = 1025;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads a line into `line`, without its line break. False at the end of the
// file or on a read error (told by ferror); too_long when the line does not
// fit, and then the rest of it is left unread.
bool next_line(std::FILE* in, char (&line)[line_max], bool& too_long) {
    too_long = false;
    if (!std::fgets(line, sizeof line, in)) return false;
    std::size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') {
        line[--n] = '\0';
    } else if (n + 1 == sizeof line && !std::feof(in)) {
        too_long = true;
    }
    return true;
}

// Cuts the line at its comment.
void strip_comment(char* line, const char* marks) {
    if (char* c = std::strpbrk(line, marks)) *c = '\0';
}

// The words of a line, in place: each ended by a zero byte.
std::size_t split(char* line, char** words, std::size_t max) {
    std::size_t n = 0;
    char* p = line;
    for (;;) {
        while (is_space(*p)) ++p;
        if (*p == '\0') return n;
        if (n == max) return max + 1;
        words[n++] = p;
        while (*p != '\0' && !is_space(*p)) ++p;
        if (*p == '\0') return n;
        *p++ = '\0';
    }
}

NamedLayout* add_entry(KnownLayouts& known, const char* name, std::size_t file, unsigned line) {
    if (find_layout(known, name)) return nullptr;
    if (known.count == max_named_layouts) {
        known.full = true;
        return nullptr;
    }
    NamedLayout& e = known.entries[known.count++];
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.layout = Layout();
    e.unusable = Unusable::none;
    e.file = static_cast<unsigned char>(file);
    e.line = line;
    return &e;
}

bool number(const char* text, unsigned long& value) {
    if (!is_digit(*text)) return false;
    value = 0;
    for (; is_digit(*text); ++text) {
        value = value * 10 + static_cast<unsigned long>(*text - '0');
        if (value > 1ul << 30) value = 1ul << 30;
    }
    return *text == '\0';
}

// The geometry of a libdsk format as libdsk's built-in table has it, as far
// as it places tracks: an image holds cylinder after cylinder, head 0 then
// head 1, and the side order says which of them the logical tracks are.
enum class Sides : unsigned char { alt, outback, outout };

struct DiskGeometry {
    unsigned long cylinders, heads, sectors, sector_size;
    Sides sides;
};

struct LibdskFormat {
    const char* name;
    DiskGeometry geometry;
};

const LibdskFormat libdsk_formats[] = {
    {"pcw180", {40, 1, 9, 512, Sides::alt}},      {"cpcsys", {40, 1, 9, 512, Sides::alt}},
    {"cpcdata", {40, 1, 9, 512, Sides::alt}},     {"pcw720", {80, 2, 9, 512, Sides::alt}},
    {"pcw1440", {80, 2, 18, 512, Sides::alt}},    {"ibm160", {40, 1, 8, 512, Sides::alt}},
    {"ibm320", {40, 2, 8, 512, Sides::alt}},      {"ibm360", {40, 2, 9, 512, Sides::alt}},
    {"ibm720", {80, 2, 9, 512, Sides::outback}},  {"ibm1200", {80, 2, 15, 512, Sides::outback}},
    {"ibm1440", {80, 2, 18, 512, Sides::outback}}, {"acorn160", {40, 1, 16, 256, Sides::outout}},
    {"acorn320", {80, 1, 16, 256, Sides::outout}}, {"acorn640", {80, 2, 16, 256, Sides::outout}},
    {"acorn800", {80, 2, 5, 1024, Sides::alt}},   {"acorn1600", {80, 2, 10, 1024, Sides::alt}},
    {"pcw800", {80, 2, 10, 512, Sides::alt}},     {"pcw200", {40, 1, 10, 512, Sides::alt}},
    {"bbc100", {40, 1, 10, 256, Sides::alt}},     {"bbc200", {80, 1, 10, 256, Sides::alt}},
    {"mbee400", {40, 1, 10, 512, Sides::alt}},    {"mgt800", {80, 2, 10, 512, Sides::outout}},
    {"trdos640", {80, 2, 16, 256, Sides::alt}},   {"ampro200", {40, 1, 10, 512, Sides::alt}},
    {"ampro400d", {40, 2, 10, 512, Sides::alt}},  {"ampro400s", {80, 1, 5, 1024, Sides::alt}},
    {"ampro800", {80, 2, 5, 1024, Sides::alt}},   {"pcw1200", {80, 2, 15, 512, Sides::alt}},
    {"myz80", {64, 1, 128, 1024, Sides::alt}},    {"pcpm320", {40, 2, 8, 512, Sides::outback}},
};

// What a diskdef says that matters here.
struct Diskdef {
    char name[line_max];
    unsigned line;
    bool nameable;
    unsigned long seclen, tracks, sectrk, boottrk, bootsec;
    bool has_seclen, has_tracks, has_sectrk, has_bootsec, offset;
    char libdsk[64];
    bool has_sides;
    Sides sides;
};


// The boot area of a diskdef as a layout: its first boot sectors in
// logical order, each logical track on the image's track that its side
// order puts it on, the tracks in between getting nothing.
Unusable layout_of(const Diskdef& d, Layout& out) {
    if (d.offset) return Unusable::offset;
    // In 64 bits: each number is below 2^31, but not their product.
    const unsigned long long boot =
        d.has_bootsec ? d.bootsec : static_cast<unsigned long long>(d.boottrk) * d.sectrk;
    if (boot == 0) return Unusable::no_boot_tracks;
    DiskGeometry g{d.tracks, 1, d.sectrk, d.seclen, Sides::alt};
    if (d.libdsk[0] != '\0') {
        const LibdskFormat* f = nullptr;
        for (const LibdskFormat& known : libdsk_formats)
            if (std::strcmp(known.name, d.libdsk) == 0) f = &known;
        if (!f) return Unusable::libdsk_format;
        g = f->geometry;
        if (g.sector_size != d.seclen) return Unusable::sector_size;
    } else if (d.has_sides) {
        g = {d.tracks / 2, 2, d.sectrk, d.seclen, d.sides};
    }
    unsigned char code = 0;
    if (!size_code_of(g.sector_size, code) || g.sectors == 0 || g.sectors > max_track_sectors ||
        g.cylinders == 0)
        return Unusable::not_a_layout;
    // How many sectors of each of the image's tracks get the system: the
    // lowest-numbered, as the logical sectors follow the physical ones.
    unsigned long used[max_boot_tracks] = {};
    unsigned long last = 0;
    bool any = false;
    for (unsigned long logical = 0; static_cast<unsigned long long>(logical) * g.sectors < boot; ++logical) {
        unsigned long cylinder = logical / g.heads, head = logical % g.heads;
        if (g.sides != Sides::alt && g.heads == 2) {
            cylinder = logical < g.cylinders ? logical : g.sides == Sides::outback ? 2 * g.cylinders - 1 - logical
                                                                                  : logical - g.cylinders;
            head = logical < g.cylinders ? 0 : 1;
        }
        unsigned long in_file = cylinder * g.heads + head;
        if (any && in_file <= last) return Unusable::order;
        if (in_file >= max_boot_tracks) return Unusable::not_a_layout;
        const unsigned long long sectors = boot - static_cast<unsigned long long>(logical) * g.sectors;
        used[in_file] = sectors < g.sectors ? static_cast<unsigned long>(sectors) : g.sectors;
        last = in_file;
        any = true;
    }
    Layout layout;
    layout.start = default_system_start;
    for (unsigned long t = 0; t <= last; ++t)
        if (!add_track(layout, static_cast<unsigned char>(g.sectors), code, static_cast<unsigned char>(used[t])))
            return Unusable::not_a_layout;
    out = layout;
    return Unusable::none;
}

}  // namespace

KnownLayouts& known_layouts() { return table; }

const char* unusable_reason(Unusable why) {
    switch (why) {
    case Unusable::none: break;
    case Unusable::no_boot_tracks: return "it has no boot tracks";
    case Unusable::offset: return "its file system lies at an offset inside a larger image";
    case Unusable::libdsk_format: return "its libdsk format is not one bootlay knows";
    case Unusable::sector_size: return "its sectors are not the size of its libdsk format's";
    case Unusable::not_a_layout: return "its boot tracks cannot be written as a layout";
    case Unusable::order: return "its boot tracks do not follow the image's order of tracks";
    }
    return "";
}

bool is_layout_name(const char* text, std::size_t size) {
    if (size == 0 || size > layout_name_max || !(is_letter(text[0]) || is_digit(text[0]))) return false;
    for (std::size_t i = 0; i < size; ++i)
        if (!is_letter(text[i]) && !is_digit(text[i]) && text[i] != '-' && text[i] != '_') return false;
    // Digits and an x begin every layout spelled out.
    std::size_t i = 0;
    while (i < size && is_digit(text[i])) ++i;
    return !(i > 0 && i < size && (text[i] == 'x' || text[i] == 'X'));
}

bool add_layout_file(KnownLayouts& known, const char* path, bool diskdefs, std::size_t& file) {
    if (known.file_count == max_layout_files || std::strlen(path) >= layout_path_max) return false;
    file = known.file_count++;
    std::snprintf(known.files[file], layout_path_max, "%s", path);
    known.diskdefs[file] = diskdefs;
    return true;
}

const NamedLayout* find_layout(const KnownLayouts& known, const char* name) {
    for (std::size_t i = 0; i < known.count; ++i)
        if (std::strcmp(known.entries[i].name, name) == 0) return &known.entries[i];
    return nullptr;
}

namespace {

// The rest of a line too long to be read whole, up to its line break.
void skip_rest(std::FILE* in) {
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
    }
}

// Nothing of a file that could not be read is kept.
bool read_to_end(std::FILE* in, KnownLayouts& known, std::size_t before, bool was_full) {
    if (!std::ferror(in)) return true;
    known.count = before;
    known.full = was_full;
    return false;
}

}  // namespace

bool read_layouts_file(std::FILE* in, std::size_t file, KnownLayouts& known, LineSkipped told) {
    char text[line_max];
    bool too_long = false;
    const std::size_t first_entry = known.count;
    const bool was_full = known.full;
    for (unsigned line = 1; next_line(in, text, too_long); ++line) {
        if (too_long) {
            skip_rest(in);
            told(file, {line, LineFault::too_long});
            continue;
        }
        strip_comment(text, "#");
        char* words[2];
        std::size_t n = split(text, words, 2);
        if (n == 0) continue;
        if (n != 2) {
            told(file, {line, LineFault::not_name_and_spec, words[0]});
            continue;
        }
        // Each mistake of the line is told, the name's and the spelling's.
        Layout layout;
        LayoutFault fault = LayoutFault::none;
        const bool named = is_layout_name(words[0], std::strlen(words[0]));
        const bool spelled = parse_layout(words[1], layout, &fault);
        if (!named) told(file, {line, LineFault::bad_name, words[0]});
        if (!spelled) told(file, {line, LineFault::bad_spec, words[1], fault});
        if (!named || !spelled) continue;
        // Twice in one file is a mistake; in an earlier file, the earlier wins.
        if (const NamedLayout* had = find_layout(known, words[0])) {
            if (had >= known.entries + first_entry)
                told(file, {line, LineFault::named_twice, words[0], LayoutFault::none, had->line});
            continue;
        }
        if (NamedLayout* e = add_entry(known, words[0], file, line)) e->layout = layout;
    }
    return read_to_end(in, known, first_entry, was_full);
}

namespace {

// A diskdef read to its end, or to where its end should have been (unended
// tells that line): kept when it says enough.
void end_diskdef(const Diskdef& d, std::size_t file, KnownLayouts& known, LineSkipped told, unsigned line,
                 unsigned unended = 0) {
    if (!d.has_seclen || !d.has_tracks || !d.has_sectrk) {
        told(file, {line, LineFault::incomplete, d.name});
        return;
    }
    if (!d.nameable) return;
    Layout layout;
    Unusable why = layout_of(d, layout);
    if (NamedLayout* e = add_entry(known, d.name, file, d.line)) {
        e->layout = layout;
        e->unusable = why;
        e->unended = unended;
    }
}

}  // namespace

bool read_diskdefs(std::FILE* in, std::size_t file, KnownLayouts& known, LineSkipped told) {
    char text[line_max];
    bool too_long = false;
    bool inside = false;  // in an entry, up to its end
    Diskdef d{};
    const std::size_t before = known.count;
    const bool was_full = known.full;
    unsigned line = 1;
    for (; next_line(in, text, too_long); ++line) {
        if (too_long) {
            skip_rest(in);
            told(file, {line, LineFault::too_long});
            continue;
        }
        strip_comment(text, "#;");
        char* words[2];
        std::size_t n = split(text, words, 2);
        if (n == 0) continue;
        // An entry whose end was left out (cpmtools' own file has one, its
        // end commented out) ends where the next begins.
        if (inside && n == 2 && std::strcmp(words[0], "diskdef") == 0) {
            told(file, {line, LineFault::no_end, d.name});
            end_diskdef(d, file, known, told, line, line);
            inside = false;
        }
        if (!inside) {
            if (n != 2 || std::strcmp(words[0], "diskdef") != 0) {
                told(file, {line, LineFault::not_diskdef, words[0]});
                continue;
            }
            d = Diskdef{};
            std::snprintf(d.name, sizeof d.name, "%s", words[1]);
            d.nameable = is_layout_name(words[1], std::strlen(words[1]));
            d.line = line;
            inside = true;
            continue;
        }
        if (n == 1 && std::strcmp(words[0], "end") == 0) {
            inside = false;
            end_diskdef(d, file, known, told, line);
            continue;
        }
        if (n != 2) {
            told(file, {line, LineFault::not_key_value, words[0]});
            continue;
        }
        const char* key = words[0];
        const char* value = words[1];
        struct {
            const char* key;
            unsigned long* value;
            bool* given;
        } numbers[] = {
            {"seclen", &d.seclen, &d.has_seclen},   {"tracks", &d.tracks, &d.has_tracks},
            {"sectrk", &d.sectrk, &d.has_sectrk},   {"boottrk", &d.boottrk, nullptr},
            {"bootsec", &d.bootsec, &d.has_bootsec},
        };
        bool known_key = false;
        for (auto& k : numbers)
            if (std::strcmp(key, k.key) == 0) {
                known_key = true;
                if (!number(value, *k.value)) {
                    told(file, {line, LineFault::bad_number, key});
                    break;
                }
                if (k.given) *k.given = true;
            }
        if (known_key) continue;
        if (std::strcmp(key, "offset") == 0) {
            // A number, then perhaps a unit: any offset but none at all.
            if (!is_digit(value[0])) {
                told(file, {line, LineFault::bad_number, key});
                continue;
            }
            const char* p = value;
            while (*p == '0') ++p;
            d.offset = is_digit(*p);
        } else if (std::strcmp(key, "libdsk:format") == 0) {
            std::snprintf(d.libdsk, sizeof d.libdsk, "%s", value);
        } else if (std::strcmp(key, "sides") == 0) {
            if (std::strcmp(value, "alt") == 0) d.sides = Sides::alt;
            else if (std::strcmp(value, "outback") == 0) d.sides = Sides::outback;
            else if (std::strcmp(value, "outout") == 0) d.sides = Sides::outout;
            else {
                told(file, {line, LineFault::bad_sides, value});
                continue;
            }
            d.has_sides = true;
        }
        // Anything else (skew, blocksize, os, ...) does not move the boot tracks.
    }
    if (inside) {
        told(file, {line - 1, LineFault::no_end, d.name});
        end_diskdef(d, file, known, told, line - 1, line - 1);
    }
    return read_to_end(in, known, before, was_full);
}

bool fits(const Layout& layout, const TrackShape* shapes, std::size_t count) {
    std::size_t needed = 0;  // up to the last track that gets a piece
    for (std::size_t t = 0; t < layout.track_count; ++t)
        if (layout.tracks[t].used) needed = t + 1;
    if (count < needed) return false;
    for (std::size_t t = 0; t < layout.track_count && t < count; ++t)
        if (shapes[t].sectors != layout.tracks[t].sectors || shapes[t].size_code != layout.tracks[t].size_code)
            return false;
    return true;
}

bool named_layout_fits(const NamedLayout& e, const TrackShape* shapes, const TrackLook* looks, std::size_t count) {
    return e.unusable == Unusable::none && fits(e.layout, shapes, count) &&
           !directory_in_boot_area(e.layout, looks, count);
}

void put_fits(const KnownLayouts& known, const TrackShape* shapes, const TrackLook* looks, std::size_t count,
              std::FILE* out) {
    constexpr std::size_t width = 79;
    const char lead[] = "Fits: ";
    std::size_t column = 0;
    bool any = false;
    for (std::size_t i = 0; i < known.count; ++i) {
        const NamedLayout& e = known.entries[i];
        if (!named_layout_fits(e, shapes, looks, count)) continue;
        std::size_t size = std::strlen(e.name);
        if (!any) {
            std::fputs(lead, out);
            column = sizeof lead - 1;
        } else if (column + 2 + size + 1 > width) {
            // The comma stays on the line it ends; the next name is indented.
            std::fprintf(out, ",\n%*s", static_cast<int>(sizeof lead - 1), "");
            column = sizeof lead - 1;
        } else {
            std::fputs(", ", out);
            column += 2;
        }
        std::fputs(e.name, out);
        column += size;
        any = true;
    }
    std::fputs(any ? "\n" : "Fits: none of the known layouts\n", out);
}

}  // namespace bootlay
