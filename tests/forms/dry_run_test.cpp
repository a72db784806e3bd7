// --dry-run: every check of the write or the extract, the boot area listed
// as it would be written, and nothing written or created; it ends as the
// real run would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "formats/d88_fixture.h"
#include "tool.h"

namespace {

using checks::same;
using fixture::Bytes;

// A listing's parts: what comes before the tracks (the text header and a
// blank line), each track's lines, and the layout's line of the summary.
struct Listing {
    std::string head;
    std::vector<std::string> tracks;
    std::string layout;
};

Listing parse(const std::string& out) {
    Listing l;
    std::size_t at = 0;
    // The text header, where the image has one, ends at the first blank
    // line; the first track's line starts with its place, 0.
    if (std::size_t blank = out.find("\n\n"); blank != std::string::npos && out[0] != '0') {
        l.head = out.substr(0, blank + 2);
        at = blank + 2;
    }
    while (at < out.size()) {
        std::size_t nl = out.find('\n', at);
        if (nl == std::string::npos) nl = out.size();
        std::string line = out.substr(at, nl - at);
        at = nl + 1;
        if (line.empty()) break;
        if (line[0] == ' ' && !l.tracks.empty())
            l.tracks.back() += "\n" + line;
        else
            l.tracks.push_back(line);
    }
    if (std::size_t layout = out.find("\nLayout "); layout != std::string::npos)
        l.layout = out.substr(layout + 1, out.find('\n', layout + 1) - layout - 1);
    return l;
}

// What a dry run must show: the listing's head, the first `tracks` of its
// tracks, a blank line, its layout line, and that nothing was written.
std::string dry_listing(const Listing& l, std::size_t tracks, const std::string& output) {
    std::string s = l.head;
    for (std::size_t t = 0; t < tracks; ++t) s += l.tracks.at(t) + "\n";
    return s + "\n" + l.layout + "\nDry run: nothing written to " + output + "\n";
}

TEST(DryRun, ListsTheBootAreaAsTheWriteMakesIt) {
    fixture::Layout whole_tracks;
    whole_tracks.tracks = {{18, 128, 18}, {9, 512, 9}};
    struct Case {
        const char* what;
        Bytes image;
        std::vector<std::string> options;
        std::size_t boot_tracks;
        const char* extension;
    } cases[] = {
        // Every boot sector gets a piece: marks, fills and missing data
        // all become the system's whole sectors.
        {"IMD in use", fixture::build(fixture::used_disk(6)), {"--layout", fixture::spelled(whole_tracks)}, 2, "imd"},
        {"IMD, the default layout", fixture::image(5), {}, 3, "imd"},
        {"D88", formats::d88(fixture::plain_disk(5)), {}, 3, "d88"},
        {"raw", formats::raw(fixture::plain_disk(5)),
         {"--type", "raw", "--layout", fixture::spelled(fixture::default_layout())}, 3, "img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        checks::Files f(c.image);
        // The output named as the container it is.
        const std::string out = f.dir / (std::string("out.") + c.extension);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-n", f.in, f.sys, out});
        const std::vector<tool::Entry> was = tool::snapshot(f.dir.path());
        tool::Result dry = tool::run(args);
        EXPECT_EQ(dry.status, 0) << dry.out;
        EXPECT_EQ(tool::snapshot(f.dir.path()), was) << "the dry run made or changed a file";

        // The real write, and the list of what it wrote.
        args.erase(std::find(args.begin(), args.end(), "-n"));
        tool::Result real = tool::run(args);
        ASSERT_EQ(real.status, 0) << real.out;
        std::vector<std::string> list = c.options;
        list.insert(list.end(), {"--list", out});
        tool::Result listed = tool::run(list);
        ASSERT_EQ(listed.status, 0) << listed.out;
        EXPECT_EQ(dry.out, dry_listing(parse(listed.out), c.boot_tracks, out));
    }
}

// A track's sectors as a listing line shows them, after its geometry
// ("18x128"): each number with its marks and piece, whatever the container
// names of the place and the recording before it.
std::string sectors_of(const std::string& track) {
    std::istringstream words(track);
    std::string word, sectors;
    bool past = false;
    while (words >> word) {
        if (past) sectors += word + " ";
        past = past || std::regex_match(word, std::regex("[0-9]+x[0-9]+"));
    }
    return sectors;
}

// The dry run of a conversion, into every container, against the real one:
// the same status, the same refusal, and on success the boot tracks listed
// with the sectors the written disk lists (on boot tracks whose every sector
// gets a piece, as the write's own dry run is held to: the others keep
// what the target stores of them).
TEST(DryRun, ConvertsAsTheRealRunInEveryContainer) {
    const std::string spelled = fixture::spelled(fixture::default_layout());
    fixture::Layout whole_tracks;
    whole_tracks.tracks = {{18, 128, 18}, {9, 512, 9}, {9, 512, 9}};
    struct Source {
        const char* what;
        Bytes image;
        std::vector<std::string> options;
    } sources[] = {
        {"IMD", fixture::image(4), {}},
        {"D88", formats::d88(fixture::plain_disk(4)), {}},
        {"raw", formats::raw(fixture::plain_disk(4)), {"--type", "raw", "--layout", spelled}},
        // Marks and fills on the boot tracks, which the system replaces; past
        // them sectors without data and with data errors, which raw and D88
        // refuse.
        {"IMD in use", fixture::build(fixture::used_disk(5)), {"--layout", fixture::spelled(whole_tracks)}},
    };
    for (const Source& source : sources)
        for (const char* to : {"imd", "dsk", "edsk", "d88", "raw", "hfe", "td0"}) {
            SCOPED_TRACE(std::string(source.what) + " to " + to);
            checks::Files f(source.image);
            const std::string out = f.dir / (std::string("out.") + (std::string(to) == "raw" ? "img" : to));
            std::vector<std::string> args = source.options;
            args.insert(args.end(), {"--to", to, f.in, f.sys, out});
            std::vector<std::string> dry_args = args;
            dry_args.insert(dry_args.begin(), "-n");
            const std::vector<tool::Entry> was = tool::snapshot(f.dir.path());
            tool::Result dry = tool::run(dry_args);
            EXPECT_EQ(tool::snapshot(f.dir.path()), was) << "the dry run made or changed a file";
            tool::Result real = tool::run(args);
            ASSERT_EQ(dry.status, real.status) << dry.out << real.out;
            if (real.status != 0) {
                EXPECT_EQ(dry.out, real.out);
                continue;
            }
            std::vector<std::string> list;
            // The layout the conversion was given, which a raw output needs.
            const std::string layout = source.options.empty() ? spelled : source.options.back();
            if (std::string(to) == "raw") list = {"--type", "raw"};
            list.insert(list.end(), {"--layout", layout});
            list.insert(list.end(), {"--list", out});
            tool::Result listed = tool::run(list);
            ASSERT_EQ(listed.status, 0) << listed.out;
            const Listing made = parse(listed.out), shown = parse(dry.out);
            ASSERT_EQ(shown.tracks.size(), 3u) << dry.out;
            for (std::size_t t = 0; t < shown.tracks.size(); ++t)
                EXPECT_EQ(sectors_of(shown.tracks[t]), sectors_of(made.tracks.at(t)));
            EXPECT_EQ(shown.layout, made.layout);
        }
}

TEST(DryRun, ExtractListsTheBootAreaAsItIsAndLeavesTheFileAlone) {
    // A disk in use whose every sector holds data, marked or compressed.
    fixture::Disk disk = fixture::used_disk(4);
    for (fixture::Track& t : disk.tracks)
        for (std::size_t i = 0; i < t.records.size(); ++i)
            if (t.records[i].type == 0x00) t.records[i] = fixture::full_record(t, static_cast<unsigned>(i));
    checks::Files f(fixture::build(disk));
    fixture::write_file(f.cpm, Bytes(100, 'x'));
    const std::string layout = "18x128,9x512";
    const std::vector<tool::Entry> was = tool::snapshot(f.dir.path());
    tool::Result dry = tool::run({"--extract", "--dry-run", "--layout", layout, f.in, f.cpm});
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(tool::snapshot(f.dir.path()), was);
    tool::Result listed = tool::run({"--list", "--layout", layout, f.in});
    EXPECT_EQ(dry.out, dry_listing(parse(listed.out), 2, f.cpm));
    // The sectors with marks are listed with them, as the extract reads them.
    EXPECT_NE(dry.out.find("2d=01#2"), std::string::npos) << dry.out;
}

TEST(DryRun, EndsAsTheRealRunWould) {
    const Bytes used = fixture::build(fixture::used_disk(4));
    formats::D88Options protected_d88;
    protected_d88.protect = 0x10;
    struct Case {
        const char* what;
        Bytes image;
        Bytes system;
        std::vector<std::string> options;  // before the names
        bool extract;
        // The output's name in the directory; "" for the usual one, "in.imd"
        // names the input.
        std::string output = "";
        Bytes existing = {};  // what the output's name holds before, if anything
    } cases[] = {
        {"written", fixture::image(4), fixture::system_file(10240), {}, false},
        {"a misfit", fixture::image(4), fixture::system_file(10240), {"--layout", "26x128"}, false},
        {"no system after the offset", fixture::image(4), fixture::system_file(2000), {}, false},
        {"no header", Bytes(20, 'I'), fixture::system_file(10240), {}, false},
        {"a piece with no data, D88", formats::d88(fixture::used_disk(4)), fixture::system_file(10240), {}, false,
         "out.d88"},
        {"a raw image without a layout", formats::raw(fixture::plain_disk(4)), fixture::system_file(10240),
         {"--type", "raw"}, false},
        {"extracted", fixture::image(4), {}, {}, true},
        {"an extract of a piece with no data", used, {}, {}, true},
        {"an extract of a misfit", used, {}, {"--layout", "9x512"}, true},
        // The output's name, looked at without making anything.
        {"the output is the input", fixture::image(4), fixture::system_file(10240), {}, false, "in.imd"},
        {"the output is a directory", fixture::image(4), fixture::system_file(10240), {}, false, "a dir"},
        {"the output's directory is not there", fixture::image(4), fixture::system_file(10240), {}, false,
         "no dir/out.imd"},
        {"an extract onto a directory", fixture::image(4), {}, {}, true, "a dir"},
        {"an extract into a directory that is not there", fixture::image(4), {}, {}, true, "no dir/got.com"},
        // The checks of what the files hold.
        {"an extract onto an existing image", fixture::image(4), {}, {}, true, "other.imd", fixture::image(2)},
        {"a copy of the boot tracks given a layout", fixture::image(4), fixture::system_file(18 * 128 + 18 * 512),
         {"--layout", "18x128,9x512,9x512:2"}, false},
        {"a write-protected D88", formats::d88(fixture::plain_disk(4), protected_d88), fixture::system_file(10240),
         {}, false, "out.d88"},
        {"an output named as another container", formats::d88(fixture::plain_disk(4)), fixture::system_file(10240),
         {}, false, "out.imd"},
        {"a type the content contradicts", fixture::image(4), fixture::system_file(10240), {"--type", "dsk"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        checks::Files f(c.image, c.system);
        std::filesystem::create_directory(f.dir / "a dir");
        if (!c.existing.empty()) f.dir.put(c.output, c.existing);
        std::vector<std::string> args = c.options;
        if (c.extract) args.push_back("--extract");
        args.push_back(f.in);
        if (!c.extract) args.push_back(f.sys);
        args.push_back(!c.output.empty() ? f.dir / c.output : c.extract ? f.cpm : f.out);
        const std::vector<tool::Entry> was = tool::snapshot(f.dir.path());
        std::vector<std::string> dry_args = args;
        dry_args.insert(dry_args.begin(), "-n");
        tool::Result dry = tool::run(dry_args);
        EXPECT_EQ(tool::snapshot(f.dir.path()), was) << "the dry run made or changed a file";
        tool::Result real = tool::run(args);
        EXPECT_EQ(dry.status, real.status);
        // A refusal is the same message; a run that goes through lists
        // instead of showing the text header alone.
        if (real.status != 0) {
            EXPECT_EQ(dry.out, real.out);
        } else {
            EXPECT_NE(dry.out.find("\nDry run: nothing written to "), std::string::npos) << dry.out;
        }
    }
}

}  // namespace
