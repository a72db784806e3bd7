// The conversion; see convert.h. The source's format hands the disk over
// track by track; each is held whole in the writer's workspace, the
// system put into the sectors that get it, then put by the target.
#include "forms/convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/boot_area.h"
#include "core/directory.h"
#include "core/disk.h"
#include "core/held_track.h"
#include "core/recording.h"
#include "core/sector.h"
#include "core/sysio.h"
#include "formats/formats.h"

namespace bootlay {

namespace {

// A raw image whose sides follow one another is read in its file order
// only from a pipe (raw/read.cpp): where that is why the target refuses a
// track's place, the refusal says so.
Unconverted explained(const Reading& source, Unconverted u) {
    if (u.why == Unconverted::Why::order && source.format && !records_geometry(*source.format) &&
        source.geometry.sides_apart() && source.image.input_size() < 0)
        u.why = Unconverted::Why::piped;
    return u;
}

class Driver final : public DiskVisitor {
public:
    // With no system (nullptr), the disk goes over alone: no boot area is
    // checked or given anything.
    Driver(Reading& source, const Layout& layout, SystemSource* system, TrackWriter& writer, const Synthesis& made,
           DiskVisitor* watcher)
        : source_(source), system_(system), writer_(writer), held_(writer.held), made_(made), watcher_(watcher),
          boot_tracks_(layout.track_count) {}

    // After the source's read_tracks, which ended as `read`: puts the last
    // track, then sees that the boot tracks lie where the container's
    // places put them. An image that ends inside a track is refused there,
    // unless forced: then the whole tracks before it go over, the cut one
    // left out.
    Outcome finish(Outcome read) {
        if (read == Outcome::bad_layout) read = ended_early();
        if (read != Outcome::done) return read;
        // The track the image ends inside is left out.
        if (open_ && whole_ < held_.count) {
            cut_ = true;
            open_ = false;
        }
        if (open_)
            if (Outcome o = close(); o != Outcome::done) return o;
        if (cut_)
            if (Outcome o = cut_short(); o != Outcome::done) return o;
        if (const unsigned sides = writer_.sides(); sides > 0) return boot_in_place(sides);
        return Outcome::done;
    }

    Outcome misfit(const Misfit& m) override {
        if (watcher_) watcher_->misfit(m);
        return system_ ? refuse_misfit(source_, m) : Outcome::done;
    }

    Outcome rest(std::uint64_t at, std::uint64_t size) override {
        return watcher_ ? watcher_->rest(at, size) : Outcome::done;
    }

    // A header that promises more than the image holds: the disk made
    // would lack tracks the source names, so it is refused unless forced,
    // and a forced run is told of the first.
    Outcome ends_before(std::uint64_t at, unsigned cylinder, unsigned head) override {
        if (watcher_)
            if (Outcome o = watcher_->ends_before(at, cylinder, head); o != Outcome::done) return o;
        const Unconverted cut{Unconverted::Why::cut, cylinder, head, -1};
        if (!source_.force) return refuse_unconverted(source_, cut);
        if (!source_.converted_short) source_.short_before = cut;
        source_.converted_short = true;
        return Outcome::done;
    }

    Outcome track(const Track& t) override {
        if (watcher_)
            if (Outcome o = watcher_->track(t); o != Outcome::done) return o;
        if (open_)
            if (Outcome o = close(); o != Outcome::done) return o;
        ++tracks_;
        // A track whose header the image cuts short cannot go over: the
        // reading ends here, and finish tells it.
        if (!t.whole) {
            cut_ = cut_header_ = true;
            return Outcome::done;
        }
        held_.track = t;
        recorded(held_.track);
        if (!t.located) {
            held_.track.cylinder = static_cast<unsigned>(t.index);
            held_.track.head = 0;
        }
        if (system_ && t.boot && boots_ < max_boot_tracks) boot_[boots_++] = {held_.track.cylinder, held_.track.head};
        held_.count = t.count;
        if (t.count > max_track_sectors) return unconvertible(Unconverted::Why::too_many);
        // Each sector's place is set as it comes, at its own size; until
        // then it is of the track's size, with nothing stored.
        for (std::size_t i = 0; i < t.count; ++i)
            held_.sectors[i] = HeldSector{0, t.size_code, {Content::none}, 0, 0, false,
                                          static_cast<unsigned char>(held_.track.cylinder),
                                          static_cast<unsigned char>(held_.track.head)};
        used_ = 0;
        whole_ = 0;
        open_ = true;
        return Outcome::done;
    }

    Outcome sector(const SectorPart& p) override {
        if (watcher_)
            if (Outcome o = watcher_->sector(p); o != Outcome::done) return o;
        if (p.stored >= held_.count) return refuse_at_end(source_, p.at, "a track");
        HeldSector& s = held_.sectors[p.stored];
        if (p.from == 0) {
            s.number = p.number;
            s.state = p.state;
            s.id_cylinder = p.id ? p.id_cylinder : static_cast<unsigned char>(held_.track.cylinder);
            s.id_head = p.id ? p.id_head : static_cast<unsigned char>(held_.track.head);
            s.size_code = code_of(p.sector, held_.track.size_code);
            // Room for the sector at its own size, after those before it:
            // no sector's bytes lie where another's would be read.
            if (used_ + s.size() > max_held_track_data) return unconvertible(Unconverted::Why::too_large);
            s.at = used_;
            used_ += s.size();
        }
        const std::size_t size = s.size();
        if (p.state.content == Content::fill && p.from + p.count > 0) s.fill = p.fill;
        if (p.state.content == Content::data && p.count > 0)
            std::memcpy(held_.data + s.at + p.from, p.bytes, std::min(p.count, size - std::min(p.from, size)));
        if (!p.last) return Outcome::done;
        // A sector that stores fewer bytes than its size (an EDSK's short
        // copy) has no whole content to put anywhere.
        if (p.state.content == Content::data && p.size < size) s.state.content = Content::none;
        // The image ends inside the sector: the reading ends here.
        if (!p.whole()) {
            cut_ = true;
            return Outcome::done;
        }
        ++whole_;
        if (!system_ || p.piece == no_piece) return Outcome::done;
        // A directory where the system would go is refused, as the write
        // refuses it, unless forced.
        if (!source_.force && s.state.content != Content::none) {
            DirectoryLook look;
            look.start();
            if (s.state.content == Content::fill)
                look.fill(s.fill);
            else
                look.bytes(held_.data + s.at, size);
            if (look.directory()) return refuse_directory(source_, p.at, held_.track, s.number, look);
        }
        // The system's piece, as data read well: a sector stored without
        // data too, as the IMD write gives one; the target stores every
        // sector of the track whole.
        s.state = SectorState{};
        s.system = true;
        return system_->fill(p.system_at, held_.data + s.at, size);
    }

private:
    // A format that refuses where its image ends, inside its tracks (a
    // TeleDisk archive's stream), ends there as one that stops: once a
    // track has begun, and with a system past the boot area, whose every
    // piece must be there.
    Outcome ended_early() {
        const Refusal& r = source_.refusal;
        if (r.kind != Refusal::Kind::broken || !r.broken.at_end || tracks_ == 0) return Outcome::bad_layout;
        if (system_ && (tracks_ < boot_tracks_ || (tracks_ == boot_tracks_ && open_ && whole_ < held_.count)))
            return Outcome::bad_layout;
        end_ = r.at;
        source_.refusal.kind = Refusal::Kind::none;
        cut_ = true;
        cut_header_ = !open_ || whole_ == held_.count;
        return Outcome::done;
    }

    // The image ends inside a track or a track header: refused, naming
    // where as the listing does, or forced, and told once the run is done.
    Outcome cut_short() {
        Unconverted u{Unconverted::Why::ends_inside, held_.track.cylinder, held_.track.head, -1};
        u.at = end_ ? end_ : source_.image.offset();
        u.header = cut_header_;
        u.got = static_cast<unsigned>(whole_);
        u.of = static_cast<unsigned>(held_.count);
        if (!source_.force) return refuse_unconverted(source_, u);
        if (!source_.converted_short) source_.short_before = u;
        source_.converted_short = true;
        return Outcome::done;
    }

    // --rate and --encoding over the track's own recording, for every
    // target that records one; what is not given stays the source's.
    void recorded(Track& t) const {
        if (made_.rate == 0 && made_.encoding == Synthesis::Encoding::kept) return;
        const Recording r = recording_of(t.mode);
        const unsigned rate = made_.rate ? made_.rate : r.rate ? r.rate : 250;
        const bool fm = made_.encoding == Synthesis::Encoding::kept ? r.known && r.fm
                                                                    : made_.encoding == Synthesis::Encoding::fm;
        std::snprintf(t.mode, sizeof t.mode, "%uk %s", rate, fm ? "FM" : "MFM");
    }

    // The size code of a sector of `size` bytes; a size no code gives
    // (a sector of no one content) is taken as the track's.
    static unsigned char code_of(std::size_t size, unsigned char track) {
        unsigned char c = track;
        return size_code_of(size, c) ? c : track;
    }

    // The held track cannot go over as a whole.
    Outcome unconvertible(Unconverted::Why why) {
        return refuse_unconverted(source_, {why, held_.track.cylinder, held_.track.head, -1});
    }

    // A container that places tracks by cylinder and head reads its boot
    // area from its first places: the layout's k-th track must land at place
    // k (cylinder x sides + head), not after a track the disk lacks, or the
    // disk made would not boot.
    Outcome boot_in_place(unsigned sides) {
        for (std::size_t k = 0; k < boots_; ++k)
            if (std::size_t{boot_[k].cylinder} * sides + boot_[k].head != k)
                return refuse_unconverted(source_,
                                          {Unconverted::Why::boot_place, boot_[k].cylinder, boot_[k].head, -1});
        return Outcome::done;
    }

    Outcome close() {
        open_ = false;
        const Outcome o = writer_.put(held_);
        return o == Outcome::unconvertible ? refuse_unconverted(source_, explained(source_, writer_.refused())) : o;
    }

    Reading& source_;
    SystemSource* const system_;
    TrackWriter& writer_;
    HeldTrack& held_;
    const Synthesis& made_;
    DiskVisitor* const watcher_;
    bool open_ = false;
    std::size_t used_ = 0;  // the held track's data bytes placed so far
    std::size_t whole_ = 0;  // the held track's sectors handed whole so far
    std::size_t tracks_ = 0;  // tracks begun, the cut one too
    const std::size_t boot_tracks_;
    bool cut_ = false, cut_header_ = false;  // the image ends inside a track, or its header
    std::uint64_t end_ = 0;  // where, when the format refused there; else where the reading stopped
    struct Place {
        unsigned cylinder, head;
    };
    Place boot_[max_boot_tracks] = {};  // the source's boot tracks, in its order
    std::size_t boots_ = 0;
};

// The disk read once to measure it, nothing put out, then the image read
// again from its first byte, its header anew.
Outcome measure(Run& run, const WriteFiles& files, Buffer buffer, const Layout& layout, SystemSource* system,
                const Conversion& to, TrackWriter& writer) {
    const ImageFormat* format = run.format;
    writer.measuring(true);
    Driver driver(run, layout, system, writer, to.made, nullptr);
    Outcome o = driver.finish(run.format->read_tracks(run, layout, driver, Extent::every_track));
    writer.measuring(false);
    if (o != Outcome::done) return o;
    if (!sys_rewind(files.image)) return Outcome::image_read;
    run.start(Passage(files.image, -1, buffer.bytes, buffer.block_size));
    o = pick_format(run, {format, true});
    return o == Outcome::done ? run.format->read_header(run) : o;
}

Outcome drive(Run& run, const WriteFiles& files, Buffer buffer, const Layout& layout, SystemSource* system,
              const Conversion& to, DiskVisitor* watcher) {
    TrackWriter& writer = *to.to->create(*to.target, layout, to.made, *run.format);
    // What the writer refuses on its own, the run is refused for.
    auto told = [&](Outcome o) {
        return o == Outcome::unconvertible ? refuse_unconverted(run, explained(run, writer.refused())) : o;
    };
    Outcome o = Outcome::done;
    // A pipe is read once: the writer then does without the measure. The
    // measure's refusals are the driver's, told where they are decided.
    if (writer.measures() && sys_file_size(files.image) >= 0)
        o = measure(run, files, buffer, layout, system, to, writer);
    if (o == Outcome::done) o = told(writer.start());
    Driver driver(run, layout, system, writer, to.made, watcher);
    if (o == Outcome::done) o = driver.finish(run.format->read_tracks(run, layout, driver, Extent::every_track));
    if (o == Outcome::done) o = told(writer.end());
    return o;
}

}  // namespace

Outcome convert_image(Run& run, const WriteFiles& files, Buffer buffer, const Layout& layout, const ImageFormat* type,
                      const Conversion& to, DiskVisitor* watcher) {
    // The image is only read: the output is the target's, unless the image
    // is in the target's container already.
    Outcome outcome = start_write(run, files, buffer, layout, type, -1);
    if (outcome != Outcome::done) return outcome;
    const bool alone = files.system < 0;
    // The disk alone in its own container still goes through the model:
    // the write in place would give its boot area a system.
    if (to.to == run.format && !alone) {
        // Written in place, in the write's blocks: a block is what a
        // refused write holds back from a pipe. Nothing is out yet, and
        // the image is read afresh in them.
        if (buffer.write_block_size && buffer.write_block_size != buffer.block_size) {
            if (!sys_rewind(files.image)) return Outcome::image_read;
            run.start(Passage(files.image, files.output, buffer.bytes, buffer.write_block_size));
            if (Outcome o = pick_format(run, {type, true}); o != Outcome::done) return o;
        } else {
            run.image.output_to(files.output);
        }
        return write_in_place(run, files, layout, watcher, false);
    }
    Reading& target = *to.target;
    target.image = Passage(-1, files.output, to.buffer.bytes, to.buffer.block_size);
    target.format = to.to;
    target.text_size = 0;
    if (!to.to->create) return Outcome::read_only;
    outcome = run.format->read_header(run);
    // The target records the disk's protection where its container can.
    target.write_protected = run.write_protected;
    // The image is read, not written: its write protection does not apply.
    if (outcome == Outcome::done) outcome = check_type(run);
    if (outcome == Outcome::done) outcome = misnamed(run, to.to);
    if (outcome == Outcome::done && !alone) outcome = over_files(run, layout);
    if (outcome == Outcome::done) {
        SystemFile system(files, layout.start);
        outcome = drive(run, files, buffer, layout, alone ? nullptr : &system, to, watcher);
    }
    if (outcome == Outcome::done && !target.image.finish()) outcome = Outcome::output_write;
    return outcome;
}

// Declared with the write (forms/write.h), which the front end, the tests
// and the fuzzer call for a conversion too.
Outcome write_image(Run& run, const WriteFiles& files, Buffer buffer, const Layout& layout, const ImageFormat* type,
                    const Conversion* to, DiskVisitor* watcher) {
    if (to) return convert_image(run, files, buffer, layout, type, *to, watcher);
    Outcome outcome = start_write(run, files, buffer, layout, type, files.output);
    return outcome == Outcome::done ? write_in_place(run, files, layout, watcher) : outcome;
}

}  // namespace bootlay
