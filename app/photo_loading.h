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

#include "base/outcome.h"

// A file name from Qt as the file system takes it.
std::filesystem::path file_path(const QString& path);

// The file a drop is about: the first dropped URL, when it names a local,
// existing regular file (a symbolic link to one counts). Folders, missing
// files, devices, pipes and remote URLs give nothing.
std::optional<QString> first_dropped_file(const QList<QUrl>& urls);

// The largest picture a preview may take; a smaller picture keeps its size.
inline constexpr int kPreviewBox = 550;

// The size to decode a picture at so that, turned upright, it fits into the
// preview box with its aspect ratio kept and is never enlarged. `stored` is
// the size as stored in the file; when `turned` (orientation 5 to 8) the
// upright picture has width and height swapped, and the result is given in
// the stored orientation again, as QImageReader::setScaledSize expects it.
QSize preview_decode_size(QSize stored, bool turned);

// Everything one drop shows: the path, its upright preview and its summary
// line, made completely before the window takes any of it over.
struct LoadedPhoto {
    QString path;
    QImage preview;
    QString summary_line;
};

// Decodes the preview and composes the summary line of a photo file.
//
// The preview is decoded scaled to fit the preview box, so a large photo
// stays fast. A file Qt cannot read (a RAW file, for one) falls back to the
// largest JPEG preview embedded in it; so does a file whose own picture is
// smaller than that preview (a TIFF-based RAW file's thumbnail).
//
// Never throws. A failure (no picture, undecodable, no tag set, a zero
// denominator) gives a German reason and, as detail, the description of Qt
// or of the metadata library.
base::Outcome<LoadedPhoto> load_photo(const QString& path);
