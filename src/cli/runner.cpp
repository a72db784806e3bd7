// What the runners share; see runner.h.
#include "cli/runner.h"

#include <cstdio>

#include "cli/console.h"
#include "cli/messages.h"
#include "cli/refusal.h"
#include "core/sysio.h"

namespace bootlay {

namespace {

constexpr std::size_t block_size = Passage::default_block_size;
static_assert(Passage::small_block_size <= block_size);
unsigned char buffer[Passage::buffer_size(block_size)];
HeldBootArea held;

}  // namespace

Buffer image_buffer() { return {buffer, block_size}; }

Buffer read_buffer(int fd) { return {buffer, Passage::block_size_for(sys_file_size(fd)), block_size}; }

HeldBootArea& dry_run_boot_area() { return held; }

int ready_output(const char* name, const Inputs& inputs, Output& out, const char* refusal) {
    OutputOpen opened = open_output(name, inputs, out);
    // The messages left standard output when the name told it; also when
    // only the opened file tells it.
    if (is_standard_output(out)) messages_to_stderr();
    switch (opened) {
    case OutputOpen::ok: break;
    case OutputOpen::invalid: return failed_with_reason(refusal, name);
    case OutputOpen::failed: return failed_with_reason(message::write_error, name);
    }
    return 0;
}

int look_at_output_name(const char* name, const Inputs& inputs, const char* refusal) {
    switch (look_at_output(name, inputs)) {
    case OutputOpen::ok: break;
    case OutputOpen::invalid: return fail(refusal, name);
    case OutputOpen::failed: return fail(message::write_error, name);
    }
    return 0;
}

void show_listed_header(const Reading& reading) {
    TextSpan text = reading.shown_text();
    if (text.size == 0) return;
    show_text(text.begin, text.size);
    if (text.begin[text.size - 1] != '\n') std::fputc('\n', message_stream());
    std::fputc('\n', message_stream());
}

int show_dry_run(const Reading& reading, const Layout& layout, const char* output) {
    show_listed_header(reading);
    put_boot_area(message_stream(), held, layout);
    std::fputs(message::dry_run_done, message_stream());
    put_name(message_stream(), output);
    std::fputc('\n', message_stream());
    return finish_output(message_stream());
}

int show_dry_run_alone(const Reading& reading, const char* output) {
    show_listed_header(reading);
    std::fputs(message::dry_run_done, message_stream());
    put_name(message_stream(), output);
    std::fputc('\n', message_stream());
    return finish_output(message_stream());
}

int show_header(const Reading& reading) {
    TextSpan text = reading.shown_text();
    // A console that took none of it is a failure like any other write.
    if (!show_text(text.begin, text.size)) return status_failed;
    // On a terminal the text ends its line, lest the prompt run on after it.
    if (text.size > 0 && text.begin[text.size - 1] != '\n' && is_terminal(message_stream()))
        std::fputc('\n', message_stream());
    return 0;
}

}  // namespace bootlay
