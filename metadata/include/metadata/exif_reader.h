#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "metadata/tag_set.h"

namespace metadata {

// Starts the console line of a failed read; the failure's description follows.
inline constexpr std::string_view kExifReadFailure = "Fehler beim Lesen der EXIF-Daten:  ";

// Reads the tag set of a photo with Exiv2. A format Exiv2 does not know gives
// an empty tag set. On failure (missing or unreadable file, corrupt metadata)
// prints "Fehler beim Lesen der EXIF-Daten:  <description>" to standard
// output and returns no tag set. Never throws.
//
// Safe to call from several threads at once: the one-time Exiv2 set-up runs
// under std::call_once, each call opens its own file, and console lines are
// written whole.
std::optional<TagSet> get_exif_data(const std::filesystem::path& image_path);

// What reading one file gave: the tag set, or no tag set and the failure's
// description.
struct ExifReading {
    std::optional<TagSet> tags;
    std::string failure;
};

// The same reading as get_exif_data, but a failure is reported in the result
// only; nothing is printed. Never throws; thread-safe like get_exif_data.
ExifReading read_exif_data(const std::filesystem::path& image_path);

}  // namespace metadata
