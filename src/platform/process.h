// What the front end does first. On Windows: standard output in binary
// mode, so that the text header's bytes go out as they are, and the
// arguments in UTF-8, as windows/files.cpp takes names. On POSIX: the
// descriptors the tool was started with are let go (posix/process.cpp).
#pragma once

#include <cstddef>
#include <cstdio>

namespace bootlay {

void prepare_process(int& argc, char**& argv);

#ifdef _WIN32
// The file names, once the options are read: on Windows, where no shell
// expands wildcards, a name with * or ? in its last component stands for
// the files it matches (not directories or hidden files), sorted; one that
// matches none stays as given. Elsewhere the shell has done it.
void expand_wildcards(char**& names, int& count);
// Text for a console that is not UTF-8 (an image's header written by a DOS
// tool): on Windows, when the console `to` shows it in a code page of its
// own, the bytes read in that code page, as UTF-8 in decoded, its length
// returned; 0 where that is not so, or there is not room.
std::size_t console_code_page_text(std::FILE* to, const unsigned char* text, std::size_t size,
                                   unsigned char* decoded, std::size_t room);
#else
inline void expand_wildcards(char**&, int&) {}
inline std::size_t console_code_page_text(std::FILE*, const unsigned char*, std::size_t, unsigned char*,
                                          std::size_t) {
    return 0;
}
#endif

}  // namespace bootlay
