#pragma once
// Opening a file with Exiv2, safe to call from several threads at once.

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <memory>

namespace metadata {

// Opens `path` as a local file (never as a URL, "-" or a data URI) after the
// one-time library set-up: ISO BMFF (CR3, HEIF, AVIF) on, Exiv2's own log
// muted, the XMP toolkit initialised with a lock. The metadata is not read yet.
// Throws Exiv2::Error when the file cannot be opened or its format is unknown,
// std::runtime_error for a path that exists but is no regular file.
std::unique_ptr<Exiv2::Image> open_exiv2_image(const std::filesystem::path& path);

}  // namespace metadata
