/*
 * Writes a described disk out as TeleDisk bytes: a 12-byte header, a comment block if asked for,
 * then the tracks with their sectors, closed by an end header. Sector bytes go through data_block,
 * which picks a storage method and calls runs for the run-coded one. For a compressed archive the
 * finished plain bytes go to compress, which codes what follows the header with lzhuf and its
 * Coder. Each CRC is made after the fields it covers are in place. offsets walks the plain form
 * back to its fields, for tests that change them.
 */
#include "td0_fixture.h"

#include <array>
#include <map>
#include <stdexcept>

namespace td0_fixture {

namespace {

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// IMD's modes: 500k, 300k, 250k FM, then the same in MFM. TeleDisk's rate
// codes: 0 250k, 1 300k, 2 500k.
unsigned char rate_of(unsigned char mode) { return static_cast<unsigned char>(2 - mode % 3); }
bool fm(unsigned char mode) { return mode < 3; }

// Method 2: literal runs and repeats of 2- or 4-byte patterns (the latter
// only with `wide`).
void runs(Bytes& out, const Bytes& d, bool wide) {
    // `literal` is the start of the bytes not yet put out and `i` the place being tried; what lies
    // between waits for the next flush.
    std::size_t i = 0, literal = 0;
    // How often the `len` bytes at `at` stand there in a row, held to 255 because the count is
    // stored in one byte; 0 when fewer than `len` are left.
    auto reps = [&](std::size_t at, std::size_t len) {
        std::size_t n = 1;
        while (n < 255 && at + (n + 1) * len <= d.size() &&
               std::equal(d.begin() + static_cast<std::ptrdiff_t>(at),
                          d.begin() + static_cast<std::ptrdiff_t>(at + len),
                          d.begin() + static_cast<std::ptrdiff_t>(at + n * len)))
            ++n;
        return at + len <= d.size() ? n : 0;
    };
    auto flush = [&](std::size_t end) {
        while (literal < end) {
            std::size_t n = std::min<std::size_t>(255, end - literal);
            out.push_back(0);
            out.push_back(static_cast<unsigned char>(n));
            out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(literal),
                       d.begin() + static_cast<std::ptrdiff_t>(literal + n));
            literal += n;
        }
    };
    while (i < d.size()) {
        std::size_t r2 = reps(i, 2), r4 = wide ? reps(i, 4) : 0;
        // The wide pattern has to cover more bytes to win. In 512 equal bytes r2 stops at 255 (510
        // bytes) and r4 reaches 128 (512), so it is taken; in 128 equal bytes they tie and the
        // 2-byte pattern is used.
        if (r4 >= 2 && r4 * 4 > r2 * 2) {
            flush(i);
            out.push_back(2);
            out.push_back(static_cast<unsigned char>(r4));
            out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(i),
                       d.begin() + static_cast<std::ptrdiff_t>(i + 4));
            i += 4 * r4;
            literal = i;
        } else if (r2 >= 3) {
            flush(i);
            out.push_back(1);
            out.push_back(static_cast<unsigned char>(r2));
            out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(i),
                       d.begin() + static_cast<std::ptrdiff_t>(i + 2));
            i += 2 * r2;
            literal = i;
        } else {
            ++i;
        }
    }
    flush(d.size());
}

void data_block(Bytes& out, const Bytes& d, bool fill, Encoding e, unsigned place) {
    Bytes block;
    // Under `mixed`, the place modulo 3 picks the way: 0 as `plain` does, 1 runs, 2 raw even for a
    // fill. Even places allow 4-byte patterns, so place 1 has runs without them and place 4 with
    // them.
    const bool use_runs = e == Encoding::runs || (e == Encoding::mixed && place % 3 == 1);
    const bool raw = e == Encoding::mixed && place % 3 == 2;
    if (use_runs) {
        block.push_back(2);
        runs(block, d, place % 2 == 0);
    } else if (fill && !raw) {
        block.push_back(1);
        // The pattern is 2 bytes long, so 128 bytes of fill give a count of 64.
        put16(block, static_cast<unsigned>(d.size() / 2));
        block.push_back(d[0]);
        block.push_back(d[1]);
    } else {
        block.assign(1 + d.size(), 0);
        std::copy(d.begin(), d.end(), block.begin() + 1);
    }
    // The length counts the method byte but not itself: a raw 512-byte sector has 513 here.
    put16(out, static_cast<unsigned>(block.size()));
    out.insert(out.end(), block.begin(), block.end());
}

}  // namespace

// Highest bit first, with polynomial 0xA097. An earlier result passed as `crc` carries on from it,
// as if both pieces were joined.
unsigned crc16(const unsigned char* p, std::size_t n, unsigned crc) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= unsigned{p[i]} << 8;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0xA097) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return crc;
}

void fix_header_crc(Bytes& a) {
    // The signature is among the 10 bytes covered, so changing its case needs a new CRC.
    unsigned crc = crc16(a.data(), 10);
    a[10] = static_cast<unsigned char>(crc & 0xFF);
    a[11] = static_cast<unsigned char>(crc >> 8);
}

void fix_track_crc(Bytes& plain, std::size_t header) {
    plain[header + 3] = static_cast<unsigned char>(crc16(plain.data() + header, 3) & 0xFF);
}

Bytes archive(const fixture::Disk& disk, const Options& o) {
    if (disk.tracks.empty()) throw std::invalid_argument("a disk without tracks");
    const unsigned char rate = rate_of(disk.tracks[0].mode);
    unsigned sides = 1;
    for (const fixture::Track& t : disk.tracks) {
        if (rate_of(t.mode) != rate) throw std::invalid_argument("tracks of several data rates");
        // The top two bits of the head byte mark the cylinder and head maps, so they are masked
        // off to get the side.
        if ((t.head & 0x3F) > 0) sides = 2;
    }
    Bytes b = {'T', 'D', 0, 0, o.version, rate, 0, static_cast<unsigned char>(o.comment ? 0x80 : 0), 0,
               static_cast<unsigned char>(sides), 0, 0};
    fix_header_crc(b);
    if (o.comment) {
        // Built apart because its CRC is stored before the bytes it covers: length, date and text.
        Bytes c;
        put16(c, static_cast<unsigned>(o.text.size()));
        c.insert(c.end(), o.date, o.date + 6);
        c.insert(c.end(), o.text.begin(), o.text.end());
        put16(b, crc16(c.data(), c.size()));
        b.insert(b.end(), c.begin(), c.end());
    }
    unsigned place = 0;
    for (const fixture::Track& t : disk.tracks) {
        const std::size_t header = b.size();
        const unsigned char head = static_cast<unsigned char>((t.head & 0x3F) | (fm(t.mode) ? 0x80 : 0));
        b.insert(b.end(), {static_cast<unsigned char>(t.sectors.size()), t.cylinder, head, 0});
        fix_track_crc(b, header);
        const std::size_t size = fixture::sector_size(t.size_code);
        for (std::size_t i = 0; i < t.sectors.size(); ++i, ++place) {
            const fixture::Record& r = t.records.at(i);
            const unsigned char type = r.type;
            if (type > 8) throw std::invalid_argument("no TeleDisk sector for this record type");
            unsigned char flags = 0;
            if (type == 0) flags = 0x20;
            if (type == 3 || type == 4 || type == 7 || type == 8) flags |= 0x04;
            if (type == 5 || type == 6 || type == 7 || type == 8) flags |= 0x02;
            Bytes d = type == 0 ? Bytes() : type % 2 ? r.data : Bytes(size, r.fill);
            // A full record of another size than the track's is a sector of
            // its own size: TeleDisk codes each sector's.
            unsigned char code = t.size_code;
            if (type % 2 == 1 && d.size() != size) code = fixture::size_code(d.size());
            unsigned char cyl = (t.head & 0x80) ? t.cylinder_map.at(i) : t.cylinder;
            unsigned char hd = (t.head & 0x40) ? t.head_map.at(i) : static_cast<unsigned char>(t.head & 0x3F);
            // The CRC is taken over the sector's own bytes, not over the block that stores them,
            // so the encoding does not change it.
            b.insert(b.end(), {cyl, hd, t.sectors[i], code, flags,
                               static_cast<unsigned char>(crc16(d.data(), d.size()) & 0xFF)});
            if (type != 0) data_block(b, d, type % 2 == 0, o.encoding, place);
        }
    }
    // The end: a track header of 255 sectors, whole, as TeleDisk writes it.
    const std::size_t end = b.size();
    b.insert(b.end(), {0xFF, 0, 0, 0});
    fix_track_crc(b, end);
    return o.compressed ? compress(b) : b;
}

Layout offsets(const Bytes& a) {
    Layout l;
    std::size_t at = 12;
    if (a.at(7) & 0x80) {
        l.comment = at;
        // CRC, length and date take 2 + 2 + 6 bytes before the text, so a 9-byte text puts the
        // first track header at 12 + 10 + 9 = 31.
        at += 10 + (a.at(at + 2) | a.at(at + 3) << 8);
    }
    while (a.at(at) != 0xFF) {
        TrackAt t{at, {}};
        const unsigned count = a.at(at);
        at += 4;
        for (unsigned i = 0; i < count; ++i) {
            SectorAt s{at, 0};
            const unsigned char flags = a.at(at + 4);
            at += 6;
            if ((flags & 0x30) == 0) {
                s.data = at;
                at += 2 + (a.at(at) | a.at(at + 1) << 8);
            }
            t.sectors.push_back(s);
        }
        l.tracks.push_back(t);
    }
    l.end = at;
    return l;
}

namespace {

// The LZHUF coder: the adaptive Huffman model, kept as the decoder keeps
// it, and a bit writer.
class Coder {
public:
    // The 314 symbols are 256 byte values and the match lengths 3 to 60. That many leaves need 313
    // inner nodes, hence T = 627 and the root at 626.
    static constexpr unsigned N = 4096, F = 60, T = 627, R = T - 1, chars = 314;

    Coder() {
        for (unsigned i = 0; i < chars; ++i) {
            freq_[i] = 1;
            son_[i] = i + T;
            parent_[i + T] = i;
        }
        // Neighbours are paired from the lowest up, so counts do not fall as node numbers rise, an
        // order update depends on. Pairs start at even nodes, so a node's lowest bit is its
        // branch.
        for (unsigned i = 0, j = chars; j <= R; i += 2, ++j) {
            freq_[j] = freq_[i] + freq_[i + 1];
            son_[j] = i;
            parent_[i] = parent_[i + 1] = j;
        }
        // A count no node reaches stops update's search at the end of the array, and the root's
        // parent of 0 ends its climb.
        freq_[T] = 0xFFFF;
        parent_[R] = 0;
    }

    void symbol(unsigned c) {
        std::vector<int> path;
        // The climb goes from leaf to root, but the decoder walks down from the root, so the bits
        // are sent in reverse.
        unsigned k = parent_[c + T];
        do {
            path.push_back(k & 1);
            k = parent_[k];
        } while (k != R);
        for (auto it = path.rbegin(); it != path.rend(); ++it) bit(*it);
        // The tree changes after the code is sent, because the decoder can change its own only
        // once it knows the symbol.
        update(c);
    }

    void position(unsigned p) {
        const unsigned high = p >> 6;
        // The high part's code: the first byte value that decodes to it,
        // as many of its top bits as the code is long.
        static const std::array<unsigned, 6> start = {0, 32, 80, 144, 192, 240};
        static const std::array<unsigned, 6> len = {3, 4, 5, 6, 7, 8};
        static const std::array<unsigned, 6> first_high = {0, 1, 4, 12, 24, 48};
        static const std::array<unsigned, 6> per = {32, 16, 8, 4, 2, 1};
        unsigned g = 5;
        while (first_high[g] > high) --g;
        // For p = 100, high is 1, in group 1, and value is 32, whose top four bits 0010 are sent;
        // the low six bits, 100100, follow as they are.
        const unsigned value = start[g] + (high - first_high[g]) * per[g];
        for (unsigned i = 0; i < len[g]; ++i) bit(static_cast<int>((value >> (7 - i)) & 1));
        for (int i = 5; i >= 0; --i) bit(static_cast<int>((p >> i) & 1));
    }

    Bytes finish() {
        // The last byte is filled up with zero bits. No end mark is sent, so a reader may decode
        // something from them.
        if (count_ > 0) out_.push_back(static_cast<unsigned char>(acc_ << (8 - count_)));
        return out_;
    }

private:
    void bit(int b) {
        acc_ = (acc_ << 1) | static_cast<unsigned>(b);
        if (++count_ == 8) {
            out_.push_back(static_cast<unsigned char>(acc_));
            acc_ = count_ = 0;
        }
    }

    void rebuild() {
        unsigned j = 0;
        // Leaves move to the front in their order, their counts halved and rounded up so that none
        // becomes 0.
        for (unsigned i = 0; i < T; ++i)
            if (son_[i] >= T) {
                freq_[j] = (freq_[i] + 1) / 2;
                son_[j] = son_[i];
                ++j;
            }
        for (unsigned i = 0, n = chars; n < T; i += 2, ++n) {
            unsigned f = freq_[i] + freq_[i + 1];
            // The new node goes after those of equal count. A decoder that breaks ties otherwise
            // would end up with another tree.
            unsigned k = n;
            while (f < freq_[k - 1]) --k;
            for (unsigned m = n; m > k; --m) {
                freq_[m] = freq_[m - 1];
                son_[m] = son_[m - 1];
            }
            freq_[k] = f;
            son_[k] = i;
        }
        // Parents are linked last, since the insertions above move nodes. An inner son stands for
        // the pair k and k + 1, a leaf for itself.
        for (unsigned i = 0; i < T; ++i) {
            unsigned k = son_[i];
            parent_[k] = i;
            if (k < T) parent_[k + 1] = i;
        }
    }

    void update(unsigned c) {
        // The root starts at 314 and gains one per symbol, so the first rebuild comes after 32454
        // symbols.
        if (freq_[R] == 0x8000) rebuild();
        c = parent_[c + T];
        do {
            unsigned k = ++freq_[c];
            unsigned l = c + 1;
            // A node that outgrows its neighbour swaps with the last node of a lower count, which
            // keeps the counts in order. If symbol 0 comes first, node 0 rises to 2, nodes 1 to
            // 313 hold 1 and node 314 holds 2, so the leaf moves to node 313.
            if (k > freq_[l]) {
                while (k > freq_[++l]) {
                }
                --l;
                freq_[c] = freq_[l];
                freq_[l] = k;
                unsigned i = son_[c];
                parent_[i] = l;
                if (i < T) parent_[i + 1] = l;
                unsigned j = son_[l];
                son_[l] = i;
                parent_[j] = c;
                if (j < T) parent_[j + 1] = c;
                son_[c] = j;
                c = l;
            }
        } while ((c = parent_[c]) != 0);
    }

    unsigned freq_[T + 1] = {};
    unsigned parent_[T + chars] = {};
    unsigned son_[T] = {};
    Bytes out_;
    unsigned acc_ = 0, count_ = 0;
};

}  // namespace

Bytes lzhuf(const Bytes& in, bool matches) {
    Coder coder;
    // Earlier places of each 3-byte string, the latest last.
    std::map<unsigned, std::vector<std::size_t>> seen;
    auto key = [&](std::size_t i) { return unsigned{in[i]} << 16 | unsigned{in[i + 1]} << 8 | in[i + 2]; };
    for (std::size_t i = 0; i < in.size();) {
        std::size_t best = 0, from = 0;
        if (matches && i + 3 <= in.size()) {
            auto& places = seen[key(i)];
            // The latest places are tried first, 16 at most. Older ones lie farther back, so the
            // first beyond 4000 ends the search, and equal lengths keep the nearer place.
            for (auto it = places.rbegin(); it != places.rend() && it - places.rbegin() < 16; ++it) {
                if (i - *it > 4000) break;
                // A match may run past i into the bytes it stands for: in a long run of one value,
                // the second byte already matches 60 at distance 1.
                std::size_t n = 0;
                while (n < Coder::F && i + n < in.size() && in[*it + n] == in[i + n]) ++n;
                if (n > best) {
                    best = n;
                    from = *it;
                }
            }
        }
        const std::size_t step = best >= 3 ? best : 1;
        if (best >= 3) {
            coder.symbol(static_cast<unsigned>(253 + best));
            // A place is entered after its own search, so the distance is at least 1 and is sent
            // less one.
            coder.position(static_cast<unsigned>(i - from - 1));
        } else {
            coder.symbol(in[i]);
        }
        // The bytes inside a match are entered too, so later matches can start there.
        for (std::size_t k = 0; k < step; ++k)
            if (i + k + 3 <= in.size()) seen[key(i + k)].push_back(i + k);
        i += step;
    }
    return coder.finish();
}

Bytes compress(const Bytes& plain, bool matches) {
    // The 12 header bytes stay uncoded, so `plain` must hold at least those.
    Bytes out(plain.begin(), plain.begin() + 12);
    out[0] = 't';
    out[1] = 'd';
    fix_header_crc(out);
    Bytes rest = lzhuf(Bytes(plain.begin() + 12, plain.end()), matches);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

}  // namespace td0_fixture
