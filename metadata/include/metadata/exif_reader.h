#pragma once

#include <filesystem>
#include <optional>

#include "metadata/tag_set.h"

namespace metadata {

// Reads the tag set of a photo with Exiv2. A format Exiv2 does not know gives
// an empty tag set. On failure (missing or unreadable file, corrupt metadata)
// prints "Fehler beim Lesen der EXIF-Daten:  <description>" to standard
// output and returns no tag set. Never throws.
std::optional<TagSet> get_exif_data(const std::filesystem::path& image_path);

}  // namespace metadata
