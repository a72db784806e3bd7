// --list --json and --layouts --json, read back by a strict JSON reader and
// held against the text listing of the same run: every track, sector and
// summary line the text shows is rebuilt from the document alone, for
// images of every container, refused ones among them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "formats/d88_fixture.h"
#include "formats/dsk_fixture.h"
#include "formats/td0_fixture.h"
#include "json_parse.h"
#include "tool.h"

using fixture::Bytes;

namespace {

std::string plural(std::uint64_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string without_space(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// A sector as the text listing words it.
std::string sector_entry(const json::Value& s, std::uint64_t track_size) {
    std::string e = std::to_string(s["number"].u());
    if (s["size"].u() != track_size && s["size"].u() != 0) e += "/" + std::to_string(s["size"].u());
    const json::Value& st = s["state"];
    const std::string content = st["content"].s();
    if (content == "none") {
        e += "?";
        EXPECT_TRUE(st["fill"].is_null());
    } else {
        if (st["deleted"].b()) e += "d";
        if (st["data_error"].b()) e += "e";
        if (content == "fill") {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(st["fill"].u()));
            e += std::string("=") + hex;
        } else {
            EXPECT_EQ(content, "data");
            EXPECT_TRUE(st["fill"].is_null());
        }
    }
    if (!s["piece"].is_null()) e += "#" + std::to_string(s["piece"].u());
    return e;
}

// A track's words in the text listing: place, mode, geometry, sectors.
std::vector<std::string> track_words(const json::Value& t) {
    std::vector<std::string> w;
    if (t["cylinder"].is_null()) {
        EXPECT_TRUE(t["head"].is_null());
        w.push_back(std::to_string(t["index"].u()));
    } else {
        w.push_back(std::to_string(t["cylinder"].u()) + "." + std::to_string(t["head"].u()));
    }
    if (!t["mode"].is_null())
        for (const std::string& m : words(t["mode"].s())) w.push_back(m);
    w.push_back(std::to_string(t["count"].u()) + "x" + std::to_string(t["size"].u()));
    for (const json::Value& s : t["sectors"].array) w.push_back(sector_entry(s, t["size"].u()));
    return w;
}

// The summary as the text listing words it, but for its line breaks.
std::string summary_text(const json::Value& d) {
    const json::Value& s = d["summary"];
    std::string out = plural(s["tracks"].u(), "track") + ", " + plural(s["sectors"].u(), "sector") + ": " +
                      std::to_string(s["unreadable"].u()) + " unreadable, " + std::to_string(s["deleted"].u()) +
                      " deleted, " + std::to_string(s["data_errors"].u()) + " with a data error\n";
    if (!s["rest"].is_null()) {
        const std::uint64_t n = s["rest"]["size"].u();
        out += plural(n, "byte") + (n == 1 ? " follows" : " follow") + " the tracks, from byte " +
               std::to_string(s["rest"]["at"].u()) + ".\n";
    }
    if (!s["ends"].is_null()) {
        const json::Value& e = s["ends"];
        out += "The image ends at byte " + std::to_string(e["at"].u());
        if (e["inside"].s() == "track header")
            out += ", inside a track header.\n";
        else
            out += ", inside track " + e["track"].s() + " (" + std::to_string(e["sectors"].u()) + " of its " +
                   std::to_string(e["of"].u()) + " sectors there).\n";
    }
    const json::Value& l = s["layout"];
    out += "Layout " + l["spec"].s() + ": " + plural(l["pieces"].u(), "piece") + ", system file bytes " +
           std::to_string(l["first"].u()) + ".." + std::to_string(l["last"].u()) + "\n";
    const json::Value& m = d["misfit"];
    EXPECT_EQ(s["boot_area_fits"].b(), m.is_null());
    if (!m.is_null()) {
        out += "Boot area does not fit the layout at byte " + std::to_string(m["at"].u()) + ":\n  " +
               m["text"].s() + "\n";
        const std::string kind = m["kind"].s();
        EXPECT_TRUE(kind == "count" || kind == "size_code" || kind == "ends") << kind;
        EXPECT_EQ(m["missing"].is_null(), kind != "ends");
        EXPECT_EQ(m["found"].is_null(), kind == "ends");
        if (kind == "count") {
            EXPECT_NE(m["text"].s().find("sector count " + std::to_string(m["found"].u()) + ", where boot track " +
                                         std::to_string(m["track"].u()) + " of "),
                      std::string::npos);
        }
    } else if (!s["unreadable_piece"].is_null()) {
        out += "Boot area fits the layout, but piece #" + std::to_string(s["unreadable_piece"]["piece"].u()) +
               " is unreadable (byte " + std::to_string(s["unreadable_piece"]["at"].u()) +
               "):\n  --extract refuses the image\n";
    } else {
        out += "Boot area fits the layout.\n";
    }
    for (const json::Value& dir : d["directories"].array) {
        const std::uint64_t files = dir["files"].u();
        out += "Directory: " + dir["diskdef"].s() + ", " + std::to_string(files) + (files == 1 ? " file\n" : " files\n");
    }
    const json::Value& fits = d["fits"];
    if (fits.array.empty()) {
        out += "Fits: none of the known layouts\n";
    } else {
        out += "Fits: ";
        for (std::size_t i = 0; i < fits.array.size(); ++i) out += (i ? ", " : "") + fits[i].s();
        out += "\n";
    }
    return out;
}

// The text listing of one image, taken apart: its header part (the text
// and the blank line after it), each track's words, and what follows the
// tracks (the summary, or the message of a refusal).
struct TextListing {
    std::string header;
    std::vector<std::vector<std::string>> tracks;
    std::string after;
};

TextListing take_apart(const std::string& out, std::size_t header_size) {
    TextListing t;
    t.header = out.substr(0, header_size);
    std::istringstream in(out.substr(header_size));
    std::string line;
    bool summary = false;
    while (std::getline(in, line)) {
        if (summary) {
            t.after += line + (in.eof() ? "" : "\n");
        } else if (line.empty()) {
            summary = true;
        } else if (line[0] == ' ') {
            if (t.tracks.empty()) ADD_FAILURE() << "a continuation line before any track";
            else
                for (const std::string& w : words(line)) t.tracks.back().push_back(w);
        } else if (line[0] >= '0' && line[0] <= '9') {
            t.tracks.push_back(words(line));
        } else {
            t.after += line;  // a refusal's message, which has no line break
        }
    }
    return t;
}

// What a text listing's header part is for the document's header text.
std::string header_part(const std::string& text) {
    if (text.empty()) return "";
    return text + (text.back() == '\n' ? "" : "\n") + "\n";
}

// A copy of the tool installed beside a layouts file of the test's: on
// Windows beside bootlay.exe, elsewhere in share/bootlay of its prefix, so
// that the lists name the layouts a disk fits.
struct Installed {
    tool::ScratchDir dir;
    tool::Options options;

    explicit Installed(const std::string& layouts) {
        const std::string exe = tool::executable();
        const bool windows = exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0;
        const std::string bin = windows ? dir / "prefix" : dir / "prefix/bin";
        const std::string installed = windows ? dir / "prefix/layouts.txt" : dir / "prefix/share/bootlay/layouts";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(std::filesystem::path(installed).parent_path());
        options.exe = bin + (windows ? "/bootlay.exe" : "/bootlay");
        std::filesystem::copy_file(exe, options.exe);
        fixture::write_file(installed, Bytes(layouts.begin(), layouts.end()));
    }
    tool::Result run(const std::vector<std::string>& args) const { return tool::run(args, options); }
};

// Layouts that some of the listing's images fit and others do not.
const char* const some_layouts = "default 18x128,9x512,9x512:2@2048\n"
                                 "first-two 18x128,9x512\n"
                                 "eight 26x128,26x256\n"
                                 "ranks   9x512:3-9,9x512@0x100\n"
                                 "six 32x128*6\n";

struct Image {
    const char* what;
    Bytes bytes;
    std::vector<std::string> options;  // --type, --layout
    const char* format;
    // What the case is there to show, besides the tracks, among "misfit",
    // "ends" (inside a track or its header), "rest", "unreadable" (a
    // piece) and "refused"; none for a disk that fits.
    std::string shows = "";
};

// Whether the document shows what its case is there for.
void check_case_shows(const json::Value& d, const std::string& shows) {
    auto has = [&](const char* w) { return shows.find(w) != std::string::npos; };
    EXPECT_EQ(!d["error"].is_null(), has("refused"));
    if (has("refused")) return;
    const json::Value& s = d["summary"];
    EXPECT_EQ(!d["misfit"].is_null(), has("misfit"));
    EXPECT_EQ(!s["ends"].is_null(), has("ends"));
    EXPECT_EQ(!s["rest"].is_null(), has("rest"));
    EXPECT_EQ(!s["unreadable_piece"].is_null(), has("unreadable"));
}

void check_against_text(const Installed& tool_, const Image& image) {
    SCOPED_TRACE(image.what);
    tool::ScratchDir dir;
    const std::string in = dir.put("image", image.bytes);
    std::vector<std::string> text_args = {"--list"}, json_args = {"--list", "--json"};
    text_args.insert(text_args.end(), image.options.begin(), image.options.end());
    json_args.insert(json_args.end(), image.options.begin(), image.options.end());
    text_args.push_back(in);
    json_args.push_back(in);
    const tool::Result text = tool_.run(text_args);
    const tool::Result doc_run = tool_.run(json_args);
    EXPECT_EQ(doc_run.status, text.status);

    std::vector<json::Value> docs;
    try {
        docs = json::parse_lines(doc_run.out);
    } catch (const std::exception& e) {
        FAIL() << e.what() << "\n" << doc_run.out;
    }
    ASSERT_EQ(docs.size(), 1u) << doc_run.out;
    const json::Value& d = docs[0];
    const std::vector<std::string> members = {"file", "format", "header", "tracks", "summary", "misfit", "fits",
                                              "directories", "error"};
    EXPECT_EQ(d.keys, members);
    EXPECT_EQ(d["file"].s(), in);
    EXPECT_EQ(d["format"].s(), image.format);
    check_case_shows(d, image.shows);

    const std::string header = header_part(d["header"].s());
    ASSERT_EQ(text.out.substr(0, header.size()), header);
    const TextListing t = take_apart(text.out, header.size());
    ASSERT_EQ(t.tracks.size(), d["tracks"].array.size()) << text.out;
    for (std::size_t i = 0; i < t.tracks.size(); ++i) {
        const json::Value& track = d["tracks"][i];
        EXPECT_EQ(track["index"].u(), i);
        EXPECT_EQ(track_words(track), t.tracks[i]) << "track " << i;
    }
    if (d["error"].is_null()) {
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(without_space(summary_text(d)), without_space(t.after)) << text.out;
        EXPECT_EQ(doc_run.err, "");
    } else {
        // Refused in the container: the tracks up to the break, the message
        // on standard error, the byte in the document.
        EXPECT_TRUE(d["summary"].is_null());
        EXPECT_EQ(d["error"]["status"].u(), static_cast<std::uint64_t>(text.status));
        EXPECT_EQ(doc_run.err, t.after + "\n");
        EXPECT_EQ(t.after, "Unsupported image layout at byte " + std::to_string(d["error"]["at"].u()));
        EXPECT_EQ(d["error"]["kind"].s(), "unsupported_layout");
    }
}

fixture::Disk used(unsigned tracks) { return fixture::used_disk(tracks); }

Bytes edsk_with_marks() {
    fixture::dsk::Disk d = fixture::dsk::disk_for(fixture::default_layout(), 5, true, 2);
    d.blocks[0].sectors[2].st2 = 0x40;                         // deleted
    d.blocks[1].sectors[4].st1 = 0x20;                         // a data error
    d.blocks[2].sectors[1].data.resize(100);                   // stored short: no data
    return fixture::dsk::build(d);
}

// A plain DSK's statuses: deleted, a data error, and a boot sector read
// without data.
Bytes dsk_with_marks() {
    fixture::dsk::Disk d = fixture::dsk::disk_for(fixture::default_layout(), 6, false, 2);
    d.blocks[0].sectors[5].st2 = 0x40;
    d.blocks[2].sectors[7].st1 = 0x20;
    d.blocks[1].sectors[3].st1 = 0x01;
    return fixture::dsk::build(d);
}

Bytes broken_imd() {
    fixture::Disk d = used(6);
    d.tracks[3].records[3].type = 0x09;
    return fixture::build(d);
}

// The disk in use at one data rate, as a TeleDisk archive has it.
fixture::Disk used_at_500k(unsigned tracks) {
    fixture::Disk d = used(tracks);
    for (fixture::Track& t : d.tracks) t.mode = t.mode < 3 ? 0x00 : 0x03;
    return d;
}

Bytes cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// A disk whose track 3 holds sectors of 256, 128 and 256 bytes.
fixture::Disk mixed_sizes() {
    fixture::Disk d = fixture::blank_disk(4);
    fixture::Track& t = d.tracks[3];
    t.size_code = 1;
    t.sectors = {1, 2, 3};
    t.records = {fixture::full_record(t, 1), {0x01, 0, Bytes(128, 0x5A)}, fixture::full_record(t, 3)};
    return d;
}

TEST(Json, ListingHoldsWhatTheTextListingShows) {
    const fixture::Disk two = fixture::two_sided_disk(3);
    Bytes d88_with_rest = formats::d88(used(4));
    d88_with_rest.insert(d88_with_rest.end(), 300, 0x5A);
    td0_fixture::Options compressed;
    compressed.compressed = true;
    compressed.comment = true;
    compressed.text = std::string("first line\0second \"quoted\" line", 31);
    const std::vector<Image> images = {
        {"IMD, a blank disk", fixture::build(fixture::blank_disk(8)), {}, "imd"},
        {"IMD in use: every state and mark", fixture::build(used(6)), {}, "imd", "unreadable"},
        {"IMD, two-sided, another layout: a misfit",
         fixture::build(two),
         {"--layout", "26x128,26x256"},
         "imd",
         "misfit"},
        {"IMD cut inside a track", cut(fixture::build(used(6)), fixture::build(used(6)).size() - 700), {}, "imd",
         "ends unreadable"},
        {"IMD cut inside a track header", cut(fixture::build(used(6)), fixture::offsets(used(6))[4].header + 2), {},
         "imd", "ends unreadable"},
        {"IMD broken in its container", broken_imd(), {}, "imd", "refused"},
        {"DSK", fixture::dsk::build(fixture::dsk::disk_for(fixture::default_layout(), 4, false, 2)), {}, "dsk"},
        {"DSK with marks", dsk_with_marks(), {}, "dsk", "unreadable"},
        {"DSK cut inside a track", cut(dsk_with_marks(), dsk_with_marks().size() - 1000), {}, "dsk", "unreadable ends"},
        {"EDSK with marks and a sector stored short", edsk_with_marks(), {}, "edsk", "unreadable"},
        {"EDSK, the boot area ends early", cut(edsk_with_marks(), 256 + 2 * 256), {}, "edsk", "misfit ends"},
        {"D88 in use", formats::d88(used(4)), {}, "d88", "unreadable"},
        {"D88 with bytes after the disk", d88_with_rest, {"--type", "d88"}, "d88", "rest unreadable"},
        {"raw, with bytes after the layout's tracks", formats::raw(fixture::plain_disk(4)),
         {"--type", "raw", "--layout", "18x128,9x512,9x512:2"}, "raw", "rest"},
        {"raw under a layout of ranks", formats::raw(fixture::plain_disk(4)),
         {"--type", "raw", "--layout", "18x128:3-18,9x512@0"}, "raw", "rest"},
        {"TeleDisk in use", td0_fixture::archive(used_at_500k(7)), {}, "td0", "unreadable"},
        {"TeleDisk compressed, with a comment", td0_fixture::archive(two, compressed), {}, "td0"},
        {"TeleDisk, a track of mixed sizes", td0_fixture::archive(mixed_sizes()), {}, "td0"},
    };
    const Installed tool_(some_layouts);
    std::size_t fitting = 0;
    for (const Image& image : images) {
        check_against_text(tool_, image);
        fitting += tool_.run({"--list", "--json", tool_.dir.put("fits", image.bytes)}).out.find("\"fits\":[\"") !=
                   std::string::npos;
    }
    // The Fits line is held against the document on disks that fit some.
    EXPECT_GE(fitting, 3u);
}

// The header and the file's name are strings of their bytes: JSON's
// escapes where JSON wants them, UTF-8 as it is, and a byte that is no
// UTF-8 as a lone surrogate that gives the byte back.
TEST(Json, StringsGiveBackEveryByte) {
    fixture::Disk d = fixture::blank_disk(4);
    d.text = "IMD 1.18: \"quoted\" back\\slash\ttab\r\nescape \x1b[31m del \x7f "
             "\xc3\xa5\xc3\xa4\xc3\xb6 \xe2\x82\xac \xf0\x9f\x92\xbe latin-1 \xe5 cut \xe2\x82 c1 \xc2\x85\r\n";
    tool::ScratchDir dir;
    const std::string in = dir.put("t\xc3\xa9st.imd", fixture::build(d));
    const tool::Result r = tool::run({"--list", "--json", in});
    ASSERT_EQ(r.status, 0) << r.err;
    for (unsigned char c : r.out) EXPECT_TRUE(c >= 0x20 || c == '\n') << "a raw control byte " << unsigned{c};
    EXPECT_NE(r.out.find("\\udce5"), std::string::npos);
    EXPECT_NE(r.out.find("\\u001b"), std::string::npos);
    EXPECT_NE(r.out.find("\xc3\xa5\xc3\xa4\xc3\xb6"), std::string::npos);  // UTF-8 as it is
    const json::Value doc = json::parse_lines(r.out).at(0);
    EXPECT_EQ(doc["header"].s(), d.text);
    EXPECT_EQ(doc["file"].s(), in);
}

// Every image gets a document, in the order given, a refused one with the
// refusal's kind, status and byte; the messages go to standard error, each
// on a line of its own; the run ends with the worst status.
TEST(Json, RefusedImagesHaveTheirDocuments) {
    tool::ScratchDir dir;
    const std::string good = dir.put("good.imd", fixture::build(fixture::blank_disk(4)));
    const std::string short_imd = dir.put("short.imd", cut(fixture::build(fixture::blank_disk(4)), 40));
    const std::string unknown = dir.put("unknown.bin", Bytes(3000, 0x33));
    const std::string broken = dir.put("broken.imd", broken_imd());
    const std::string missing = dir / "missing.imd";
    std::filesystem::create_directory(dir / "directory");
    const std::string directory = dir / "directory";
    struct Expected {
        std::string name;
        const char* kind;  // nullptr: listed
        int status;
        std::string message;
    };
    const std::size_t broken_at = fixture::offsets(used(6))[3].records[3];
    const std::vector<Expected> cases = {
        {good, nullptr, 0, ""},
        {short_imd, "no_header", 255, "No header"},
        {unknown, "unknown_format", 1, "Unknown image format " + unknown},
        {broken, "unsupported_layout", 1, "Unsupported image layout at byte " + std::to_string(broken_at)},
        // Each with the system's reason on a line of its own after it.
        {missing, "bad_infile", 1, "Ogiltigt infilnamn " + missing + "\nbootlay: " + missing + ": No such file or directory"},
        {directory, "bad_infile", 1, "Ogiltigt infilnamn " + directory + "\nbootlay: " + directory + ": Is a directory"},
    };
    std::vector<std::string> args = {"--list", "--json"};
    std::string messages;
    for (const Expected& c : cases) {
        args.push_back(c.name);
        if (c.kind) messages += c.message + "\n";
    }
    const tool::Result r = tool::run(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, messages);
    const std::vector<json::Value> docs = json::parse_lines(r.out);
    ASSERT_EQ(docs.size(), cases.size()) << r.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Expected& c = cases[i];
        const json::Value& d = docs[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d["file"].s(), c.name);
        if (!c.kind) {
            EXPECT_TRUE(d["error"].is_null());
            EXPECT_FALSE(d["summary"].is_null());
            continue;
        }
        EXPECT_EQ(d["error"]["kind"].s(), c.kind);
        EXPECT_EQ(d["error"]["status"].u(), static_cast<std::uint64_t>(c.status));
        EXPECT_TRUE(d["summary"].is_null());
        if (std::string(c.kind) == "unsupported_layout") {
            EXPECT_EQ(d["error"]["at"].u(), broken_at);
            EXPECT_FALSE(d["tracks"].array.empty());
        } else {
            EXPECT_TRUE(d["error"]["at"].is_null());
            EXPECT_TRUE(d["format"].is_null());
            EXPECT_TRUE(d["tracks"].array.empty());
        }
    }
}

// --layouts --json holds what --layouts prints, in its order, wherever
// --json stands among the options; --json is refused by the forms that
// print no listing, before anything is opened.
TEST(Json, LayoutsAsTheTextListsThem) {
    const Installed installed("# mine\neight 26x128,26x256\nranks   9x512:3-9,9x512@0x100\nsix 32x128*6\n");
    const tool::ScratchDir& dir = installed.dir;
    const tool::Options& o = installed.options;
    const tool::Result text = tool::run({"--layouts"}, o);
    ASSERT_EQ(text.status, 0) << text.out;
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text.out);
    for (std::string line; std::getline(in, line);) lines.push_back(words(line));
    ASSERT_GE(lines.size(), 3u);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--layouts", "--json"}, std::vector<std::string>{"--json", "--layouts"}}) {
        const tool::Result r = tool::run(args, o);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<json::Value> docs = json::parse_lines(r.out);
        ASSERT_EQ(docs.size(), 1u);
        const json::Value& all = docs[0]["layouts"];
        ASSERT_EQ(all.array.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const json::Value& e = all[i];
            std::vector<std::string> listed = {e["name"].s(), e["spec"].s(),
                                               e["file"].s() + ":" + std::to_string(e["line"].u())};
            const std::vector<std::string> description = words(e["description"].s());
            listed.insert(listed.end(), description.begin(), description.end());
            EXPECT_EQ(listed, lines[i]);
        }
        EXPECT_EQ(all[0]["name"].s(), "eight");
        EXPECT_EQ(all[0]["description"].s(), "mine");
        EXPECT_EQ(all[1]["description"].s(), "");
        EXPECT_EQ(all[1]["spec"].s(), "9x512:3-9,9x512@256");
        EXPECT_EQ(all[2]["line"].u(), 4u);
    }

    const std::string image = dir.put("in.imd", fixture::build(fixture::blank_disk(4)));
    const std::string system = dir.put("cpm.com", fixture::system_file(8704));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", image, system, dir / "out.imd"},
          std::vector<std::string>{"--extract", "--json", image, dir / "out.com"}}) {
        const tool::Result r = tool::run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Option --json goes with --list or --layouts");
        EXPECT_FALSE(tool::exists(dir / "out.imd"));
        EXPECT_FALSE(tool::exists(dir / "out.com"));
    }
}

}  // namespace

namespace {

// Documents that do not reach standard output fail the run, as a text
// listing does.
TEST(Json, DocumentsThatCannotBeWrittenFailTheRun) {
    tool::ScratchDir dir;
    const std::string in = dir.put("in.imd", fixture::build(fixture::blank_disk(8)));
    tool::Options o;
    o.stdout_file = "/dev/full";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list", "--json", in}, std::vector<std::string>{"--layouts", "--json"}}) {
        const tool::Result r = tool::run(args, o);
        EXPECT_EQ(r.status, 1) << args[0];
    }
}

}  // namespace
