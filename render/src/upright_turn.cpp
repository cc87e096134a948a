#include "upright_turn.h"

#include <cstring>
#include <utility>

namespace render {

PictureSize upright_size(PictureSize stored, int orientation) {
    if (orientation >= 5 && orientation <= 8) std::swap(stored.width, stored.height);
    return stored;
}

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
    std::uint8_t* const strip = upright + placement.origin + first_row * placement.step_y;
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

}  // namespace render
