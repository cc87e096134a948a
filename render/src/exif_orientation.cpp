/*
 * Finds a photo's orientation by walking the first directory of the TIFF block inside an EXIF
 * payload. exif_orientation checks the header and byte order, then steps through the entries until
 * one carries the orientation tag, which orientation_value decodes. Integers go through
 * TiffBlock::read, and an empty result from it leads to the answer 1.
 */
#include "exif_orientation.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace render {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::size_t kEntryBytes = 12;

// Integers of a TIFF block in its byte order, with every read bounds-checked.
class TiffBlock {
  public:
    TiffBlock(std::span<const std::uint8_t> bytes, bool big_endian)
        : bytes_(bytes), big_endian_(big_endian) {}

    std::optional<std::uint32_t> read(std::size_t offset, std::size_t width) const {
        // The offset is tested first because the subtraction would wrap round for an offset past
        // the end.
        if (offset > bytes_.size() || bytes_.size() - offset < width) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // Takes the most significant byte first: little-endian 12 01 is read from the back and
            // gives 0x0112.
            const std::size_t at = big_endian_ ? offset + i : offset + width - 1 - i;
            value = value << 8 | bytes_[at];
        }
        return value;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    bool big_endian_;
};

std::optional<std::uint32_t> orientation_value(const TiffBlock& tiff, std::size_t entry) {
    const auto tag = tiff.read(entry, 2);
    const auto type = tiff.read(entry + 2, 2);
    const auto count = tiff.read(entry + 4, 4);
    if (!tag || !type || !count || *tag != kOrientationTag || *count != 1) return std::nullopt;
    // A SHORT fills just the first two bytes of the four-byte value field; reading all four would
    // turn a big-endian 6 into 0x00060000.
    if (*type == kTypeShort) return tiff.read(entry + 8, 2);
    if (*type == kTypeLong) return tiff.read(entry + 8, 4);
    return std::nullopt;
}

}  // namespace

int exif_orientation(std::span<const std::uint8_t> app1_payload) {
    static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    if (app1_payload.size() < sizeof kExifHeader ||
        !std::equal(std::begin(kExifHeader), std::end(kExifHeader), app1_payload.begin()))
        return 1;
    const auto bytes = app1_payload.subspan(sizeof kExifHeader);
    if (bytes.size() < 8) return 1;
    bool big_endian = false;
    if (bytes[0] == 'M' && bytes[1] == 'M') {
        big_endian = true;
    } else if (bytes[0] != 'I' || bytes[1] != 'I') {
        return 1;
    }
    const TiffBlock tiff(bytes, big_endian);
    const auto magic = tiff.read(2, 2);
    const auto ifd0 = tiff.read(4, 4);
    if (magic != 42u || !ifd0) return 1;
    const auto entries = tiff.read(*ifd0, 2);
    if (!entries) return 1;
    for (std::size_t i = 0; i < *entries; ++i) {
        // Offsets count from the byte-order mark, and a two-byte count precedes the entries: with
        // ifd0 at 8, entry 1 starts at 8 + 2 + 12 = 22.
        const std::size_t entry = std::size_t(*ifd0) + 2 + i * kEntryBytes;
        if (entry + kEntryBytes > bytes.size()) break;
        if (tiff.read(entry, 2) != kOrientationTag) continue;
        const auto value = orientation_value(tiff, entry);
        // The first orientation entry decides, even when its value is unusable; later duplicates
        // are not looked at.
        return value && *value >= 1 && *value <= 8 ? int(*value) : 1;
    }
    return 1;
}

}  // namespace render
