/*
 * Adapts the metadata library's returned outcomes to two other styles: a failed read ends as a
 * printed line and nullopt, a failed composition as an exception.
 */
#include "exif_summary.h"

#include <iostream>

std::optional<metadata::TagSet> get_exif_data(const std::filesystem::path& image_path) {
    base::Outcome<metadata::TagSet> reading = metadata::read_exif_data(image_path);
    if (reading) return std::move(*reading);
    // Comes before the print, so no_picture stays silent; its empty set passes the check in
    // extract_exif_info that nullopt fails.
    if (reading.failure().reason == base::Reason::no_picture) return metadata::TagSet{};
    // One write, so that lines of files read side by side stay whole.
    std::cout << std::string(kExifReadFailure) + reading.failure().detail + "\n" << std::flush;
    return std::nullopt;
}

std::string extract_exif_info(const std::optional<metadata::TagSet>& tags) {
    if (!tags) throw SummaryError({base::Reason::no_tag_set, "no EXIF data could be read"});
    base::Outcome<std::string> line = metadata::compose_summary_line(*tags);
    if (!line) throw SummaryError(line.failure());
    return std::move(*line);
}
