/*
 * Makes photo files for tests: Qt saves a painted picture, then Exiv2 reopens that file to add
 * tags given as text; raw bytes can be written as they are. A failed save or write throws, which
 * stops a test before it uses a broken file.
 */
#include "photo_fixtures.h"

#include <QFile>
#include <QPainter>
#include <exiv2/exiv2.hpp>
#include <stdexcept>

ExifTags canon_r5_tags() {
    return {{"Exif.Image.Make", QStringLiteral("Canon")},
            {"Exif.Image.Model", QStringLiteral("Canon EOS R5")},
            {"Exif.Photo.FocalLength", QStringLiteral("50/1")},
            {"Exif.Photo.FNumber", QStringLiteral("28/10")},
            {"Exif.Photo.ExposureTime", QStringLiteral("1/250")},
            {"Exif.Photo.ISOSpeedRatings", QStringLiteral("400")}};
}

QImage two_tone_picture(QSize size, QColor top, QColor bottom) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, size.width(), size.height() / 2, top);
    // The bottom takes the rest of the halving, so an odd height leaves no row unpainted: of 5
    // rows, 2 are top and 3 bottom.
    painter.fillRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2, bottom);
    return picture;
}

QString write_photo(const QString& path, const QImage& picture, const char* format,
                    const ExifTags& tags) {
    if (!picture.save(path, format, 90)) throw std::runtime_error("cannot save fixture");
    if (tags.isEmpty()) return path;
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    // A new tag takes its key's usual type, so the text "28/10" is stored as a rational.
    for (const auto& [key, value] : tags) exif[key].setValue(value.toStdString());
    image->writeMetadata();
    return path;
}

QString write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write fixture");
    }
    return path;
}
