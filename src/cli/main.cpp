// bootlay: writes a CP/M system onto the boot area of a floppy image, reads
// one back, or lists what an image holds. Here the options pick the form
// and the boot layout; the form's runner (write.cpp, convert.cpp,
// extract.cpp, list.cpp) does the rest.
#include <cstdio>

#include "cli/console.h"
#include "cli/convert.h"
#include "cli/extract.h"
#include "cli/help.h"
#include "cli/list.h"
#include "cli/messages.h"
#include "cli/named.h"
#include "cli/options.h"
#include "cli/write.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sandbox.h"

#ifndef BOOTLAY_VERSION
#error "BOOTLAY_VERSION comes from the build: the project's version"
#endif

namespace {

// What the names may not mean as given: an option read as a name, names the
// write ignores. The run goes on as it would have.
void warn_of_names(const bootlay::FormSpec& form, char** names, const bootlay::Options& options) {
    using namespace bootlay;
    if (options.late_option) {
        std::fputs(message::late_option_before, stderr);
        put_name(stderr, options.late_option);
        std::fputs(message::late_option_after, stderr);
    }
    if (form.most_names || form.form != Form::write || options.names <= form.names) return;
    std::fputs(message::extra_operands, stderr);
    for (int i = form.names; i < options.names; ++i) {
        std::fputc(' ', stderr);
        put_name(stderr, names[i]);
    }
    std::fputc('\n', stderr);
}

// The form's runner; its exit status.
int run(const bootlay::FormSpec& form, char** names, const bootlay::Options& options) {
    using namespace bootlay;
    switch (form.form) {
    case Form::write:
    case Form::system_from: return options.to ? run_convert(names, options) : run_write(names, options);
    case Form::extract: return run_extract(names, options);
    case Form::list: return run_list(names, options);
    }
    return status_failed;
}

// Names ignored are most often the rest of a name with spaces, unquoted:
// the outfile taken from its first piece is then not to be replaced. A new
// file is made as ever. The status of the refusal, or 0.
int refuse_over_ignored_names(const bootlay::FormSpec& form, char** names, const bootlay::Options& options) {
    using namespace bootlay;
    if (form.most_names || form.form != Form::write || options.names <= form.names || options.force) return 0;
    const char* outfile = names[form.names - 1];
    if (!output_exists(outfile)) return 0;
    if (names_standard_output(outfile)) messages_to_stderr();
    fail(message::extra_operands_lead, outfile);
    return fail(message::extra_operands_refused);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bootlay;
    prepare_process(argc, argv);
    look_at_streams();
    Options options;
    OptionError error;
    Parsed parsed = parse_options(argc, argv, options, error);
    // The layouts named before the parse ended, resolved in turn: one that
    // fails came before whatever ended it.
    OptionError layout_error;
    if (!resolve_layouts(argv + options.first_name + options.names, options, layout_error)) {
        parsed = Parsed::failed;
        error = layout_error;
    }
    // A raw image takes its geometry from the disk named, unless given.
    const RawGeometry* geometry = resolved_geometry();
    if (geometry && !options.geometry.given() && options.type && !records_geometry(*options.type))
        options.geometry = *geometry;
    switch (parsed) {
    case Parsed::run: break;
    case Parsed::help: return print_help();
    case Parsed::version:
        return print_out(sandbox_built_in ? "bootlay " BOOTLAY_VERSION "\nsandbox: built in\n"
                                          : "bootlay " BOOTLAY_VERSION "\nsandbox: not built in\n");
    case Parsed::layouts: return print_known_layouts(options.json);
    case Parsed::failed:
        // The arguments among the parts are escaped on a terminal, as names are.
        for (const char* part : error.parts)
            if (part) fail("", part);
        if (error.note) std::fprintf(begin_note(), "%s\n", error.note);
        end_message();
        return status_failed;
    }
    // A geometry describes a raw image, the input read as one or the output
    // made as one; for any other it would be dropped without a word.
    if (options.geometry.given() && !(options.type && !records_geometry(*options.type)) &&
        !(options.to && !records_geometry(*options.to)))
        return fail(message::geometry_not_raw);
    // A listing for programs is the list's or --layouts'.
    if (options.json && options.form != Form::list) return fail(message::json_needs_list);
    if (options.svg && (options.form != Form::list || options.json)) return fail(message::svg_needs_list);
    const FormSpec& form = form_spec(options.form);
    char** names = argv + options.first_name;
    expand_wildcards(names, options.names);
    warn_of_names(form, names, options);
    // A conversion takes the disk alone too, with two names.
    const bool converting = options.to && form.form == Form::write;
    const int least = converting ? 2 : form.names;
    int status = options.names < least || (form.most_names && options.names > form.most_names)
                     ? fail(converting ? message::usage_convert : form.usage)
                     : refuse_over_ignored_names(form, names, options);
    if (status == 0) status = run(form, names, options);
    end_message();
    return status;
}
