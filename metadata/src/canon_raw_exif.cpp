// CR3 metadata and previews from the file's own boxes.

#include "canon_raw_exif.h"

#include <array>
#include <string>

#include "base/decode_budget.h"
#include "base/regular_file.h"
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

int orientation_of(const std::optional<Exiv2::ExifData>& exif) {
    if (!exif) return 1;
    const auto tag = exif->findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag == exif->end() || tag->count() == 0) return 1;
    const long value = tag->toLong();
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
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

bool offer_cr3_previews(const std::filesystem::path& image_path,
                        const std::function<bool(const EmbeddedPreview&)>& take) {
    const base::Outcome<base::RegularFile> file = base::open_regular_file(image_path);
    if (!file || !iso::is_iso_media(file->descriptor.get())) return false;
    const int descriptor = file->descriptor.get();
    const auto size = static_cast<std::uint64_t>(file->status.st_size);
    std::optional<Exiv2::ExifData> exif;
    try {
        exif = read_cr3_exif(descriptor, size);
    } catch (...) {
        exif.reset();  // the previews still stand without their orientation
    }
    for (const iso::EmbeddedJpeg& jpeg : iso::cr3_previews(descriptor, size)) {
        if (base::check_decode_budget({jpeg.width, jpeg.height})) continue;
        EmbeddedPreview preview{std::string(std::size_t(jpeg.length), '\0'), "image/jpeg",
                                orientation_of(exif)};
        const std::span bytes(reinterpret_cast<std::uint8_t*>(preview.bytes.data()),
                              preview.bytes.size());
        if (base::read_at(descriptor, jpeg.offset, bytes) != bytes.size()) continue;
        if (take(preview)) return true;
    }
    return false;
}

}  // namespace metadata
