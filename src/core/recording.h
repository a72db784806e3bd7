// A track's recording as the disk model names it (Track::mode), read back
// for a container that is made from the disk: the data rate and the
// encoding, as IMD ("250k MFM"), EDSK ("DD MFM", "SD FM"), TeleDisk and
// HFE name them, or D88's densities.
#pragma once

#include <cstdlib>
#include <cstring>

namespace bootlay {

struct Recording {
    bool known = false;  // the mode names a recording
    bool fm = false;
    unsigned rate = 0;   // kbit/s as the controller is set (FM's data runs at half); 0 not named
};

inline Recording recording_of(const char* mode) {
    Recording r;
    if (!mode || !*mode) return r;
    const char* space = std::strchr(mode, ' ');
    if (space) {
        const char* coding = space + 1;
        r.fm = std::strcmp(coding, "FM") == 0;
        r.known = r.fm || std::strcmp(coding, "MFM") == 0;
        char* end = nullptr;
        const unsigned long k = std::strtoul(mode, &end, 10);
        if (end && *end == 'k' && end + 1 == space) r.rate = static_cast<unsigned>(k);
        else if (std::strncmp(mode, "SD ", 3) == 0 || std::strncmp(mode, "DD ", 3) == 0) r.rate = 250;
        else if (std::strncmp(mode, "HD ", 3) == 0) r.rate = 500;
        else if (std::strncmp(mode, "ED ", 3) == 0) r.rate = 1000;
        return r;
    }
    // D88's densities.
    if (std::strcmp(mode, "single") == 0) return {true, true, 250};
    if (std::strcmp(mode, "double") == 0) return {true, false, 250};
    if (std::strcmp(mode, "high") == 0) return {true, false, 500};
    return r;
}

}  // namespace bootlay
