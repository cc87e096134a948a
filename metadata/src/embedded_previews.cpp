// The previews embedded in a photo file, through Exiv2's preview manager, and
// the photo's orientation.

#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <utility>

#include "base/picture.h"
#include "base/regular_file.h"
#include "canon_raw_exif.h"
#include "iso/iso.h"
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

std::unique_ptr<Exiv2::Image> read_image(const std::filesystem::path& image_path) {
    base::Outcome<base::RegularFile> file = base::open_regular_file(image_path);
    if (!file) return nullptr;
    std::unique_ptr<Exiv2::Image> image = open_image(std::move(*file), image_path);
    if (image) image->readMetadata();
    return image;
}

// Exiv2 adds a JPEG pair's offset and length in 32 bits and throws while
// listing when they overflow, which would lose every other preview with it;
// a pair that does not lie inside the file is dropped first.
void drop_pairs_outside(Exiv2::Image& image) {
    const std::uint64_t file_size = image.io().size();
    Exiv2::ExifData& exif = image.exifData();
    std::vector<std::string> outside;
    for (const Exiv2::Exifdatum& datum : exif) {
        if (datum.tagName() != "JPEGInterchangeFormat") continue;
        const auto length = exif.findKey(
            Exiv2::ExifKey("Exif." + datum.groupName() + ".JPEGInterchangeFormatLength"));
        if (length == exif.end() || datum.count() == 0 || length->count() == 0) continue;
        const std::uint64_t start = std::uint32_t(datum.toLong());
        const std::uint64_t size = std::uint32_t(length->toLong());
        if (start + size > file_size) outside.push_back(datum.groupName());
    }
    for (const std::string& group : outside) {
        for (const char* tag : {".JPEGInterchangeFormat", ".JPEGInterchangeFormatLength"}) {
            const auto found = exif.findKey(Exiv2::ExifKey("Exif." + group + tag));
            if (found != exif.end()) exif.erase(found);
        }
    }
}

// Whether every strip or tile of the first directory ends inside a file of
// `file_size` bytes.
bool data_inside(const Exiv2::ExifData& exif, std::uint64_t file_size) {
    for (const auto& [offsets_key, counts_key] :
         {std::pair{"Exif.Image.StripOffsets", "Exif.Image.StripByteCounts"},
          std::pair{"Exif.Image.TileOffsets", "Exif.Image.TileByteCounts"}}) {
        const auto offsets = exif.findKey(Exiv2::ExifKey(offsets_key));
        const auto counts = exif.findKey(Exiv2::ExifKey(counts_key));
        if (offsets == exif.end() || counts == exif.end()) continue;
        const long pieces = std::min(offsets->count(), counts->count());
        for (long i = 0; i < pieces; ++i) {
            const std::uint64_t start = std::uint32_t(offsets->toLong(i));
            const std::uint64_t size = std::uint32_t(counts->toLong(i));
            if (start + size > file_size) return false;
        }
    }
    return true;
}

// Entries that share their data list the same type, size and dimensions.
using Sameness = std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t>;

bool offer_previews(const std::filesystem::path& image_path,
                    const std::function<bool(const EmbeddedPreview&)>& take) {
    std::unique_ptr<Exiv2::Image> image;
    Exiv2::PreviewPropertiesList list;
    try {
        image = read_image(image_path);
        if (!image) return false;
        drop_pairs_outside(*image);
        list = Exiv2::PreviewManager(*image).getPreviewProperties();
    } catch (...) {
        return false;
    }
    std::stable_sort(list.begin(), list.end(), is_larger);
    const Exiv2::PreviewManager previews(*image);
    const int orientation = orientation_of(image->exifData());
    std::set<Sameness> offered;
    for (const Exiv2::PreviewProperties& properties : list) {
        if (!offered
                 .emplace(properties.mimeType_, properties.size_, properties.width_,
                          properties.height_)
                 .second)
            continue;
        if (base::check_decode_budget({properties.width_, properties.height_})) continue;
        EmbeddedPreview preview{{}, properties.mimeType_, orientation};
        try {
            const Exiv2::PreviewImage found = previews.getPreviewImage(properties);
            if (found.size() == 0) continue;
            preview.bytes.assign(reinterpret_cast<const char*>(found.pData()), found.size());
        } catch (...) {
            continue;  // one broken entry loses only itself
        }
        try {
            check_complete_read(*image);
        } catch (...) {
            return false;  // the file shrank: what was copied may be zeros
        }
        if (take(preview)) return true;
    }
    return false;
}

// The complete JPEG previews of a CR3 file Exiv2 cannot read, found in its
// own boxes, offered largest first.
bool offer_cr3_previews(const std::filesystem::path& image_path,
                        const std::function<bool(const EmbeddedPreview&)>& take) {
    const base::Outcome<base::RegularFile> file = base::open_regular_file(image_path);
    if (!file || !iso::is_iso_media(file->descriptor.get())) return false;
    const int descriptor = file->descriptor.get();
    const auto size = static_cast<std::uint64_t>(file->status.st_size);
    int orientation = 1;
    try {
        if (const auto exif = read_cr3_exif(descriptor, size)) orientation = orientation_of(*exif);
    } catch (...) {
        orientation = 1;  // the previews still stand without their orientation
    }
    for (const iso::EmbeddedJpeg& jpeg : iso::cr3_previews(descriptor, size)) {
        if (base::check_decode_budget({jpeg.width, jpeg.height})) continue;
        EmbeddedPreview preview{std::string(std::size_t(jpeg.length), '\0'), "image/jpeg",
                                orientation};
        const std::span bytes(reinterpret_cast<std::uint8_t*>(preview.bytes.data()),
                              preview.bytes.size());
        if (base::read_at(descriptor, jpeg.offset, bytes) != bytes.size()) continue;
        if (take(preview)) return true;
    }
    return false;
}

}  // namespace

bool for_each_embedded_preview(const std::filesystem::path& image_path,
                               const std::function<bool(const EmbeddedPreview&)>& take) {
    // A CR3 Exiv2 cannot read (cut in its picture data) lists its previews in its own boxes.
    return offer_previews(image_path, take) || offer_cr3_previews(image_path, take);
}

bool main_picture_complete(const std::filesystem::path& image_path) {
    try {
        const std::unique_ptr<Exiv2::Image> image = read_image(image_path);
        if (!image) return true;
        check_complete_read(*image);
        return data_inside(image->exifData(), image->io().size());
    } catch (...) {
        return true;
    }
}

int read_orientation(const std::filesystem::path& image_path) {
    try {
        const std::unique_ptr<Exiv2::Image> image = read_image(image_path);
        if (!image) return 1;
        check_complete_read(*image);
        return orientation_of(image->exifData());
    } catch (...) {
        return 1;
    }
}

}  // namespace metadata
