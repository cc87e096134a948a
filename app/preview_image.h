#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <stdexcept>

// The largest picture a preview may take; a smaller picture keeps its size.
inline constexpr int kPreviewBox = 550;

// Why no preview could be made; what() is a readable description.
class PreviewError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The size to decode a picture at so that, turned upright, it fits into the
// preview box with its aspect ratio kept and is never enlarged. `stored` is
// the size as stored in the file; when `turned` (orientation 5 to 8) the
// upright picture has width and height swapped, and the result is given in
// the stored orientation again, as QImageReader::setScaledSize expects it.
QSize preview_decode_size(QSize stored, bool turned);

// Decodes the upright preview of an image file, scaled while decoding so a
// large photo stays fast. A file Qt cannot read (a RAW file, for one) falls
// back to the largest JPEG preview embedded in it; so does a file whose own
// picture is smaller than that preview (a TIFF-based RAW file's thumbnail).
// Throws PreviewError with the reason the file itself could not be read.
QImage load_preview(const QString& path);
