#pragma once
// CMYK JPEG pictures (from print workflows) shown true to their ICC profile:
// Qt converts CMYK to RGB by the plain ink formula and cannot apply a CMYK
// profile, so these are decoded with libjpeg and converted with Little CMS.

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
