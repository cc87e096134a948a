#pragma once
// Photo files made on the spot for the window tests.

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <utility>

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

// Writes raw bytes to `path`. Returns `path`.
QString write_bytes(const QString& path, const QByteArray& bytes);
