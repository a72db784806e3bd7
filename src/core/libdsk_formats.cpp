// The table of libdsk's formats, and of the machines' disks beside them;
// see libdsk_formats.h. libdsk's figures are its own (dg_stdformat), which
// its interop test holds them to.
#include "core/libdsk_formats.h"

#include <cstring>

namespace bootlay {

namespace {

constexpr LibdskFormat table[] = {
    {"pcw180", 40, 1, 9, 512, 1, Sides::alt, Rate::sd, false},
    {"cpcsys", 40, 1, 9, 512, 65, Sides::alt, Rate::sd, false},
    {"cpcdata", 40, 1, 9, 512, 193, Sides::alt, Rate::sd, false},
    {"pcw720", 80, 2, 9, 512, 1, Sides::alt, Rate::sd, false},
    {"pcw1440", 80, 2, 18, 512, 1, Sides::alt, Rate::hd, false},
    {"ibm160", 40, 1, 8, 512, 1, Sides::alt, Rate::sd, false},
    {"ibm320", 40, 2, 8, 512, 1, Sides::alt, Rate::sd, false},
    {"ibm360", 40, 2, 9, 512, 1, Sides::alt, Rate::sd, false},
    {"ibm720", 80, 2, 9, 512, 1, Sides::outback, Rate::sd, false},
    {"ibm1200", 80, 2, 15, 512, 1, Sides::outback, Rate::hd, false},
    {"ibm1440", 80, 2, 18, 512, 1, Sides::outback, Rate::hd, false},
    {"acorn160", 40, 1, 16, 256, 0, Sides::outout, Rate::sd, false},
    {"acorn320", 80, 1, 16, 256, 0, Sides::outout, Rate::sd, false},
    {"acorn640", 80, 2, 16, 256, 0, Sides::outout, Rate::sd, false},
    {"acorn800", 80, 2, 5, 1024, 0, Sides::alt, Rate::sd, false},
    {"acorn1600", 80, 2, 10, 1024, 0, Sides::alt, Rate::hd, false},
    {"pcw800", 80, 2, 10, 512, 1, Sides::alt, Rate::sd, false},
    {"pcw200", 40, 1, 10, 512, 1, Sides::alt, Rate::sd, false},
    {"bbc100", 40, 1, 10, 256, 0, Sides::alt, Rate::sd, true},
    {"bbc200", 80, 1, 10, 256, 0, Sides::alt, Rate::sd, true},
    {"mbee400", 40, 1, 10, 512, 0, Sides::alt, Rate::sd, false},
    {"mgt800", 80, 2, 10, 512, 1, Sides::outout, Rate::sd, false},
    {"trdos640", 80, 2, 16, 256, 1, Sides::alt, Rate::sd, false},
    {"ampro200", 40, 1, 10, 512, 1, Sides::alt, Rate::sd, false},
    {"ampro400d", 40, 2, 10, 512, 17, Sides::alt, Rate::sd, false},
    {"ampro400s", 80, 1, 5, 1024, 1, Sides::alt, Rate::sd, false},
    {"ampro800", 80, 2, 5, 1024, 17, Sides::alt, Rate::sd, false},
    {"pcw1200", 80, 2, 15, 512, 1, Sides::alt, Rate::hd, false},
    {"myz80", 64, 1, 128, 1024, 0, Sides::alt, Rate::ed, false},
    {"pcpm320", 40, 2, 8, 512, 1, Sides::outback, Rate::sd, false},
};

// The Kaypro II numbers its sectors from 0 (its controller's setting for
// Linux's setfdprm is "zerobased"). The Kaypro 4 numbers side 1's from 10,
// which one first sector for the whole disk cannot say: it is not here.
constexpr MachineFormat machines[] = {
    {"kpii", 40, 1, 10, 512, 0},
};

}  // namespace

const MachineFormat* find_machine_format(const char* diskdef, unsigned long cylinders, unsigned long heads,
                                         unsigned long sectors, unsigned long sector_size) {
    for (const MachineFormat& m : machines)
        if (std::strcmp(m.diskdef, diskdef) == 0 && m.cylinders == cylinders && m.heads == heads &&
            m.sectors == sectors && m.sector_size == sector_size)
            return &m;
    return nullptr;
}

const LibdskFormat* find_libdsk_format(const char* name) {
    for (const LibdskFormat& f : table)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

const LibdskFormat* libdsk_formats(std::size_t& count) {
    count = sizeof table / sizeof table[0];
    return table;
}

}  // namespace bootlay
