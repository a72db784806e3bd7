// Every text the tool prints of its own, in one place. The file-name
// messages are Swedish and the rest English, as scripts written for the
// tool's first form expect; a message is printed alone, with no line break,
// and a name after it exactly as given.
#pragma once

namespace bootlay::message {

// The usage line of each form.
constexpr char usage_write[] = "Usage: bootlay infile.imd cpmfile.com outfile.imd";
constexpr char usage_extract[] = "Usage: bootlay --extract infile.imd cpmfile.com";
constexpr char usage_list[] = "Usage: bootlay --list infile.imd";

// Followed by the name.
constexpr char bad_infile[] = "Ogiltigt infilnamn ";
constexpr char bad_cpmfile[] = "Ogiltigt cpmfilnamn ";
constexpr char bad_outfile[] = "Ogiltigt utfilnamn ";
constexpr char read_error[] = "Read error ";
constexpr char write_error[] = "Write error ";
constexpr char unknown_format[] = "Unknown image format ";

// The write of a TeleDisk archive: before and after its name.
constexpr char teledisk_read_only[] = "TeleDisk images are read only: convert ";
constexpr char teledisk_read_only_end[] = " to IMD first";

// Followed by a decimal offset in the image.
constexpr char unsupported_layout[] = "Unsupported image layout at byte ";
constexpr char unreadable_sector[] = "Unreadable sector at byte ";

constexpr char no_header[] = "No header";

// The options' own; the argument as given follows.
constexpr char unknown_option[] = "Unknown option ";
constexpr char conflicting_options[] = "Conflicting options ";
constexpr char conflicting_and[] = " and ";
constexpr char layout_needs_spec[] = "Option --layout needs a SPEC";
constexpr char invalid_layout[] = "Invalid layout ";
constexpr char type_needs_name[] = "Option --type needs a TYPE";
constexpr char invalid_type[] = "Invalid type ";

// Every form and option, with line breaks, for --help.
constexpr char help[] =
    "Usage: bootlay [--layout SPEC] infile.imd cpmfile.com outfile.imd\n"
    "       bootlay --extract [--layout SPEC] infile.imd cpmfile.com\n"
    "       bootlay --list [--layout SPEC] infile.imd\n"
    "       bootlay --help | --version\n"
    "\n"
    "Writes the CP/M system in cpmfile.com onto the boot area of the IMD image\n"
    "infile.imd, as outfile.imd; with --extract, writes the system held in\n"
    "infile.imd's boot area to cpmfile.com; with --list, shows what infile.imd\n"
    "holds and where the system goes.\n"
    "\n"
    "  -x, --extract      read the system back from infile.imd's boot area\n"
    "  -l, --list         list infile.imd's tracks and sectors\n"
    "      --layout SPEC  the boot area: its tracks in file order, separated by\n"
    "                     commas, each COUNTxSIZE or COUNTxSIZE:USED (the USED\n"
    "                     lowest-numbered sectors get the system), then @OFFSET,\n"
    "                     where the system starts in the system file;\n"
    "                     the default is 18x128,9x512,9x512:2@2048\n"
    "      --type TYPE    read infile.imd as this image format: imd, td0\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "  --                 end of the options\n";

}  // namespace bootlay::message
