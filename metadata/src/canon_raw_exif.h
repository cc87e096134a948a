#pragma once
// The EXIF data of a CR3 file read from its own metadata boxes, for a file
// Exiv2's CR3 reader refuses (one cut in its picture data); its previews
// are offered by for_each_embedded_preview.

#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <optional>

namespace metadata {

// The tags of the CMT1 (IFD0), CMT2 (Exif) and CMT4 (GPS) boxes of the CR3
// file open as `descriptor`; nothing when it has none.
std::optional<Exiv2::ExifData> read_cr3_exif(int descriptor, std::uint64_t size);

}  // namespace metadata
