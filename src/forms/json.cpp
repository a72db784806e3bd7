// JSON values; see json.h.
#include "forms/json.h"

#include <cstring>

#include "core/utf8.h"

namespace bootlay {

// Writes JSON piece by piece and keeps no state between calls, so braces, brackets and the commas
// between array items are left to the caller. Keys and C strings go through the sized
// put_json_string, which escapes single bytes and copies valid UTF-8 sequences whole.
void put_json_string(std::FILE* out, const unsigned char* bytes, std::size_t size) {
    std::fputc('"', out);
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            std::fputc('\\', out);
            std::fputc(c, out);
            ++i;
        } else if (c == '\n') {
            std::fputs("\\n", out);
            ++i;
        } else if (c == '\r') {
            std::fputs("\\r", out);
            ++i;
        } else if (c == '\t') {
            std::fputs("\\t", out);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            std::fprintf(out, "\\u%04x", unsigned{c});
            ++i;
        } else if (std::size_t n = utf8_length(bytes + i, size - i)) {
            std::fwrite(bytes + i, 1, n, out);
            i += n;
        } else {
            // No character: a lone surrogate, as Python's surrogateescape
            // reads the byte back.
            std::fprintf(out, "\\udc%02x", unsigned{c});
            // Only this byte is consumed, so a valid sequence starting at the next one is still
            // found.
            ++i;
        }
    }
    std::fputc('"', out);
}

void put_json_string(std::FILE* out, const char* text) {
    put_json_string(out, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

void put_json_key(std::FILE* out, const char* key, bool first) {
    if (!first) std::fputc(',', out);
    put_json_string(out, key);
    std::fputc(':', out);
}

void put_json_number(std::FILE* out, std::uint64_t n) { std::fprintf(out, "%llu", static_cast<unsigned long long>(n)); }

void put_json_bool(std::FILE* out, bool b) { std::fputs(b ? "true" : "false", out); }

void put_json_null(std::FILE* out) { std::fputs("null", out); }

}  // namespace bootlay
