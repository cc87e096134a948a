#pragma once
// A photo file opened for Exiv2.

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "base/regular_file.h"

namespace metadata {

// A file whose container is cut or built to make its reader take too long.
class DamagedFile : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Opens the photo in `file` (opened from `path`) with Exiv2; the metadata is
// not read yet. Null when no format Exiv2 knows matches, for videos
// (QuickTime, AVI, Matroska, ASF), and for HEIF and AVIF files, which are
// read through libheif (heif_exif.h). An ISO base
// media file (CR3) is walked first and refused with DamagedFile when it is
// cut or nested too deep (a CR3 cut in its picture data may still give its
// tags and previews from its own boxes: canon_raw_exif.h). Exiv2's format probes may also throw
// Exiv2::Error for a file shorter than they read.
std::unique_ptr<Exiv2::Image> open_image(base::RegularFile file, const std::filesystem::path& path);

// Call when done with an image open_image gave: throws Exiv2::Error when the
// file shrank while Exiv2 read it, so that what was read may hold zeros in
// place of the file's bytes.
void check_complete_read(const Exiv2::Image& image);

}  // namespace metadata
