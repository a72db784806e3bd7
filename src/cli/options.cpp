/*
 * Turns the command line into an Options in one left-to-right pass, reporting through a Parsed
 * value whether to run, print something or stop with an error. Names and the values of --layout
 * are compacted to the front of argv itself, so the caller must afterwards use the reordered array
 * and the counts kept in options. Layout texts are only collected here; resolve_layouts gives them
 * their meaning once parsing has succeeded. Messages travel as pointers in OptionError, and the
 * form table serves both the parser and callers who ask for a form's row.
 */
#include "cli/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/messages.h"
#include "formats/formats.h"

namespace bootlay {

namespace {

// The hint after an invalid type: the types --type takes, or those --to
// makes a disk in.
char types_text[256];
// Builds the list in the static types_text, so the text outlives the call but the next call
// overwrites it. With made_only, formats without a create member are left out.
const char* types_note(bool made_only) {
    std::size_t used = 0;
    bool first = true;
    for (const ImageFormat* const* f = known_formats; *f && used < sizeof types_text; ++f) {
        if (made_only && !(*f)->create) continue;
        int n = std::snprintf(types_text + used, sizeof types_text - used, "%s%s", first ? message::valid_types : ", ",
                              (*f)->name);
        // snprintf returns the length it wanted, not what fitted, so a cut text can push used past
        // the buffer. The loop's condition then stops before the size left is computed again,
        // which would wrap round.
        if (n > 0) used += static_cast<std::size_t>(n);
        first = false;
    }
    return types_text;
}

bool is(const char* arg, const char* long_name, const char* short_name) {
    return std::strcmp(arg, long_name) == 0 || (short_name && std::strcmp(arg, short_name) == 0);
}

// Keeps the pointers as given and leaves error.note alone, so a note set just before survives. The
// texts must outlive the call: they come from argv, literals or the message tables.
Parsed fail(OptionError& error, const char* a, const char* b = nullptr, const char* c = nullptr,
            const char* d = nullptr) {
    error.parts[0] = a;
    error.parts[1] = b;
    error.parts[2] = c;
    error.parts[3] = d;
    return Parsed::failed;
}

// The value of an option that takes one, as "--name VALUE" or
// "--name=VALUE"; nullptr when arg is not that option. missing is set when
// the option is the last argument.
char* value_of(const char* name, int argc, char** argv, int& i, bool& missing) {
    char* arg = argv[i];
    std::size_t n = std::strlen(name);
    if (std::strcmp(arg, name) == 0) {
        if (i + 1 == argc) {
            missing = true;
            return nullptr;
        }
        // Advancing the caller's i consumes the value too, so it is never read as an option, even
        // when it starts with a dash.
        return argv[++i];
    }
    // The '=' must follow the name directly, which keeps "--layouts" from passing for "--layout".
    // "--name=" yields an empty string, not nullptr, and so counts as a value given.
    if (std::strncmp(arg, name, n) == 0 && arg[n] == '=') return arg + n + 1;
    return nullptr;
}

// A decimal number from low to high.
bool number(const char* s, unsigned low, unsigned high, unsigned& out) {
    char* end = nullptr;
    // strtoul would accept leading blanks and a sign, and would wrap "-1" to a huge number; asking
    // for a digit first rules these out, and the empty string too.
    if (*s < '0' || *s > '9') return false;
    const unsigned long v = std::strtoul(s, &end, 10);
    // A number too large for strtoul comes back as ULONG_MAX and fails the test against high, so
    // errno need not be looked at.
    if (*end != '\0' || v < low || v > high) return false;
    out = static_cast<unsigned>(v);
    return true;
}

// Whether --json stands among the options from argv[i] on, as far as they go.
bool json_follows(int argc, char** argv, int i, bool in_order) {
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0 || (in_order && (arg[0] != '-' || arg[1] == '\0'))) return false;
        if (std::strcmp(arg, "--json") == 0) return true;
    }
    return false;
}

const FormSpec form_table[] = {
    {Form::write, nullptr, nullptr, message::usage_write, 3, 0},
    {Form::extract, "--extract", "-x", message::usage_extract, 2, 2},
    {Form::list, "--list", "-l", message::usage_list, 1, 0},
    // Picked by --system-from IMAGE. Any name more is refused, not
    // ignored: three names are most likely the write's, and the third
    // would be taken for the output.
    {Form::system_from, nullptr, nullptr, message::usage_system_from, 2, 2},
};

}  // namespace

const FormSpec& form_spec(Form form) {
    for (const FormSpec& f : form_table)
        if (f.form == form) return f;
    // A form without a row gets the first one, the write's, so that row has to stay at the top.
    return form_table[0];
}

const FormSpec* form_picked_by(const char* option) {
    // Rows without a long option are skipped before strcmp sees a null pointer; a row that has one
    // must therefore have a short one as well.
    for (const FormSpec& f : form_table)
        if (f.long_option && (std::strcmp(option, f.long_option) == 0 || std::strcmp(option, f.short_option) == 0))
            return &f;
    return nullptr;
}

Parsed parse_options(int argc, char** argv, Options& options, OptionError& error) {
    const char* picked = nullptr;  // the option of the form picked, as first spelled
    // Only the variable's presence counts, not its value. When set, the first name ends the
    // options.
    const bool in_order = std::getenv("POSIXLY_CORRECT") != nullptr;
    // The names are moved down over the arguments already read, and the
    // layouts' arguments after them: each takes one slot at least, so
    // neither lands on one not yet read.
    int& names = options.names;
    int& layouts = options.layouts;
    names = layouts = 0;
    options.first_name = 1;
    bool options_end = false;
    bool after_name = false, after_dashes = false;  // what ended the options
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
#ifdef _WIN32
        // How Windows programs are asked for their help.
        if (!options_end && std::strcmp(arg, "/?") == 0) return Parsed::help;
#endif
        // A lone "-" is a name, and so is an empty argument.
        if (options_end || arg[0] != '-' || arg[1] == '\0') {
            // Remembers the first argument that looks like an option but was taken as a name
            // because a name came before it. After "--" that reading was asked for, so nothing is
            // recorded.
            if (after_name && !after_dashes && !options.late_option && arg[0] == '-' && arg[1] != '\0')
                options.late_option = arg;
            // Opens a slot between the names and the layouts, from the top down so that no layout
            // is overwritten before it is moved. With one name and two layouts, argv[3] goes to
            // argv[4], argv[2] to argv[3], and the new name lands in argv[2]. The moves may reach
            // argv[i], whose pointer is already held in arg.
            for (int k = layouts; k > 0; --k) argv[1 + names + k] = argv[names + k];
            argv[1 + names++] = arg;
            if (in_order) options_end = after_name = true;
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_end = after_dashes = true;
            continue;
        }
        if (is(arg, "--help", "-h") || std::strcmp(arg, "-?") == 0) return Parsed::help;
        if (is(arg, "--version", "-V")) return Parsed::version;
        if (is(arg, "--layouts", nullptr)) {
            // Parsing ends here, so a --json further on would go unseen without this look ahead.
            options.json = options.json || json_follows(argc, argv, i + 1, in_order);
            return Parsed::layouts;
        }
        if (is(arg, "--json", nullptr)) {
            options.json = true;
            continue;
        }
        if (is(arg, "--svg", nullptr)) {
            options.svg = true;
            continue;
        }
        if (is(arg, "--dry-run", "-n")) {
            options.dry_run = true;
            continue;
        }
        if (is(arg, "--force", nullptr)) {
            options.force = true;
            continue;
        }
        if (const FormSpec* form = form_picked_by(arg)) {
            // Compares forms rather than spellings: "-l --list" passes, while "-l -x" is a
            // conflict, reported with the first spelling used.
            if (picked && form->form != options.form)
                return fail(error, message::conflicting_options, picked, message::conflicting_and, arg);
            if (!picked) picked = arg;
            options.form = form->form;
            continue;
        }
        // Shared by the value options below. A null from value_of means either another option or a
        // value left out, so each call is followed by its own test of missing, before the next
        // option is tried.
        bool missing = false;
        if (char* image = value_of("--system-from", argc, argv, i, missing)) {
            if (picked && options.form != Form::system_from)
                return fail(error, message::conflicting_options, picked, message::conflicting_and, "--system-from");
            if (!picked) picked = "--system-from";
            options.form = Form::system_from;
            options.system_from = image;
            continue;
        }
        if (missing) return fail(error, message::system_from_needs_image);
        if (char* spec = value_of("--system-layout", argc, argv, i, missing)) {
            options.system_layout_argument = spec;
            continue;
        }
        if (missing) return fail(error, message::system_layout_needs_spec);
        if (char* spec = value_of("--layout", argc, argv, i, missing)) {
            argv[1 + names + layouts++] = spec;
            continue;
        }
        if (missing) return fail(error, message::layout_needs_spec);
        if (const char* type = value_of("--type", argc, argv, i, missing)) {
            options.type = format_named(type);
            if (!options.type) {
                error.note = types_note(false);
                return fail(error, message::invalid_type, type);
            }
            continue;
        }
        if (missing) return fail(error, message::type_needs_name);
        if (const char* type = value_of("--to", argc, argv, i, missing)) {
            options.to = format_named(type);
            if (!options.to) {
                error.note = types_note(true);
                return fail(error, message::invalid_type, type);
            }
            // A format that is known but cannot be created gets its own message, distinct from
            // that of an unknown name.
            if (!options.to->create) return fail(error, message::not_made, type);
            continue;
        }
        if (missing) return fail(error, message::to_needs_name);
        if (const char* n = value_of("--rate", argc, argv, i, missing)) {
            if (!number(n, 125, 1000, options.made.rate)) return fail(error, message::invalid_rate, n);
            continue;
        }
        if (missing) return fail(error, message::rate_needs_value);
        if (const char* e = value_of("--encoding", argc, argv, i, missing)) {
            if (std::strcmp(e, "fm") == 0) options.made.encoding = Synthesis::Encoding::fm;
            else if (std::strcmp(e, "mfm") == 0) options.made.encoding = Synthesis::Encoding::mfm;
            else return fail(error, message::invalid_encoding, e);
            continue;
        }
        if (missing) return fail(error, message::encoding_needs_value);
        if (const char* g = value_of("--geometry", argc, argv, i, missing)) {
            GeometryFault fault = GeometryFault::none;
            if (!parse_geometry(g, options.geometry, fault))
                return fail(error, message::invalid_geometry, g, message::layout_fault_after,
                            message::geometry_fault(fault));
            continue;
        }
        if (missing) return fail(error, message::geometry_needs_spec);
        if (const char* n = value_of("--rpm", argc, argv, i, missing)) {
            if (!number(n, 150, 600, options.made.rpm)) return fail(error, message::invalid_rpm, n);
            continue;
        }
        if (missing) return fail(error, message::rpm_needs_value);
        return fail(error, message::unknown_option, arg);
    }
    // Tested after the loop because --system-layout may come before the --system-from it belongs
    // to.
    if (options.system_layout_argument && options.form != Form::system_from)
        return fail(error, message::system_layout_alone);
    return Parsed::run;
}

}  // namespace bootlay
