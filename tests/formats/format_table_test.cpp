// What the table of formats gives a user: --help names the types --type
// takes, and a refused image's account on a terminal says where its format
// broke, at a byte or at the image's end, in every container.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "d88_fixture.h"
#include "dsk_fixture.h"
#include "fixture.h"
#include "td0_fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

// The names --help gives --type, from "this image format:" to the next
// option, as one line.
std::vector<std::string> help_types(const std::string& help, std::string& lines) {
    const std::string lead = "this image format: ";
    const std::size_t from = help.find(lead);
    const std::size_t to = std::min(help.find("\n      --to "), help.find("\n  -h, -?, --help"));
    if (from == std::string::npos || to == std::string::npos) return {};
    lines = help.substr(from + lead.size(), to - from - lead.size());
    std::vector<std::string> names;
    std::string name;
    for (char c : lines + ",") {
        if (c == ',') {
            names.push_back(name);
            name.clear();
        } else if (c != ' ' && c != '\n') {
            name += c;
        }
    }
    return names;
}

// Every type --help names is one --type takes, and a name it does not give
// is refused; the names wrap under the option's text.
TEST(FormatTable, HelpNamesTheTypesTypeTakes) {
    tool::ScratchDir dir;
    const std::string in = dir.put("disk.imd", fixture::build(fixture::plain_disk(4)));
    std::string lines;
    const std::vector<std::string> names = help_types(tool::run({"--help"}).out, lines);
    EXPECT_EQ(lines.substr(0, lines.find("\n                     d88, raw")), "imd, dsk, edsk,");
    ASSERT_GE(names.size(), 6u) << lines;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const tool::Result r = tool::run({"--type", name, "--list", in});
        EXPECT_EQ(r.out.rfind("Invalid type", 0), std::string::npos) << r.out;
    }
    EXPECT_EQ(tool::run({"--type", "imd.", "--list", in}).out, "Invalid type imd.");
}

// On a terminal a refusal's second line tells the byte that breaks the
// format, or that the image ends and before what.
TEST(FormatTable, TheAccountSaysAtThisByteOrAtTheEnd) {
    tool::ScratchDir dir;
    const fixture::Layout layout = fixture::default_layout();

    fixture::dsk::Disk dsk = fixture::dsk::disk_for(layout, 4, true);
    Bytes bad_signature = fixture::dsk::build(dsk);
    const std::size_t signature_at = fixture::dsk::block_at(dsk, 1) + 2;
    bad_signature[signature_at] = 'X';

    const Bytes d88 = formats::d88(fixture::plain_disk(4));
    // Past the shorter table, inside the longer one the disk has.
    const Bytes d88_cut(d88.begin(), d88.begin() + 680);

    const Bytes td0 = td0_fixture::archive(fixture::plain_disk(4));
    const Bytes td0_cut(td0.begin(), td0.begin() + static_cast<long>(td0.size() / 2));

    const std::string tail = "; bootlay --list shows the disk\n";
    struct Case {
        const char* what;
        Bytes image;
        std::vector<std::string> type;
        std::string out, err;
    } cases[] = {
        {"a DSK track block without its signature", bad_signature, {},
         "Unsupported image layout at byte " + std::to_string(signature_at),
         "  at that byte: 0x58, which breaks the image's format" + tail},
        {"a D88 header cut short", d88_cut, {"--type", "d88"}, "Unsupported image layout at byte 680",
         "  at that byte: the image ends, before its header does" + tail},
        {"a TeleDisk archive cut short", td0_cut, {},
         "Unsupported image layout at byte " + std::to_string(td0_cut.size()),
         "  at that byte: the image ends, before the archive does" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.type;
        args.insert(args.end(), {"--extract", dir.put("in", c.image), dir / "got.com"});
        tool::Options o;
        o.stderr_terminal = true;
        const tool::Result r = tool::run(args, o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
