// bootlay: writes a CP/M system onto the boot area of a floppy image, reads
// one back, or lists what an image holds. Here the options pick the form
// and the boot layout; the form's runner (forms.cpp) does the rest.
#include <cstdio>
#include <unistd.h>

#include "cli/console.h"
#include "cli/forms.h"
#include "cli/help.h"
#include "cli/messages.h"
#include "cli/named.h"
#include "cli/options.h"
#include "platform/process.h"
#include "platform/sandbox.h"

#ifndef BOOTLAY_VERSION
#error "BOOTLAY_VERSION comes from the build: the project's version"
#endif

int main(int argc, char** argv) {
    using namespace bootlay;
    prepare_process(argc, argv);
    Options options;
    OptionError error;
    switch (parse_options(argc, argv, options, error)) {
    case Parsed::run: break;
    case Parsed::help: return print_help();
    case Parsed::version:
        return print_out(sandbox_built_in ? "bootlay " BOOTLAY_VERSION "\nsandbox: built in\n"
                                          : "bootlay " BOOTLAY_VERSION "\nsandbox: not built in\n");
    case Parsed::layouts: return print_known_layouts(options.json);
    case Parsed::failed:
        // The arguments among the parts are escaped on a terminal, as names are.
        for (const char* part : error.parts)
            if (part) put_name(message_stream(), part);
        if (error.note) std::fprintf(stderr, "%s%s\n", ::isatty(::fileno(message_stream())) ? "\n" : "", error.note);
        return status_failed;
    }
    // A listing for programs is the list's or --layouts'.
    if (options.json && options.form != Form::list) return fail(message::json_needs_list);
    const FormSpec& form = form_spec(options.form);
    if (options.names < form.names || (form.most_names && options.names > form.most_names))
        return fail(form.usage);
    return form.run(argv + options.first_name, options);
}
