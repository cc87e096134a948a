#pragma once
// The EXIF data an older PNG keeps in a text chunk instead of an eXIf chunk.

#include <exiv2/exiv2.hpp>

namespace metadata {

// For a PNG whose EXIF data Exiv2 left empty: the EXIF data of its first
// tEXt, zTXt or iTXt chunk of keyword "Raw profile type exif" (or "Raw
// profile type APP1"), hex-coded as ImageMagick writes it. Exiv2 reads such
// a chunk itself only when its data begins with "Exif\0\0"; this reads it
// with or without that header. Leaves any other image, and a PNG without
// such a chunk or with a damaged one, as it is. Reads at most one chunk's
// bytes into memory and inflates at most twice the largest EXIF data an
// APP1 segment chain could hold.
void add_png_text_exif(Exiv2::Image& image);

}  // namespace metadata
