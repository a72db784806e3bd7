// The text of --help, beside the tool's other texts in messages.h: the
// forms and every option, then the formats' names, made from the table.
#pragma once

#include <cstddef>

namespace bootlay::message {

// The names --type takes, in --help: separated by ", ", a line broken before
// a name that would end past this column, the next line indented to it.
constexpr std::size_t help_names_width = 70;
// The column where the descriptions in help start, so a wrapped name lines up under them; moving
// that column means changing this too. print_help puts the indent one space at a time, and a break
// costs 22 bytes (line feed and 21 spaces) of the 1024 that its buffer keeps for names and
// separators. The first name follows "format: " at column 55 with no width check. A five-letter
// name and its comma then end at 61, a second such name at 68, and a third would reach 75, past
// 70, so it starts a new line. A name over 49 columns, comma included, overruns even there.
constexpr std::size_t help_names_indent = 21;

// Every form and option, with line breaks, for --help: the text, the
// formats' names, then help_tail.
constexpr char help[] =
    "Usage: bootlay [OPTION]... infile cpmfile outfile\n"
    "       bootlay --system-from IMAGE [OPTION]... infile outfile\n"
    "       bootlay --to TYPE [OPTION]... infile outfile\n"
    "       bootlay --extract [OPTION]... infile cpmfile\n"
    "       bootlay --list [--json | --svg] [OPTION]... infile...\n"
    "       bootlay --layouts [--json] | --help | --version\n"
    "\n"
    "Writes the CP/M system in cpmfile onto the boot area of the disk image\n"
    "infile, as outfile in the same container (or the one --to names): IMD,\n"
    "CPCEMU DSK or EDSK, D88, HFE, or a raw sector image with --type raw.\n"
    "With --extract, writes the system held in infile's boot area to cpmfile\n"
    "(TeleDisk archives too); with --list, shows what infile holds and where\n"
    "the system goes. With --system-from, the system written is the one held\n"
    "in IMAGE's boot area, read as --extract reads it. With --to and no\n"
    "cpmfile, converts the disk alone.\n"
    "\n"
    "  -x, --extract      read the system back from infile's boot area\n"
    "  -l, --list         list infile's tracks and sectors\n"
    "  -n, --dry-run      make every check of the write, the conversion or the\n"
    "                     extract, list the boot area as it would be written,\n"
    "                     and write nothing\n"
    "      --json         with --list or --layouts: JSON documents, one a line\n"
    "      --svg          with --list: each disk drawn, an SVG document each\n"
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
    "      --system-from IMAGE\n"
    "                     write the system held in IMAGE's boot area instead\n"
    "                     of a cpmfile's\n"
    "      --system-layout SPEC|NAME\n"
    "                     IMAGE's boot area, when it is not --layout's\n"
    "      --force        go on where the image's or the files' content says\n"
    "                     the run is a mistake (see the manual)\n"
    "      --type TYPE    read infile as this image format: "
    // then the formats' names, wrapped within help_names_width
    ;
// print_help ends the last name's line with its own line feed before this text, so the text starts
// with an option's indentation and not a break; a leading "\n" would leave an empty line. It must
// stay an array: the buffer in help.cpp is sized with sizeof, which would give a pointer's size
// instead of the text's. As an array, an option added here enlarges the buffer by as much and
// takes nothing from the room for the names. If the whole does not fit, nothing is printed and
// print_help returns status_failed. The descriptions' column is kept by hand, and an option too
// long for it has its description on the next line.
constexpr char help_tail[] =
    "      --to TYPE      write outfile in this format, as --type names it\n"
    "      --geometry CxHxSxSIZE[,PART]...\n"
    "                     a raw image's cylinders, heads, sectors per track and\n"
    "                     sector size; parts: first=N (the first sector's\n"
    "                     number, 1), alt, outout, outback (the file's track\n"
    "                     order, alt), fm, mfm, rate=KBPS, rpm=RPM\n"
    "      --rate KBPS, --encoding fm|mfm, --rpm RPM\n"
    "                     every track --to makes at this rate and encoding\n"
    "                     (the disk's own, else 250k MFM), an HFE at this\n"
    "                     speed (300 rpm)\n"
    "  -h, -?, --help     show this help (on Windows, /? too)\n"
    "  -V, --version      show the version\n"
    "  --                 end of the options, which may come anywhere before it\n";

}  // namespace bootlay::message
