#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace metadata {

struct EmbeddedPreview {
    std::string jpeg;     // the preview's JPEG bytes
    int orientation = 1;  // the file's EXIF orientation (1 to 8); previews are stored unturned
};

// The largest JPEG preview embedded in a photo file (a RAW file's preview, an
// EXIF thumbnail), or nullopt when there is none or the file cannot be read.
// Never throws, prints nothing; thread-safe.
std::optional<EmbeddedPreview> read_embedded_preview(const std::filesystem::path& image_path);

}  // namespace metadata
