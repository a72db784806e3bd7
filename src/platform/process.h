// What the front end does first on Windows: standard output in binary mode,
// so that the text header's bytes go out as they are, and the arguments in
// UTF-8, as windows/files.cpp takes names. Nothing to do on POSIX.
#pragma once

namespace bootlay {

#ifdef _WIN32
void prepare_process(int& argc, char**& argv);
#else
inline void prepare_process(int&, char**&) {}
#endif

}  // namespace bootlay
