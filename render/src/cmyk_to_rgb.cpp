/*
 * Converts CMYK rows to RGB in integer arithmetic, multiplying each colour's remaining light by
 * that of black.
 */
#include "cmyk_to_rgb.h"

namespace render {
namespace {

// a * b / 255, rounded.
std::uint8_t scale(unsigned a, unsigned b) {
    const unsigned product = a * b + 128;
    return static_cast<std::uint8_t>((product + (product >> 8)) >> 8);
}

}  // namespace

void cmyk_row_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, int width, bool inverted) {
    // XOR with 255 equals 255 - value, so ink 55 becomes light 200; inverted samples already hold
    // light.
    const unsigned flip = inverted ? 0 : 255;
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = cmyk[3] ^ flip;
        rgb[0] = scale(cmyk[0] ^ flip, k);
        rgb[1] = scale(cmyk[1] ^ flip, k);
        rgb[2] = scale(cmyk[2] ^ flip, k);
    }
}

}  // namespace render
