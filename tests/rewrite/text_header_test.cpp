// The text shown for a header block: from the first byte that is not 0x1A to
// the next 0x1A, zero byte or the block's end.
#include <gtest/gtest.h>

#include <string>

#include "rewrite/rewrite.h"

namespace {

std::string shown(const std::string& block) {
    auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    bootlay::TextSpan t = bootlay::text_header(bytes, block.size());
    EXPECT_GE(t.begin, bytes);
    EXPECT_LE(t.begin + t.size, bytes + block.size());
    return std::string(reinterpret_cast<const char*>(t.begin), t.size);
}

TEST(TextHeader, RunsFromFirstNon1AToTheNextStop) {
    using namespace std::string_literals;
    struct Case {
        std::string block, text;
    } cases[] = {
        {"IMD 1.18\r\nhello\x1A\x00\x05"s, "IMD 1.18\r\nhello"},
        {"\x1A\x1A" "abc\x1A" "def"s, "abc"},
        {"abc\0def\x1A"s, "abc"},
        {"no stop at all", "no stop at all"},
        {"\x1A\x1A\x1A"s, ""},
        {"\0abc"s, ""},
        {"\x1A\0abc"s, ""},
        {""s, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.block), c.text);
}

TEST(TextHeader, NeverReadsPastTheBlock) {
    std::string block(65, 'A');
    std::string backing = block + "BEYOND";
    auto* bytes = reinterpret_cast<const unsigned char*>(backing.data());
    bootlay::TextSpan t = bootlay::text_header(bytes, 65);
    EXPECT_EQ(t.size, 65u);
}

}  // namespace
