// A diskdef's file system; see file_system.h. The numbers are cpmtools'
// own: its skew table, its count of blocks and of directory blocks.
#include "core/file_system.h"

namespace bootlay {

FileSystem define_file_system(const FileSystemKeys& k, unsigned long cylinders, unsigned long heads, Sides sides,
                              unsigned char* maps) {
    FileSystem fs;
    if (k.seclen == 0 || k.sectrk == 0 || k.sectrk > max_track_sectors || k.tracks == 0 || k.blocksize == 0 ||
        k.blocksize % k.seclen != 0 || k.maxdir == 0 || k.bad_skewtab)
        return fs;
    fs.seclen = k.seclen;
    fs.sectrk = k.sectrk;
    fs.tracks = k.tracks;
    fs.cylinders = cylinders;
    fs.heads = heads;
    fs.sides = sides;
    fs.boot_sectors = k.has_bootsec ? k.bootsec : k.boottrk * k.sectrk;
    const unsigned long long total = static_cast<unsigned long long>(k.tracks) * k.sectrk;
    if (fs.boot_sectors >= total) return fs;
    fs.blocksize = k.blocksize;
    fs.maxdir = k.maxdir;
    fs.blocks = static_cast<unsigned long>((total - fs.boot_sectors) * k.seclen / k.blocksize);
    fs.dir_blocks = k.dirblks ? k.dirblks : (k.maxdir * directory_entry_bytes + k.blocksize - 1) / k.blocksize;
    if (fs.dir_blocks >= fs.blocks || fs.blocks > 65536) return fs;
    // cpmtools' skew: each logical sector `skew` on from the one before,
    // or the next one not yet taken.
    bool taken[max_track_sectors] = {};
    unsigned char* rank = maps;
    unsigned char* logical = maps + k.sectrk;
    if (k.skewtab_count > 0) {
        if (k.skewtab_count < k.sectrk) return fs;
        for (unsigned long i = 0; i < k.sectrk; ++i) {
            const unsigned char p = k.skewtab[i];
            if (p >= k.sectrk || taken[p]) return fs;
            taken[p] = true;
            rank[i] = p;
        }
    } else {
        unsigned long j = 0;
        for (unsigned long i = 0; i < k.sectrk; ++i, j = (j + k.skew) % k.sectrk) {
            while (taken[j]) j = (j + 1) % k.sectrk;
            taken[j] = true;
            rank[i] = static_cast<unsigned char>(j);
        }
    }
    for (unsigned long i = 0; i < k.sectrk; ++i) logical[rank[i]] = static_cast<unsigned char>(i);
    fs.rank = rank;
    fs.logical = logical;
    fs.usable = true;
    return fs;
}

}  // namespace bootlay
