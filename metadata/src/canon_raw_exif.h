#pragma once
// The EXIF data of a CR3 file read from its own metadata boxes, for a file
// Exiv2's CR3 reader refuses (one cut in its picture data).

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <functional>
#include <optional>

#include "metadata/metadata.h"

namespace metadata {

// The tags of the CMT1 (IFD0), CMT2 (Exif) and CMT4 (GPS) boxes of the CR3
// file open as `descriptor`; nothing when it has none.
std::optional<Exiv2::ExifData> read_cr3_exif(int descriptor, std::uint64_t size);

// Offers the complete JPEG previews of a CR3 file, largest first, as
// for_each_embedded_preview does; false when it has none or `take` took none.
bool offer_cr3_previews(const std::filesystem::path& image_path,
                        const std::function<bool(const EmbeddedPreview&)>& take);

}  // namespace metadata
