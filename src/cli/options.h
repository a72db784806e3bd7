// The command line: options and the file names of the form they pick, in
// any order up to "--"; and the table of forms the options pick from.
// Nothing here opens a file or prints: layout names are resolved after
// the parse (cli/named.h).
#pragma once

#include "core/layout.h"
#include "formats/formats.h"

namespace bootlay {

// system_from: the write, its system taken from another disk's boot area.
enum class Form { write, extract, list, system_from };

// The forms of the command line, each named once: the option that picks
// it, its usage line, how many file names it takes. Its runner is main's
// to call (cli/write.h, extract.h, list.h, convert.h).
struct FormSpec {
    Form form;
    const char* long_option;   // nullptr: the form without an option
    const char* short_option;
    const char* usage;
    int names;                 // the file names it needs
    int most_names;            // and takes; 0: any number (the write ignores those after its third)
};

const FormSpec& form_spec(Form form);
// The form an option picks; nullptr when it picks none.
const FormSpec* form_picked_by(const char* option);

struct Options {
    Form form = Form::write;
    Layout layout = default_layout();
    bool dry_run = false;               // --dry-run: every check, nothing written
    const ImageFormat* type = nullptr;  // --type, or by content
    bool force = false;                 // --force: the content checks yield
    const ImageFormat* to = nullptr;    // --to: the write's output in this container
    Synthesis made;                     // --rate, --rpm: a bitstream made from a disk
    RawGeometry geometry;               // --geometry: a raw image's
    bool layout_given = false;          // --layout, SPEC or NAME
    bool offset_given = false;          // and with it an offset: @OFFSET, or a layout's own
    int first_name = 1;                 // argv's first file name
    int names = 0;                      // and how many follow it
    int layouts = 0;                    // --layout's arguments, after the names, to be resolved
    bool json = false;                  // --json: the list and --layouts for programs
    bool svg = false;                   // --svg: the list as a picture
    const char* system_from = nullptr;  // --system-from IMAGE: the disk the system is read from
    // --system-layout: its argument, set aside for resolve_layouts; the
    // layout the system is read from IMAGE by (else the write's own).
    const char* system_layout_argument = nullptr;
    Layout system_layout = default_layout();
    bool system_layout_given = false;
    // With POSIXLY_CORRECT: the first name after the first that is spelled
    // as an option is (it is read as a name, and said so).
    const char* late_option = nullptr;
};

enum class Parsed { run, help, version, layouts, failed };

// What a failed parse says: its parts, printed one after another.
struct OptionError {
    const char* parts[4] = {};
    // A line for standard error after the message, when there is one.
    const char* note = nullptr;
};

// Reads the options in order wherever they stand before "--", as GNU
// getopt_long permutes them; with POSIXLY_CORRECT in the environment, up to
// the first argument that is not one. What is not an option (a lone "-"
// among them) is a file name: argv is reordered so that the names follow
// one another, in the order given, from first_name, and after them each
// --layout's argument read before the parse ended, in order (`layouts` of
// them), for resolve_layouts (cli/named.h) to turn into options.layout:
// the parse knows no layout names. --help and --version end the parse
// where they stand; the first bad option is reported instead of anything
// after it, once the layouts before it are resolved. --layouts ends it
// too, but takes a --json that follows it among the options.
Parsed parse_options(int argc, char** argv, Options& options, OptionError& error);

}  // namespace bootlay
