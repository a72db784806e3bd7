// --layout by name, and --layouts: the front end's side of the named
// layouts. The files are read once, before any image is opened.
#pragma once

#include "cli/options.h"
#include "core/layout.h"
#include "named/named_layouts.h"

namespace bootlay {

// Reads the user's layouts file, the installed one and cpmtools' diskdefs
// into the table of known layouts, once. None of them can stop the run: a
// file that cannot be read, and each line that makes no sense, is passed
// over with a warning on standard error that names the file, the line and
// why.
void load_known_layouts();

// The arguments of --layout that parse_options set aside (options.layouts
// of them, after the names), in turn, into options.layout: each a layout
// spelled out, or NAME[@OFFSET] looked up among the known layouts (from
// default_system_start, or the spelling's own in a layouts file, when no
// @OFFSET follows the name), the files read at the first name. False with
// the message of the first that fails in error.
bool resolve_layouts(char** arguments, Options& options, OptionError& error);

// The diskdef the layout resolve_layout gave last came from, or nullptr
// (a layout spelled out, or one of a layouts file).
const NamedLayout* resolved_diskdef();

// The geometry of a raw image of the disk the last name given is of, or
// nullptr: a diskdef's, or the diskdef's of a layouts file's entry of its
// name. A name whose diskdef has no boot tracks gives this alone, to the
// forms that write no system (the list, and --to with two names).
const RawGeometry* resolved_geometry();

// --layouts: every known name, its layout spelled out and where it comes from, a line
// each, to standard output; with json, as one JSON document. Returns the
// exit status.
int print_known_layouts(bool json);

}  // namespace bootlay
