// --list --svg, read back by a strict XML reader and held against --list
// --json of the same image: one <rect> per sector, in the order listed,
// carrying the sector's number, size, state and piece; for images of every
// container, names that need escaping, an image cut short and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"
#include "formats/d88_fixture.h"
#include "formats/dsk_fixture.h"
#include "formats/hfe_fixture.h"
#include "formats/td0_fixture.h"
#include "checks.h"
#include "json_parse.h"
#include "tool.h"

using fixture::Bytes;

namespace {

// An element of the document: its name, attributes and children, and its
// character data with the references resolved.
struct Element {
    std::string name;
    // Keyed by attribute name, so the order they were written in is lost; a repeated name never
    // gets here, because the reader refuses it.
    std::map<std::string, std::string> attributes;
    std::vector<Element> children;
    // All the character data directly inside the element, run together across its children:
    // "a<b/>c" leaves "ac" here, and the child's own text stays in the child.
    std::string text;

    // Walks the tree depth first, an element before its children, so matches are appended in
    // document order, this element included. The pointers lead into the tree itself and hold only
    // while it is neither changed nor destroyed.
    void all_named(const std::string& n, std::vector<const Element*>& into) const {
        if (name == n) into.push_back(this);
        for (const Element& c : children) c.all_named(n, into);
    }
};

// Well-formed XML 1.0 as a conforming parser takes it, for what the tool
// writes (no DTD, comment, CDATA or processing instruction): throws on the
// first fault. Text must be valid UTF-8 without the control characters XML
// forbids.
class XmlReader {
public:
    // Keeps a reference, not a copy: the string has to outlive the reader, so a temporary must not
    // be passed.
    explicit XmlReader(const std::string& s) : s_(s) {}

    // Skips the whitespace after a document before it looks, so a final line break does not count
    // as the start of another element.
    bool at_end() {
        skip_space();
        return i_ == s_.size();
    }

    // Recursive descent: one call reads one element with everything inside it and leaves the
    // position just past its closing '>'. A '<' followed by '!' or '?' fails in name(), which is
    // how comments, CDATA and declarations are refused.
    Element element() {
        skip_space();
        expect('<');
        Element e;
        e.name = name();
        for (;;) {
            // Remembered before looking at what follows: "/>" and ">" may come straight after a
            // value, but another attribute may not, so a="1"b="2" is a fault.
            const bool spaced = skip_space();
            if (peek() == '/') {
                ++i_;
                expect('>');
                return e;
            }
            if (peek() == '>') break;
            if (!spaced) fail("no space before an attribute");
            const std::string key = name();
            skip_space();
            expect('=');
            skip_space();
            const char quote = peek();
            if (quote != '"' && quote != '\'') fail("an unquoted attribute");
            ++i_;
            // Stops at the closing quote without consuming it; the expect() after it does that.
            // The other kind of quote may stand in the value as it is.
            std::string value = characters(quote);
            expect(quote);
            // emplace() leaves an existing key alone and returns false, which is how a repeated
            // attribute is noticed.
            if (!e.attributes.emplace(key, value).second) fail("attribute " + key + " given twice");
        }
        // Past the '>' that ended the loop over the attributes, which peek() had only looked at.
        ++i_;
        for (;;) {
            // Text runs up to the next '<', which opens either this element's end tag or a child.
            // The position stays on that '<', since element() expects to read it itself.
            e.text += characters('<');
            if (s_.compare(i_, 2, "</") == 0) {
                i_ += 2;
                // Compared with the name read at the start, so crossed tags such as <a><b></a></b>
                // are refused at the first wrong end tag.
                if (name() != e.name) fail("an end tag that is not " + e.name + "'s");
                skip_space();
                expect('>');
                return e;
            }
            e.children.push_back(element());
        }
    }

private:
    // Gives the position reached when the fault was noticed, which for a wrong end tag is after
    // its name. Being [[noreturn]], it lets callers go on without a return of their own.
    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error(why + " at byte " + std::to_string(i_));
    }
    // Throws at the end of the input instead of returning something to test for, so the loops that
    // wait for a certain character end with an exception on a document cut short.
    char peek() const {
        if (i_ >= s_.size()) fail("the document ends early");
        return s_[i_];
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++i_;
    }
    // Returns whether it moved at all, which element() needs to insist on a space before each
    // attribute.
    bool skip_space() {
        const std::size_t from = i_;
        while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_])) ++i_;
        return i_ > from;
    }
    // Takes the longest run of letters, digits and "-_:."; an empty run or a leading digit is a
    // fault. The casts to unsigned char are needed because the <cctype> functions are undefined
    // for negative values.
    std::string name() {
        const std::size_t from = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || std::strchr("-_:.", s_[i_])))
            ++i_;
        if (i_ == from || std::isdigit(static_cast<unsigned char>(s_[from]))) fail("no name");
        return s_.substr(from, i_ - from);
    }
    // Character data up to `end`, its references resolved.
    std::string characters(char end) {
        std::string out;
        while (peek() != end) {
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            // Reached only inside an attribute value: in an element's text '<' is the end
            // character, and the loop has stopped before this test.
            if (c == '<') fail("a '<' in character data");
            if (c == '&') {
                const std::size_t semi = s_.find(';', i_);
                if (semi == std::string::npos) fail("a reference without its ';'");
                // The name between '&' and ';'. With "&amp;" at byte 10 the ';' is at 14, so three
                // characters from 11 are taken and reading goes on at 15. Numeric references such
                // as "&#10;" are not in the table and are refused.
                const std::string ref = s_.substr(i_ + 1, semi - i_ - 1);
                static const std::map<std::string, std::string> named = {
                    {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
                if (!named.count(ref)) fail("an unknown reference &" + ref + ";");
                out += named.at(ref);
                i_ = semi + 1;
                continue;
            }
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') fail("a control character");
            // The length of the UTF-8 sequence by its first byte: 0x41 gives 1, 0xC3 gives 2, 0xE2
            // gives 3. Bytes 0x80 to 0xC1 give 0, being continuation bytes or the starts of
            // overlong forms, and are refused.
            const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            // The length is held against the end of the input first, so that the loop over the
            // continuation bytes cannot read past it.
            if (n == 0 || i_ + n > s_.size()) fail("a byte that is no UTF-8");
            for (std::size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s_[i_ + k]) & 0xC0) != 0x80) fail("a byte that is no UTF-8");
            out.append(s_, i_, n);
            i_ += n;
        }
        return out;
    }

    const std::string& s_;
    // The next byte to read. It only moves forward; nothing is read twice with a different
    // meaning.
    std::size_t i_ = 0;
};

// Reads root elements one after another, since a run over several images writes its documents in a
// row. Empty output gives an empty list, so callers check the count. The elements own their
// strings and do not depend on `out` afterwards.
std::vector<Element> documents(const std::string& out) {
    XmlReader r(out);
    std::vector<Element> docs;
    while (!r.at_end()) docs.push_back(r.element());
    return docs;
}

// Only rects with a data-number are sectors; others, such as the colour keys in the legend, are
// left out. The pointers lead into `svg`, which has to outlive them.
std::vector<const Element*> sectors_of(const Element& svg) {
    std::vector<const Element*> rects, drawn;
    svg.all_named("rect", rects);
    for (const Element* r : rects)
        if (r->attributes.count("data-number")) drawn.push_back(r);
    return drawn;
}

// A missing attribute reads as "(none)", so absence can be compared like a value: a null fill or
// piece in the JSON must match an attribute that is not there.
std::string attribute(const Element& e, const std::string& key) {
    auto it = e.attributes.find(key);
    return it == e.attributes.end() ? "(none)" : it->second;
}

// Each drawn sector against the listed one, in order.
void check_against_json(const Element& svg, const json::Value& doc) {
    // The sectors of all tracks in one flat list, used for its length: the counts have to agree
    // before the loop below indexes `drawn`. A failed ASSERT leaves only this function, and the
    // calling test goes on.
    std::vector<const json::Value*> listed;
    for (const json::Value& t : doc["tracks"].array)
        for (const json::Value& s : t["sectors"].array) listed.push_back(&s);
    const std::vector<const Element*> drawn = sectors_of(svg);
    ASSERT_EQ(drawn.size(), listed.size());
    // Runs on across tracks instead of starting again in each, because the drawn sectors are one
    // flat list in the listing's order.
    std::size_t k = 0;
    for (const json::Value& t : doc["tracks"].array)
        for (const json::Value& s : t["sectors"].array) {
            SCOPED_TRACE("sector " + std::to_string(k));
            const Element& r = *drawn[k++];
            const json::Value& st = s["state"];
            EXPECT_EQ(attribute(r, "data-number"), std::to_string(s["number"].u()));
            EXPECT_EQ(attribute(r, "data-size"), std::to_string(t["size"].u()));
            EXPECT_EQ(attribute(r, "data-content"), st["content"].s());
            EXPECT_EQ(attribute(r, "data-fill"), st["fill"].is_null() ? "(none)" : std::to_string(st["fill"].u()));
            EXPECT_EQ(attribute(r, "data-deleted"), st["deleted"].b() ? "true" : "false");
            EXPECT_EQ(attribute(r, "data-error"), st["data_error"].b() ? "true" : "false");
            EXPECT_EQ(attribute(r, "data-piece"), s["piece"].is_null() ? "(none)" : std::to_string(s["piece"].u()));
            // The class draws what the attributes say.
            const std::string cls = attribute(r, "class");
            EXPECT_NE(cls.find(st["content"].s()), std::string::npos) << cls;
            // Compares two truths, so it fails both ways: a class that says piece for a sector
            // without one, and a piece the class does not show.
            EXPECT_EQ(cls.find("piece") != std::string::npos, !s["piece"].is_null()) << cls;
            // A directory or a file's block under some diskdef, as the title names them.
            const std::string cpm = attribute(r, "data-cpm"), title = r.children.at(0).text;
            // The space before the word makes it a class of its own, not the tail of another. The
            // directory and file checks are separate because a title can name a sector's use under
            // several diskdefs, while data-cpm holds a single value.
            EXPECT_EQ(cls.find(" directory") != std::string::npos, title.find("; directory (") != std::string::npos) << cls;
            EXPECT_EQ(cls.find(" file") != std::string::npos, title.find("; file ") != std::string::npos) << cls;
            EXPECT_EQ(r.attributes.count("data-file") == 1, cpm == "file") << cls;
            if (cpm != "(none)") {
                EXPECT_NE(cls.find(" " + cpm), std::string::npos) << cls;
            }
            ASSERT_EQ(r.children.size(), 1u);
            EXPECT_EQ(r.children[0].name, "title");
        }
}

struct Image {
    const char* what;
    // The file's name within the scratch directory; for some cases it is the very thing tested, as
    // it is shown in the picture.
    std::string name;
    Bytes bytes;
    // Passed to the SVG, JSON and text runs alike, ahead of the path, so that all three read the
    // image the same way.
    std::vector<std::string> options;
    // The lines beneath the rows, by class: the summary, then what follows
    // the tracks ("rest") or where the image ends ("ends"); nothing where
    // the container breaks before its end.
    std::string lines = "summary fit fits ";
};

TEST(Svg, EverySectorDrawnInItsListedState) {
    fixture::Disk cut = fixture::used_disk(8);
    Bytes cut_bytes = fixture::build(cut);
    cut_bytes.resize(cut_bytes.size() - 700);
    fixture::Disk broken = fixture::blank_disk(6);
    // A record type that makes the container break at track 4. A document is still expected, with
    // the tracks the JSON lists before the break, but with no line beneath them: the list of
    // classes is "title " alone.
    broken.tracks[4].records[2].type = 0x42;
    const std::string exe = tool::executable();
    // The length is tested first, as size() - 4 would wrap around for a shorter path.
    const bool windows = exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0;
    const std::vector<Image> images = {
        {"a disk in use, every state", "used.imd", fixture::build(fixture::used_disk(12)), {}},
        {"two sides, grouped by cylinder", "two.imd", fixture::build(fixture::two_sided_disk(6)), {}},
        {"D88", "disk.d88", formats::d88(fixture::two_sided_disk(4)), {}},
        {"HFE", "disk.hfe", formats::hfe(fixture::two_sided_disk(4)), {}},
        {"TeleDisk", "disk.td0", td0_fixture::archive(fixture::two_sided_disk(4), {}), {}},
        {"raw, no places, bytes past the tracks", "disk.img", formats::raw(fixture::plain_disk(6)),
         {"--type", "raw", "--layout", "9x512*2"}, "summary rest fit fits "},
        // Windows takes no < > or " in a name: there the name holds the rest.
        {"a name XML must escape", windows ? "a&b'c.imd" : "a&b<\"c\">.imd", fixture::build(fixture::blank_disk(4)),
         {}},
        {"a name that is no UTF-8", "\xff\x01name.imd", fixture::build(fixture::blank_disk(4)), {}},
        {"an image cut inside its tracks", "cut.imd", cut_bytes, {}, "summary ends fit fits "},
        {"an image broken in its container", "broken.imd", fixture::build(broken), {}, ""},
    };
    for (const Image& image : images) {
        // Windows names are UTF-16: none can hold bytes that are no UTF-8.
        if (windows && image.name[0] == '\xff') continue;
        SCOPED_TRACE(image.what);
        tool::ScratchDir dir;
        const std::string in = dir.put(image.name, image.bytes);
        std::vector<std::string> svg_args = {"--list", "--svg"}, json_args = {"--list", "--json"};
        svg_args.insert(svg_args.end(), image.options.begin(), image.options.end());
        json_args.insert(json_args.end(), image.options.begin(), image.options.end());
        svg_args.push_back(in);
        json_args.push_back(in);
        const tool::Result svg = tool::run(svg_args);
        const tool::Result json_run = tool::run(json_args);
        // Statuses are compared with each other, not with 0, because the broken image is among the
        // cases.
        EXPECT_EQ(svg.status, json_run.status);
        std::vector<Element> docs;
        try {
            docs = documents(svg.out);
        } catch (const std::exception& e) {
            // FAIL leaves the whole test, so the images after this one are not tried. The output
            // is cut to 2000 characters to keep the message readable.
            FAIL() << e.what() << "\n" << svg.out.substr(0, 2000);
        }
        ASSERT_EQ(docs.size(), 1u);
        const Element& root = docs[0];
        EXPECT_EQ(root.name, "svg");
        EXPECT_EQ(attribute(root, "xmlns"), "http://www.w3.org/2000/svg");
        // The viewBox starts at 0 0 and has the picture's own width and height, so coordinates
        // inside it can be compared directly with the height, as is done below for each sector's
        // y.
        EXPECT_EQ(attribute(root, "viewBox"), "0 0 " + attribute(root, "width") + " " + attribute(root, "height"));
        const json::Value doc = json::parse_lines(json_run.out).at(0);
        check_against_json(root, doc);
        // The name shown is the one given, as far as UTF-8 can show it.
        std::vector<const Element*> texts;
        root.all_named("text", texts);
        ASSERT_FALSE(texts.empty());
        // The reader accepts only valid UTF-8, so a name with the byte 0xFF cannot come back as
        // given and is not compared. For the others only the start of the title is held, as more
        // text may follow the path.
        if (image.name[0] != '\xff') {
            EXPECT_EQ(texts[0]->text.substr(0, in.size()), in);
        }
        // Every drawn row lies inside the picture.
        const double height = std::stod(attribute(root, "height"));
        for (const Element* r : sectors_of(root)) EXPECT_LT(std::stod(attribute(*r, "y")), height);
        // The classes of the text elements in document order, each followed by a space; texts
        // without a class are passed over. The raw image gives "title summary rest fit fits ".
        std::string lines;
        for (const Element* t : texts)
            if (t->attributes.count("class")) lines += attribute(*t, "class") + " ";
        EXPECT_EQ(lines, "title " + image.lines);
        // The summary and where the image ends are the text listing's lines.
        std::vector<std::string> text_args = {"--list"};
        // Skips "--list" and "--svg" and keeps the case's options and the path, which makes it the
        // plain text listing of the same image.
        text_args.insert(text_args.end(), svg_args.begin() + 2, svg_args.end());
        const std::string listing = tool::run(text_args).out;
        for (const Element* t : texts) {
            const std::string cls = attribute(*t, "class");
            if (cls == "summary" || cls == "rest" || cls == "ends") {
                // The line breaks on both sides demand a whole line of the listing, not a part of
                // one.
                EXPECT_NE(listing.find("\n" + t->text + "\n"), std::string::npos) << t->text << "\n" << listing;
            }
        }
    }
}

#ifdef CPMCP_EXE
// A disk made by mkfs.cpm and filled by cpmcp, as EDSK: every sector of its
// directory drawn as the directory, every sector of a file's blocks as that
// file, by what the sectors hold, and nothing else as either.
TEST(Svg, DirectoryAndFilesOfADiskCpmtoolsMade) {
    struct Machine {
        const char* diskdef;
        // Must agree with what the diskdef of that name says, as the image's size and the expected
        // counts are worked out from them. `tracks` counts both sides: 160 is 80 cylinders of two.
        unsigned tracks, sectrk, seclen, blocksize, maxdir, boottrk;
    };
    // Skew 6 on one side; two sides, alternate.
    for (const Machine& m : {Machine{"ibm-3740", 77, 26, 128, 1024, 64, 2},
                             Machine{"cpm86-720", 160, 9, 512, 2048, 256, 2}}) {
        SCOPED_TRACE(m.diskdef);
        tool::ScratchDir dir;
        tool::Options env;
        // Hands the tool the diskdefs under which the disk is made, so the titles can name this
        // diskdef. Both the SVG and the JSON run need it.
        env.env = {"BOOTLAY_DISKDEFS=" CPMTOOLS_DISKDEFS};
        // The full size of the disk, 77 * 26 * 128 = 256256 bytes for the first machine and 160 *
        // 9 * 512 = 737280 for the second.
        const std::string raw = dir.put("made.img", Bytes(std::size_t{m.tracks} * m.sectrk * m.seclen, 0xE5));
        checks::InDirectory here(dir.path());
        ASSERT_EQ(tool::run_logged({MKFS_CPM_EXE, "-f", m.diskdef, raw}, dir / "mkfs.log"), 0);
        // Files of random bytes, their sizes no whole block, in users 0 and 5.
        const std::vector<std::pair<std::string, std::size_t>> made = {
            {"0:ONE.COM", 3 * m.blocksize + 100}, {"0:TWO.DAT", 40}, {"5:THREE.TXT", 9 * m.blocksize - 128}};
        // A fixed seed gives the same files on every run. Random contents also let a sector be
        // recognised by its bytes alone, which the checks below rely on.
        fixture::Random rng(7);
        std::map<std::string, Bytes> files;
        for (const auto& [name, size] : made) {
            Bytes data(size);
            for (unsigned char& b : data) b = static_cast<unsigned char>(rng.next() >> 40);
            // Keeps the colon: "5:THREE.TXT" splits into "5:", which is cpmcp's destination, and
            // "THREE.TXT", which becomes the host file's name in lower case.
            const std::string user = name.substr(0, name.find(':') + 1);
            std::string file = name.substr(user.size());
            for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            ASSERT_EQ(tool::run_logged({CPMCP_EXE, "-f", m.diskdef, raw, dir.put(file, data), user}, dir / "cpmcp.log"),
                      0);
            // Keyed as the titles name the files: user 0 without a prefix, as "ONE.COM", other
            // users with it, as "5:THREE.TXT".
            files[name[0] == '0' ? name.substr(2) : name] = data;
        }
        const Bytes disk = fixture::read_file(raw);
        // The raw image as EDSK, its tracks in the image's order.
        fixture::dsk::Disk d;
        d.extended = true;
        // 77 tracks make one side and 160 make two. With two sides the tracks alternate, so track
        // 5 becomes cylinder 2, head 1.
        d.sides = m.tracks > 80 ? 2 : 1;
        for (unsigned t = 0; t < m.tracks; ++t) {
            fixture::dsk::Track track;
            track.cylinder = static_cast<unsigned char>(t / d.sides);
            track.head = static_cast<unsigned char>(t % d.sides);
            track.size_code = fixture::size_code(m.seclen);
            for (unsigned i = 0; i < m.sectrk; ++i) {
                fixture::dsk::Sector sec;
                sec.cylinder = track.cylinder;
                sec.head = track.head;
                sec.number = static_cast<unsigned char>(1 + i);
                sec.size_code = track.size_code;
                // Sectors lie in the raw image track by track: for the first machine, track 2 and
                // i = 3 start at (2 * 26 + 3) * 128 = 7040. Skew is not undone here, which is why
                // files are later looked for by content and not by position.
                const auto at = disk.begin() + static_cast<std::ptrdiff_t>((std::size_t{t} * m.sectrk + i) * m.seclen);
                sec.data = Bytes(at, at + m.seclen);
                track.sectors.push_back(sec);
            }
            d.blocks.push_back(track);
        }
        const std::string in = dir.put("files.dsk", fixture::dsk::build(d));
        const tool::Result svg = tool::run({"--list", "--svg", in}, env);
        ASSERT_EQ(svg.status, 0) << svg.err;
        const std::vector<Element> docs = documents(svg.out);
        ASSERT_EQ(docs.size(), 1u);
        check_against_json(docs[0], json::parse_lines(tool::run({"--list", "--json", in}, env).out).at(0));
        const std::vector<const Element*> drawn = sectors_of(docs[0]);
        // The loop below takes drawn sector k to be the raw image's sector k, which holds only if
        // none is missing.
        ASSERT_EQ(drawn.size(), std::size_t{m.tracks} * m.sectrk);
        // The key names both states, each by the class its cells take.
        std::vector<const Element*> groups;
        docs[0].all_named("g", groups);
        // The legend flattened to text, each rect as its class in brackets and each other child as
        // its text and a space. A key and its label must therefore stand next to each other, in
        // that order.
        std::string keys;
        for (const Element* g : groups)
            if (attribute(*g, "class") == "legend")
                for (const Element& c : g->children)
                    keys += c.name == "rect" ? "[" + attribute(c, "class") + "]" : c.text + " ";
        EXPECT_NE(keys.find("[key s directory]directory "), std::string::npos) << keys;
        EXPECT_NE(keys.find("[key s file]file "), std::string::npos) << keys;

        // Two counts for each file: under its name all sectors drawn as that file, and under the
        // name with " past its end" those that hold none of its bytes.
        std::map<std::string, std::size_t> file_sectors;
        std::size_t directory_sectors = 0, named = 0;
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            SCOPED_TRACE("sector " + std::to_string(k));
            const Element& r = *drawn[k];
            const Bytes held(disk.begin() + static_cast<std::ptrdiff_t>(k * m.seclen),
                             disk.begin() + static_cast<std::ptrdiff_t>((k + 1) * m.seclen));
            // The sector under this diskdef, as its title says; others may read the disk too.
            const std::string title = r.children.at(0).text, under = " (" + std::string(m.diskdef) + ")";
            std::string cpm = "(none)", name;
            if (title.find("; directory" + under) != std::string::npos) cpm = "directory";
            // The "; file " before the name and the diskdef after it make the match exact: TWO.DAT
            // would not be found in a title that says 5:TWO.DAT.
            for (const auto& [file, data] : files)
                if (title.find("; file " + file + under) != std::string::npos) cpm = "file", name = file;
            if (cpm == "(none)") {
                // No sector of a file's bytes lies outside its blocks.
                for (const auto& [file, data] : files)
                    for (std::size_t at = 0; at < data.size(); at += m.seclen)
                        EXPECT_FALSE(std::equal(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                data.begin() + static_cast<std::ptrdiff_t>(std::min(at + m.seclen, data.size())),
                                                held.begin()))
                            << file;
                continue;
            }
            // The boot tracks belong to no file and no directory: the first 52 sectors on the
            // first machine, the first 18 on the second.
            EXPECT_GE(k, std::size_t{m.boottrk} * m.sectrk) << "in the boot tracks";
            if (cpm == "directory") {
                ++directory_sectors;
                // Each file's entry one of the files (CP/M 3's label and time stamps aside).
                for (std::size_t e = 0; e < m.seclen; e += 32) {
                    // A directory entry is 32 bytes and starts with its user number; anything from
                    // 16 up is no file's entry. Bytes 1 to 11 are the name and type, padded with
                    // spaces to eight and three characters.
                    if (held[e] >= 16) continue;
                    const std::string entry(held.begin() + static_cast<std::ptrdiff_t>(e + 1),
                                            held.begin() + static_cast<std::ptrdiff_t>(e + 12));
                    ++named;
                    EXPECT_TRUE(entry == "ONE     COM" || entry == "TWO     DAT" || entry == "THREE   TXT") << entry;
                }
                continue;
            }
            EXPECT_NE(attribute(r, "class").find(" file"), std::string::npos);
            // The sector holds a piece of that file, or lies past its end in its last block.
            const Bytes& data = files[name];
            ++file_sectors[name];
            bool found = false;
            for (std::size_t at = 0; at < data.size() && !found; at += m.seclen)
                found = std::equal(data.begin() + static_cast<std::ptrdiff_t>(at),
                                   data.begin() + static_cast<std::ptrdiff_t>(std::min(at + m.seclen, data.size())),
                                   held.begin());
            // Not a failure yet: a file's last block may have sectors after its end. A sector
            // wrongly drawn as the file's also lands here and upsets the exact count checked
            // afterwards.
            if (!found) ++file_sectors[name + " past its end"];
        }
        // Directory entries rounded up to whole blocks, then counted in sectors. The first machine
        // has 64 * 32 = 2048 bytes, 2 blocks of 8 sectors; the second 8192 bytes, 4 blocks of 4;
        // so 16 sectors for each.
        EXPECT_EQ(directory_sectors, (m.maxdir * 32 + m.blocksize - 1) / m.blocksize * (m.blocksize / m.seclen));
        // At least one entry per file, and not exactly one, since a large file can take several.
        EXPECT_GE(named, files.size());
        for (const auto& [name, data] : files) {
            SCOPED_TRACE(name);
            const std::size_t blocks = (data.size() + m.blocksize - 1) / m.blocksize;
            // ONE.COM on the first machine has 3172 bytes: 4 blocks of 8 sectors, so 32 are drawn
            // as the file, 25 hold its bytes and 7 lie past its end.
            const std::size_t per_block = m.blocksize / m.seclen, holding = (data.size() + m.seclen - 1) / m.seclen;
            EXPECT_EQ(file_sectors[name], blocks * per_block);
            EXPECT_EQ(file_sectors[name + " past its end"], blocks * per_block - holding);
        }
    }
}
#endif

TEST(Svg, PastWhatAPictureHoldsTheFirstTracksAreDrawnAndAllCounted) {
    tool::ScratchDir dir;
    // More sectors than a picture draws, in whole tracks of nine.
    const std::string in = dir.put("huge.imd", fixture::build(fixture::blank_disk(8300)));
    const tool::Result svg = tool::run({"--list", "--svg", in});
    ASSERT_EQ(svg.status, 0);
    const std::vector<Element> docs = documents(svg.out);
    ASSERT_EQ(docs.size(), 1u);
    const json::Value doc = json::parse_lines(tool::run({"--list", "--json", in}).out).at(0);
    std::vector<const Element*> rows;
    docs[0].all_named("g", rows);
    std::size_t drawn_tracks = 0, listed = 0;
    for (const Element* g : rows) drawn_tracks += attribute(*g, "class") == "track";
    ASSERT_GT(drawn_tracks, 0u);
    // Strictly fewer, which shows that the picture was cut and also keeps the index of the first
    // track not drawn, used below, inside the JSON's list.
    ASSERT_LT(drawn_tracks, doc["tracks"].array.size());
    // The JSON lists every track, so the sectors expected in the picture are those of its first
    // drawn_tracks tracks.
    for (std::size_t t = 0; t < drawn_tracks; ++t) listed += doc["tracks"][t]["sectors"].array.size();
    EXPECT_EQ(sectors_of(docs[0]).size(), listed);
    // Together with the next check this fixes the cut exactly: the drawn tracks stay within 65536
    // sectors, and one more track would go over. At nine sectors a track, 8300 tracks come to
    // 74700.
    EXPECT_LE(listed, 65536u);
    EXPECT_GT(listed + doc["tracks"][drawn_tracks]["sectors"].array.size(), 65536u) << "stopped before the bound";
    std::vector<const Element*> texts;
    docs[0].all_named("text", texts);
    std::string said;
    for (const Element* t : texts) said += t->text + "\n";
    EXPECT_NE(said.find("Drawn: the first " + std::to_string(drawn_tracks) + " tracks of 8300\n"), std::string::npos) << said;
    // The summary still counts the whole image, not just the part drawn.
    EXPECT_NE(said.find("8300 tracks, " + std::to_string(doc["summary"]["sectors"].u()) + " sectors"), std::string::npos);
}

TEST(Svg, SeveralImagesOneDocumentEachAndRefusalsOnStandardError) {
    tool::ScratchDir dir;
    const std::string a = dir.put("a.imd", fixture::build(fixture::used_disk(5)));
    const std::string b = dir.put("notes.txt", Bytes{'h', 'i', '\n'});
    const std::string c = dir.put("c.d88", formats::d88(fixture::two_sided_disk(3)));
    // The refused file and the missing one stand between two good images, so the run has to carry
    // on past both to reach the last.
    const tool::Result r = tool::run({"--list", "--svg", a, b, dir / "gone.imd", c});
    EXPECT_EQ(r.status, tool::run({"--list", a, b, dir / "gone.imd", c}).status);
    const std::vector<Element> docs = documents(r.out);
    ASSERT_EQ(docs.size(), 2u) << "a document for each image read, none for the refused";
    EXPECT_EQ(attribute(docs[0], "aria-label"), a);
    EXPECT_EQ(attribute(docs[1], "aria-label"), c);
    // The text listing prints its refusal on standard output. With --svg the same words have to be
    // on standard error, leaving standard output to the documents.
    const tool::Result not_image = tool::run({"--list", b});
    EXPECT_NE(r.err.find(not_image.out), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("gone.imd"), std::string::npos) << r.err;

    struct Refused {
        std::vector<std::string> args;
    };
    // The fourth file in the directory, after a.imd, notes.txt and c.d88. The loop below expects
    // exactly four entries, so an output file made by a refused run would show.
    const std::string sys = dir.put("cpm.com", fixture::system_file(8704));
    for (const Refused& f : std::vector<Refused>{{{"--svg", a, sys, dir / "out.imd"}},
                                                 {{"--svg", "-x", a, dir / "got.com"}},
                                                 {{"--list", "--svg", "--json", a}}}) {
        const tool::Result x = tool::run(f.args);
        EXPECT_EQ(x.status, 1);
        EXPECT_EQ(x.out, "Option --svg goes with --list, without --json");
        EXPECT_EQ(dir.entries().size(), 4u) << "nothing made";
    }
}

}  // namespace
