#pragma once
// The EXIF data of HEIF and AVIF files, taken out of the container by
// libheif and decoded by Exiv2's own EXIF parser. Exiv2's reader of these
// containers is never used: it refuses files whose EXIF data is fine (an ICC
// profile it does not like) and takes time quadratic in the boxes' nesting.

#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <stdexcept>

#include "base/regular_file.h"

namespace metadata {

// Whether `file` is for libheif to read: libheif's own check of its first
// bytes says yes or maybe (a "maybe", such as the brand mif1, is decided by
// opening the file).
bool is_for_libheif(const base::RegularFile& file);

// A HEIF file that libheif cannot open, or whose EXIF block is broken.
class HeifReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The EXIF data of the primary picture in `file`, read through its open
// descriptor; empty when it carries none. Throws HeifReadError, or
// Exiv2::Error for an EXIF block Exiv2 cannot parse.
Exiv2::ExifData read_heif_exif(const base::RegularFile& file);

}  // namespace metadata
