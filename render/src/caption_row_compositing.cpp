/*
 * Blends one row of the caption band into an RGB picture row in place, first darkening by the
 * shadow mask and then lightening towards white by the text mask. Rows outside the band are left
 * untouched.
 */
#include <cstring>

#include "render/caption_band.h"

namespace render {
namespace {

// value / 255, rounded to nearest, for 0 <= value <= 255 * 255.
inline unsigned divide_by_255(unsigned value) {
    // For 25400 this gives 25528, then (25528 + 99) >> 8 = 100, matching 99.6 rounded.
    value += 128;
    return (value + (value >> 8)) >> 8;
}

}  // namespace

void composite_caption_row(const CaptionBand& band, int y, std::uint8_t* rgb_row) {
    if (y < band.top || y >= band.top + band.height) return;
    const std::size_t width = static_cast<std::size_t>(band.width);
    const std::size_t offset = static_cast<std::size_t>(y - band.top) * width;
    const std::uint8_t* shadow = band.shadow.data() + offset;
    const std::uint8_t* text = band.text.data() + offset;

    std::size_t x = 0;
    while (x < width) {
        // Most of a band row is bare picture: skip it eight pixels at a time.
        if (x + 8 <= width) {
            std::uint64_t s = 0;
            std::uint64_t t = 0;
            std::memcpy(&s, shadow + x, 8);
            std::memcpy(&t, text + x, 8);
            if ((s | t) == 0) {
                x += 8;
                continue;
            }
        }
        const unsigned s = shadow[x];
        const unsigned t = text[x];
        if ((s | t) != 0) {
            std::uint8_t* pixel = rgb_row + 3 * x;
            for (int channel = 0; channel < 3; ++channel) {
                // A channel of 200 under shadow 128 drops to 100, and text 64 then adds 39, giving
                // 139. The sum cannot pass 255.
                unsigned c = divide_by_255(pixel[channel] * (255u - s));
                c += divide_by_255((255u - c) * t);
                pixel[channel] = static_cast<std::uint8_t>(c);
            }
        }
        ++x;
    }
}

}  // namespace render
