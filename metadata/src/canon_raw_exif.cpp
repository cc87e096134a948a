// CR3 metadata from the file's own boxes.

#include "canon_raw_exif.h"

#include <array>
#include <string>

#include "iso/iso.h"

namespace metadata {
namespace {

// The tags of a block whose first directory belongs to `group`, which
// Exiv2 decodes as IFD0, under that group's keys.
void add_as_group(Exiv2::ExifData& exif, const iso::Bytes& block, const char* group) {
    Exiv2::ExifData decoded;
    Exiv2::ExifParser::decode(decoded, block.data(), static_cast<std::uint32_t>(block.size()));
    for (const Exiv2::Exifdatum& datum : decoded) {
        if (datum.groupName() != "Image") continue;
        exif.add(Exiv2::ExifKey(datum.tag(), group), &datum.value());
    }
}

}  // namespace

std::optional<Exiv2::ExifData> read_cr3_exif(int descriptor, std::uint64_t size) {
    const std::vector<iso::Bytes> blocks = iso::read_cr3_tiff_blocks(descriptor, size);
    if (blocks.empty()) return std::nullopt;
    static constexpr std::array<const char*, 4> kGroups = {"Image", "Photo", nullptr, "GPSInfo"};
    Exiv2::ExifData exif;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (kGroups[i] != nullptr) add_as_group(exif, blocks[i], kGroups[i]);
    }
    return exif;
}

}  // namespace metadata
