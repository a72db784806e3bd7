// Every text of the front end, in one place: its messages, warnings and
// hints, and beside them in help_text.h the text of --help (the list's own
// lines are made by forms/list.cpp, forms/list_json.cpp and
// forms/list_svg.cpp). The file-name
// messages are Swedish and the rest English, as scripts written for the
// tool's first form expect; a message is printed alone, with no line break,
// and a name after it exactly as given.
#pragma once

#include <cstddef>

#include "core/layout.h"
#include "core/raw_geometry.h"
#include "named/named_layouts.h"

namespace bootlay::message {

// The usage line of each form.
constexpr char usage_write[] = "Usage: bootlay infile.imd cpmfile.com outfile.imd";
constexpr char usage_extract[] = "Usage: bootlay --extract infile.imd cpmfile.com";
constexpr char usage_list[] = "Usage: bootlay --list infile.imd";
constexpr char usage_system_from[] = "Usage: bootlay --system-from image.imd infile.imd outfile.imd";
// With --to, the system file may be left out: the disk converted alone.
constexpr char usage_convert[] = "Usage: bootlay --to TYPE infile [cpmfile] outfile";

// Followed by the name.
constexpr char bad_infile[] = "Ogiltigt infilnamn ";
constexpr char bad_cpmfile[] = "Ogiltigt cpmfilnamn ";
constexpr char bad_outfile[] = "Ogiltigt utfilnamn ";
constexpr char read_error[] = "Read error ";
constexpr char write_error[] = "Write error ";
constexpr char unknown_format[] = "Unknown image format ";

// The write of an image in a format that is only read: the format's display
// name, then this, the image's name, the rest, and the display name of the
// format the write falls back to, as the one to convert it to.
constexpr char read_only_format[] = " images are read only: convert ";
constexpr char read_only_to[] = " to ";
constexpr char read_only_end[] = " first, or give --to";

// An output whose name names another container than the output's: the
// name, then its container's display name.
constexpr char misnamed[] = "Output name ";
constexpr char misnamed_other[] = " names another container than ";
constexpr char misnamed_end[] = ": give --to, or --force";

// A disk that cannot go into the container --to names: the container's
// name, the track (cylinder.head), the sector, and why, in turn.
constexpr char unconvertible[] = "Cannot write the disk as %s: track %u.%u%s%s";
// The same, before a refusal that names no track first.
constexpr char unconvertible_lead[] = "Cannot write the disk as %s: ";
constexpr char unconvertible_sector[] = " sector %d";
// After " does not fit the revolution": the rate and speed it was taken at.
constexpr char no_room_at[] = " at %u kbit/s and %u rpm: give --rate or --rpm";
constexpr const char* unconvertible_why[] = {
    " holds no data",
    " was read with a data error",
    " is of another size than the track's first, where the container gives a track one size",
    " has more sectors than the container gives a track",
    " is larger than 65536 bytes",
    " is in an encoding the container cannot give it",
    " does not fit the revolution",
    " is out of the container's order",
    " is larger than the disk's boot tracks (DSK's tracks are all of one size)",
    " is a boot track, but the container would put it after a track the disk lacks",
    " is counted by the image's header, but the image ends before it: --force converts what is there",
    " records another cylinder or head in its ID than its track's, which the container cannot keep",
    " has a deleted-data mark, which the container cannot keep",
    " comes from a pipe in the raw image's file order",
    " is not a track of the geometry given",
    " is in the geometry given, but the disk has no such track",
    "",  // ends_inside: told as the listing tells it, below
    " is past the container's last track",
    " has a number the container cannot place",
    " is at another data rate than the tracks before it: the container reads every MFM track at 500 kbit/s "
    "once any track is",
};
// After " comes from a pipe in the raw image's file order": which order,
// and why a pipe cannot be read otherwise.
constexpr char piped_order[] = " (%s), where the container stores the disk cylinder by cylinder: give the image "
                               "as a file, which is read so";
constexpr const char* track_orders[] = {"alt", "outout: side 0 out, then side 1 out",
                                        "outback: side 0 out, then side 1 back"};
// After " is past the container's last track": how many it holds.
constexpr char past_last_limit[] = ": the container holds at most %u tracks";
// After " has a number the container cannot place": the numbers it places.
constexpr char number_places[] = ": it places a track's sectors by number, %u to %u, each once";
// An image that ends inside a track, or a track's header, in the listing's
// words: the byte it ends at, then the track, its whole sectors there and
// those it counts.
constexpr char ends_inside_track[] = "the image ends at byte %llu, inside track %u.%u (%u of its %u sectors there)";
constexpr char ends_inside_header[] = "the image ends at byte %llu, inside a track header";
// After that, in the refusal ("Cannot write the disk as IMD: the image
// ends ...") and on standard error when forced.
constexpr char ends_inside_force[] = ": --force converts the tracks before it";
constexpr char ends_inside_converted[] = ": the tracks before it were converted\n";
// A conversion forced past such an end, on standard error.
constexpr char converted_short[] = "bootlay: the image ends before track %u.%u, which its header counts: the "
                                   "tracks before it were converted\n";

// An image whose content contradicts --type: "NAME is an EDSK image, not
// raw", each format as its row's title (ImageFormat::title) and --type
// name call it.
constexpr char contradicted_is[] = " is ";
constexpr char contradicted_not[] = ", not ";
// After the image's name.
constexpr char write_protected[] = " is marked write-protected";
// After that refusal, on standard error: the line on standard output stays
// as it always was.
constexpr char write_protected_hint[] = "bootlay: --force writes into a write-protected image all the same\n";
// --extract onto a disk image: "NAME is a D88 image", then this.
constexpr char extract_onto_image[] = ": --extract does not put a system file in its place";
// After a refused image that fits a known layout: "the disk fits NAME: give --layout NAME".
constexpr char fits_hint[] = "bootlay: the disk fits ";
constexpr char fits_hint_give[] = ": give --layout ";
constexpr char raw_disk_size[] = " has the size of a raw %s disk (%lld bytes)";
constexpr char raw_tracks_size[] = " has the size of a raw disk of %u tracks of %ux%u (%lld bytes)";
constexpr char system_is_image[] =
    ", not a system file: the names may be in the wrong order (bootlay INFILE CPMFILE OUTFILE), or give --force";

// A system file of exactly the boot area's size, with a layout given but
// no offset: after its name, then its size in decimal, then the advice.
constexpr char boot_copy[] = " has the boot area's size (";
constexpr char boot_copy_advice[] =
    " bytes), as a copy of the boot tracks has: give the layout @0, or @2048 for a saved system";
// Warnings on standard error about the system file: printf formats after
// "bootlay: NAME".
constexpr char warning_lead[] = "bootlay: ";
constexpr char boot_copy_warning[] =
    ": %llu bytes, the boot area's size, as a copy of the boot tracks has; written from byte %u on\n";
constexpr char short_copy_warning[] =
    ": %llu bytes, less than the boot area's %llu but by under 2048: perhaps a copy of the boot tracks cut short; "
    "give the layout @0 for such a copy, @2048 for a saved system\n";
constexpr char unwritten_warning[] =
    ": %llu bytes from byte %llu on are not written; the boot area takes bytes %u..%llu\n";

// Followed by a decimal offset in the image.
constexpr char unsupported_layout[] = "Unsupported image layout at byte ";
constexpr char unreadable_sector[] = "Unreadable sector at byte ";
// A version 3 HFE image whose opcodes lie among the cells of a sector that
// gets the system: the write keeps every opcode.
constexpr char kept_cells[] = "Opcodes among the cells of a system sector at byte ";

constexpr char no_header[] = "No header";
// Before a refusal of --system-from's IMAGE that names no file: its name, then this.
constexpr char source_lead[] = ": ";

// The write or extract of a raw image without --layout: the name between.
constexpr char no_geometry[] = "No geometry in ";
constexpr char no_geometry_end[] = ": a raw image needs --layout SPEC or NAME";

// A directory where the system would go: "Directory in the boot area: track
// 2.0 sector 1 holds A.COM, B.TXT; check ...", the track as the list names
// it (its index where the format records no place), then the files found
// there, separated by ", ".
constexpr char directory_lead[] = "Directory in the boot area: track ";
constexpr char directory_sector[] = " sector ";
constexpr char directory_holds[] = " holds ";
constexpr char directory_names_between[] = ", ";
constexpr char file_lead[] = "A file in the boot area: track ";
constexpr char file_as_read[] = ", as ";
constexpr char file_as_read_end[] = " reads the disk";
constexpr char directory_check[] = "; check the layout against the disk (bootlay --list), or give --force";

// --json with the write or the extract, which print no listing.
constexpr char json_needs_list[] = "Option --json goes with --list or --layouts";
// --svg anywhere but with --list, or with --json: one kind of document.
constexpr char svg_needs_list[] = "Option --svg goes with --list, without --json";

// A system file that ends at or before the layout's offset: the name, then
// the offset in decimal.
constexpr char no_system[] = "No system in ";
constexpr char no_system_ends[] = ": it ends before byte ";
constexpr char blank_system_from[] = ": from byte %u on, the system it holds is 0x%02X throughout; give --force to write it";
constexpr char no_system_on[] = "No system on ";
constexpr char blank_boot_area[] = ": every byte of its boot area is 0x%02X, as on a freshly formatted disk; give --force to "
                                   "extract it";

// A refused image's second line, on standard error when that is a
// terminal: what is at the refused byte, then where to look.
constexpr char account_lead[] = "  at that byte: ";
constexpr char account_broken[] = "0x%02x, which breaks the image's format";  // the byte
constexpr char account_ends[] = "the image ends, before %s does";  // what the format had begun
constexpr char account_unreadable[] = "a sector that gets a piece of the system, and holds no data";
constexpr char account_list[] = "; bootlay --list shows the disk\n";

// A dry run's last line, after the boot area's listing: the output's name
// follows, then a line break.
constexpr char dry_run_done[] = "Dry run: nothing written to ";

// After a refusal of the image, on standard error: what its content says
// it is. The name comes before each; printf formats.
constexpr char in_another_format[] = " is in the %s format, not %s: without --type it is read as such\n";
constexpr char maybe_raw[] =
    " is in none of the formats bootlay recognises; if it is a raw disk, --type raw reads it as one\n";

// --list of several images: each headed by its name, then this.
constexpr char listed_name_after[] = ":\n";

// The options' own; the argument as given follows.
constexpr char unknown_option[] = "Unknown option ";
constexpr char conflicting_options[] = "Conflicting options ";
constexpr char conflicting_and[] = " and ";
constexpr char layout_needs_spec[] = "Option --layout needs a SPEC";
constexpr char system_from_needs_image[] = "Option --system-from needs an IMAGE";
constexpr char system_layout_needs_spec[] = "Option --system-layout needs a SPEC";
constexpr char system_layout_alone[] = "Option --system-layout goes with --system-from";
constexpr char invalid_layout[] = "Invalid layout ";
constexpr char unknown_layout[] = "Unknown layout ";
constexpr char unusable_layout[] = "Unusable layout ";
// After the layout as given: why it is refused, one text for each
// LayoutFault.
constexpr char layout_fault_after[] = ": ";
constexpr const char* layout_faults[] = {
    "",                                                          // none
    "SPEC is empty",                                             // empty
    "a track is COUNTxSIZE, then :USED or :LOW-HIGH, then *N, in decimal",  // track_form
    "a track holds 1 to 255 sectors",                            // count
    "a sector holds 128, 256, 512, 1024, 2048, 4096 or 8192 bytes",  // size
    "a track's USED is at most its COUNT",                       // used
    "LOW-HIGH are ranks of the track's sectors, from 1, LOW at most HIGH",  // range
    "a track is repeated 1 to 16 times",                         // repeat
    "a layout has at most 16 tracks",                            // tracks
    "the system takes at most 65536 bytes",                      // system_size
    "@ is followed by OFFSET, in decimal or 0x hex",             // offset_form
    "OFFSET is at most 65535",                                   // offset
    "@OFFSET comes last, once",                                  // trailing
    "no sector gets the system",                                 // no_system
};
static_assert(max_boot_tracks == 16 && max_system_size == 65536, "the texts name both bounds");
static_assert(default_system_start == 2048, "--help names the default offset");
static_assert(sizeof layout_faults / sizeof layout_faults[0] == static_cast<int>(LayoutFault::no_system) + 1,
              "a text for every LayoutFault");
constexpr const char* layout_fault(LayoutFault f) { return layout_faults[static_cast<int>(f)]; }
// --encoding refused.
constexpr char invalid_encoding[] = "Invalid encoding (fm or mfm): ";
constexpr char encoding_needs_value[] = "--encoding needs fm or mfm";
// --geometry refused: the spelling, then what is wrong with it.
constexpr char invalid_geometry[] = "Invalid geometry ";
constexpr char geometry_needs_spec[] = "--geometry needs CYLINDERSxHEADSxSECTORSxSIZE";
// --geometry where neither the input nor the output is a raw image.
constexpr char geometry_not_raw[] = "--geometry describes a raw image, but neither the input is read as one "
                                    "(--type raw) nor the output made as one (--to raw)";
constexpr const char* geometry_faults[] = {
    "",                                                                        // none
    "it is CYLINDERSxHEADSxSECTORSxSIZE, then ,PART for each part, in decimal",  // form
    "cylinders are 1 to 255",                                                  // cylinders
    "heads are 1 or 2",                                                        // heads
    "sectors per track are 1 to 255",                                          // sectors
    "a sector holds 128, 256, 512, 1024, 2048, 4096, 8192 or 16384 bytes",     // size
    "a part is first=N, alt, outout, outback, fm, mfm, rate=KBPS or rpm=RPM",  // part
    "the sectors' numbers, from first=N, are 0 to 255",                        // first
    "rate= is 125 to 1000 kbit/s",                                             // rate
    "rpm= is 150 to 600",                                                      // rpm
    "a part contradicts an earlier one: the order (alt, outout, outback), the encoding (fm, mfm), first=, "
    "rate= and rpm= each take one value",  // contradicts
};
constexpr const char* geometry_fault(GeometryFault f) { return geometry_faults[static_cast<int>(f)]; }
// Lines on standard error about the files of named layouts; printf formats
// of the tool's own making. A file that cannot be read: its name, the
// system's reason.
constexpr char layouts_file_unreadable[] = "bootlay: warning: %s: %s; skipped\n";
// A line passed over: the file, the line, then what is at fault (and ": ")
// when one word is, then why, one text for each LineFault.
constexpr char line_skipped[] = "bootlay: warning: %s:%u: ";
constexpr const char* line_faults[] = {
    "the line is longer than 1023 characters; skipped",                     // too_long
    "a line is a NAME and its SPEC; skipped",                                // not_name_and_spec
    "a NAME is letters, digits, - and _, first a letter or a digit, and not spelled as a SPEC; skipped",
    "%s; skipped",                                                           // bad_spec: the LayoutFault's text
    "named on line %u already; skipped",                                     // named_twice
    "outside a diskdef, and not diskdef NAME; skipped",                      // not_diskdef
    "a diskdef's line is KEY VALUE, or end; skipped",                        // not_key_value
    "its value is not a number; skipped",                                    // bad_number
    "sides are alt, outback or outout; skipped",                             // bad_sides
    "a diskdef needs seclen, tracks and sectrk; it is left out",             // incomplete
    "the diskdef has no end; it ends here",                                  // no_end
};
static_assert(sizeof line_faults / sizeof line_faults[0] == static_cast<int>(LineFault::no_end) + 1,
              "a text for every LineFault");
constexpr char too_many_layouts[] = "bootlay: more than %u layouts are known; the rest are left out\n";
// After Unknown layout, on standard error: the known names closest to it,
// then the files looked in, each with what became of it.
constexpr char did_you_mean[] = "bootlay: did you mean ";
constexpr char or_word[] = " or ";
constexpr char layouts_pointer[] = "bootlay --layouts lists the known layouts";
constexpr char looked_in[] = "bootlay: looked in ";
constexpr char file_missing[] = " (not there)";
constexpr char file_skipped[] = " (skipped: %s)";
constexpr char looked_nowhere[] = "bootlay: there is no layouts file to look in";
constexpr char type_needs_name[] = "Option --type needs a TYPE";
// Warnings on standard error about the names: printf formats, the names
// put in after them.
constexpr char extra_operands[] = "bootlay: warning: the names after the third are ignored:";
// With names ignored, an outfile that exists is not replaced, lest it be a
// piece of a name with spaces: the name between.
constexpr char extra_operands_lead[] = "Output ";
constexpr char extra_operands_refused[] =
    " exists and the names after it are ignored: quote a name with spaces, or give --force";
constexpr char late_option_before[] = "bootlay: warning: ";
constexpr char late_option_after[] =
    " is read as a file name: with POSIXLY_CORRECT set, the options come before the first name\n";
constexpr char invalid_type[] = "Invalid type ";
constexpr char to_needs_name[] = "Option --to needs a TYPE";
constexpr char not_made[] = "bootlay reads that container but does not write it: --to ";
constexpr char rate_needs_value[] = "Option --rate needs a bit rate in kbit/s";
constexpr char invalid_rate[] = "Invalid bit rate (125 to 1000 kbit/s) ";
constexpr char rpm_needs_value[] = "Option --rpm needs a speed";
constexpr char invalid_rpm[] = "Invalid rpm (150 to 600) ";
// After it, on standard error: the types there are.
constexpr char valid_types[] = "bootlay: TYPE is one of ";

}  // namespace bootlay::message
