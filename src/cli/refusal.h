// What the tool says when a run is refused, in one place: the message for
// each outcome, made from the reading's refusal (core/reading.h), then on
// standard error the system's reason, the account a terminal is given, and
// the hint of another format.
#pragma once

#include "cli/options.h"
#include "core/reading.h"
#include "platform/files.h"

namespace bootlay {

// The message for a refusal the system is the cause of, naming the file,
// then the system's reason on standard error; returns status_failed.
int failed_with_reason(const char* message, const char* name);

// An input that could not be opened: its name is bad (bad_name), unless
// the system was short of descriptors or memory. Returns the status.
int refuse_input(const OpenFile& file, const char* bad_name, const char* name);

// A format that records no geometry is written and read back only by a
// layout given: any layout would seem to fit it. 0 when there is one,
// otherwise the status of the message printed.
int refuse_guessed_layout(const Options& options, const char* image);

// "NAME is an EDSK image", with no line break.
void put_is_image(const char* name, const ImageFormat& format);

// The message for an outcome other than done, naming the file it concerns
// (system and output: nullptr where the form has none); returns the exit
// status.
int report(Outcome outcome, const Reading& reading, const Options& options, const char* image, const char* system,
           const char* output);

// The hint after a refused image, from what recognition found of it: the
// format it is in, when --type named another; --type raw, when it is in
// none and could be a raw disk.
void hint_format(Outcome outcome, const Reading& reading, const char* image, const Options& options);

// After a conversion forced past where the image ends (Reading::converted_short):
// that end, on standard error, and that the tracks before it were converted.
void note_forced_cut(const Reading& reading);

// A refused write or extract: the message, on a terminal its second line,
// and the hint; returns the exit status.
int report_refused(Outcome outcome, const Reading& reading, const Options& options, const char* image,
                   const char* system, const char* output);

// A refused --system-from IMAGE, options' layout its own: the extract's
// message, after IMAGE's name where the message names no file, and on a
// terminal its second line. No hint: each
// would name an option of the write's image. Returns the exit status.
int report_source(Outcome outcome, const Reading& reading, const Options& options, const char* image);

}  // namespace bootlay
