#pragma once
// The previews a photo file carries besides its picture (a RAW file's JPEG
// previews, an EXIF thumbnail), found by the metadata library.

#include <filesystem>
#include <optional>

#include "picture_file.h"

// The upright preview made from the largest preview embedded in the file
// that decodes, fitted into a square of `box` pixels; nothing when there is
// none. Each is bounded by its own header and size before it is decoded; one
// that is refused or does not decode is passed over.
std::optional<Preview> embedded_preview(const std::filesystem::path& file, int box);
