// Where the messages go and how the image's text header is shown there.
// Every message goes to standard output, alone and without a line break; to
// standard error instead when the output image is standard output. On a
// terminal the message ends with a line break. What a person is told besides
// (the system's reason, a hint, a warning) goes to standard error after the
// message, each on a line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace bootlay {

// The stream the messages go to: stdout until messages_to_stderr().
std::FILE* message_stream();
void messages_to_stderr();

constexpr int status_failed = 1;
// 255 whatever the system: -1 would be an error level below 1 on Windows, which
// "if errorlevel 1" takes for success.
constexpr int status_no_header = 255;

// Prints the message, then the name as given (never used as a format;
// escaped on a terminal, as show_text escapes); returns status_failed.
int fail(const char* message, const char* name = nullptr);

// Prints the message, then the offset in decimal; returns status_failed.
int fail_at(const char* message, unsigned long long offset);

// Prints text to standard output (--help, --version): 0, or status_failed
// when it could not be written.
int print_out(const char* text);

// Flushes a stream of the tool's own output (a listing, --help): 0, or
// status_failed, with the system's reason on standard error ("bootlay:
// standard output: Broken pipe"), when not all of it was written.
int finish_output(std::FILE* to);

// Shows the image's text header where the messages go: escaped on a
// terminal, raw to a pipe or a file. False when the stream took none of it.
bool show_text(const unsigned char* bytes, std::size_t size);

// Puts text from an image or the command line to the stream, escaped as
// show_text escapes it on a terminal; a name as a string.
void put_text(std::FILE* to, const unsigned char* bytes, std::size_t size);
void put_name(std::FILE* to, const char* name);

bool is_terminal(std::FILE* stream);

// Tells, before anything is confined, whether standard output and standard
// error are one file (2>&1), and whether each is a terminal.
void look_at_streams();

// Starts a line on standard error that follows the message: the message is
// flushed, and a line break put after it where it would otherwise run into
// this line (its stream a terminal, or the same file as standard error).
// Returns stderr.
std::FILE* begin_note();

// "bootlay: NAME: REASON" on standard error, the reason being the system's
// text for the failure the platform layer noted last; nothing when it noted
// none.
void put_reason(const char* name);

// Ends the message's line, if one is open, on its own stream: between the
// images of a listing, where the next name needs a line of its own.
void end_line();

// At the end of a run: a message left open on a terminal gets its line break.
void end_message();

}  // namespace bootlay
