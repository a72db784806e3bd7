// The disk's files against cpmtools: disks of many diskdefs, made by
// mkfs.cpm and filled by cpmcp (so laid out on their sides as cpmtools
// lays them through libdsk), put into EDSK by the test tree's writer. Every
// named layout is tried on each: a write that is taken keeps every file
// byte for byte as cpmcp reads it back, with fsck.cpm clean; one refused
// for a file or a directory names a file that is there; --list names the
// diskdef with its files and as fitting exactly the layouts the write takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "checks.h"
#include "formats/d88_fixture.h"
#include "formats/dsk_fixture.h"
#include "fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

// What a diskdef says of its file system, as cpmtools documents it.
struct Diskdef {
    unsigned long seclen = 0, tracks = 0, sectrk = 0, blocksize = 0, maxdir = 0, boottrk = 0;
};

std::map<std::string, Diskdef> read_diskdefs(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, Diskdef> all;
    std::string name;
    Diskdef d;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find_first_of("#;"));
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key)) continue;
        words >> value;
        if (key == "diskdef") name = value, d = Diskdef{};
        else if (key == "end") all[name] = d;
        else if (key == "seclen") d.seclen = std::stoul(value);
        else if (key == "tracks") d.tracks = std::stoul(value);
        else if (key == "sectrk") d.sectrk = std::stoul(value);
        else if (key == "blocksize") d.blocksize = std::stoul(value);
        else if (key == "maxdir") d.maxdir = std::stoul(value);
        else if (key == "boottrk") d.boottrk = std::stoul(value);
    }
    return all;
}

// A machine: its diskdef and the physical disk libdsk lays it on.
struct Machine {
    const char* diskdef;
    unsigned cylinders, heads;
    unsigned char first;  // the first sector's number
    const char* what;
    // Blocks left free at the disk's end: cpmcp cannot read back a file
    // from the last few of an 8-inch disk.
    unsigned long spare = 1;
};

std::ostream& operator<<(std::ostream& o, const Machine& m) { return o << m.diskdef; }

const Machine machines[] = {
    {"ibm-3740", 77, 1, 1, "8-inch FM, skew 6", 4},
    {"cpcsys", 40, 1, 0x41, "CP/M 3, sectors from 0x41"},
    {"pcw", 40, 1, 1, "one boot track, CP/M 3"},
    {"kpii", 40, 1, 1, "Kaypro II, directory blocks given"},
    {"osborne1", 40, 1, 1, "1024-byte sectors, three boot tracks"},
    {"cpm86-144feat", 80, 2, 1, "two sides, out and back"},
    {"p112", 80, 2, 1, "two sides, alternate"},
    {"cpm86-720", 80, 2, 1, "two sides, alternate, 9 sectors"},
    {"ampro400d", 40, 2, 17, "two sides, sectors from 17"},
};

class CpmFiles : public testing::TestWithParam<Machine> {
protected:
    tool::ScratchDir dir;
    tool::Options env;
    Diskdef def;
    std::vector<std::pair<std::string, Bytes>> files;  // "0:name" and bytes
    fixture::dsk::Disk layout_;  // the EDSK image's description
    std::string fsck_;           // what fsck.cpm said of the disk as made

    void SetUp() override {
        env.env = {"BOOTLAY_DISKDEFS=" CPMTOOLS_DISKDEFS};
        const auto all = read_diskdefs(CPMTOOLS_DISKDEFS);
        ASSERT_TRUE(all.count(GetParam().diskdef));
        def = all.at(GetParam().diskdef);
    }

    int cpmtools(std::vector<std::string> argv, std::string* out = nullptr) {
        checks::InDirectory here(dir.path());
        const std::string log = dir / "cpmtools.log";
        const int status = tool::run_logged(argv, log);
        const Bytes said = fixture::read_file(log);
        if (out) *out = std::string(said.begin(), said.end());
        return status;
    }

    // A disk made by mkfs.cpm on a blank image of the whole disk and filled
    // by cpmcp to one block short of full, in users 0 and 3: cpmtools lays
    // its tracks on the sides as its libdsk format says.
    Bytes filled_disk() {
        const Machine& m = GetParam();
        const std::string raw = dir.put("made.img", Bytes(def.tracks * def.sectrk * def.seclen, 0xE5));
        std::string said;
        EXPECT_EQ(cpmtools({MKFS_CPM_EXE, "-f", m.diskdef, raw}, &said), 0) << said;
        const unsigned long blocks = (def.tracks - def.boottrk) * def.sectrk * def.seclen / def.blocksize;
        const unsigned long dir_blocks = (def.maxdir * 32 + def.blocksize - 1) / def.blocksize;
        // kpii gives its directory blocks; four, as its diskdef says.
        unsigned long free = blocks - (std::string(m.diskdef) == "kpii" ? 4 : dir_blocks) - m.spare;
        fixture::Random rng(blocks);
        const unsigned long big = free / 5;
        for (int i = 0; i < 5 && free > 0; ++i) {
            const unsigned long take = i < 4 ? big : free;
            free -= take;
            Bytes data(take * def.blocksize - (1 + i % 3) * 128);
            for (unsigned char& b : data) b = static_cast<unsigned char>(rng.next() >> 40);
            const std::string name = "file" + std::to_string(i) + (i % 2 ? ".dat" : ".com");
            const std::string user = i == 4 ? "3:" : "0:";
            EXPECT_EQ(cpmtools({CPMCP_EXE, "-f", m.diskdef, raw, dir.put(name, data), user}, &said), 0) << said;
            files.push_back({user + name, data});
        }
        return fixture::read_file(raw);
    }

    // The raw image as EDSK, its tracks in the image's order, each track's
    // sectors numbered from the machine's first.
    fixture::dsk::Disk edsk_of(const Bytes& raw) const {
        const Machine& m = GetParam();
        fixture::dsk::Disk d;
        d.extended = true;
        d.sides = static_cast<unsigned char>(m.heads);
        const std::size_t track_bytes = def.sectrk * def.seclen;
        for (unsigned t = 0; t < m.cylinders * m.heads; ++t) {
            fixture::dsk::Track track;
            track.cylinder = static_cast<unsigned char>(t / m.heads);
            track.head = static_cast<unsigned char>(t % m.heads);
            track.size_code = fixture::size_code(def.seclen);
            for (unsigned i = 0; i < def.sectrk; ++i) {
                fixture::dsk::Sector s;
                s.cylinder = track.cylinder;
                s.head = track.head;
                s.number = static_cast<unsigned char>(m.first + i);
                s.size_code = track.size_code;
                const std::size_t at = t * track_bytes + i * def.seclen;
                s.data = Bytes(raw.begin() + static_cast<std::ptrdiff_t>(at),
                               raw.begin() + static_cast<std::ptrdiff_t>(at + def.seclen));
                track.sectors.push_back(s);
            }
            d.blocks.push_back(track);
        }
        return d;
    }

    // The EDSK written as the disk was (the write keeps its every offset),
    // as the raw image cpmtools reads.
    std::string raw_of(const std::string& written) {
        const Bytes bytes = fixture::read_file(written);
        Bytes raw;
        for (std::size_t t = 0; t < layout_.blocks.size(); ++t)
            for (std::size_t i = 0; i < def.sectrk; ++i) {
                const std::size_t at = fixture::dsk::data_at(layout_, t, i);
                raw.insert(raw.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + def.seclen));
            }
        return dir.put("back.img", raw);
    }

    // The disk of files, as EDSK.
    std::string disk_of_files() {
        const Bytes raw = filled_disk();
        std::string said;
        cpmtools({FSCK_CPM_EXE, "-f", GetParam().diskdef, "-n", dir / "made.img"}, &said);
        fsck_ = said.substr(0, said.rfind(dir / "made.img"));
        layout_ = edsk_of(raw);
        return dir.put("in.dsk", fixture::dsk::build(layout_));
    }

    // Every file as cpmcp reads it back from the disk written, and fsck.cpm
    // saying what it said of the disk before.
    testing::AssertionResult files_kept(const std::string& written) {
        const Machine& m = GetParam();
        const std::string disk = raw_of(written);
        std::string said;
        cpmtools({FSCK_CPM_EXE, "-f", m.diskdef, "-n", disk}, &said);
        if (said.substr(0, said.rfind(disk)) != fsck_)
            return testing::AssertionFailure() << "fsck.cpm: " << said << "\nbefore:\n" << fsck_;
        for (const auto& [name, data] : files) {
            const std::string back = dir / "back.bin";
            if (cpmtools({CPMCP_EXE, "-f", m.diskdef, disk, name, back}, &said) != 0)
                return testing::AssertionFailure() << "cpmcp " << name << ": " << said;
            if (fixture::read_file(back) != data) return testing::AssertionFailure() << name << " differs";
        }
        return testing::AssertionSuccess();
    }

    // The file names a refusal may give: NAME.TYP, U:NAME.TYP for user U.
    std::set<std::string> shown_names() const {
        std::set<std::string> names;
        for (const auto& [name, data] : files) {
            std::string n = name.substr(2);
            std::transform(n.begin(), n.end(), n.begin(), ::toupper);
            names.insert(name[0] == '0' ? n : name.substr(0, 2) + n);
        }
        return names;
    }

    std::vector<std::string> layout_names() {
        tool::Result r = tool::run({"--layouts"}, env);
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<std::string> names;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find(' ')));
        return names;
    }
};

// "Fits: a, b,\n      c" as its names.
std::set<std::string> fits_of(const std::string& listing) {
    std::set<std::string> names;
    std::size_t at = listing.find("\nFits: ");
    if (at == std::string::npos) return names;
    std::string rest = listing.substr(at + 7);
    for (std::size_t nl; (nl = rest.find(",\n      ")) != std::string::npos;) rest.replace(nl, 8, ", ");
    rest = rest.substr(0, rest.find('\n'));
    if (rest == "none of the known layouts") return names;
    std::istringstream words(rest);
    for (std::string w; std::getline(words, w, ',');) names.insert(w.substr(w.find_first_not_of(' ')));
    return names;
}

TEST_P(CpmFiles, EveryLayoutKeepsEveryFileOrNamesOneItWouldLose) {
    const Machine& m = GetParam();
    SCOPED_TRACE(m.what);
    const std::string in = disk_of_files();
    ASSERT_TRUE(files_kept(in));
    const std::set<std::string> names = shown_names();
    // A system as long as any layout takes, so that every piece is the system's.
    const std::string sys = dir.put("cpm.com", fixture::system_file(2048 + 64 * 1024));
    std::set<std::string> taken;
    unsigned over_files = 0;
    for (const std::string& layout : layout_names()) {
        SCOPED_TRACE(layout);
        const std::string out = dir / "out.dsk";
        std::filesystem::remove(out);
        tool::Result r = tool::run({"--layout", layout, in, sys, out}, env);
        if (r.status == 0) {
            taken.insert(layout);
            EXPECT_TRUE(files_kept(out));
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_FALSE(std::filesystem::exists(out)) << r.out;
        if (r.out.find(" in the boot area: track ") == std::string::npos) continue;
        ++over_files;
        // Every name it gives is a file of the disk's.
        const std::size_t holds = r.out.find(" holds ") + 7;
        std::string listed = r.out.substr(holds, r.out.find_first_of(";", holds) - holds);
        listed = listed.substr(0, listed.find(", as "));
        std::istringstream each(listed);
        for (std::string name; std::getline(each, name, ',');) {
            name.erase(0, name.find_first_not_of(' '));
            EXPECT_TRUE(names.count(name)) << r.out;
        }
        // --force writes it, over the file.
        r = tool::run({"--force", "--layout", layout, in, sys, out}, env);
        EXPECT_EQ(r.status, 0) << r.out;
    }
    // The diskdef's own layout is taken, and the list says the disk fits
    // exactly what the write takes, and whose directory it read.
    EXPECT_TRUE(taken.count(m.diskdef));
    tool::Result list = tool::run({"--list", in}, env);
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_EQ(fits_of(list.out), taken) << list.out;
    EXPECT_NE(list.out.find("\nDirectory: " + std::string(m.diskdef) + ", " + std::to_string(files.size()) + " files\n"),
              std::string::npos)
        << list.out;
    tool::Result json = tool::run({"--list", "--json", in}, env);
    EXPECT_NE(json.out.find("{\"diskdef\":\"" + std::string(m.diskdef) + "\",\"files\":" +
                            std::to_string(files.size()) + "}"),
              std::string::npos)
        << json.out;
    RecordProperty("refused_over_files", static_cast<int>(over_files));
}

INSTANTIATE_TEST_SUITE_P(Machines, CpmFiles, testing::ValuesIn(machines),
                         [](const testing::TestParamInfo<Machine>& i) {
                             std::string n = i.param.diskdef;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// A full CP/M-86 disk of 1.44 MB: its logical tracks go out on side 0 and
// back on side 1, so that cylinder 0's side 1 holds the disk's last blocks.
// p112's layout, of the same geometry, is its first two tracks in the
// image's order, and would write over the file there: the write, its dry
// run and a conversion refuse it, naming the file, and the list does not
// say the disk fits it.
class OutAndBack : public CpmFiles {};

TEST_P(OutAndBack, TheSecondSideOfCylinderZeroHoldsTheLastFile) {
    const std::string in = disk_of_files();
    ASSERT_TRUE(files_kept(in));
    const std::string sys = dir.put("cpm.com", fixture::system_file(2048 + 18 * 512 * 2));
    const std::string refusal =
        "A file in the boot area: track 0.1 sector 1 holds 3:FILE4.COM, as cpm86-144feat reads the disk; check "
        "the layout against the disk (bootlay --list), or give --force";
    const std::vector<tool::Entry> was = tool::snapshot(dir.path());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--layout", "p112", in, sys, dir / "out.dsk"},
          std::vector<std::string>{"-n", "--layout", "p112", in, sys, dir / "out.dsk"},
          std::vector<std::string>{"--to", "imd", "--layout", "p112", in, sys, dir / "out.imd"},
          std::vector<std::string>{"--layout", "nc200cpm", in, sys, dir / "out.dsk"}}) {
        tool::Result r = tool::run(args, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, refusal);
    }
    EXPECT_EQ(tool::snapshot(dir.path()), was);
    tool::Result list = tool::run({"--list", in}, env);
    EXPECT_EQ(fits_of(list.out), (std::set<std::string>{"cpm86-144feat", "p112-old"})) << list.out;
    // Forced, it loses the file's end, as cpmcp reads it.
    ASSERT_EQ(tool::run({"--force", "--layout", "p112", in, sys, dir / "out.dsk"}, env).status, 0);
    EXPECT_FALSE(files_kept(dir / "out.dsk"));
}

INSTANTIATE_TEST_SUITE_P(Feat, OutAndBack, testing::Values(machines[5]),
                         [](const testing::TestParamInfo<Machine>&) { return std::string("cpm86_144feat"); });

}  // namespace

namespace {

// A raw disk made by mkfs.cpm (a Kaypro II's, named as cpmtools' users name
// them) is not replaced by the extract's system file when the names are
// swapped: its size is a diskdef's whole disk. --force replaces it.
TEST(CpmFilesRawDisk, TheExtractDoesNotReplaceOne) {
    tool::ScratchDir dir;
    tool::Options env;
    env.env = {"BOOTLAY_DISKDEFS=" CPMTOOLS_DISKDEFS};
    const std::string disk = dir.put("kaypro.dsk", Bytes(40 * 10 * 512, 0xE5));
    {
        checks::InDirectory here(dir.path());
        ASSERT_EQ(tool::run_logged({MKFS_CPM_EXE, "-f", "kpii", disk}, dir / "mkfs.log"), 0);
    }
    const Bytes made = fixture::read_file(disk);
    // A system disk to extract from, of the same geometry.
    fixture::Layout kpii;
    kpii.tracks = {{10, 512, 10}};
    const std::string system = dir.put("sys.img", formats::raw(fixture::plain_disk(kpii, 40)));
    const std::vector<std::string> args = {"--extract", "--type", "raw", "--layout", "kpii", system, disk};
    tool::Result r = tool::run(args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(disk + " has the size of a raw ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" disk (204800 bytes): --extract does not put a system file in its place"), std::string::npos)
        << r.out;
    EXPECT_TRUE(fixture::read_file(disk) == made);
    std::vector<std::string> forced = args;
    forced.insert(forced.begin(), "--force");
    EXPECT_EQ(tool::run(forced, env).status, 0);
    EXPECT_EQ(fixture::read_file(disk).size(), 2048u + 10 * 512);
}

}  // namespace
