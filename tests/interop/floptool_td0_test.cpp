// TeleDisk archives from the test tree's writer, read by a reader written
// elsewhere, MAME's floptool: converted to MAME's own floppy format (mfi),
// each archive must be the very disk that its IMD image is, in both
// compressions and every data encoding; and bootlay's extract and list of
// the archive must give what they give of the IMD image.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

#include "fixture.h"
#include "td0_fixture.h"
#include "tool.h"

extern char** environ;

namespace {

using fixture::Bytes;

// Runs `floptool flopconvert FORMAT mfi IN OUT`; its messages go to LOG.
int convert(const char* format, const std::string& in, const std::string& out, const std::string& log) {
    std::vector<std::string> args = {FLOPTOOL_EXE, "flopconvert", format, "mfi", in, out};
    return tool::run_logged(args, log);
}

// A disk without what floptool lays out otherwise in its two readers (see
// laid_out_alike): empty tracks dropped, data-less sectors filled, no maps.
fixture::Disk laid_out_alike_by_floptool(fixture::Disk d) {
    std::vector<fixture::Track> kept;
    for (fixture::Track& t : d.tracks) {
        if (t.sectors.empty()) continue;
        for (fixture::Record& r : t.records)
            if (r.type == 0) r = {0x02, 0xE5, {}};
        t.head &= 0x3F;
        t.cylinder_map.clear();
        t.head_map.clear();
        kept.push_back(t);
    }
    d.tracks = kept;
    return d;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The sector numbers a list shows, track by track, marks left out.
std::string numbers(const std::string& list) {
    std::istringstream in(list.substr(0, list.find("\n\n")));
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.size() > 25 && line[0] != ' ') out += "\n";
        std::istringstream words(line.size() > 25 ? line.substr(25) : "");
        for (std::string w; words >> w;) {
            std::size_t digits = 0;
            while (digits < w.size() && std::isdigit(static_cast<unsigned char>(w[digits]))) ++digits;
            out += w.substr(0, digits) + " ";
        }
    }
    return out;
}

fixture::Disk one_rate(fixture::Disk d) {
    for (fixture::Track& t : d.tracks) t.mode = t.mode < 3 ? 0 : 3;
    return d;
}

// floptool lays out a sector ID without data in an archive otherwise than
// an IMD image's data-less record, an IMD track with a cylinder or head map
// otherwise than the same IDs in an archive, and a track without sectors
// otherwise too: such disks are compared by what bootlay reads of them
// alone, and a used disk without them by floptool as well.
bool laid_out_alike(const fixture::Disk& d) {
    for (const fixture::Track& t : d.tracks) {
        if ((t.head & 0xC0) || t.sectors.empty()) return false;
        for (const fixture::Record& r : t.records)
            if (r.type == 0) return false;
    }
    return true;
}

TEST(floptool_td0_interop, ArchivesAreTheDisksOfTheirImdImages) {
    const fixture::Layout mixed{{{26, 128, 26}, {26, 256, 20}}, 0x80};
    struct Case {
        const char* what;
        fixture::Disk disk;
        std::vector<std::string> option = {};
    } cases[] = {
        {"every record in full, 40 tracks", fixture::plain_disk(40)},
        {"blank, 77 tracks", fixture::blank_disk(77)},
        {"used, 40 tracks", one_rate(fixture::used_disk(40))},
        {"used, 40 tracks, as floptool lays out archives", laid_out_alike_by_floptool(one_rate(fixture::used_disk(40)))},
        {"two-sided, 40 cylinders, interleave 3",
         one_rate(fixture::interleaved(fixture::two_sided_disk(40), 3))},
        {"8-inch, mixed density", fixture::interleaved(fixture::blank_disk(mixed, 77), 6),
         {"--layout", "26x128,26x256:20@0x80"}},
    };
    struct Form {
        const char* what;
        td0_fixture::Options options;
    } forms[] = {{"plain", {}}, {"runs", {}}, {"compressed", {}}, {"compressed mixed", {}}};
    forms[1].options.encoding = td0_fixture::Encoding::runs;
    forms[2].options.compressed = true;
    forms[3].options.compressed = true;
    forms[3].options.encoding = td0_fixture::Encoding::mixed;
    forms[3].options.comment = true;
    forms[3].options.text = std::string("made by the tests\0", 18);
    for (const Case& c : cases) {
        tool::ScratchDir dir;
        const std::string imd = dir.put("disk.imd", fixture::build(c.disk)), log = dir / "floptool.log";
        ASSERT_EQ(convert("imd", imd, dir / "imd.mfi", log), 0) << c.what << text(fixture::read_file(log));
        const Bytes want_mfi = fixture::read_file(dir / "imd.mfi");
        std::vector<std::string> args = c.option;
        args.insert(args.end(), {"--extract", imd, dir / "imd.com"});
        const tool::Result want_extract = tool::run(args);
        const Bytes want_system = want_extract.status == 0 ? fixture::read_file(dir / "imd.com") : Bytes();
        args = c.option;
        args.insert(args.end(), {"--list", imd});
        const tool::Result want_list = tool::run(args);
        for (const Form& f : forms) {
            SCOPED_TRACE(std::string(c.what) + ", " + f.what);
            const std::string td0 = dir.put("disk.td0", td0_fixture::archive(c.disk, f.options));
            ASSERT_EQ(convert("td0", td0, dir / "td0.mfi", log), 0) << text(fixture::read_file(log));
            if (laid_out_alike(c.disk)) {
                EXPECT_TRUE(fixture::read_file(dir / "td0.mfi") == want_mfi);
            }

            args = c.option;
            args.insert(args.end(), {"--extract", td0, dir / "td0.com"});
            tool::Result r = tool::run(args);
            ASSERT_EQ(r.status, want_extract.status) << r.out;
            if (r.status == 0) {
                EXPECT_TRUE(fixture::read_file(dir / "td0.com") == want_system);
            } else {  // at another offset
                EXPECT_EQ(r.out.substr(0, 20), want_extract.out.substr(0, 20));
            }
            args = c.option;
            args.insert(args.end(), {"--list", td0});
            r = tool::run(args);
            EXPECT_EQ(r.status, 0);
            // After the archive's own header lines.
            EXPECT_EQ(numbers(r.out.substr(r.out.find("\n\n") + 2)),
                      numbers(want_list.out.substr(want_list.out.find("\n\n") + 2)));
        }
    }
}

}  // namespace
