// The system from another disk; see system_from.h.
#include "cli/system_from.h"

#include "cli/refusal.h"
#include "cli/runner.h"
#include "forms/extract.h"

namespace bootlay {

namespace {

// The source's reading and its system (runner.h says why it lies here).
Extraction source;
bool refused = false;

}  // namespace

const Layout& source_layout(const Options& options) {
    return options.system_layout_given ? options.system_layout : options.layout;
}

Outcome read_source_system(int fd, const Options& options, HeldSystem& held) {
    source.force = options.force;
    // The source is read, not written: none of its files is at stake.
    source.survey = false;
    const Layout& layout = source_layout(options);
    // Read by its content: --type names the write's image.
    const Outcome outcome = extract_image(source, fd, read_buffer(fd), layout, nullptr);
    refused = outcome != Outcome::done;
    held = {source.system, layout.system_size};
    return outcome;
}

bool source_refused() { return refused; }

SystemFileFit source_system_fit(const Options& options) {
    const std::int64_t length = std::int64_t{options.layout.start} + source_layout(options).system_size;
    SystemFileFit fit = system_file_fit(length, options.layout);
    fit.boot_copy = fit.short_copy = false;
    return fit;
}

int report_source_refused(Outcome outcome, const Options& options) {
    Options as_extract = options;
    as_extract.layout = source_layout(options);
    as_extract.type = nullptr;
    as_extract.to = nullptr;
    return report_source(outcome, source, as_extract, options.system_from);
}

}  // namespace bootlay
