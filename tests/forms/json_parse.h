// A small JSON reader for the tests of the tool's JSON documents: strict
// about the grammar (a document the tool writes must parse as any reader
// would parse it), values into a tree. Strings come back as bytes: a lone
// \udcNN (how the tool writes a byte that is no UTF-8) as the byte 0xNN,
// every other character as UTF-8.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace json {

// One JSON value as a tree node: kind tells which of the other fields holds the content, and the
// rest keep their defaults. The accessors check kind first and throw std::runtime_error on a
// mismatch, so a test that expects the wrong shape stops with a message instead of reading a
// default.
struct Value {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    bool boolean = false;
    // A double holds integers exactly up to 2^53; larger ones may be rounded.
    double number = 0;
    std::string string;
    std::vector<Value> array;
    std::map<std::string, Value> object;
    // The map sorts its keys, so the written order is kept here for tests that check it.
    std::vector<std::string> keys;  // the object's, in the order written

    bool is_null() const { return kind == Kind::null; }
    // Looks up with find, so a missing key throws and adds nothing to the object. On any other
    // kind the map is empty, and the same error comes out.
    const Value& operator[](const std::string& key) const {
        auto it = object.find(key);
        if (kind != Kind::object || it == object.end()) throw std::runtime_error("no member " + key);
        return it->second;
    }
    const Value& operator[](std::size_t i) const {
        if (kind != Kind::array || i >= array.size()) throw std::runtime_error("no element");
        return array[i];
    }
    std::uint64_t u() const {
        if (kind != Kind::number) throw std::runtime_error("not a number");
        return static_cast<std::uint64_t>(number);
    }
    const std::string& s() const {
        if (kind != Kind::string) throw std::runtime_error("not a string");
        return string;
    }
    bool b() const {
        if (kind != Kind::boolean) throw std::runtime_error("not a boolean");
        return boolean;
    }
};

// A recursive descent reader with a single position, i_, that only moves forward and never passes
// the end of the text. A Reader serves one document, since nothing sets i_ back to 0.
class Reader {
public:
    explicit Reader(const std::string& text) : t_(text) {}

    // One document, and nothing after it but white space.
    Value document() {
        Value v = value();
        space();
        if (i_ != t_.size()) fail("text after the document");
        return v;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        // i_ is where reading stopped, which is often just past the offending byte, as string()
        // and hex4() step over a byte before judging it.
        throw std::runtime_error(what + " at byte " + std::to_string(i_));
    }
    void space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }
    // Skips white space even when it then returns false, so after a failed take i_ stands on the
    // next token.
    bool take(char c) {
        space();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("expected ") + c);
    }
    // Compares at i_ without skipping white space. Near the end of the text compare sees a shorter
    // piece, which is unequal. What follows the word is left to the caller: in "truex" the x fails
    // as text after the document.
    bool word(const char* w) {
        std::string s(w);
        if (t_.compare(i_, s.size(), s) != 0) return false;
        i_ += s.size();
        return true;
    }

    Value value() {
        space();
        if (i_ >= t_.size()) fail("end of text");
        Value v;
        char c = t_[i_];
        if (c == '{') {
            ++i_;
            v.kind = Value::Kind::object;
            // The empty object is settled before the loop, so a comma must be followed by another
            // key: {"a":1,} fails with "expected a key".
            if (take('}')) return v;
            do {
                space();
                if (i_ >= t_.size() || t_[i_] != '"') fail("expected a key");
                std::string key = string();
                expect(':');
                // Many readers let the last of two equal keys win; here a repeat is an error,
                // which also keeps keys and object the same size.
                if (v.object.count(key)) fail("key " + key + " twice");
                v.keys.push_back(key);
                v.object[key] = value();
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++i_;
            v.kind = Value::Kind::array;
            if (take(']')) return v;
            // A trailing comma fails here too: in [1,] value() meets the bracket and finds no
            // value.
            do v.array.push_back(value());
            while (take(','));
            expect(']');
        } else if (c == '"') {
            v.kind = Value::Kind::string;
            v.string = string();
        } else if (word("true")) {
            v.kind = Value::Kind::boolean;
            v.boolean = true;
        } else if (word("false")) {
            v.kind = Value::Kind::boolean;
        } else if (word("null")) {
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t start = i_;
            if (t_[i_] == '-') ++i_;
            // A leading 0 ends the integer part, so 01 is read as 0 and the 1 left over is refused
            // by whoever reads next.
            if (i_ < t_.size() && t_[i_] == '0') {
                ++i_;
            } else {
                if (i_ >= t_.size() || t_[i_] < '1' || t_[i_] > '9') fail("a bad number");
                while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
            }
            if (i_ < t_.size() && (t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E')) fail("not an integer");
            v.kind = Value::Kind::number;
            v.number = std::stod(t_.substr(start, i_ - start));
        } else {
            fail("no value");
        }
        return v;
    }

    // Encodes one code point in one to four bytes; 0x20AC, for example, gives E2 82 AC. Surrogates
    // are not checked here, so string() must sort them out first.
    static void put_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    unsigned hex4() {
        if (i_ + 4 > t_.size()) fail("a cut \\u");
        unsigned cp = 0;
        for (int k = 0; k < 4; ++k) {
            char h = t_[i_++];
            cp <<= 4;
            if (h >= '0' && h <= '9') cp |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') cp |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') cp |= static_cast<unsigned>(h - 'A' + 10);
            else fail("a bad \\u");
        }
        return cp;
    }

    // The caller must have seen the opening quote at i_, because it is skipped unchecked.
    std::string string() {
        ++i_;  // the quote
        std::string out;
        while (true) {
            if (i_ >= t_.size()) fail("a string without its end");
            unsigned char c = static_cast<unsigned char>(t_[i_++]);
            if (c == '"') return out;
            if (c < 0x20) fail("a control character in a string");
            if (c >= 0x80) {
                // JSON text is UTF-8: a raw byte above 0x7F starts a valid sequence.
                const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
                // The lead byte is already consumed, so n - 1 more must remain: E2 gives n = 3 and
                // needs two.
                if (n == 0 || i_ + n - 1 > t_.size()) fail("a byte that is no UTF-8");
                std::string seq(1, static_cast<char>(c));
                for (std::size_t k = 1; k < n; ++k) {
                    const unsigned char cc = static_cast<unsigned char>(t_[i_++]);
                    if (cc < 0x80 || cc > 0xBF) fail("a byte that is no UTF-8");
                    seq += static_cast<char>(cc);
                }
                // The lead and continuation ranges alone would still let through E0 80 80
                // (overlong), ED A0 80 (a surrogate) and F4 90 80 80 (past 0x10FFFF); the second
                // byte decides these.
                const unsigned char second = static_cast<unsigned char>(seq[1]);
                if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
                    (c == 0xF4 && second > 0x8F))
                    fail("an overlong or surrogate UTF-8 sequence");
                out += seq;
                continue;
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (i_ >= t_.size()) fail("a cut escape");
            char e = t_[i_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF && t_.compare(i_, 2, "\\u") == 0) {
                    i_ += 2;
                    unsigned low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail("a bad surrogate pair");
                    put_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
                    out += static_cast<char>(cp - 0xDC00);
                } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                    fail("a lone surrogate that stands for no byte");
                } else {
                    put_utf8(out, cp);
                }
                break;
            }
            default: fail("a bad escape");
            }
        }
    }

    // A reference, not a copy: the text must outlive the Reader.
    const std::string& t_;
    std::size_t i_ = 0;
};

inline Value parse(const std::string& text) { return Reader(text).document(); }

// One document a line, as the list writes them.
inline std::vector<Value> parse_lines(const std::string& text) {
    // Splitting at each line feed cannot cut a string, since string() refuses raw control
    // characters. Empty text gives no documents, but an empty line is an error, and byte offsets
    // in messages count from the start of the line.
    std::vector<Value> docs;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) throw std::runtime_error("a document without its line break");
        docs.push_back(parse(text.substr(start, end - start)));
        start = end + 1;
    }
    return docs;
}

}  // namespace json
