// What the front end does first. On Windows: standard output in binary
// mode, so that the text header's bytes go out as they are, and the
// arguments in UTF-8, as windows/files.cpp takes names. On POSIX: the
// descriptors the tool was started with are let go (posix/process.cpp).
#pragma once

namespace bootlay {

void prepare_process(int& argc, char**& argv);

// The file names, once the options are read: on Windows, where no shell
// expands wildcards, a name with * or ? in its last component stands for
// the files it matches (not directories or hidden files), sorted; one that
// matches none stays as given. Elsewhere the shell has done it.
#ifdef _WIN32
void expand_wildcards(char**& names, int& count);
#else
inline void expand_wildcards(char**&, int&) {}
#endif

}  // namespace bootlay
