// bootlay: writes a CP/M system onto the boot area of an IMD floppy image,
// reads one back, or lists what an image holds. Here the options pick the
// form and the boot layout; forms.cpp runs it.
#include <cstdio>
#include <unistd.h>

#include "cli/console.h"
#include "cli/forms.h"
#include "cli/named.h"
#include "cli/options.h"
#include "platform/process.h"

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
    case Parsed::help: return std::fputs(help_text, stdout) < 0 || std::fflush(stdout) != 0 ? status_failed : 0;
    case Parsed::version:
        return std::fputs("bootlay " BOOTLAY_VERSION "\n", stdout) < 0 || std::fflush(stdout) != 0 ? status_failed : 0;
    case Parsed::layouts: return print_known_layouts();
    case Parsed::failed:
        for (const char* part : error.parts)
            if (part) std::fputs(part, message_stream());
        if (error.note) std::fprintf(stderr, "%s%s\n", ::isatty(::fileno(message_stream())) ? "\n" : "", error.note);
        return status_failed;
    }

    int names = argc - options.first_name;
    if (names < names_needed(options.form)) return fail(usage(options.form));
    char** name = argv + options.first_name;
    switch (options.form) {
    case Form::extract: return extract_form(name[0], name[1], options.layout);
    case Form::list:
        // The list names the known layouts the disk fits.
        if (!load_known_layouts(error)) {
            for (const char* part : error.parts)
                if (part) std::fputs(part, message_stream());
            return status_failed;
        }
        return list_form(name[0], options.layout);
    case Form::write: break;
    }
    return write_form(name[0], name[1], name[2], options.layout);
}
