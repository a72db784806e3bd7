// Named layouts in the front end; see named.h.
#include "cli/named.h"

#include "cli/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/console.h"
#include "forms/list_json.h"
#include "named/named_layouts.h"
#include "platform/layout_files.h"

namespace bootlay {

namespace {

bool loaded = false;
const NamedLayout* diskdef_resolved = nullptr;
const RawGeometry* geometry_resolved = nullptr;
LayoutFilePaths paths;
// What became of each of the table's files, for a name not found there.
enum class FileState : unsigned char { missing, read, skipped };
FileState states[max_layout_files] = {};
int skipped_because[max_layout_files] = {};
// Room for the parts of a message that are made here.
char name_text[layout_name_max + 1];
char note_text[4 * layout_path_max + 512];

bool fail_with(OptionError& error, const char* a, const char* b = nullptr, const char* c = nullptr,
               const char* d = nullptr) {
    error = {{a, b, c, d}, error.note};
    return false;
}

// A line of a file passed over: a warning naming the file, the line and
// why; the run goes on without it.
void put_line_warning(std::size_t file, const SkippedLine& s) {
    const char* path = known_layouts().files[file];
    std::fprintf(stderr, message::line_skipped, path, s.line);
    if (s.word) {
        put_name(stderr, s.word);
        std::fputs(": ", stderr);
    }
    const char* why = message::line_faults[static_cast<int>(s.fault)];
    if (s.fault == LineFault::bad_spec)
        std::fprintf(stderr, why, message::layout_fault(s.layout_fault));
    else if (s.fault == LineFault::named_twice)
        std::fprintf(stderr, why, s.first_line);
    else
        std::fputs(why, stderr);
    std::fputc('\n', stderr);
}

void warn_of_line(std::size_t file, const SkippedLine& s) {
    // A diskdef without its end is told where it is used (warn_if_unended):
    // cpmtools' own file has one, and every --list would tell it.
    if (s.fault != LineFault::no_end) put_line_warning(file, s);
}

void warn_if_unended(const NamedLayout& e) {
    if (e.unended) put_line_warning(e.file, {e.unended, LineFault::no_end, e.name});
}

void skip_file(std::size_t file, int err) {
    states[file] = FileState::skipped;
    skipped_because[file] = err;
    std::fprintf(stderr, message::layouts_file_unreadable, known_layouts().files[file], std::strerror(err));
}

// A file of named layouts, of either kind: what cannot be read of it is a
// warning, never the end of the run. A file that is not there is no news,
// but for a diskdefs file named by the user.
void read_file(const char* path, bool diskdefs, bool chosen) {
    KnownLayouts& known = known_layouts();
    std::size_t file = 0;
    if (path[0] == '\0' || !add_layout_file(known, path, diskdefs, file)) return;
    bool missing = false;
    errno = 0;
    std::FILE* in = open_layout_file(path, missing);
    if (!in) {
        states[file] = FileState::missing;
        if (!missing || chosen) skip_file(file, errno ? errno : ENOENT);
        return;
    }
    states[file] = FileState::read;
    errno = 0;
    bool whole = diskdefs ? read_diskdefs(in, file, known, warn_of_line) : read_layouts_file(in, file, known, warn_of_line);
    int err = errno ? errno : EIO;
    std::fclose(in);
    if (!whole) skip_file(file, err);
}

// Appends to note_text, as far as it has room.
std::size_t used = 0;
void note(const char* text) {
    int n = std::snprintf(note_text + used, sizeof note_text - used, "%s", text);
    if (n > 0) used = std::min(sizeof note_text - 1, used + static_cast<std::size_t>(n));
}

// For a name not found: the known names nearest it, up to three, then
// where the files were looked for.
const char* not_found_note(const char* name) {
    const KnownLayouts& known = known_layouts();
    used = 0;
    note_text[0] = '\0';
    // Near enough to be a slip: a third of the name's letters, one at least.
    const std::size_t size = std::strlen(name);
    const std::size_t most = std::max<std::size_t>(1, std::min<std::size_t>(3, size / 3));
    const char* nearest[3] = {};
    std::size_t how_near[3] = {};
    std::size_t found = 0;
    // The names, then the aliases whose layout is known.
    for (std::size_t i = 0; i < known.count + known.alias_count; ++i) {
        const char* candidate = nullptr;
        if (i < known.count) {
            if (known.entries[i].unusable != Unusable::none) continue;
            candidate = known.entries[i].name;
        } else {
            const LayoutAlias& a = known.aliases[i - known.count];
            const NamedLayout* target = find_layout(known, a.target);
            if (!target || target->unusable != Unusable::none) continue;
            candidate = a.name;
        }
        const std::size_t d = name_distance(name, candidate);
        if (d > most) continue;
        // In order of nearness, the earlier file first among equals.
        std::size_t at = found;
        while (at > 0 && how_near[at - 1] > d) --at;
        if (at == 3) continue;
        for (std::size_t k = std::min<std::size_t>(found, 2); k > at; --k) {
            nearest[k] = nearest[k - 1];
            how_near[k] = how_near[k - 1];
        }
        nearest[at] = candidate;
        how_near[at] = d;
        if (found < 3) ++found;
    }
    // The nearest only: a name one slip away hides those two away.
    while (found > 1 && how_near[found - 1] > how_near[0]) --found;
    if (found > 0) {
        note(message::did_you_mean);
        for (std::size_t i = 0; i < found; ++i) {
            note(i == 0 ? "" : i + 1 == found ? message::or_word : ", ");
            note(nearest[i]);
        }
        note("? ");
    } else {
        note("bootlay: ");
    }
    note(message::layouts_pointer);
    note("\n");
    if (known.file_count == 0) {
        note(message::looked_nowhere);
        return note_text;
    }
    note(message::looked_in);
    for (std::size_t i = 0; i < known.file_count; ++i) {
        note(i == 0 ? "" : i + 1 == known.file_count ? " and " : ", ");
        note(known.files[i]);
        if (states[i] == FileState::missing) note(message::file_missing);
        if (states[i] == FileState::skipped) {
            char why[256];
            std::snprintf(why, sizeof why, message::file_skipped, std::strerror(skipped_because[i]));
            note(why);
        }
    }
    return note_text;
}

}  // namespace

void load_known_layouts() {
    if (loaded) return;
    loaded = true;
    find_layout_files(paths);
    read_file(paths.user, false, false);
    read_file(paths.installed, false, false);
    read_file(paths.diskdefs, true, paths.diskdefs_chosen);
    if (known_layouts().full)
        std::fprintf(stderr, message::too_many_layouts,
                     static_cast<unsigned>(max_named_layouts));
}

namespace {

// A form that writes no system (alone: the list, the disk converted alone)
// takes a diskdef without boot tracks for its geometry alone, the layout
// left as it was; given is then false.
bool resolve_layout(const char* argument, Layout& layout, OptionError& error, bool alone, bool& given) {
    diskdef_resolved = nullptr;
    geometry_resolved = nullptr;
    given = true;
    const char* at = std::strchr(argument, '@');
    std::size_t size = at ? static_cast<std::size_t>(at - argument) : std::strlen(argument);
    std::uint32_t offset = 0;
    const bool name_like = is_layout_name(argument, size);
    LayoutFault fault = LayoutFault::none;
    if (name_like && at && !parse_offset(at, offset, &fault))
        // A name, then an @OFFSET that is none: say what is wrong with it.
        return fail_with(error, message::invalid_layout, argument, message::layout_fault_after,
                         message::layout_fault(fault));
    if (!name_like) {
        return parse_layout(argument, layout, &fault) ||
               fail_with(error, message::invalid_layout, argument, message::layout_fault_after,
                         message::layout_fault(fault));
    }

    std::snprintf(name_text, sizeof name_text, "%.*s", static_cast<int>(size), argument);
    load_known_layouts();
    const NamedLayout* found = find_layout_or_alias(known_layouts(), name_text);
    if (!found) {
        error.note = not_found_note(name_text);
        return fail_with(error, message::unknown_layout, name_text);
    }
    warn_if_unended(*found);
    given = found->unusable == Unusable::none;
    if (!given && !(alone && found->unusable == Unusable::no_boot_tracks))
        return fail_with(error, message::unusable_layout, name_text, ": ", unusable_reason(found->unusable));
    diskdef_resolved = known_layouts().diskdefs[found->file] ? found : nullptr;
    if (found->geometry.given()) geometry_resolved = &found->geometry;
    if (!given) return true;
    layout = found->layout;
    if (at) layout.start = offset;
    else if (known_layouts().diskdefs[found->file]) layout.start = default_system_start;
    return true;
}

}  // namespace

bool resolve_layouts(char** arguments, Options& options, OptionError& error) {
    const bool alone = options.form == Form::list || (options.to && options.form == Form::write && options.names == 2);
    bool given = false;
    for (int i = 0; i < options.layouts; ++i) {
        const char* argument = arguments[i];
        if (!resolve_layout(argument, options.layout, error, alone, given)) return false;
        if (!given) continue;
        options.layout_given = true;
        // 2048 is the offset a layout takes when none is given.
        options.offset_given = std::strchr(argument, '@') != nullptr || options.layout.start != 2048;
    }
    if (!options.system_layout_argument) return true;
    // The disk's files are read under the write's diskdef, not the source's.
    const NamedLayout* diskdef = diskdef_resolved;
    const RawGeometry* geometry = geometry_resolved;
    options.system_layout_given = resolve_layout(options.system_layout_argument, options.system_layout, error,
                                                 false, given);
    diskdef_resolved = diskdef;
    geometry_resolved = geometry;
    return options.system_layout_given;
}

const NamedLayout* resolved_diskdef() { return diskdef_resolved; }
const RawGeometry* resolved_geometry() { return geometry_resolved; }

int print_known_layouts(bool json) {
    load_known_layouts();
    const KnownLayouts& known = known_layouts();
    if (json) {
        json_put_layouts(known, stdout);
        return finish_output(stdout);
    }
    // In columns: the longest name and spelling set their widths.
    int name_width = 0, spelling_width = 0;
    char spelling[layout_text_max];
    for (std::size_t i = 0; i < known.count; ++i) {
        const NamedLayout& e = known.entries[i];
        if (e.unusable != Unusable::none) continue;
        format_layout(e.layout, spelling);
        name_width = std::max(name_width, static_cast<int>(std::strlen(e.name)));
        spelling_width = std::max(spelling_width, static_cast<int>(std::strlen(spelling)));
    }
    for (std::size_t i = 0; i < known.count; ++i) {
        const NamedLayout& e = known.entries[i];
        warn_if_unended(e);
        if (e.unusable != Unusable::none) continue;
        format_layout(e.layout, spelling);
        std::printf("%-*s %-*s %s:%u", name_width, e.name, spelling_width, spelling, known.files[e.file], e.line);
        if (e.description[0]) {
            std::fputs("  ", stdout);
            put_name(stdout, e.description);
        }
        std::fputc('\n', stdout);
    }
    return finish_output(stdout);
}

}  // namespace bootlay
