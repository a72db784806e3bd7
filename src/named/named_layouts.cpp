// Layouts by name; see named_layouts.h. Files are read in large reads into
// a fixed buffer and their lines handed on where they lie: nothing here
// allocates.
#include "named/named_layouts.h"

#include "core/boot_area.h"
#include "named/file_survey.h"
#include "core/libdsk_formats.h"

#include <algorithm>
#include <cstring>

namespace bootlay {

namespace {

// Text in a field of `size` bytes (size > 0), cut to fit and ended as
// snprintf would end it: the diskdefs are read on every run, and a format
// string a field cost more than the rest of their reading.
void copy_text(char* to, std::size_t size, const char* from) {
    std::size_t n = 0;
    for (; n + 1 < size && from[n]; ++n) to[n] = from[n];
    to[n] = '\0';
}

// strcmp's equality, inline: every key of every diskdef is tried against
// each key known, a few letters each, and a call for each cost more.
bool same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Appends to a field as copy_text fills one.
struct FieldText {
    char* to;
    std::size_t size;
    std::size_t used = 0;
    void put(const char* s) {
        for (; used + 1 < size && *s; ++s) to[used++] = *s;
        to[used] = '\0';
    }
    void put(unsigned long v) {
        char digits[24];
        int n = 0;
        do digits[n++] = static_cast<char>('0' + v % 10);
        while (v /= 10);
        char one[2] = {};
        while (n > 0) {
            one[0] = digits[--n];
            put(one);
        }
    }
};

KnownLayouts table;

// Lines of up to 1023 characters and a line break; longer ones are in no
// layouts file or diskdefs.
constexpr std::size_t line_max = 1025;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A file's lines, each handed on in place, ended by a zero byte, from reads
// of layout_file_read_size into one buffer: the diskdefs are read on every
// run, and fgets' reads of 4 KiB and its copy of each line cost more than
// the rest of their reading. A line is cut where fgets into line_max bytes
// would cut it: what it holds up to a zero byte, and a line of line_max - 1
// bytes or more is too long, its rest left unread.
class LineReader {
public:
    explicit LineReader(std::FILE* in) : in_(in) {}
    // The next line, without its line break; nullptr at the end of the file
    // or on a read error (told by ferror).
    char* next(bool& too_long) {
        restore();
        too_long = false;
        if (end_ - start_ < line_max - 1) fill();
        if (start_ == end_) return nullptr;
        char* line = text + start_;
        const std::size_t most = std::min(end_ - start_, line_max - 1);
        if (char* brk = static_cast<char*>(std::memchr(line, '\n', most))) {
            *brk = '\0';
            start_ += static_cast<std::size_t>(brk - line) + 1;
            return line;
        }
        // No line break: the file's last line, or the first line_max - 1
        // bytes of a longer one. The byte after it is kept aside while the
        // line is ended in its place.
        start_ += most;
        saved_ = text[start_];
        saved_at_ = start_;
        text[start_] = '\0';
        too_long = most == line_max - 1 && std::strlen(line) == most;
        return line;
    }
    // The rest of a line too long to be read whole, up to its line break.
    void skip_rest() {
        restore();
        for (;;) {
            if (start_ == end_) fill();
            if (start_ == end_) return;
            const char* from = text + start_;
            if (const void* brk = std::memchr(from, '\n', end_ - start_)) {
                start_ += static_cast<std::size_t>(static_cast<const char*>(brk) - from) + 1;
                return;
            }
            start_ = end_;
        }
    }

private:
    void restore() {
        if (saved_at_ == none) return;
        text[saved_at_] = saved_;
        saved_at_ = none;
    }
    // What is left (less than a line) is moved to the front, and a read's
    // worth put behind it: a whole number of stdio's blocks, which stdio
    // reads straight into this buffer.
    void fill() {
        if (ended_) return;
        const std::size_t left = end_ - start_;
        std::memmove(text, text + start_, left);
        start_ = 0;
        end_ = left;
        const std::size_t want = layout_file_read_size;
        const std::size_t got = std::fread(text + end_, 1, want, in_);
        end_ += got;
        if (got < want) ended_ = true;
        // As fgets, nothing more once a read has failed.
        if (std::ferror(in_)) start_ = end_ = 0;
    }

    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // A line's rest, a read, and the byte that ends the last line.
    static char text[line_max - 1 + layout_file_read_size + 1];
    std::FILE* in_;
    std::size_t start_ = 0, end_ = 0;
    bool ended_ = false;
    char saved_ = 0;
    std::size_t saved_at_ = none;
};

char LineReader::text[line_max - 1 + layout_file_read_size + 1];

// A name's hash for the table's name_keys (FNV-1a).
std::uint32_t name_key(const char* name) {
    std::uint32_t h = 2166136261u;
    for (; *name; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
    return h;
}

// The words of a line up to its comment (from `mark` or `other_mark` on),
// in place: each ended by a zero byte; max + 1 when there are more. One
// pass over the line: the diskdefs' two thousand lines are read on every run.
std::size_t split(char* line, char** words, std::size_t max, char mark, char other_mark) {
    auto ends = [&](char c) { return c == '\0' || c == mark || c == other_mark; };
    std::size_t n = 0;
    char* p = line;
    for (;;) {
        while (is_space(*p)) ++p;
        if (ends(*p)) return n;
        if (n == max) return max + 1;
        words[n++] = p;
        while (!ends(*p) && !is_space(*p)) ++p;
        if (ends(*p)) {
            *p = '\0';
            return n;
        }
        *p++ = '\0';
    }
}

NamedLayout* add_entry(KnownLayouts& known, const char* name, std::size_t file, unsigned line) {
    if (find_layout(known, name)) return nullptr;
    if (known.count == max_named_layouts) {
        known.full = true;
        return nullptr;
    }
    NamedLayout& e = known.entries[known.count];
    copy_text(e.name, sizeof e.name, name);
    known.name_keys[known.count++] = name_key(e.name);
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

// The geometry a diskdef's tracks lie in, as far as it places them: an
// image holds cylinder after cylinder, head 0 then head 1, and the side
// order says which of them the logical tracks are.
struct DiskGeometry {
    unsigned long cylinders, heads, sectors, sector_size;
    Sides sides;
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
    FileSystemKeys fs;
    char os[16];
};

// The most cylinders a floppy drive steps to (80 and a few spare).
constexpr unsigned long most_drive_cylinders = 86;

// Where a diskdef's tracks lie: its libdsk format's geometry, or its own
// with its side order. False for a libdsk format bootlay does not know.
bool geometry_of(const Diskdef& d, DiskGeometry& g) {
    g = {d.tracks, 1, d.sectrk, d.seclen, Sides::alt};
    if (d.libdsk[0] != '\0') {
        const LibdskFormat* f = find_libdsk_format(d.libdsk);
        if (!f) return false;
        g = {f->cylinders, f->heads, f->sectors, f->sector_size, f->sides};
    } else if (d.has_sides) {
        g = {d.tracks / 2, 2, d.sectrk, d.seclen, d.sides};
    } else if (d.tracks % 2 == 0 && d.tracks > most_drive_cylinders && d.tracks <= 2 * most_drive_cylinders) {
        // More tracks than a floppy drive steps to, but not more than two
        // sides of one: cpmtools counts both sides' tracks, one after the
        // other cylinder by cylinder (cpm86-720's 160 are 80 of two sides).
        g = {d.tracks / 2, 2, d.sectrk, d.seclen, Sides::alt};
    }
    return true;
}


// A raw image of the diskdef's disk: its libdsk format's geometry, sector
// base, rate and encoding where it names one; else its own, in MFM at
// 250k but for the ibm-3740 family (26 sectors of 128 bytes, 8-inch), FM
// at 500k and 360 rpm, its sectors from 1 but for a machine's disk known
// to number them otherwise. None where the geometry is not one a track can
// have.
RawGeometry raw_geometry_of(const Diskdef& d, const DiskGeometry& g) {
    RawGeometry r;
    unsigned char code = 0;
    if (d.offset || g.cylinders == 0 || g.cylinders > 255 || g.heads == 0 || g.heads > 2 || g.sectors == 0 ||
        g.sectors > 255 || g.sector_size != d.seclen || !size_code_of(g.sector_size, code))
        return r;
    r.cylinders = static_cast<unsigned>(g.cylinders);
    r.heads = static_cast<unsigned>(g.heads);
    r.sectors = static_cast<unsigned>(g.sectors);
    r.size_code = code;
    if (const LibdskFormat* f = d.libdsk[0] ? find_libdsk_format(d.libdsk) : nullptr) {
        r.first = f->sector_base;
        r.fm = f->fm;
        r.rate = f->rate == Rate::hd ? 500 : f->rate == Rate::dd ? 300 : f->rate == Rate::ed ? 1000 : 250;
    } else if (d.seclen == 128 && d.sectrk == 26) {
        r.fm = true;
        r.rate = 500;
        r.rpm = 360;
    } else if (const MachineFormat* m = find_machine_format(d.name, g.cylinders, g.heads, g.sectors, g.sector_size)) {
        r.first = m->sector_base;
    }
    if (r.first + r.sectors - 1 > 255) return RawGeometry{};
    return r;
}

// The boot area of a diskdef as a layout: its first boot sectors in
// logical order, each logical track on the image's track that its side
// order puts it on, the tracks in between getting nothing.
Unusable layout_of(const Diskdef& d, Layout& out) {
    if (d.offset) return Unusable::offset;
    // In 64 bits: each number is below 2^31, but not their product.
    const unsigned long long boot =
        d.has_bootsec ? d.bootsec : static_cast<unsigned long long>(d.boottrk) * d.sectrk;
    if (boot == 0) return Unusable::no_boot_tracks;
    DiskGeometry g{};
    if (!geometry_of(d, g)) return Unusable::libdsk_format;
    if (g.sector_size != d.seclen) return Unusable::sector_size;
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
        unsigned long in_file = physical_track(logical, g.cylinders, g.heads, g.sides);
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
    copy_text(known.files[file], layout_path_max, path);
    known.diskdefs[file] = diskdefs;
    return true;
}

const NamedLayout* find_layout(const KnownLayouts& known, const char* name) {
    // Each diskdef read is looked up among those before it: the keys tell
    // most names apart without touching an entry.
    const std::uint32_t key = name_key(name);
    for (std::size_t i = 0; i < known.count; ++i)
        if (known.name_keys[i] == key && std::strcmp(known.entries[i].name, name) == 0) return &known.entries[i];
    return nullptr;
}

std::size_t name_distance(const char* a, const char* b) {
    const std::size_t n = std::strlen(a), m = std::strlen(b);
    // Three rows of the table: two back, one back, this one.
    std::size_t rows[3][layout_name_max + 2];
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t j = 0; j <= m; ++j) rows[1][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        std::size_t* now = rows[(i + 1) % 3];
        const std::size_t* back = rows[i % 3];
        const std::size_t* back2 = rows[(i + 2) % 3];
        now[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            now[j] = std::min({back[j] + 1, now[j - 1] + 1, back[j - 1] + change});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                now[j] = std::min(now[j], back2[j - 2] + 1);
        }
    }
    return rows[(n + 1) % 3][m];
}

const NamedLayout* find_layout_or_alias(const KnownLayouts& known, const char* name) {
    if (const NamedLayout* e = find_layout(known, name)) return e;
    for (std::size_t i = 0; i < known.alias_count; ++i)
        if (std::strcmp(known.aliases[i].name, name) == 0) return find_layout(known, known.aliases[i].target);
    return nullptr;
}

namespace {

// Nothing of a file that could not be read is kept.
bool read_to_end(std::FILE* in, KnownLayouts& known, std::size_t before, bool was_full) {
    if (!std::ferror(in)) return true;
    known.count = before;
    known.full = was_full;
    return false;
}

}  // namespace

namespace {

// NAME = TARGET: both names; the first alias of a name wins, as the first
// layout does, and a name that is a layout's already stays the layout's.
void add_alias(KnownLayouts& known, const char* name, const char* target, std::size_t file, unsigned line,
               LineSkipped told) {
    const bool named = is_layout_name(name, std::strlen(name)), aimed = is_layout_name(target, std::strlen(target));
    if (!named) told(file, {line, LineFault::bad_name, name});
    if (!aimed) told(file, {line, LineFault::bad_name, target});
    if (!named || !aimed || find_layout(known, name)) return;
    for (std::size_t i = 0; i < known.alias_count; ++i)
        if (std::strcmp(known.aliases[i].name, name) == 0) return;
    if (known.alias_count == max_layout_aliases) {
        known.full = true;
        return;
    }
    LayoutAlias& a = known.aliases[known.alias_count++];
    copy_text(a.name, sizeof a.name, name);
    copy_text(a.target, sizeof a.target, target);
    a.file = static_cast<unsigned char>(file);
    a.line = line;
}

}  // namespace

bool read_layouts_file(std::FILE* in, std::size_t file, KnownLayouts& known, LineSkipped told) {
    LineReader lines(in);
    bool too_long = false;
    const std::size_t first_entry = known.count, first_alias = known.alias_count;
    const bool was_full = known.full;
    // The first line of the comment just above an entry describes it.
    char comment[layout_description_max + 1] = "";
    bool in_comment = false;
    for (unsigned line = 1; char* text = lines.next(too_long); ++line) {
        if (too_long) {
            lines.skip_rest();
            told(file, {line, LineFault::too_long});
            continue;
        }
        const char* lead = text;
        while (is_space(*lead)) ++lead;
        if (*lead == '#') {
            if (!in_comment) {
                ++lead;
                while (is_space(*lead)) ++lead;
                copy_text(comment, sizeof comment, lead);
            }
            in_comment = true;
            continue;
        }
        if (*lead == '\0') comment[0] = '\0';
        in_comment = false;
        char* words[3];
        std::size_t n = split(text, words, 3, '#', '#');
        if (n == 0) continue;
        if (n == 3 && std::strcmp(words[1], "=") == 0) {
            add_alias(known, words[0], words[2], file, line, told);
            comment[0] = '\0';
            continue;
        }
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
        if (NamedLayout* e = add_entry(known, words[0], file, line)) {
            e->layout = layout;
            copy_text(e->description, sizeof e->description, comment);
        }
        comment[0] = '\0';
    }
    if (read_to_end(in, known, first_entry, was_full)) return true;
    known.alias_count = first_alias;
    return false;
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
    FileSystem fs;
    DiskGeometry g{};
    // Made in the maps' next free room, which it takes only once an entry
    // holds it.
    unsigned char* maps = known.skew_maps + known.skew_maps_used;
    const bool room = sizeof known.skew_maps - known.skew_maps_used >= file_system_maps_size(max_track_sectors);
    if (room && !d.offset && geometry_of(d, g) && g.sector_size == d.seclen) {
        FileSystemKeys keys = d.fs;
        keys.seclen = d.seclen;
        keys.tracks = d.tracks;
        keys.sectrk = d.sectrk;
        keys.boottrk = d.boottrk;
        keys.bootsec = d.bootsec;
        keys.has_bootsec = d.has_bootsec;
        fs = define_file_system(keys, g.cylinders, g.heads, g.sides, maps);
    }
    const RawGeometry raw = raw_geometry_of(d, g);
    if (NamedLayout* e = add_entry(known, d.name, file, d.line)) {
        e->layout = layout;
        e->unusable = why;
        e->unended = unended;
        e->fs = fs;
        if (fs.usable) known.skew_maps_used += file_system_maps_size(fs.sectrk);
        e->geometry = raw;
        const unsigned long boot = d.has_bootsec ? d.bootsec : d.boottrk;
        FieldText text{e->description, sizeof e->description};
        text.put("cpmtools: ");
        text.put(d.tracks);
        text.put(" tracks of ");
        text.put(d.sectrk);
        text.put("x");
        text.put(d.seclen);
        text.put(", ");
        text.put(boot);
        text.put(" boot ");
        text.put(d.has_bootsec ? (boot == 1 ? "sector" : "sectors") : (boot == 1 ? "track" : "tracks"));
        if (d.os[0]) {
            text.put(", CP/M ");
            text.put(d.os);
        }
        if (d.libdsk[0]) {
            text.put(", libdsk ");
            text.put(d.libdsk);
        }
        return;
    }
    // A layouts file's entry of the diskdef's name is that machine's: its
    // file system, and a raw image's geometry, are the diskdef's.
    bool held = false;
    for (std::size_t i = 0; i < known.count; ++i)
        if (std::strcmp(known.entries[i].name, d.name) == 0 && !known.entries[i].fs.usable) {
            known.entries[i].fs = fs;
            known.entries[i].geometry = raw;
            held = true;
        }
    if (held && fs.usable) known.skew_maps_used += file_system_maps_size(fs.sectrk);
}

}  // namespace

namespace {

// "0,2,4,...": each a sector number from 0.
void read_skewtab(const char* text, FileSystemKeys& fs) {
    fs.skewtab_count = 0;
    for (const char* p = text;;) {
        unsigned long n = 0;
        if (!is_digit(*p)) break;
        for (; is_digit(*p); ++p) n = n < 1000 ? n * 10 + static_cast<unsigned long>(*p - '0') : n;
        if (n >= max_track_sectors || fs.skewtab_count == max_track_sectors) break;
        fs.skewtab[fs.skewtab_count++] = static_cast<unsigned char>(n);
        if (*p == '\0') return;
        if (*p++ != ',') break;
    }
    fs.bad_skewtab = true;
}

}  // namespace

bool read_diskdefs(std::FILE* in, std::size_t file, KnownLayouts& known, LineSkipped told) {
    LineReader lines(in);
    bool too_long = false;
    bool inside = false;  // in an entry, up to its end
    Diskdef d{};
    const std::size_t before = known.count;
    const bool was_full = known.full;
    unsigned line = 1;
    for (; char* text = lines.next(too_long); ++line) {
        if (too_long) {
            lines.skip_rest();
            told(file, {line, LineFault::too_long});
            continue;
        }
        char* words[2];
        std::size_t n = split(text, words, 2, '#', ';');
        if (n == 0) continue;
        // An entry whose end was left out (cpmtools' own file has one, its
        // end commented out) ends where the next begins.
        if (inside && n == 2 && same_text(words[0], "diskdef")) {
            told(file, {line, LineFault::no_end, d.name});
            end_diskdef(d, file, known, told, line, line);
            inside = false;
        }
        if (!inside) {
            if (n != 2 || !same_text(words[0], "diskdef")) {
                told(file, {line, LineFault::not_diskdef, words[0]});
                continue;
            }
            d = Diskdef{};
            copy_text(d.name, sizeof d.name, words[1]);
            d.nameable = is_layout_name(words[1], std::strlen(words[1]));
            d.line = line;
            inside = true;
            continue;
        }
        if (n == 1 && same_text(words[0], "end")) {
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
            if (same_text(key, k.key)) {
                known_key = true;
                if (!number(value, *k.value)) {
                    told(file, {line, LineFault::bad_number, key});
                    break;
                }
                if (k.given) *k.given = true;
            }
        if (known_key) continue;
        // The file system's own keys: a value that is no number leaves the
        // diskdef's file system unread, not its boot tracks.
        struct {
            const char* key;
            unsigned long* value;
        } file_system[] = {
            {"blocksize", &d.fs.blocksize}, {"maxdir", &d.fs.maxdir}, {"skew", &d.fs.skew},
            {"dirblks", &d.fs.dirblks},
        };
        for (auto& k : file_system)
            if (same_text(key, k.key)) {
                known_key = true;
                if (!number(value, *k.value)) *k.value = 0;
            }
        if (known_key) continue;
        if (same_text(key, "skewtab")) {
            read_skewtab(value, d.fs);
            continue;
        }
        if (same_text(key, "offset")) {
            // A number, then perhaps a unit: any offset but none at all.
            if (!is_digit(value[0])) {
                told(file, {line, LineFault::bad_number, key});
                continue;
            }
            const char* p = value;
            while (*p == '0') ++p;
            d.offset = is_digit(*p);
        } else if (same_text(key, "os")) {
            copy_text(d.os, sizeof d.os, value);
        } else if (same_text(key, "libdsk:format")) {
            copy_text(d.libdsk, sizeof d.libdsk, value);
        } else if (same_text(key, "sides")) {
            if (same_text(value, "alt")) d.sides = Sides::alt;
            else if (same_text(value, "outback")) d.sides = Sides::outback;
            else if (same_text(value, "outout")) d.sides = Sides::outout;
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
           !directory_in_boot_area(e.layout, looks, count) && !file_survey().conflict(e.layout, e.fs.usable ? &e : nullptr);
}

const NamedLayout* raw_disk_of_size(const KnownLayouts& known, long long size) {
    if (size <= 0) return nullptr;
    for (std::size_t i = 0; i < known.count; ++i) {
        const FileSystem& fs = known.entries[i].fs;
        if (fs.usable && static_cast<unsigned long long>(fs.tracks) * fs.sectrk * fs.seclen ==
                             static_cast<unsigned long long>(size))
            return &known.entries[i];
    }
    return nullptr;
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
