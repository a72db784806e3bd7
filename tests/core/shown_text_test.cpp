// What is kept of the text header to be shown: its bytes up to the 0x1A
// that ends it or its first zero byte, at most the first 64 KiB, however
// long the header is.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "memory_run.h"

namespace {

using fixture::Bytes;

// Today's image with its 41 bytes of text replaced.
Bytes with_text(const std::string& text) {
    Bytes image = fixture::image(4);
    Bytes b(text.begin(), text.end());
    b.insert(b.end(), image.begin() + 41, image.end());
    return b;
}

TEST(ShownText, RunsToTheFirst1AOrZeroByteAndNoFurther) {
    using namespace std::string_literals;
    const std::string long_text(3 * 1024 * 1024 + 17, 'c');
    struct Case {
        const char* what;
        std::string text, shown;
    } cases[] = {
        {"signature and comment", "IMD 1.18\r\nhello"s, "IMD 1.18\r\nhello"},
        {"a zero byte stops it", "abc\0def"s, "abc"},
        {"zero at the start", "\0abc"s, ""},
        {"empty", ""s, ""},
        {"exactly 64 KiB", std::string(65536, 'x'), std::string(65536, 'x')},
        {"one byte more is cut", std::string(65537, 'x'), std::string(65536, 'x')},
        {"a zero past the cut changes nothing", std::string(70000, 'y') + "\0z"s,
         std::string(65536, 'y')},
        {"a header of a few MiB", long_text, long_text.substr(0, 65536)},
    };
    const Bytes system = fixture::system_file(9000);
    for (const Case& c : cases) {
        Bytes image = with_text(c.text);
        for (std::size_t block : {std::size_t{1024}, bootlay::Passage::default_block_size}) {
            fixture::MemoryRun r = fixture::rewrite_in_memory(image, system, block);
            ASSERT_EQ(r.outcome, bootlay::Outcome::done) << c.what;
            EXPECT_EQ(std::string(r.shown.begin(), r.shown.end()), c.shown) << c.what;
            // The header itself goes over whole, 0x1A and all.
            ASSERT_GE(r.output.size(), c.text.size() + 1) << c.what;
            EXPECT_TRUE(std::equal(image.begin(), image.begin() + c.text.size() + 1, r.output.begin()))
                << c.what;
        }
    }
}

}  // namespace
