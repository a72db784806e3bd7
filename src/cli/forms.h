// The forms of the command line, each named once in one table: the option
// that picks it, its usage line, how many file names it takes, and what
// runs it. A runner opens the form's files, reads the image, puts its
// output in place and says how it went; it returns the exit status.
#pragma once

#include "cli/options.h"

namespace bootlay {

struct FormSpec {
    Form form;
    const char* long_option;   // nullptr: the form without an option
    const char* short_option;
    const char* usage;
    int names;                 // the file names it needs
    int most_names;            // and takes; 0: any number (the write ignores those after its third)
    int (*run)(char** names, const Options& options);
};

const FormSpec& form_spec(Form form);
// The form an option picks; nullptr when it picks none.
const FormSpec* form_picked_by(const char* option);

}  // namespace bootlay
