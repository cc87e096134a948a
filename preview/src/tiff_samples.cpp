/*
 * Turns a row of TIFF samples into 8-bit RGBA in two stages: samples of other widths are first
 * brought to one byte each, then one loop for the colour model writes red, green and blue, and a
 * last loop writes alpha. Rows of 8-bit samples skip the first stage and are read in place. The
 * conversion repeats none of the checks in convertible(), so that must have returned true first.
 */
#include "tiff_samples.h"

#include <cstring>

namespace {

int colour_samples(TiffSamples::Colour colour) {
    switch (colour) {
        case TiffSamples::Colour::rgb:
            return 3;
        case TiffSamples::Colour::cmyk:
            return 4;
        default:
            return 1;
    }
}

// Samples of fewer than 8 bits, one a pixel, as bytes: scaled to 0..255 for
// grey, kept as they are for palette indices.
void unpack_bits(const std::uint8_t* in, std::size_t count, int bits, bool scale,
                 std::uint8_t* out) {
    const unsigned mask = (1U << unsigned(bits)) - 1;
    // 255 divides evenly by each mask, so the top value lands exactly on 255: the factor is 255
    // for 1 bit, 85 for 2 and 17 for 4.
    const unsigned factor = scale ? 255 / mask : 1;
    std::size_t i = 0;
    if (bits == 1) {
        // A byte at a time: bilevel pictures (fax codes) are the largest by pixels.
        const auto on = std::uint8_t(factor);
        for (; i + 8 <= count; i += 8) {
            const unsigned byte = in[i / 8];
            for (unsigned k = 0; k < 8; ++k) out[i + k] = (byte >> (7 - k)) & 1U ? on : 0;
        }
    }
    for (; i < count; ++i) {
        const std::size_t bit = i * std::size_t(bits);
        // The first pixel sits in a byte's highest bits. At 2 bits, pixel 5 starts at bit 10, so
        // byte 1 is shifted right by 8 - 2 - 2 = 4.
        const unsigned shift = 8 - unsigned(bits) - unsigned(bit % 8);
        out[i] = std::uint8_t(((in[bit / 8] >> shift) & mask) * factor);
    }
}

void high_bytes(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t sample = 0;
        // `in` need not be aligned for 16-bit reads, hence the copy; the sample is taken in the
        // machine's own byte order.
        std::memcpy(&sample, in + 2 * i, 2);
        out[i] = std::uint8_t(sample >> 8);
    }
}

std::uint8_t ink_to_light(unsigned ink, unsigned black) {
    // Adding 127 rounds to the nearest value: ink 55 with black 155 gives (200 * 100 + 127) / 255
    // = 78.
    return std::uint8_t(((255 - ink) * (255 - black) + 127) / 255);
}

}  // namespace

bool TiffSamples::convertible() const {
    const bool byte_sized = bits == 8 || bits == 16;
    const bool few_bits = bits == 1 || bits == 2 || bits == 4;
    const bool one_sample = colour_samples(colour) == 1;
    if (!byte_sized && !(few_bits && one_sample && samples == 1)) return false;
    // A full table, 48 bytes at 4 bits or 768 at 8, keeps each possible index inside the palette,
    // which to_rgba reads without a check.
    if (colour == Colour::palette && (bits == 16 || palette.size() < (3U << unsigned(bits)))) {
        return false;
    }
    return samples >= colour_samples(colour) && (alpha_at < 0 || alpha_at < samples);
}

void TiffSamples::to_rgba(const std::uint8_t* in, int count, std::vector<std::uint8_t>& work,
                          std::uint8_t* rgba) const {
    const std::size_t values = std::size_t(count) * std::size_t(samples);
    const std::uint8_t* s = in;
    if (bits != 8) {
        work.resize(values);
        if (bits == 16) {
            high_bytes(in, values, work.data());
        } else {
            unpack_bits(in, values, bits, colour != Colour::palette, work.data());
        }
        s = work.data();
    }
    // One loop for each colour model: the model is the row's, not each pixel's.
    const auto step = std::size_t(samples);
    const auto pixels = std::size_t(count);
    switch (colour) {
        case Colour::grey:
        case Colour::inverted_grey: {
            // Exclusive or with 0xff is 255 - v, so an inverted sample of 0x30 becomes 0xcf.
            const std::uint8_t flip = colour == Colour::grey ? 0 : 0xff;
            for (std::size_t i = 0; i < pixels; ++i) {
                const auto v = std::uint8_t(s[i * step] ^ flip);
                rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = v;
            }
            break;
        }
        case Colour::rgb:
            for (std::size_t i = 0; i < pixels; ++i) std::memcpy(rgba + 4 * i, s + i * step, 3);
            break;
        case Colour::palette:
            for (std::size_t i = 0; i < pixels; ++i) {
                std::memcpy(rgba + 4 * i, &palette[std::size_t(s[i * step]) * 3], 3);
            }
            break;
        case Colour::cmyk:
            for (std::size_t i = 0; i < pixels; ++i) {
                const std::uint8_t* ink = s + i * step;
                for (int c = 0; c < 3; ++c)
                    rgba[4 * i + std::size_t(c)] = ink_to_light(ink[c], ink[3]);
            }
            break;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        rgba[4 * i + 3] = alpha_at >= 0 ? s[i * step + std::size_t(alpha_at)] : 0xff;
    }
}
