#pragma once
// A photo file opened for Exiv2.

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <memory>

#include "base/regular_file.h"

namespace metadata {

// Opens the photo in `file` (opened from `path`) with Exiv2; the metadata is
// not read yet. Null when no format Exiv2 knows matches (its format probes
// may also throw Exiv2::Error for a file shorter than they read).
std::unique_ptr<Exiv2::Image> open_image(base::RegularFile file, const std::filesystem::path& path);

}  // namespace metadata
