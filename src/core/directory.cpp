// The directory look; see directory.h.
#include "core/directory.h"

#include <cstdio>
#include <cstring>

namespace bootlay {

namespace {

// Formatting commonly fills sectors with this byte too, so a blank sector passes as a directory
// with no files.
constexpr unsigned char empty_entry = 0xE5;
constexpr unsigned char last_user = 15;
constexpr unsigned char last_password = 31;  // CP/M 3: user + 16
constexpr unsigned char disk_label = 0x20;
constexpr unsigned char time_stamps = 0x21;
// Where a file's entry keeps its name and type, and the counts after them.
constexpr std::size_t name_at = 1, name_size = 8, type_size = 3;
constexpr std::size_t extent_at = 12, module_at = 14, records_at = 15;

bool printable(unsigned char c) {
    c &= 0x7F;  // the attribute bits
    return c >= 0x20 && c < 0x7F;
}

bool name_printable(const unsigned char* e) {
    for (std::size_t i = 0; i < name_size + type_size; ++i)
        if (!printable(e[name_at + i])) return false;
    return true;
}

// A plausible user number is not enough: the name must not start with a space and the counters
// must be in range. A sector of zeros fails here, since byte 0 is user 0 but no printable name
// character.
bool file_entry(const unsigned char* e) {
    return name_printable(e) && (e[name_at] & 0x7F) != ' ' && e[extent_at] < 32 && e[module_at] < 64 &&
           e[records_at] <= 128;
}

// "NAME.TYP", with the user ahead of it when not 0, spaces left out.
void name_of(const unsigned char* e, char (&out)[directory_name_max]) {
    // The longest result, "15:FILENAME.TYP", is 15 characters and the ending zero, which fills out
    // exactly; the caller must have checked that the user is at most 15.
    std::size_t n = 0;
    if (e[0] != 0) n += static_cast<std::size_t>(std::snprintf(out, sizeof out, "%u:", unsigned{e[0]}));
    for (std::size_t i = 0; i < name_size; ++i)
        if ((e[name_at + i] & 0x7F) != ' ') out[n++] = static_cast<char>(e[name_at + i] & 0x7F);
    std::size_t dot = n;
    out[n++] = '.';
    for (std::size_t i = 0; i < type_size; ++i)
        if ((e[name_at + name_size + i] & 0x7F) != ' ') out[n++] = static_cast<char>(e[name_at + name_size + i] & 0x7F);
    if (n == dot + 1) n = dot;  // no type: no dot
    out[n] = '\0';
}

}  // namespace

// Needed before each sector: a verdict of not plausible sticks, and bytes of a cut entry would
// otherwise run into the next sector. The old names stay, but files_ at 0 puts them out of use.
void DirectoryLook::start() {
    held_size_ = 0;
    plausible_ = true;
    files_ = 0;
}

void DirectoryLook::entry(const unsigned char* e) {
    const unsigned char user = e[0];
    if (user == empty_entry || user == time_stamps) return;
    if (user <= last_user && file_entry(e)) {
        // A file of several extents is one file.
        char name[directory_name_max];
        name_of(e, name);
        for (std::size_t i = 0; i < files_ && i < directory_names_kept; ++i)
            if (std::strcmp(names_[i], name) == 0) return;
        if (files_ < directory_names_kept) std::memcpy(names_[files_], name, sizeof name);
        // The count goes on past the names kept, so whoever reads names_ must stop at
        // directory_names_kept as well as at files_.
        ++files_;
        return;
    }
    // The lower bound matters: an entry of user 0 to 15 that failed file_entry must not get
    // through on its name alone. Labels and passwords are not held to a file's counter ranges.
    if (user > last_user && (user <= last_password || user == disk_label) && name_printable(e)) return;
    plausible_ = false;
}

void DirectoryLook::bytes(const unsigned char* p, std::size_t n) {
    // Once an entry is none, the sector is none: the rest need no look.
    while (n > 0 && plausible_) {
        if (held_size_ == 0 && n >= directory_entry_size) {
            entry(p);
            p += directory_entry_size;
            n -= directory_entry_size;
            continue;
        }
        // An entry split between calls is gathered in held_. With 32-byte entries, 20 bytes and
        // then 128 take 12 to complete the first, judge three in place and hold the last 20.
        std::size_t take = directory_entry_size - held_size_;
        if (take > n) take = n;
        std::memcpy(held_ + held_size_, p, take);
        held_size_ += take;
        p += take;
        n -= take;
        if (held_size_ == directory_entry_size) {
            held_size_ = 0;
            entry(held_);
        }
    }
}

void DirectoryLook::fill(unsigned char b) {
    // Every entry is the same: one stands for all.
    unsigned char e[directory_entry_size];
    std::memset(e, b, sizeof e);
    entry(e);
}

Outcome refuse_directory(Reading& reading, std::uint64_t at, const Track& track, unsigned char number,
                         const DirectoryLook& look) {
    reading.refusal.kind = Refusal::Kind::directory;
    reading.refusal.at = at;
    DirectorySeen& seen = reading.refusal.directory;
    seen.track = track.index;
    seen.located = track.located;
    seen.cylinder = track.cylinder;
    seen.head = track.head;
    seen.sector = number;
    seen.files = look.files();
    for (std::size_t i = 0; i < directory_names_kept && i < seen.files; ++i)
        std::memcpy(seen.names[i], look.name(i), sizeof seen.names[i]);
    return Outcome::directory;
}

// A directory counts only in a sector that gets a piece of the system, as the others are not
// overwritten by it.
bool directory_in_boot_area(const Layout& layout, const TrackLook* tracks, std::size_t count) {
    TrackPieces pieces;
    for (std::size_t t = 0; t < layout.track_count && t < count; ++t) {
        const TrackLook& look = tracks[t];
        const BootTrack& boot = layout.tracks[t];
        if (look.count != boot.sectors) continue;
        // All numbers go in before assign, which ranks each against the rest: stored as 1, 3, 5,
        // 2, 4, the second sector has rank 2.
        for (std::size_t i = 0; i < look.count; ++i) pieces.number(i, look.numbers[i]);
        pieces.assign(boot, look.count, sector_size(boot.size_code));
        for (std::size_t i = 0; i < look.count; ++i)
            if (pieces.piece(i) != no_piece && look.directory[i]) return true;
    }
    return false;
}

}  // namespace bootlay
