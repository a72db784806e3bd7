// The write's first pass; see survey.h. Its reading is its own, so that
// the write's starts afresh; its buffer is the write's, which has read
// nothing yet, so that the write reads into pages the survey has touched
// already.
#include "forms/survey.h"

#include <algorithm>

#include "named/file_survey.h"
#include "core/sysio.h"

namespace bootlay {

namespace {

Reading surveyed;

}  // namespace

Outcome survey_image(int fd, Buffer buffer, const Layout& layout, const ImageFormat* type, const RawGeometry& geometry,
                     bool& known) {
    FileSurvey& survey = file_survey();
    // Begun once: until a track is handed over it knows nothing, as a
    // survey begun afresh would.
    survey.start(known_layouts());
    known = false;
    // Nothing to read the disk under, or no second pass to be had.
    bool any = false;
    for (std::size_t i = 0; i < known_layouts().count && !any; ++i) any = known_layouts().entries[i].fs.usable;
    const off_t size = any ? sys_file_size(fd) : -1;
    if (size < 0) {
        survey.finish();
        return Outcome::done;
    }
    // Only read: its blocks may be smaller than the write's, in the same pages.
    const std::size_t block = std::min(buffer.block_size, Passage::block_size_for(size));
    surveyed.start(Passage(fd, -1, buffer.bytes, block));
    surveyed.geometry = geometry;
    Outcome o = pick_format(surveyed, {type, true});
    if (o == Outcome::done) o = surveyed.format->read_header(surveyed);
    if (o == Outcome::done) {
        o = surveyed.format->read_tracks(surveyed, layout, survey, Extent::every_track);
        if (o == Outcome::enough) o = Outcome::done;
    }
    survey.finish();
    if (!sys_rewind(fd)) return Outcome::image_read;
    known = o == Outcome::done;
    if (!known) {
        survey.start(known_layouts());
        survey.finish();
    }
    return Outcome::done;
}

}  // namespace bootlay
