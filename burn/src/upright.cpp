/*
 * Reads the orientation number out of an EXIF block and turns it into a linear map from stored
 * pixels to byte offsets in the upright buffer. exif_orientation falls back to 1, which means no
 * turn, when a read fails. upright_placement gives the map as an origin and two steps, and
 * place_rows_upright applies it to one strip of decoded rows at a time. No state is kept between
 * calls, so strips can come in any order as long as first_row is right.
 */
#include "upright.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace burn {

// --- The orientation tag -----------------------------------------------------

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

    // Testing offset first keeps the subtraction from wrapping below zero. A width above 4 would
    // not fit the result.
    std::optional<std::uint32_t> read(std::size_t offset, std::size_t width) const {
        if (offset > bytes_.size() || bytes_.size() - offset < width) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // Little-endian bytes are taken from the last back to the first: 06 00 at width 2
            // reads 00, then 06, and gives 6.
            const std::size_t at = big_endian_ ? offset + i : offset + width - 1 - i;
            value = value << 8 | bytes_[at];
        }
        return value;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    bool big_endian_;
};

// With a count of 1 the value lies in the entry itself, in the last 4 of its 12 bytes. A SHORT
// fills the first 2 of them in either byte order, so reading 4 would give 6 as 0x60000 in a
// big-endian block.
std::optional<std::uint32_t> orientation_value(const TiffBlock& tiff, std::size_t entry) {
    const auto tag = tiff.read(entry, 2);
    const auto type = tiff.read(entry + 2, 2);
    const auto count = tiff.read(entry + 4, 4);
    if (!tag || !type || !count || *tag != kOrientationTag || *count != 1) return std::nullopt;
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
        // TIFF offsets count from the byte-order mark, not from the start of the payload.
        const std::size_t entry = std::size_t(*ifd0) + 2 + i * kEntryBytes;
        if (entry + kEntryBytes > bytes.size()) break;
        if (tiff.read(entry, 2) != kOrientationTag) continue;
        // The first orientation entry decides; one with a bad type, count or value gives 1 with no
        // look at later entries.
        const auto value = orientation_value(tiff, entry);
        return value && *value >= 1 && *value <= 8 ? int(*value) : 1;
    }
    return 1;
}

// --- Turning -----------------------------------------------------------------

PictureSize upright_size(PictureSize stored, int orientation) {
    if (orientation >= 5 && orientation <= 8) std::swap(stored.width, stored.height);
    return stored;
}

// The origin is where stored (0, 0) lands. For 4 x 3 pixels at orientation 6 the upright row is 9
// bytes and the result {6, 9, -3}: stored (0, 0) goes to byte 6, the top right, and (3, 2) to 6 +
// 27 - 6 = 27, the start of the last row.
UprightPlacement upright_placement(PictureSize stored, int orientation) {
    const std::ptrdiff_t w = stored.width;
    const std::ptrdiff_t h = stored.height;
    const PictureSize upright = upright_size(stored, orientation);
    const std::ptrdiff_t row = std::ptrdiff_t(upright.width) * 3;
    switch (orientation) {
        case 2:  // mirrored left to right
            return {(w - 1) * 3, -3, row};
        case 3:  // turned half round
            return {(h - 1) * row + (w - 1) * 3, -3, -row};
        case 4:  // mirrored top to bottom
            return {(h - 1) * row, 3, -row};
        case 5:  // mirrored along the main diagonal
            return {0, row, 3};
        case 6:  // stored turned a quarter anticlockwise: turn clockwise
            return {(h - 1) * 3, row, -3};
        case 7:  // mirrored along the other diagonal
            return {(w - 1) * row + (h - 1) * 3, -row, -3};
        case 8:  // stored turned a quarter clockwise: turn anticlockwise
            return {(w - 1) * row, -row, 3};
        default:
            return {0, 3, row};
    }
}

void place_rows_upright(const std::uint8_t* rows, int first_row, int count, int stored_width,
                        const UprightPlacement& placement, std::uint8_t* upright) {
    const std::size_t row_bytes = std::size_t(stored_width) * 3;
    // The source holds the strip alone while the map counts from stored row 0, so first_row shifts
    // the target and not the source.
    std::uint8_t* const strip = upright + placement.origin + first_row * placement.step_y;
    // A picture one pixel high can take this branch at 5 to 8 too, since its upright row is 3
    // bytes. Both loops compute the same offsets and differ just in the order of copying.
    if (placement.step_x == 3 || placement.step_x == -3) {
        for (int i = 0; i < count; ++i) {
            std::uint8_t* target = strip + i * placement.step_y;
            const std::uint8_t* source = rows + std::size_t(i) * row_bytes;
            for (int x = 0; x < stored_width; ++x)
                std::memcpy(target + x * placement.step_x, source + std::size_t(x) * 3, 3);
        }
        return;
    }
    // A quarter turn: the pixels of one stored column over the strip lie
    // next to each other in the upright buffer, so go column by column.
    for (int x = 0; x < stored_width; ++x) {
        std::uint8_t* target = strip + x * placement.step_x;
        const std::uint8_t* source = rows + std::size_t(x) * 3;
        for (int i = 0; i < count; ++i)
            std::memcpy(target + i * placement.step_y, source + std::size_t(i) * row_bytes, 3);
    }
}

}  // namespace burn
