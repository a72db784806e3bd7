// --system-from IMAGE: the write's system read from another disk's boot
// area, as --extract reads it, into memory; the system never passes
// through a file.
#pragma once

#include "cli/options.h"
#include "cli/system_file.h"
#include "forms/write.h"

namespace bootlay {

// The layout the system is read from IMAGE by: --system-layout's, else
// the write's.
const Layout& source_layout(const Options& options);

// Reads the system from the boot area of the image at fd, into `held`:
// done, or the extract's refusal of the image (source_refused() then
// tells it apart from the write's).
Outcome read_source_system(int fd, const Options& options, HeldSystem& held);
bool source_refused();

// What the system's length says against the write's layout: the bytes no
// sector gets, when IMAGE's system is the longer.
SystemFileFit source_system_fit(const Options& options);

// A refusal of IMAGE, told as the extract tells it, naming IMAGE; its
// status.
int report_source_refused(Outcome outcome, const Options& options);

}  // namespace bootlay
