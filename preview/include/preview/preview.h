#pragma once
// From a photo file to everything the window shows of it, without any
// widget: its upright sRGB preview and its full size. The summary line is
// the metadata library's.
// Every decoder behind it is bounded before it starts: memory in proportion
// to the preview it makes, and beyond that only in proportion to the file's
// own size.

#include <QImage>
#include <QSize>
#include <QtGlobal>
#include <filesystem>

#include "base/outcome.h"
#include "base/picture.h"

// The largest picture a preview may take, in the window's own (logical)
// pixels; a smaller picture keeps its size.
inline constexpr int kPreviewBox = 550;

// The side of the square a preview is decoded into on a screen with this
// device pixel ratio: sharp on a high-density screen.
int preview_box_for(qreal device_pixel_ratio);

// The size to decode a picture at so that, turned upright, it fits into a
// square of `box` pixels with its aspect ratio kept and is never enlarged.
// `stored` is the size as stored in the file; when `turned` (orientation 5
// to 8) the upright picture has width and height swapped, and the result is
// given in the stored orientation again, as QImageReader::setScaledSize
// expects it.
QSize preview_decode_size(QSize stored, bool turned, int box = kPreviewBox);

// The picture of one drop: the file and its upright preview, made
// completely before the window takes any of it over.
struct LoadedPhoto {
    std::filesystem::path file;
    // In sRGB. Marked with a device pixel ratio so that it takes the same
    // room in the window on every screen: the screen's ratio when the
    // picture has the pixels for it, less when it has not.
    QImage preview;
    // The size of the whole picture the preview was made from, upright (of
    // the embedded preview where the file's own picture was not decoded).
    QSize full_size;
};

// Decodes the preview of a photo file.
//
// The format is recognised once, by the file's first bytes, and the file
// goes to that format's decoder: JPEG (CMYK ones true to their profile),
// HEIF and AVIF, WebP, PNG, TIFF, the RAW formats by their embedded
// previews, and Qt's other raster readers (BMP, GIF, ICO, PNM, ...). SVG and
// other vector or document formats are no picture here: no reader ever
// opens another file than this one. The preview is decoded scaled to fit
// the preview box times the device pixel ratio; a file whose own picture
// does not decode, or is smaller than the preview embedded in it (a RAW
// file's thumbnail), shows the largest embedded preview instead. A picture
// with a colour profile is converted to sRGB.
//
// Never throws. A failure (missing or unreadable file, no picture, an
// unsupported, damaged or cut one, one whose claimed size its bytes cannot
// hold) gives a reason and, as detail, what was wrong in technical words,
// without a line feed.
base::Outcome<LoadedPhoto> load_photo(const std::filesystem::path& file,
                                      qreal device_pixel_ratio = 1.0);
