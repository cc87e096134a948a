#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace metadata {

// The bytes of the largest JPEG preview embedded in a photo file (a RAW
// file's preview, an EXIF thumbnail), or nullopt when there is none or the
// file cannot be read. Never throws, prints nothing; thread-safe.
std::optional<std::string> read_embedded_preview(const std::filesystem::path& image_path);

}  // namespace metadata
