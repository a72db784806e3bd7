// Named layouts in the front end; see named.h.
#include "cli/named.h"

#include "cli/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "cli/console.h"
#include "forms/list_json.h"
#include "core/named_layouts.h"
#include "platform/layout_files.h"

namespace bootlay {

namespace {

bool loaded = false;
LayoutFilePaths paths;
// Room for the parts of a message that are made here.
char line_text[16];
char name_text[layout_name_max + 1];
char note_text[3 * layout_path_max + 64];

bool fail_with(OptionError& error, const char* a, const char* b = nullptr, const char* c = nullptr,
               const char* d = nullptr) {
    error.parts[0] = a;
    error.parts[1] = b;
    error.parts[2] = c;
    error.parts[3] = d;
    return false;
}

// A layouts file: a broken line, or one that cannot be read, ends the run.
bool read_layouts(const char* path, OptionError& error) {
    KnownLayouts& known = known_layouts();
    std::size_t file = 0;
    if (path[0] == '\0' || !add_layout_file(known, path, false, file)) return true;
    bool missing = false;
    std::FILE* in = open_layout_file(path, missing);
    if (!in) return missing ? true : fail_with(error, message::read_error, known.files[file]);
    unsigned line = 0;
    FileRead r = read_layouts_file(in, file, known, line);
    std::fclose(in);
    switch (r) {
    case FileRead::ok: return true;
    case FileRead::read_error: return fail_with(error, message::read_error, known.files[file]);
    case FileRead::broken: break;
    }
    std::snprintf(line_text, sizeof line_text, "%u", line);
    return fail_with(error, message::invalid_line, line_text, message::of_layouts_file, known.files[file]);
}

// cpmtools' diskdefs: never a failed run, at most a line on standard error.
void read_disk_definitions(const char* path, bool chosen) {
    KnownLayouts& known = known_layouts();
    std::size_t file = 0;
    if (path[0] == '\0' || !add_layout_file(known, path, true, file)) return;
    bool missing = false;
    std::FILE* in = open_layout_file(path, missing);
    if (!in) {
        // No cpmtools installed is no news; a file named and not there is.
        if (!missing || chosen) std::fprintf(stderr, message::diskdefs_unreadable, path);
        return;
    }
    unsigned line = 0;
    FileRead r = read_diskdefs(in, file, known, line);
    std::fclose(in);
    if (r == FileRead::read_error)
        std::fprintf(stderr, message::diskdefs_unreadable, path);
    else if (r == FileRead::broken)
        std::fprintf(stderr, message::diskdefs_unparsed, path, line);
}

// "A, B and C", of the files that were looked in.
const char* looked_in() {
    const KnownLayouts& known = known_layouts();
    std::size_t used = 0;
    used += static_cast<std::size_t>(std::snprintf(note_text, sizeof note_text, "%s", message::looked_in));
    for (std::size_t i = 0; i < known.file_count && used < sizeof note_text; ++i) {
        const char* between = i == 0 ? "" : i + 1 == known.file_count ? " and " : ", ";
        int n = std::snprintf(note_text + used, sizeof note_text - used, "%s%s", between, known.files[i]);
        if (n > 0) used += static_cast<std::size_t>(n);
    }
    if (known.file_count == 0) std::snprintf(note_text, sizeof note_text, "%s", message::looked_nowhere);
    return note_text;
}

}  // namespace

bool load_known_layouts(OptionError& error) {
    if (loaded) return true;
    loaded = true;
    find_layout_files(paths);
    if (!read_layouts(paths.user, error) || !read_layouts(paths.installed, error)) return false;
    read_disk_definitions(paths.diskdefs, paths.diskdefs_chosen);
    if (known_layouts().full)
        std::fprintf(stderr, message::too_many_layouts,
                     static_cast<unsigned>(max_named_layouts));
    return true;
}

bool resolve_layout(const char* argument, Layout& layout, OptionError& error) {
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
    if (!load_known_layouts(error)) return false;
    const NamedLayout* found = find_layout(known_layouts(), name_text);
    if (!found) {
        // Where it looked, for a user at a terminal.
        if (::isatty(::fileno(stderr))) error.note = looked_in();
        return fail_with(error, message::unknown_layout, name_text);
    }
    if (found->unusable != Unusable::none)
        return fail_with(error, message::unusable_layout, name_text, ": ", unusable_reason(found->unusable));
    layout = found->layout;
    if (at) layout.start = offset;
    else if (known_layouts().diskdefs[found->file]) layout.start = default_system_start;
    return true;
}

int print_known_layouts(bool json) {
    OptionError error;
    if (!load_known_layouts(error)) {
        for (const char* part : error.parts)
            if (part) std::fputs(part, message_stream());
        return status_failed;
    }
    const KnownLayouts& known = known_layouts();
    if (json) {
        json_put_layouts(known, stdout);
        return std::fflush(stdout) != 0 || std::ferror(stdout) ? status_failed : 0;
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
        if (e.unusable != Unusable::none) continue;
        format_layout(e.layout, spelling);
        std::printf("%-*s %-*s %s:%u\n", name_width, e.name, spelling_width, spelling, known.files[e.file], e.line);
    }
    return std::fflush(stdout) != 0 || std::ferror(stdout) ? status_failed : 0;
}

}  // namespace bootlay
