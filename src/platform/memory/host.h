// What the memory platform asks of its host, the program that holds the
// run's files (in the browser, host.js): every byte of every file lives
// there, so that the tool's own code allocates nothing for them. A file is
// known by a name alone; a descriptor is the host's number for one open
// file, with its own position. Offsets are doubles, exact to 2^53, so that
// the calls need no 64-bit integers across the boundary.
#pragma once

#include <cstddef>

extern "C" {

// Why a call failed, as the host says it; the platform turns each into the
// errno the message's second line words.
enum BootlayHostError {
    bootlay_host_missing = -1,    // no file of that name
    bootlay_host_too_large = -2,  // more than the host takes
    bootlay_host_full = -3,       // the host can hold no more
    bootlay_host_bad_fd = -4,     // not an open file, or not open that way
};

// The named file opened for reading: a descriptor, or an error.
int bootlay_host_open(const char* name);
// A new file, empty, to be written; it takes the name only when committed.
int bootlay_host_create(const char* name);
// Whether a file of that name is there, and its identity (the same for
// every descriptor of it); 0 when there is none.
double bootlay_host_identity(const char* name);
double bootlay_host_size(int fd);
// Up to n bytes at offset, or at the descriptor's position when offset is
// negative (which it then moves): the count, or an error.
int bootlay_host_read(int fd, void* dst, std::size_t n, double offset);
// All n bytes at offset, or at the descriptor's position when offset is
// negative: the count, or an error.
int bootlay_host_write(int fd, const void* src, std::size_t n, double offset);
// The descriptor's position, moved to `to` when to >= 0.
double bootlay_host_seek(int fd, double to);
// The file written through fd takes its name (0), or an error.
int bootlay_host_commit(int fd);
// The file written through fd is let go, its name untouched.
void bootlay_host_discard(int fd);
}
