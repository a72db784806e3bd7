// The system's reason for the last open, read or write of the platform
// layer's that failed, kept where it failed so that the front end can name
// it once the run has come back to it (errno would be long overwritten by
// then). One per process: a run reports one failure.
#pragma once

namespace bootlay {

// An errno value; 0 forgets the one noted.
void note_system_error(int err);
#ifdef _WIN32
// A Windows error code (GetLastError), shown as Windows words it; a
// sharing violation as a file in use by another program.
void note_windows_error(unsigned long code);
// A refusal of bootlay's own, for note_windows_error: a device's name (NUL,
// COM1) given for a file. Bit 29 marks a code as an application's.
constexpr unsigned long windows_device_name = 0x20000001;
#else
// The sandbox could not be put in force, err being the system's reason.
void note_sandbox_refused(int err);
#endif

// The text of the failure noted, as the system words it ("No such file or
// directory"); nullptr when none is noted.
const char* system_error_text();

// The failure noted, kept to be noted again when it is reported, later than
// others that came after it (the list opens every image first).
using SystemError = unsigned long long;
SystemError noted_system_error();
void note_again(SystemError error);

}  // namespace bootlay
