#pragma once
// Colour true to the ICC profiles Qt cannot apply, through Little CMS (the
// colour engine of the photo editors). Qt converts CMYK to RGB by the plain
// ink formula and reads only matrix-and-curve profiles; CMYK JPEGs (from
// print workflows) are decoded here with libjpeg, and pictures Qt decodes
// with a profile it cannot read (LUT-based ones) are converted here.

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>
#include <span>

// The picture of a CMYK (or YCCK) JPEG that carries a CMYK ICC profile,
// decoded at the smallest reduced scale that still covers a square of `box`
// pixels, converted to sRGB by that profile. Nothing for any other JPEG, and
// nothing when the profile cannot be used or the data does not decode (Qt's
// reader then says why). The pixels are as stored: no orientation applied.
std::optional<QImage> read_cmyk_jpeg(std::span<const std::uint8_t> jpeg, int box);

// The picture converted to sRGB through `profile`, an RGB or grey ICC
// profile, or nothing when Little CMS cannot use the profile for it. Alpha
// is kept.
std::optional<QImage> converted_to_srgb(const QImage& picture, const QByteArray& profile);
