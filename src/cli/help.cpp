// --help; see help.h. The formats' names come from their table, so that a
// new format is named in --help with no change here.
#include "cli/help.h"

#include <cstring>

#include "cli/console.h"
#include "cli/help_text.h"
#include "cli/messages.h"
#include "formats/formats.h"

namespace bootlay {

namespace {

// Room for the text and some 60 formats' names.
char text[sizeof message::help + sizeof message::help_tail + 1024];

class Text {
public:
    bool put(const char* s) { return put(s, std::strlen(s)); }
    bool put(const char* s, std::size_t n) {
        if (n > sizeof text - 1 - used_) return false;
        std::memcpy(text + used_, s, n);
        used_ += n;
        for (std::size_t i = 0; i < n; ++i) column_ = s[i] == '\n' ? 0 : column_ + 1;
        text[used_] = '\0';
        return true;
    }
    std::size_t column() const { return column_; }

private:
    std::size_t used_ = 0, column_ = 0;
};

}  // namespace

int print_help() {
    Text out;
    bool room = out.put(message::help);
    for (const ImageFormat* const* f = known_formats; room && *f; ++f) {
        const bool last = !f[1];
        const std::size_t width = std::strlen((*f)->name) + (last ? 0 : 1);
        if (f != known_formats) {
            if (out.column() + 1 + width > message::help_names_width) {
                room = out.put("\n");
                for (std::size_t i = 0; room && i < message::help_names_indent; ++i) room = out.put(" ");
            } else {
                room = out.put(" ");
            }
        }
        room = room && out.put((*f)->name) && (last || out.put(","));
    }
    room = room && out.put("\n") && out.put(message::help_tail);
    // The text is the tool's own and its room fixed: too many formats for
    // it is a fault of the build, found by the tests of --help.
    return room ? print_out(text) : status_failed;
}

}  // namespace bootlay
