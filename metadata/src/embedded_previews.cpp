// The previews embedded in a photo file, through Exiv2's preview manager.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "metadata/metadata.h"
#include "photo_file.h"

namespace metadata {
namespace {

std::uint64_t pixel_count(const Exiv2::PreviewProperties& properties) {
    return std::uint64_t{properties.width_} * properties.height_;
}

// Larger by pixels; where sizes are unknown (0), by bytes.
bool is_larger(const Exiv2::PreviewProperties& a, const Exiv2::PreviewProperties& b) {
    if (pixel_count(a) != pixel_count(b)) return pixel_count(a) > pixel_count(b);
    return a.size_ > b.size_;
}

// Values outside 1 to 8 (or a tag without value) count as upright.
int orientation_of(const Exiv2::ExifData& exif) {
    const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag == exif.end() || tag->count() == 0) return 1;
    const long value = tag->toLong();
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

std::vector<EmbeddedPreview> embedded_previews(const std::filesystem::path& image_path) {
    base::Outcome<base::RegularFile> file = base::open_regular_file(image_path);
    if (!file) return {};
    const std::unique_ptr<Exiv2::Image> image = open_image(std::move(*file), image_path);
    if (!image) return {};
    image->readMetadata();
    const Exiv2::PreviewManager previews(*image);
    Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
    std::stable_sort(list.begin(), list.end(), is_larger);
    const int orientation = orientation_of(image->exifData());
    std::vector<EmbeddedPreview> found;
    for (const Exiv2::PreviewProperties& properties : list) {
        const Exiv2::PreviewImage preview = previews.getPreviewImage(properties);
        if (preview.size() == 0) continue;
        found.push_back(
            {std::string(reinterpret_cast<const char*>(preview.pData()), preview.size()),
             properties.mimeType_, orientation});
    }
    check_complete_read(*image);
    return found;
}

}  // namespace

std::vector<EmbeddedPreview> read_embedded_previews(const std::filesystem::path& image_path) {
    try {
        return embedded_previews(image_path);
    } catch (...) {
        return {};
    }
}

}  // namespace metadata
