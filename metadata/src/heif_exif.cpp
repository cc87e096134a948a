// EXIF data of HEIF and AVIF files through libheif, or through the file's
// own boxes where libheif is shown a view without their references.

#include "heif_exif.h"

#include <array>
#include <string>
#include <vector>

#include "iso/iso.h"

namespace metadata {
namespace {

Exiv2::ExifData decode_tiff(const std::uint8_t* tiff, std::size_t size) {
    Exiv2::ExifData exif;
    // At most iso::kExifBlockLimit bytes.
    Exiv2::ExifParser::decode(exif, tiff, static_cast<std::uint32_t>(size));
    return exif;
}

// The block as stored: a 4-byte offset to the TIFF header, then the EXIF data.
Exiv2::ExifData decode_exif_block(const std::vector<std::uint8_t>& block) {
    if (block.size() < 4) {
        throw HeifReadError("EXIF block of " + std::to_string(block.size()) + " bytes");
    }
    const std::uint64_t offset = std::uint64_t{block[0]} << 24 | std::uint64_t{block[1]} << 16 |
                                 std::uint64_t{block[2]} << 8 | block[3];
    if (offset >= block.size() - 4) throw HeifReadError("EXIF block's TIFF header beyond its end");
    return decode_tiff(block.data() + 4 + offset, block.size() - 4 - offset);
}

// The EXIF block libheif assigned to the primary picture.
Exiv2::ExifData exif_through_libheif(const iso::HeifFile& file) {
    const iso::Libheif& heif = *iso::libheif();
    base::Outcome<iso::HeifHandle> handle = iso::primary_handle(file);
    if (!handle) throw HeifReadError(handle.failure().detail);
    heif_item_id id = 0;
    if (heif.get_metadata_block_ids(handle->get(), "Exif", &id, 1) < 1) return {};
    const std::size_t size = heif.get_metadata_size(handle->get(), id);
    if (size > iso::kExifBlockLimit) {
        throw HeifReadError("EXIF block of " + std::to_string(size) + " bytes, more than " +
                            std::to_string(iso::kExifBlockLimit));
    }
    std::vector<std::uint8_t> block(size);
    const heif_error error = heif.get_metadata(handle->get(), id, block.data());
    if (error.code != heif_error_Ok) throw HeifReadError(iso::words_of(error));
    return decode_exif_block(block);
}

}  // namespace

bool is_for_libheif(const base::RegularFile& file) {
    std::array<std::uint8_t, 64> head{};
    const std::size_t got = base::read_at(file.descriptor.get(), 0, head);
    return iso::is_for_libheif(std::span(head).first(got));
}

Exiv2::ExifData read_heif_exif(const base::RegularFile& file) {
    const int descriptor = file.descriptor.get();
    const auto size = static_cast<std::uint64_t>(file.status.st_size);
    const base::Outcome<iso::HeifFile> opened = iso::open_heif(descriptor, size);
    if (!opened) throw HeifReadError(opened.failure().detail);
    if (!opened->references_hidden()) return exif_through_libheif(*opened);
    // libheif was not shown how the EXIF item is linked: read it from the boxes.
    const base::Outcome<std::optional<iso::Bytes>> tiff = iso::read_primary_exif(descriptor, size);
    if (!tiff) throw HeifReadError(tiff.failure().detail);
    if (!*tiff) return {};
    return decode_tiff((*tiff)->data(), (*tiff)->size());
}

}  // namespace metadata
