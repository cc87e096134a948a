/*
 * Picks one JPEG from the previews Exiv2 lists for a photo and copies its bytes out with the
 * photo's orientation. The choice rests on the listed properties alone, so just the winner's data
 * is fetched. Exceptions pass through the helpers and become nullopt in the public function.
 */
#include "metadata/embedded_preview.h"

#include <cstdint>
#include <exiv2/exiv2.hpp>

#include "exiv2_image.h"

namespace metadata {
namespace {

std::uint64_t pixel_count(const Exiv2::PreviewProperties& properties) {
    // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0.
    return std::uint64_t{properties.width_} * properties.height_;
}

// Larger by pixels; where sizes are unknown (0), by bytes.
bool is_larger(const Exiv2::PreviewProperties& a, const Exiv2::PreviewProperties& b) {
    // An entry of unknown size counts 0 pixels, so it loses to one with known dimensions whatever
    // its bytes.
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

std::optional<EmbeddedPreview> largest_jpeg_preview(const std::filesystem::path& image_path) {
    const std::unique_ptr<Exiv2::Image> image = open_exiv2_image(image_path);
    image->readMetadata();
    const Exiv2::PreviewManager previews(*image);
    const Exiv2::PreviewProperties* best = nullptr;
    // best points into this list, so the list must outlive the getPreviewImage call.
    const Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
    for (const Exiv2::PreviewProperties& properties : list) {
        if (properties.mimeType_ != "image/jpeg") continue;
        if (!best || is_larger(properties, *best)) best = &properties;
    }
    if (!best) return std::nullopt;
    const Exiv2::PreviewImage preview = previews.getPreviewImage(*best);
    // An empty winner ends the search; no smaller preview is tried.
    if (preview.size() == 0) return std::nullopt;
    return EmbeddedPreview{
        std::string(reinterpret_cast<const char*>(preview.pData()), preview.size()),
        orientation_of(image->exifData())};
}

}  // namespace

std::optional<EmbeddedPreview> read_embedded_preview(const std::filesystem::path& image_path) {
    try {
        return largest_jpeg_preview(image_path);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace metadata
