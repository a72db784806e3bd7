// Real formats converted by name into every container, read back by the
// oracles. For each diskdef, a raw disk made by mkfs.cpm and filled by
// cpmcp is converted with --layout NAME alone (the disk's geometry from
// the name) into IMD, DSK, EDSK, D88, HFE and raw, with two names (the
// disk alone) and with three (a marker system into the boot area). Each
// output is read back: by libdsk's dsktrans, sector by sector, where
// libdsk reads the container (IMD, DSK, EDSK); by floptool, through its
// flux, where it reads it; by bootlay --to raw always, which must give the
// input disk byte for byte, with the marker over the layout's sectors and
// nowhere else; and by cpmtools, every file byte for byte and fsck.cpm
// saying what it said of the disk, through libdsk on the container where
// it can, else on the raw disk bootlay gave back. A container that cannot
// hold a format is refused, nothing made, as its row says.
//
// cpmtools reads a diskdef that names no libdsk format through libdsk with
// sectors from 1 in MFM, which is neither the Kaypro II's disk (sectors
// from 0) nor the 8-inch one's (FM): the scratch directory's diskdefs
// (cpmtools reads ./diskdefs) name a libdsk format for each, defined in
// the .libdskrc of the HOME the oracles are run with. bootlay reads
// cpmtools' own diskdefs, which name none.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "checks.h"
#include "interop/mfi.h"
#include "fixture.h"
#include "tool.h"

namespace {

using fixture::Bytes;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct Refused {
    const char* container;
    const char* message;
};

struct Machine {
    const char* diskdef;
    unsigned cylinders, heads, sectors, size;
    unsigned char first;  // the first sector's number
    // libdsk's format for cpmtools and dsktrans: its name and, for one
    // libdsk does not have, its section of .libdskrc.
    const char* libdsk;
    const char* libdskrc;
    // The raw image's runs of bytes that the layout's sectors are, in the
    // system's order.
    std::vector<std::pair<unsigned long, unsigned long>> boot;
    std::vector<Refused> refused;
    // The containers floptool is given, by its name of each.
    std::vector<std::pair<const char*, const char*>> floptool;
    const char* what;
    // Other names of the diskdef, from the installed layouts file.
    std::vector<const char*> aliases = {};
    // How the HFE made of it is recorded, as its header says.
    const char* hfe = "Bit rate: 250 kbit/s, 300 rpm\nEncoding: ISO/IBM MFM\nInterface: generic Shugart DD\n";
    unsigned long bytes() const { return 1UL * cylinders * heads * sectors * size; }
};

// floptool reads every container, EDSK as DSK, but no HFE of 42 cylinders
// or fewer (kpii's and cpcsys' 40), and no disk of more than 84.
const std::vector<std::pair<const char*, const char*>> all_floptool = {
    {"imd", "imd"}, {"dsk", "dsk"}, {"edsk", "dsk"}, {"d88", "d88"}, {"hfe", "hfe"}};
const std::vector<std::pair<const char*, const char*>> no_hfe = {
    {"imd", "imd"}, {"dsk", "dsk"}, {"edsk", "dsk"}, {"d88", "d88"}};
// floptool lays a DSK's tracks out at 250k and a 2HD D88's at 360 rpm,
// where 18 x 512 does not fit ("Incorrect layout"): of a 1.44 MB disk it
// reads IMD and HFE alone.
const std::vector<std::pair<const char*, const char*>> imd_and_hfe = {{"imd", "imd"}, {"hfe", "hfe"}};

std::ostream& operator<<(std::ostream& o, const Machine& m) { return o << m.diskdef; }

const Machine machines[] = {
    {"ibm-3740", 77, 1, 26, 128, 1, "ibm3740",
     "sidedness = alt\ncylinders = 77\nheads = 1\nsectors = 26\nsecbase = 1\nsecsize = 128\ndatarate = HD\n"
     "recmode = FM\n",
     {{0, 2 * 26 * 128}}, {}, all_floptool, "8-inch single density: FM at 500k, 360 rpm", {},
     "Bit rate: 500 kbit/s, 360 rpm\nEncoding: ISO/IBM FM\nInterface: IBM PC HD\n"},
    {"kpii", 40, 1, 10, 512, 0, "kaypro2z",
     "sidedness = alt\ncylinders = 40\nheads = 1\nsectors = 10\nsecbase = 0\nsecsize = 512\ndatarate = SD\n"
     "recmode = MFM\n",
     {{0, 10 * 512}}, {}, no_hfe, "Kaypro II: sectors from 0", {"kaypro", "kaypro2"}},
    {"cpcsys", 40, 1, 9, 512, 0x41, "cpcsys", nullptr, {{0, 2 * 9 * 512}}, {}, no_hfe, "Amstrad CPC: sectors from 0x41"},
    // Out and back: logical track 1 is cylinder 1's first side, the file's
    // third track; cylinder 0's second side holds the disk's last. 160
    // tracks fit D88's 164; the rate, 500k, is the libdsk format's, which
    // HFE takes with no --rate.
    {"cpm86-144feat", 80, 2, 18, 512, 1, "ibm1440", nullptr, {{0, 18 * 512}, {2 * 18 * 512, 18 * 512}}, {},
     imd_and_hfe, "1.44 MB, two sides out and back", {},
     "Bit rate: 500 kbit/s, 300 rpm\nEncoding: ISO/IBM MFM\nInterface: IBM PC HD\n"},
    // 254 tracks of 32 x 128: more sectors than a DSK or EDSK track block
    // holds, more tracks than D88's table, and no room in a revolution at
    // 250k MFM, the rate a diskdef without a libdsk format is given.
    // floptool refuses its IMD, of more than 84 cylinders.
    {"simh", 254, 1, 32, 128, 1, nullptr, nullptr, {{0, 6 * 32 * 128}},
     {{"dsk", "Cannot write the disk as DSK: track 0.0 has more sectors than the container gives a track"},
      {"edsk", "Cannot write the disk as EDSK: track 0.0 has more sectors than the container gives a track"},
      {"d88", "Cannot write the disk as D88: track 82.0 is past the container's last track: the container holds at "
              "most 164 tracks"},
      {"hfe", "Cannot write the disk as HFE: track 0.0 does not fit the revolution at 250 kbit/s and 300 rpm: give "
              "--rate or --rpm"}},
     {}, "Altair under SIMH: 254 tracks of 32 x 128"},
};

// The containers, and the libdsk type each is read by (nullptr: libdsk
// reads no D88 nor HFE).
const struct {
    const char* to;
    const char* libdsk;
} containers[] = {{"imd", "imd"}, {"dsk", "dsk"}, {"edsk", "edsk"}, {"d88", nullptr}, {"hfe", nullptr}, {"raw", "raw"}};

// A diskdef's lines, from cpmtools' own file.
std::string diskdef_text(const std::string& name) {
    std::ifstream in(CPMTOOLS_DISKDEFS);
    std::ostringstream out;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, value;
        words >> key >> value;
        if (key == "diskdef") inside = value == name;
        if (!inside) continue;
        if (key == "end") {
            inside = false;
            out << line << "\n";
            break;
        }
        out << line << "\n";
    }
    return out.str();
}

class OracleMatrix : public testing::TestWithParam<Machine> {
protected:
    tool::ScratchDir dir;
    tool::Options env;
    std::vector<std::pair<std::string, Bytes>> files;
    std::string fsck_;  // what fsck.cpm said of the disk made

    void SetUp() override {
        const Machine& m = GetParam();
        env.env = {"BOOTLAY_DISKDEFS=" CPMTOOLS_DISKDEFS};
        std::string def = diskdef_text(m.diskdef);
        ASSERT_FALSE(def.empty()) << m.diskdef;
        if (m.libdskrc) {
            def.insert(def.rfind("end"), std::string("  libdsk:format ") + m.libdsk + "\n");
            std::ofstream(dir / ".libdskrc") << "[" << m.libdsk << "]\ndescription = " << m.what << "\n"
                                             << m.libdskrc;
        }
        std::ofstream(dir / "diskdefs") << def;
    }

    // A cpmtools or libdsk program, run in the scratch directory with it as
    // HOME; its status, what it said in said.
    int oracle(std::vector<std::string> argv, std::string* said = nullptr) {
        checks::InDirectory here(dir.path());
        argv.insert(argv.begin(), {"/usr/bin/env", "HOME=" + dir.path()});
        const std::string log = dir / "oracle.log";
        const int status = tool::run_logged(argv, log);
        if (said) *said = text(fixture::read_file(log));
        return status;
    }

    // The whole disk, made by mkfs.cpm and filled by cpmcp with files of
    // several sizes, in two users.
    Bytes disk_of_files() {
        const Machine& m = GetParam();
        const std::string raw = dir.put("disk.img", Bytes(m.bytes(), 0xE5));
        std::string said;
        EXPECT_EQ(oracle({MKFS_CPM_EXE, "-f", m.diskdef, raw}, &said), 0) << said;
        fixture::Random rng(m.bytes());
        const struct {
            const char* name;
            std::size_t size;
            const char* user;
        } made[] = {{"prog.com", 3000, "0:"}, {"big.dat", 17000 + rng.below(4000), "0:"}, {"one.txt", 128, "0:"},
                    {"notes.txt", 700, "3:"}};
        for (const auto& f : made) {
            Bytes b(f.size);
            for (unsigned char& c : b) c = static_cast<unsigned char>(rng.next() >> 40);
            const std::string path = dir.put(f.name, b);
            EXPECT_EQ(oracle({CPMCP_EXE, "-f", m.diskdef, raw, path, f.user}, &said), 0) << said;
            files.emplace_back(std::string(f.user) + f.name, b);
        }
        return fixture::read_file(raw);
    }

    // What fsck.cpm says of the image, its name left out.
    std::string fsck(const std::string& image, const char* type) {
        std::string said;
        const int status = oracle({FSCK_CPM_EXE, "-f", GetParam().diskdef, "-T", type, "-n", image}, &said);
        for (std::size_t at; (at = said.find(image)) != std::string::npos;) said.erase(at, image.size());
        return std::to_string(status) + ": " + said;
    }

    // Every file as cpmcp reads it back from the image, and fsck.cpm saying
    // what it said of the disk as cpmtools made it (cpmcp leaves CP/M 3's
    // time stamps of 0xE5, which it calls bad).
    testing::AssertionResult files_kept(const std::string& image, const char* type) {
        const Machine& m = GetParam();
        std::string said = fsck(image, type);
        if (said != fsck_) return testing::AssertionFailure() << "fsck.cpm: " << said << "\nof the disk: " << fsck_;
        for (const auto& [name, data] : files) {
            const std::string back = dir / "back.bin";
            std::remove(back.c_str());
            if (oracle({CPMCP_EXE, "-f", m.diskdef, "-T", type, image, name, back}, &said) != 0)
                return testing::AssertionFailure() << "cpmcp " << name << ": " << said;
            if (fixture::read_file(back) != data) return testing::AssertionFailure() << name << " differs";
        }
        return testing::AssertionSuccess();
    }
};

// floptool's reading of an image, through its flux (mfi): every sector of
// the disk once, on its track, with its number and its bytes, its data's
// CRC good, and nothing else. (Of DSK and D88 it lays every track out in
// MFM, an FM disk's too, the sectors' bytes as they are.)
testing::AssertionResult floptool_reads(const std::string& image, const char* format, const Bytes& want,
                                        const Machine& m, const tool::ScratchDir& dir) {
    const std::string flux = dir / "flux.mfi", log = dir / "floptool.log";
    std::remove(flux.c_str());
    // Among the formats it could be, floptool names the container's (its
    // first guess for an 8-inch IMD is an Acorn disk of that size, so the
    // conversion names the format).
    tool::run_logged({FLOPTOOL_EXE, "identify", image}, log);
    const std::string identified = text(fixture::read_file(log));
    if (identified.find(std::string(" - ") + format + " ") == std::string::npos)
        return testing::AssertionFailure() << "floptool identify: " << identified;
    if (tool::run_logged({FLOPTOOL_EXE, "flopconvert", format, "mfi", image, flux}, log) != 0)
        return testing::AssertionFailure() << "floptool: " << text(fixture::read_file(log));
    std::vector<mfi::Sector> found;
    std::string why;
    if (!mfi::read(fixture::read_file(flux), found, why)) return testing::AssertionFailure() << why;
    std::vector<int> seen(want.size() / m.size, 0);
    for (const mfi::Sector& s : found) {
        const std::string where = "track " + std::to_string(s.cylinder) + "." + std::to_string(s.head) +
                                  " sector " + std::to_string(s.number);
        if (s.cylinder >= m.cylinders || s.head >= m.heads || s.number < m.first ||
            s.number >= m.first + m.sectors || (std::size_t{128} << s.size_code) != m.size)
            return testing::AssertionFailure() << where << " is not the disk's";
        const std::size_t k = (std::size_t{s.cylinder} * m.heads + s.head) * m.sectors + (s.number - m.first);
        if (++seen[k] > 1) return testing::AssertionFailure() << where << " twice";
        if (!s.data_good || s.id_cylinder != s.cylinder || s.id_head != s.head)
            return testing::AssertionFailure() << where << ": its ID or data field is not as recorded";
        if (!std::equal(s.data.begin(), s.data.end(), want.begin() + static_cast<std::ptrdiff_t>(k * m.size)))
            return testing::AssertionFailure() << where << " differs";
    }
    for (std::size_t k = 0; k < seen.size(); ++k)
        if (!seen[k]) return testing::AssertionFailure() << "sector " << k << " of the disk is not found";
    return testing::AssertionSuccess();
}

TEST_P(OracleMatrix, EveryContainerIsTheDiskToTheOracles) {
    const Machine& m = GetParam();
    SCOPED_TRACE(m.what);
    const Bytes disk = disk_of_files();
    const std::string in = dir / "disk.img";
    fsck_ = fsck(in, "raw");
    ASSERT_EQ(fsck_.rfind("0: ", 0), 0u) << fsck_;
    ASSERT_TRUE(files_kept(in, "raw"));
    // A marker no file holds, as long as the system the layout takes.
    Bytes marker;
    for (unsigned i = 0; marker.size() < 2048 + 64 * 1024; ++i) {
        const std::string mark = "<bootlay mark " + std::to_string(i) + ">";
        marker.insert(marker.end(), mark.begin(), mark.end());
    }
    const std::string sys = dir.put("marker.sys", marker);
    Bytes with_system = disk;
    std::size_t from = 2048;
    for (const auto& [at, size] : m.boot) {
        std::copy(marker.begin() + static_cast<std::ptrdiff_t>(from),
                  marker.begin() + static_cast<std::ptrdiff_t>(from + size),
                  with_system.begin() + static_cast<std::ptrdiff_t>(at));
        from += size;
    }
    for (const auto& c : containers)
        for (const bool system : {false, true}) {
            SCOPED_TRACE(std::string(c.to) + (system ? " with the marker" : " alone"));
            const std::string out = dir / (std::string("out.") + c.to);
            std::remove(out.c_str());
            std::vector<std::string> args = {"--type", "raw", "--layout", m.diskdef, "--to", c.to, in};
            if (system) args.push_back(sys);
            args.push_back(out);
            tool::Result r = tool::run(args, env);
            const Refused* refused = nullptr;
            for (const Refused& f : m.refused)
                if (std::string(f.container) == c.to) refused = &f;
            if (refused) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, refused->message);
                EXPECT_FALSE(tool::exists(out));
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const Bytes& want = system ? with_system : disk;
            if (std::string(c.to) == "hfe") {
                r = tool::run({"--list", out});
                EXPECT_NE(r.out.find(m.hfe), std::string::npos) << r.out;
            }
            // Back to raw by bootlay: the disk, the marker over the layout's sectors alone.
            std::string raw = out;
            if (std::string(c.to) != "raw") {
                raw = dir / "back.img";
                r = tool::run({"--to", "raw", out, raw});
                ASSERT_EQ(r.status, 0) << r.out << r.err;
            }
            EXPECT_TRUE(checks::same(fixture::read_file(raw), want));
            std::string image = raw;
            const char* type = "raw";
            if (c.libdsk && m.libdsk) {
                // libdsk's own reading of the container, sector by sector.
                const std::string dumped = dir / "dump.img";
                std::remove(dumped.c_str());
                std::string said;
                ASSERT_EQ(oracle({DSKTRANS_EXE, "-itype", c.libdsk, "-otype", "raw", "-format", m.libdsk, out, dumped},
                                 &said),
                          0)
                    << said;
                EXPECT_TRUE(checks::same(fixture::read_file(dumped), want));
                image = out;
                type = c.libdsk;
            }
            EXPECT_TRUE(files_kept(image, type));
            // Another name of the diskdef makes the same.
            for (const char* alias : m.aliases) {
                SCOPED_TRACE(alias);
                std::vector<std::string> by_alias = args;
                by_alias[3] = alias;
                by_alias.back() = dir / "alias.out";
                r = tool::run(by_alias, env);
                ASSERT_EQ(r.status, 0) << r.out << r.err;
                EXPECT_TRUE(checks::same(fixture::read_file(dir / "alias.out"), fixture::read_file(out)));
            }
            for (const auto& [container, name] : m.floptool)
                if (std::string(container) == c.to) {
                    EXPECT_TRUE(floptool_reads(out, name, want, m, dir));
                }
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, OracleMatrix, testing::ValuesIn(machines),
                         [](const testing::TestParamInfo<Machine>& i) {
                             std::string n = i.param.diskdef;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
