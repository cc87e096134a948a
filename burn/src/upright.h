#pragma once
// Turning a photo upright by its EXIF orientation (1 to 8): the tag read from
// the APP1 block, and decoded rows placed straight into a buffer of the
// upright picture.

#include <cstddef>
#include <cstdint>
#include <span>

namespace burn {

// The orientation tag (1 to 8) of IFD0 in an APP1 payload that starts with
// "Exif\0\0"; 1 when the payload is no EXIF block, the tag is missing or its
// value is out of range. Reads only inside the payload, whatever it holds.
int exif_orientation(std::span<const std::uint8_t> app1_payload);

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size of the upright picture: width and height swap for 5 to 8.
PictureSize upright_size(PictureSize stored, int orientation);

// Where stored pixel (x, y) lands in the upright buffer (packed RGB, rows of
// 3 * upright width bytes): at origin + x * step_x + y * step_y bytes.
struct UprightPlacement {
    std::ptrdiff_t origin = 0;
    std::ptrdiff_t step_x = 3;
    std::ptrdiff_t step_y = 0;
};

UprightPlacement upright_placement(PictureSize stored, int orientation);

// Copies `count` stored rows (packed RGB, 3 * stored width bytes each),
// the first of which is stored row `first_row`, into the upright buffer.
void place_rows_upright(const std::uint8_t* rows, int first_row, int count, int stored_width,
                        const UprightPlacement& placement, std::uint8_t* upright);

}  // namespace burn
