// What the front end does first. On Windows: standard output in binary
// mode, so that the text header's bytes go out as they are, and the
// arguments in UTF-8, as windows/files.cpp takes names. On POSIX: the
// descriptors the tool was started with are let go (posix/process.cpp).
#pragma once

namespace bootlay {

void prepare_process(int& argc, char**& argv);

}  // namespace bootlay
