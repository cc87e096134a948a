#pragma once
// Photos made on the spot for the tests of the load path and of the window:
// pictures written by Qt, HEIF files written by libheif, tags by Exiv2.

#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <filesystem>
#include <utility>

#include "test_support.h"

// A file name from Qt as the file system takes it.
std::filesystem::path path_of(const QString& path);

// A file in the scratch folder, named as Qt names files.
QString file_in(const test_support::ScratchFolder& folder, const QString& name);

// Exiv2 key and value text, such as {"Exif.Photo.FNumber", "28/10"}.
using ExifTags = QList<std::pair<const char*, QString>>;

// The tags of a Canon EOS R5 shot at 50 mm, f/2.8, 1/250 s, ISO 400.
ExifTags canon_r5_tags();
inline const QString kCanonR5Summary = QStringLiteral("EOS R5, 50mm F/2.8, 1/250s, ISO 400");

// A picture of the given size: the upper half in `top`, the lower in `bottom`.
QImage two_tone_picture(QSize size, QColor top, QColor bottom);

// Saves `picture` in `format` ("JPEG", "PNG") at `path`, whatever its name
// says, then writes `tags` into it with Exiv2. Returns `path`.
QString write_photo(const QString& path, const QImage& picture, const char* format,
                    const ExifTags& tags = {});

// What a HEIF fixture carries besides its picture and tags.
struct HeifExtras {
    int orientation = 1;  // written as the file's irot/imir transforms, EXIF-numbered
    QColorSpace profile;  // embedded as an ICC profile when valid
    QImage thumbnail;     // stored as the picture's thumbnail when not null
};

// Encodes `picture` with libheif as HEIC, or as AVIF when the name ends in
// ".avif", with `tags` as its EXIF data. Returns `path`.
QString write_heif(const QString& path, const QImage& picture, const ExifTags& tags = {},
                   const HeifExtras& extras = {});

// A JPEG that Qt decodes but whose metadata Exiv2 cannot read: right after
// the start of image, a segment that claims to be 0 bytes long.
QByteArray jpeg_with_broken_segment();

// Writes raw bytes to `path`. Returns `path`.
QString write_bytes(const QString& path, const QByteArray& bytes);
