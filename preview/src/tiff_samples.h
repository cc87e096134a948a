#pragma once
// The samples of a TIFF picture's row as 8-bit RGBA pixels: grey (either
// way round), RGB, palette and CMYK, at 1 to 16 bits a sample, with or
// without an alpha sample, as libtiff reads them from strips and tiles
// stored pixel by pixel.

#include <cstdint>
#include <vector>

struct TiffSamples {
    enum class Colour { grey, inverted_grey, rgb, palette, cmyk };
    Colour colour = Colour::rgb;
    int bits = 8;                       // per sample: 1, 2, 4, 8 or 16
    int samples = 3;                    // per pixel, extra samples included
    int alpha_at = -1;                  // the alpha sample's place in a pixel, or none
    std::vector<std::uint8_t> palette;  // R, G, B for each index of a palette picture

    // Whether rows of this kind can be converted.
    bool convertible() const;
    // Whether a pixel is one bit of grey and nothing else (a fax page, a
    // line drawing); such rows are reduced straight from their bits.
    bool bilevel() const {
        return bits == 1 && samples == 1 && alpha_at < 0 &&
               (colour == Colour::grey || colour == Colour::inverted_grey);
    }
    // Converts `count` pixels starting at the first bit of `in` into `rgba`
    // (four bytes a pixel); `work` is room for one row of 8-bit samples.
    void to_rgba(const std::uint8_t* in, int count, std::vector<std::uint8_t>& work,
                 std::uint8_t* rgba) const;
};
