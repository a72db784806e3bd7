// The table of libdsk's formats held to libdsk itself: every format it
// knows is in the table with libdsk's geometry, first sector, side order,
// rate and encoding, and the side order's two directions undo each other.
#include <gtest/gtest.h>

#include <cstddef>
#include <libdsk.h>
#include <string>

#include "core/libdsk_formats.h"

namespace {

using namespace bootlay;

TEST(LibdskFormats, AreLibdsksOwn) {
    std::size_t count = 0;
    libdsk_formats(count);
    std::size_t seen = 0;
    for (int id = 0;; ++id) {
        DSK_GEOMETRY g;
        dsk_cchar_t name = nullptr, description = nullptr;
        if (dg_stdformat(&g, static_cast<dsk_format_t>(id), &name, &description) != DSK_ERR_OK) break;
        SCOPED_TRACE(name);
        ++seen;
        const LibdskFormat* f = find_libdsk_format(name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->cylinders, g.dg_cylinders);
        EXPECT_EQ(f->heads, g.dg_heads);
        EXPECT_EQ(f->sectors, g.dg_sectors);
        EXPECT_EQ(f->sector_size, g.dg_secsize);
        EXPECT_EQ(f->sector_base, g.dg_secbase);
        const Sides sides = g.dg_sidedness == SIDES_OUTBACK ? Sides::outback
                            : g.dg_sidedness == SIDES_OUTOUT ? Sides::outout
                                                             : Sides::alt;
        EXPECT_EQ(g.dg_sidedness == SIDES_EXTSURFACE, false);
        EXPECT_EQ(f->sides, sides);
        const Rate rate = g.dg_datarate == RATE_HD ? Rate::hd : g.dg_datarate == RATE_DD ? Rate::dd
                          : g.dg_datarate == RATE_SD ? Rate::sd : Rate::ed;
        EXPECT_EQ(f->rate, rate);
        EXPECT_EQ(f->fm, g.dg_fm != 0);
        // libdsk's own mapping of a logical track, and back.
        for (dsk_ltrack_t t = 0; t < g.dg_cylinders * g.dg_heads; ++t) {
            dsk_pcyl_t cyl = 0;
            dsk_phead_t head = 0;
            ASSERT_EQ(dg_lt2pt(&g, t, &cyl, &head), DSK_ERR_OK);
            const unsigned long physical = physical_track(t, f->cylinders, f->heads, f->sides);
            EXPECT_EQ(physical, cyl * g.dg_heads + head) << "logical track " << t;
            EXPECT_EQ(logical_track(physical, f->cylinders, f->heads, f->sides), t);
        }
    }
    EXPECT_EQ(seen, count) << "the table holds formats libdsk does not know";
    EXPECT_EQ(find_libdsk_format("gotek"), nullptr);
}

}  // namespace
