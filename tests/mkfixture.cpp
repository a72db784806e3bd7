// Writes a fixture to a file, for the demo and the benchmark:
//   mkfixture image FILE TRACKS      tracks 0..TRACKS-1, every record in full,
//                                    a 42-byte text header
//   mkfixture blank FILE TRACKS      a freshly formatted disk: every record
//                                    compressed to 0xE5, an ordinary comment
//   mkfixture used FILE TRACKS       a disk in use: every record type, maps,
//                                    later tracks of other geometries
//   mkfixture two-sided FILE TRACKS  two sides (cylinder 0 side 0, side 1,
//                                    ...), full and compressed records
//                                    mixed, maps on some tracks
//   mkfixture pc FILE TRACKS         the same with every track 9 x 512 MFM
//                                    at 250k and no maps, as a PC's 720K disk
//                                    (boot area 9x512*2@0), which every
//                                    peer reads
//   mkfixture dsk FILE TRACKS        a DSK image of TRACKS track blocks
//   mkfixture edsk FILE TRACKS       (two sides), the boot geometry on the
//                                    first three, 29 x 2048 on the others
//   mkfixture edsk-mixed FILE TRACKS  EDSK of TRACKS blocks (two sides), each
//                                    track's sectors of four sizes: 1 x 1024,
//                                    2 x 512, 4 x 256, 4 x 128
//   mkfixture d88 FILE TRACKS        the two-sided disk as D88 (up to 164 tracks)
//   mkfixture d88-largest FILE TRACKS  D88 whose tracks after the boot area
//                                    hold 255 x 8192, the most a track can
//   mkfixture raw FILE TRACKS        the image's disk as a raw sector image
//   mkfixture teledisk FILE TRACKS   the two-sided disk as a TeleDisk archive,
//   mkfixture teledisk-compressed FILE TRACKS   stored plainly or compressed
//   mkfixture system FILE SIZE       a system file of SIZE bytes
//   mkfixture disk FILE TYPE blank|plain TRACKS SPEC
//                                    TRACKS tracks of one side in TYPE (imd,
//                                    dsk, edsk, d88, raw, hfe, td0), each as
//                                    SPEC's tracks COUNTxSIZE,... say, the
//                                    last repeated; formatted, or full of data
//   mkfixture files8 FILE TRACKS     an 8-inch disk of 26 x 128 whose track
//                                    2 holds a CP/M directory: ASM.COM and
//                                    README.TXT
//   mkfixture corpus DIR             seeds for bootlay_fuzz
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "fixture.h"
#include "formats/dsk_fixture.h"
#include "formats/d88_fixture.h"
#include "td0_fixture.h"
#include "formats/hfe_fixture.h"

namespace {

// DSK or EDSK: the default layout's tracks, then tracks of 29 x 2048 (the
// most sectors a track information block lists, in the largest block that
// DSK's sizes allow for them), two sides.
fixture::Bytes dsk_image(unsigned blocks, bool extended) {
    fixture::dsk::Disk d = fixture::dsk::disk_for(fixture::default_layout(), blocks, extended, 2);
    const fixture::Layout large{{{29, 2048, 29}}, 0};
    const fixture::dsk::Disk tail = fixture::dsk::disk_for(large, blocks, extended, 2);
    for (unsigned t = 3; t < blocks; ++t) d.blocks[t] = tail.blocks[t];
    return fixture::dsk::build(d);
}

// EDSK whose every track holds sectors of four sizes, as copy-protected and
// mixed-format disks do: for the conversions that keep each sector's size.
fixture::Bytes edsk_mixed(unsigned blocks) {
    static constexpr unsigned char codes[] = {3, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0};
    fixture::dsk::Disk d;
    d.extended = true;
    d.sides = 2;
    for (unsigned t = 0; t < blocks; ++t) {
        fixture::dsk::Track track;
        track.cylinder = static_cast<unsigned char>(t / 2);
        track.head = static_cast<unsigned char>(t % 2);
        track.size_code = codes[0];
        for (std::size_t i = 0; i < sizeof codes; ++i) {
            fixture::dsk::Sector s;
            s.cylinder = track.cylinder;
            s.head = track.head;
            s.number = static_cast<unsigned char>(i + 1);
            s.size_code = codes[i];
            s.data.resize(std::size_t{128} << codes[i]);
            for (std::size_t k = 0; k < s.data.size(); ++k)
                s.data[k] = static_cast<unsigned char>(t * 31 + i * 7 + k);
            track.sectors.push_back(s);
        }
        d.blocks.push_back(track);
    }
    return fixture::dsk::build(d);
}

// A fuzz input: the system file's length in two bytes, the system file, the
// image.
void seed(const std::string& dir, const char* name, const fixture::Bytes& image,
          std::size_t system_size) {
    fixture::Bytes system = fixture::system_file(system_size);
    fixture::Bytes b(2 + system.size());
    b[0] = static_cast<unsigned char>(system_size);
    b[1] = static_cast<unsigned char>(system_size >> 8);
    std::copy(system.begin(), system.end(), b.begin() + 2);
    b.insert(b.end(), image.begin(), image.end());
    fixture::write_file(dir + "/" + name, b);
}

void corpus(const std::string& dir) {
    using fixture::Bytes;
    const Bytes good = fixture::image(4);
    const auto cut = fixture::cut;
    auto set = [&](std::size_t at, unsigned char v) { return fixture::with_byte(good, at, v); };
    seed(dir, "whole-full-system", fixture::image(3), 9984);
    seed(dir, "whole-no-system", good, 0);
    seed(dir, "whole-34-page-system", fixture::image(3), 8704);
    seed(dir, "cut-after-boot-area", cut(good, fixture::boot_area_end), 100);
    seed(dir, "cut-in-record", cut(good, fixture::record_offset(3, 4) + 300), 0);
    seed(dir, "cut-in-track-header", cut(good, fixture::track_header_offset(3) + 5), 0);
    seed(dir, "short-header", cut(good, 64), 0);
    seed(dir, "text-ends-early", set(20, 0x1A), 0);
    seed(dir, "text-runs-on", set(41, ' '), 0);
    seed(dir, "bad-count", set(fixture::track_header_offset(1) + 3, 8), 0);
    seed(dir, "bad-size-code", set(fixture::track_header_offset(3) + 4, 7), 0);
    seed(dir, "bad-boot-record", set(fixture::record_offset(0, 7), 0x09), 0);
    seed(dir, "bad-tail-record", set(fixture::record_offset(3, 2), 0x0A), 0);
    seed(dir, "cut-in-boot-area", cut(good, 5000), 0);

    // D88 and raw: the fuzzer reads every seed in those formats too.
    seed(dir, "d88-two-sided", formats::d88(fixture::interleaved(fixture::two_sided_disk(3), 2)), 9984);
    seed(dir, "d88-used", formats::d88(fixture::used_disk(5), {"USED", 0x10, 0, true}), 3000);
    seed(dir, "raw-plain", formats::raw(fixture::plain_disk(4)), 9984);

    // As imaging tools write them.
    const fixture::Disk blank = fixture::blank_disk(6), used = fixture::used_disk(7);
    const Bytes blank_image = fixture::build(blank), used_image = fixture::build(used);
    seed(dir, "blank-disk", blank_image, 9984);
    seed(dir, "used-disk", used_image, 3000);
    seed(dir, "two-sided-disk", fixture::build(fixture::two_sided_disk(3)), 8704);
    seed(dir, "interleaved-disk", fixture::build(fixture::interleaved(fixture::used_disk(4), 3)),
         9984);
    fixture::Disk long_text = fixture::blank_disk(3);
    long_text.text.assign(3000, 'c');
    seed(dir, "long-text-header", fixture::build(long_text), 0);
    const auto blank_at = fixture::offsets(blank), used_at = fixture::offsets(used);
    seed(dir, "cut-in-compressed-boot-record", cut(blank_image, blank_at[1].records[4] + 1), 0);
    seed(dir, "cut-in-compressed-tail-record", cut(blank_image, blank_at[4].records[4] + 1), 0);
    seed(dir, "cut-in-cylinder-map", cut(used_image, used_at[4].header + 6), 0);

    // Boot areas of other machines, which the fuzzer's layouts follow: 26 x
    // 128 FM then 26 x 256 MFM, and sectors larger than the passage's pieces.
    fixture::Disk eight_inch = fixture::eight_inch_disk(4);
    eight_inch.text += "\r\n";
    for (unsigned c = 0; c < 4; ++c)
        eight_inch.tracks[c].records[c * 5] = fixture::full_record(eight_inch.tracks[c], c);
    seed(dir, "eight-inch-disk", fixture::build(eight_inch), 12032);
    fixture::Disk large;
    large.text = "large sectors";
    for (unsigned c = 0; c < 3; ++c) {
        fixture::Track t;
        t.cylinder = static_cast<unsigned char>(c);
        t.size_code = static_cast<unsigned char>(6 - c);
        t.sectors = fixture::interleaved_map(1 + c, 1);
        for (unsigned s = 0; s < t.sectors.size(); ++s) t.records.push_back(fixture::full_record(t, s));
        t.records[0] = fixture::Record{0x04, 0x77, {}};
        large.tracks.push_back(t);
    }
    seed(dir, "large-sectors", fixture::build(large), 2000);

    // DSK and EDSK, whole and broken in the ways their sizes can be.
    using fixture::dsk::disk_for;
    const fixture::Layout cpc{{{9, 512, 9}, {9, 512, 4}}, 0};
    fixture::dsk::Disk edsk = disk_for(fixture::default_layout(), 5, true, 1, 1, 2);
    edsk.blocks[0].sectors[2].st1 = 0x20;
    edsk.blocks[1].sectors[4].st2 = 0x40;
    edsk.blocks[3].absent = true;
    edsk.blocks[4].sectors[1].data.resize(1024);
    const Bytes edsk_image = fixture::dsk::build(edsk);
    seed(dir, "edsk-disk", edsk_image, 9984);
    seed(dir, "dsk-disk", fixture::dsk::build(disk_for(cpc, 4, false, 2, 0x41, 2)), 6656);
    seed(dir, "dsk-mixed-sizes", fixture::dsk::build(disk_for(fixture::default_layout(), 4, false)), 9984);
    fixture::dsk::Disk weak = disk_for(cpc, 3, true, 1, 0x41);
    weak.blocks[1].sectors[0].data.resize(1536);
    weak.blocks[1].sectors[1].data.resize(300);
    weak.blocks[1].sectors[2].st2 = 0x01;
    seed(dir, "edsk-weak-and-short", fixture::dsk::build(weak), 6656);
    Bytes overrun = edsk_image;
    overrun[fixture::dsk::entry_at(edsk, 1, 0) + 7] = 0x10;
    seed(dir, "edsk-overrun", overrun, 0);
    seed(dir, "edsk-cut-in-boot-area", cut(edsk_image, 5000), 0);
    seed(dir, "dsk-large", dsk_image(8, false), 9984);
    // TeleDisk archives' streams after their header (see the fuzz target).
    auto teledisk = [&](const char* name, const fixture::Disk& d, td0_fixture::Options o) {
        const bool compressed = o.compressed;
        o.compressed = false;
        Bytes a = td0_fixture::archive(d, o);
        if (compressed) a = td0_fixture::compress(a);
        Bytes b = {0xD0, static_cast<unsigned char>((compressed ? 1 : 0) | (o.comment ? 2 : 0) | 4)};
        b.insert(b.end(), a.begin() + 12, a.end());
        seed(dir, name, b, 0);
    };
    td0_fixture::Options runs;
    runs.encoding = td0_fixture::Encoding::mixed;
    runs.comment = true;
    runs.text = "comment";
    td0_fixture::Options packed = runs;
    packed.compressed = true;
    teledisk("teledisk-blank", fixture::blank_disk(4), {});
    // One data rate, as an archive has.
    fixture::Disk used5 = fixture::used_disk(5);
    for (fixture::Track& t : used5.tracks) t.mode = t.mode < 3 ? 0 : 3;
    teledisk("teledisk-used-runs", used5, runs);
    teledisk("teledisk-used-compressed", used5, packed);
    // HFE at the lowest bit rate, so that its cylinders are small: FM then
    // MFM, faults, and version 3's opcodes and a weak area.
    const fixture::Layout small{{{5, 128, 5}, {5, 256, 3}}, 0};
    fixture::Disk mixed = fixture::blank_disk(small, 2);
    mixed.tracks[1].records[4] = fixture::Record{0x00, 0, {}};
    mixed.tracks[1].records[3].type = 0x06;
    formats::HfeOptions slow;
    slow.rate = 125;
    slow.rpm = 300;
    slow.faults = {{formats::HfeFault::id_crc, 1, 2}};
    seed(dir, "hfe-mixed", formats::hfe(mixed, slow), 1500);
    formats::HfeOptions v3 = slow;
    v3.version = 3;
    v3.opcodes = true;
    v3.faults.push_back({formats::HfeFault::weak, 1, 0});
    seed(dir, "hfe-v3", formats::hfe(mixed, v3), 1500);
}
// SPEC's tracks, COUNTxSIZE separated by commas, the last repeated to
// `tracks`; every sector of each gets the system.
fixture::Layout spec_tracks(const std::string& spec, unsigned tracks) {
    fixture::Layout layout;
    std::size_t at = 0;
    while (at < spec.size()) {
        std::size_t end = spec.find(',', at);
        if (end == std::string::npos) end = spec.size();
        const std::string part = spec.substr(at, end - at);
        const std::size_t x = part.find('x');
        if (x == std::string::npos) throw std::runtime_error("a track is COUNTxSIZE: " + part);
        const unsigned count = static_cast<unsigned>(std::stoul(part.substr(0, x)));
        layout.tracks.push_back({count, std::stoul(part.substr(x + 1)), count});
        at = end + 1;
    }
    if (layout.tracks.empty()) throw std::runtime_error("no tracks in " + spec);
    while (layout.tracks.size() < tracks) layout.tracks.push_back(layout.tracks.back());
    return layout;
}

fixture::Bytes disk_of(const std::string& type, bool blank, unsigned tracks, const std::string& spec) {
    const fixture::Layout layout = spec_tracks(spec, tracks);
    if (type == "dsk" || type == "edsk") {
        fixture::dsk::Disk d = fixture::dsk::disk_for(layout, tracks, type == "edsk");
        if (blank)
            for (auto& block : d.blocks)
                for (auto& sector : block.sectors) std::fill(sector.data.begin(), sector.data.end(), 0xE5);
        return fixture::dsk::build(d);
    }
    const fixture::Disk disk = blank ? fixture::blank_disk(layout, tracks) : fixture::plain_disk(layout, tracks);
    if (type == "imd") return fixture::build(disk);
    if (type == "d88") return formats::d88(disk);
    if (type == "raw") return formats::raw(disk);
    if (type == "hfe") return formats::hfe(disk);
    if (type == "td0") return td0_fixture::archive(disk, {});
    throw std::runtime_error("unknown type " + type);
}

// Track 2's first sector holds two files' entries, the rest of the
// directory as formatted.
fixture::Bytes files8(unsigned tracks) {
    fixture::Disk disk = fixture::blank_disk(spec_tracks("26x128", tracks), tracks);
    fixture::Bytes entries(128, 0xE5);
    const char* names[] = {"ASM     COM", "README  TXT"};
    for (unsigned i = 0; i < 2; ++i) {
        unsigned char* e = entries.data() + 32 * i;
        std::fill(e, e + 32, 0);
        std::copy(names[i], names[i] + 11, e + 1);
        e[15] = 8;                                    // records
        e[16] = static_cast<unsigned char>(2 + i);    // its block
    }
    disk.tracks.at(2).records.at(0) = fixture::Record{0x01, 0, entries};
    return fixture::build(disk);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "disk") == 0) {
        const std::string kind = argv[4];
        char* end;
        const unsigned long tracks = std::strtoul(argv[5], &end, 10);
        if (*end != '\0' || tracks < 1 || tracks > 255 || (kind != "blank" && kind != "plain")) {
            std::fputs("usage: mkfixture disk FILE TYPE blank|plain TRACKS SPEC\n", stderr);
            return 2;
        }
        try {
            fixture::write_file(argv[2], disk_of(argv[3], kind == "blank", static_cast<unsigned>(tracks), argv[6]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mkfixture: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "corpus") == 0) {
        try {
            corpus(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mkfixture: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc != 4) {
        std::fputs("usage: mkfixture image|blank|directory|used|two-sided|pc|dsk|edsk|edsk-mixed|d88|d88-largest|hfe|"
                   "raw|teledisk|teledisk-compressed|files8 FILE TRACKS | system FILE SIZE | "
                   "disk FILE TYPE blank|plain TRACKS SPEC | corpus DIR\n",
                   stderr);
        return 2;
    }
    char* end;
    unsigned long long n = std::strtoull(argv[3], &end, 10);
    if (*end != '\0' || end == argv[3]) {
        std::fprintf(stderr, "mkfixture: not a number: %s\n", argv[3]);
        return 2;
    }
    const std::string kind = argv[1];
    const auto tracks = static_cast<unsigned>(n);
    try {
        if (kind == "system") {
            fixture::write_file(argv[2], fixture::system_file(n));
        } else if (kind == "files8") {
            if (n < 3 || n > 255) {
                std::fputs("mkfixture: TRACKS must be 3 to 255\n", stderr);
                return 2;
            }
            fixture::write_file(argv[2], files8(tracks));
        } else if (n < 3 || n > 1u << 20) {
            std::fputs("mkfixture: TRACKS must be 3 to 1048576\n", stderr);
            return 2;
        } else if (kind == "image") {
            fixture::write_file(argv[2], fixture::image(tracks));
        } else if (kind == "blank") {
            fixture::write_file(argv[2], fixture::build(fixture::blank_disk(tracks)));
        } else if (kind == "directory") {
            // A data disk: a CP/M directory in the second boot track's first
            // sector, where the write must refuse to put the system.
            fixture::Disk disk = fixture::blank_disk(tracks);
            fixture::Track& track = disk.tracks[1];
            fixture::Bytes sector(fixture::sector_size(track.size_code), 0xE5);
            const char* names[] = {"ASM     COM", "README  TXT"};
            for (std::size_t e = 0; e < 2; ++e) {
                unsigned char* entry = sector.data() + 32 * e;
                std::fill(entry, entry + 32, 0);
                std::memcpy(entry + 1, names[e], 11);
                entry[15] = 0x80;
                for (std::size_t i = 16; i < 32; ++i) entry[i] = static_cast<unsigned char>(2 + 16 * e + i - 16);
            }
            track.records[0] = fixture::Record{0x01, 0, sector};
            fixture::write_file(argv[2], fixture::build(disk));
        } else if (kind == "used") {
            fixture::write_file(argv[2], fixture::build(fixture::used_disk(tracks)));
        } else if (kind == "two-sided") {
            fixture::Disk disk = fixture::two_sided_disk((tracks + 1) / 2);
            disk.tracks.resize(tracks);
            fixture::write_file(argv[2], fixture::build(disk));
        } else if (kind == "pc") {
            fixture::Disk disk = fixture::two_sided_disk(fixture::Layout{{{9, 512, 9}, {9, 512, 9}}, 0}, (tracks + 1) / 2);
            disk.tracks.resize(tracks);
            // At 250 kbit/s, IDs as a PC formats them: no maps.
            for (fixture::Track& t : disk.tracks) {
                t.mode = 0x05;
                t.head &= 1;
                t.cylinder_map.clear();
                t.head_map.clear();
            }
            fixture::write_file(argv[2], fixture::build(disk));
        } else if (kind == "dsk" || kind == "edsk") {
            if (tracks > (kind == "dsk" ? 510u : 204u)) {
                std::fputs("mkfixture: DSK holds up to 510 track blocks, EDSK 204\n", stderr);
                return 2;
            }
            fixture::write_file(argv[2], dsk_image(tracks, kind == "edsk"));
        } else if (kind == "edsk-mixed") {
            if (tracks > 204) {
                std::fputs("mkfixture: EDSK holds up to 204 track blocks\n", stderr);
                return 2;
            }
            fixture::write_file(argv[2], edsk_mixed(tracks));
        } else if (kind == "d88" || kind == "d88-largest") {
            fixture::Disk disk = fixture::two_sided_disk((tracks + 1) / 2);
            disk.tracks.resize(tracks);
            if (kind == "d88-largest")
                for (std::size_t t = 3; t < disk.tracks.size(); ++t) {
                    fixture::Track& track = disk.tracks[t];
                    track.head &= 1;
                    track.size_code = 6;
                    track.sectors = fixture::sequential_map(255);
                    track.records.clear();
                    for (unsigned s = 0; s < 255; ++s) track.records.push_back(fixture::full_record(track, s));
                }
            fixture::write_file(argv[2], formats::d88(disk));
        } else if (kind == "hfe") {
            if (tracks > 2 * 84u) {
                std::fputs("mkfixture: HFE here holds up to 84 cylinders of two sides\n", stderr);
                return 2;
            }
            fixture::Disk disk = fixture::two_sided_disk((tracks + 1) / 2);
            disk.tracks.resize(tracks);
            fixture::write_file(argv[2], formats::hfe(disk));
        } else if (kind == "raw") {
            fixture::write_file(argv[2], formats::raw(fixture::plain_disk(tracks)));
        } else if (kind == "teledisk" || kind == "teledisk-compressed") {
            td0_fixture::Options o;
            o.compressed = kind == "teledisk-compressed";
            fixture::write_file(argv[2], td0_fixture::archive(fixture::two_sided_disk((tracks + 1) / 2), o));
        } else {
            std::fprintf(stderr, "mkfixture: unknown kind %s\n", argv[1]);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkfixture: %s\n", e.what());
        return 1;
    }
    return 0;
}
