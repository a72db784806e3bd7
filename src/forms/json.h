// JSON as the tool writes it: strings from an image's bytes, and the few
// other values its documents hold. Everything goes straight to the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace bootlay {

// A string of the bytes: valid UTF-8 as it is, but for what JSON escapes
// (quote, backslash, the controls below 0x20, and DEL); a byte that is no
// part of a valid UTF-8 sequence, 0xNN, as the lone surrogate \udcNN, so
// that every byte can be told back from the string.
void put_json_string(std::FILE* out, const unsigned char* bytes, std::size_t size);
void put_json_string(std::FILE* out, const char* text);

// "key": as a member's start, after a comma unless it is the first.
void put_json_key(std::FILE* out, const char* key, bool first = false);

void put_json_number(std::FILE* out, std::uint64_t n);
void put_json_bool(std::FILE* out, bool b);
void put_json_null(std::FILE* out);

}  // namespace bootlay
