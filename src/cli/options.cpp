#include "cli/options.h"

#include <cstring>

#include "cli/named.h"

namespace bootlay {

namespace {

bool is(const char* arg, const char* long_name, const char* short_name) {
    return std::strcmp(arg, long_name) == 0 || (short_name && std::strcmp(arg, short_name) == 0);
}

Parsed fail(OptionError& error, const char* a, const char* b = nullptr, const char* c = nullptr,
            const char* d = nullptr) {
    error.parts[0] = a;
    error.parts[1] = b;
    error.parts[2] = c;
    error.parts[3] = d;
    return Parsed::failed;
}

}  // namespace

const char help_text[] =
    "Usage: bootlay [--layout SPEC|NAME[@OFFSET]] infile.imd cpmfile.com outfile.imd\n"
    "       bootlay --extract [--layout SPEC|NAME[@OFFSET]] infile.imd cpmfile.com\n"
    "       bootlay --list [--layout SPEC|NAME[@OFFSET]] infile.imd\n"
    "       bootlay --layouts | --help | --version\n"
    "\n"
    "Writes the CP/M system in cpmfile.com onto the boot area of the IMD image\n"
    "infile.imd, as outfile.imd; with --extract, writes the system held in\n"
    "infile.imd's boot area to cpmfile.com; with --list, shows what infile.imd\n"
    "holds and where the system goes.\n"
    "\n"
    "  -x, --extract      read the system back from infile.imd's boot area\n"
    "  -l, --list         list infile.imd's tracks and sectors\n"
    "      --layout SPEC  the boot area: its tracks in file order, separated by\n"
    "                     commas, each COUNTxSIZE, then :USED (the USED\n"
    "                     lowest-numbered sectors get the system) or :LOW-HIGH\n"
    "                     (those ranks, from 1), then *N for N such tracks;\n"
    "                     then @OFFSET, where the system starts in the system\n"
    "                     file; the default is 18x128,9x512,9x512:2@2048\n"
    "      --layout NAME[@OFFSET]\n"
    "                     a layout known by name (see --layouts), the system\n"
    "                     from offset 2048 unless @OFFSET follows\n"
    "      --layouts      list the known layouts: name, SPEC, where from\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "  --                 end of the options\n";

Parsed parse_options(int argc, char** argv, Options& options, OptionError& error) {
    const char* picked = nullptr;  // --extract or --list, as first spelled
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        if (arg[0] != '-' || arg[1] == '\0') break;
        if (is(arg, "--help", "-h")) return Parsed::help;
        if (is(arg, "--version", "-V")) return Parsed::version;
        if (is(arg, "--layouts", nullptr)) return Parsed::layouts;
        bool extract = is(arg, "--extract", "-x");
        if (extract || is(arg, "--list", "-l")) {
            Form form = extract ? Form::extract : Form::list;
            if (picked && form != options.form) return fail(error, "Conflicting options ", picked, " and ", arg);
            if (!picked) picked = arg;
            options.form = form;
            continue;
        }
        const char* spelling = nullptr;
        if (std::strcmp(arg, "--layout") == 0) {
            if (i + 1 == argc) return fail(error, "Option --layout needs a SPEC");
            spelling = argv[++i];
        } else if (std::strncmp(arg, "--layout=", 9) == 0) {
            spelling = arg + 9;
        } else {
            return fail(error, "Unknown option ", arg);
        }
        if (!resolve_layout(spelling, options.layout, error)) return Parsed::failed;
    }
    options.first_name = i;
    return Parsed::run;
}

int names_needed(Form form) {
    switch (form) {
    case Form::extract: return 2;
    case Form::list: return 1;
    case Form::write: break;
    }
    return 3;
}

const char* usage(Form form) {
    switch (form) {
    case Form::extract: return "Usage: bootlay --extract infile.imd cpmfile.com";
    case Form::list: return "Usage: bootlay --list infile.imd";
    case Form::write: break;
    }
    return "Usage: bootlay infile.imd cpmfile.com outfile.imd";
}

}  // namespace bootlay
