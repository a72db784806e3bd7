// What the forms' runners share (write.cpp, convert.cpp, extract.cpp,
// list.cpp): the passage's buffer, the output readied or only looked at,
// and what is shown once a form has done its work.
//
// One form runs per process, so its state and the passage's buffer need no
// allocation that could fail; each lies at namespace scope in its runner's
// file, not in a function: a local static with a constructor would need
// the C++ runtime's guard, and loading that runtime costs more than most
// of a run.
#pragma once

#include "core/reading.h"
#include "forms/list.h"
#include "platform/files.h"

namespace bootlay {

// The buffer every byte of an image goes through, in the write's blocks
// of 256 KiB: a write's output goes out in whole blocks, so a block is
// what a refused write holds back from a pipe.
Buffer image_buffer();
// The same buffer for a reading that puts out nothing through it (the
// list, the extract, a conversion's source), in blocks of the size that
// suits the image at fd (Passage::block_size_for).
Buffer read_buffer(int fd);

// A dry run's boot area, held while it reads.
HeldBootArea& dry_run_boot_area();

// Opens the output a form writes, refused as `refusal` names it. 0 when
// ready, otherwise the status of the message printed.
int ready_output(const char* name, const Inputs& inputs, Output& out, const char* refusal);

// A dry run's output: refused as ready_output would refuse it, nothing
// made. 0 when it would be taken, otherwise the status of the message.
int look_at_output_name(const char* name, const Inputs& inputs, const char* refusal);

// The shown text header as the list shows it, on lines of its own and a
// blank line after it.
void show_listed_header(const Reading& reading);

// A dry run that found nothing to refuse: the header, the boot area as
// its reading held it (dry_run_boot_area), and that nothing was written.
int show_dry_run(const Reading& reading, const Layout& layout, const char* output);

// A dry run of a conversion without a system: the header, and that
// nothing was written.
int show_dry_run_alone(const Reading& reading, const char* output);

// The shown text header, once the form has done its work; the status.
int show_header(const Reading& reading);

}  // namespace bootlay
