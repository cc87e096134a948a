#pragma once
// From a dropped file to everything the window shows of it, without any
// widget: which dropped item counts, its upright preview and its summary line.

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <optional>

#include "base/jpeg_frame.h"
#include "base/outcome.h"

// A file name from Qt as the file system takes it.
std::filesystem::path file_path(const QString& path);

// A file name as the window shows it. Qt cannot hold every name the file
// system allows: bytes that are no valid UTF-8 show as replacement marks,
// so the result is for reading only, never for opening the file.
QString shown_path(const std::filesystem::path& file);

// The local file a URL names, taken byte for byte from its percent-encoded
// path, so that a name that is no valid UTF-8 still names its file. Nothing
// for other schemes and for files on other hosts.
std::optional<std::filesystem::path> local_file_of(const QUrl& url);

// The file a drop is about: the first dropped URL, when it names a local,
// existing regular file (a symbolic link to one counts). Folders, missing
// files, devices, pipes and remote URLs give nothing.
std::optional<std::filesystem::path> first_dropped_file(const QList<QUrl>& urls);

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

// Everything one drop shows: the file, its upright preview and its summary
// line, made completely before the window takes any of it over.
struct LoadedPhoto {
    std::filesystem::path file;
    // In sRGB. Marked with a device pixel ratio so that it takes the same
    // room in the window on every screen: the screen's ratio when the
    // picture has the pixels for it, less when it has not.
    QImage preview;
    QString summary_line;
};

// Decodes the preview and composes the summary line of a photo file.
//
// The preview is decoded scaled to fit the preview box times the device
// pixel ratio, so a large photo stays fast and the preview sharp. HEIF and
// AVIF files are decoded with libheif. A file Qt cannot read (a RAW file,
// for one) falls back to the largest JPEG preview embedded in it; so does a
// file whose own picture is smaller than that preview (a TIFF-based RAW
// file's thumbnail). A picture with a colour profile is converted to sRGB.
//
// Never throws. A failure (missing or unreadable file, no picture, an
// unsupported or damaged one, unreadable EXIF data, a zero denominator)
// gives a German reason and, as detail, the description of Qt or of the
// library that failed; the metadata library's reasons are the ones
// `exif-caption summary` gives for the same file.
base::Outcome<LoadedPhoto> load_photo(const std::filesystem::path& file,
                                      qreal device_pixel_ratio = 1.0);
