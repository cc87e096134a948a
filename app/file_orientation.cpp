/*
 * Reads a file's EXIF orientation through Exiv2 as Qt transformation flags, and separately applies
 * such flags, whatever their source, to a decoded picture.
 */
#include "file_orientation.h"

#include <QFile>
#include <QImage>
#include <QTransform>
#include <exiv2/exiv2.hpp>

namespace {

QImageIOHandler::Transformations from_exif(long orientation) {
    switch (orientation) {
        case 2:
            return QImageIOHandler::TransformationMirror;
        case 3:
            return QImageIOHandler::TransformationRotate180;
        case 4:
            return QImageIOHandler::TransformationFlip;
        case 5:
            return QImageIOHandler::TransformationFlipAndRotate90;
        case 6:
            return QImageIOHandler::TransformationRotate90;
        case 7:
            return QImageIOHandler::TransformationMirrorAndRotate90;
        case 8:
            return QImageIOHandler::TransformationRotate270;
        // 1 is upright already; 0 and values above 8 also mean no turn.
        default:
            return QImageIOHandler::TransformationNone;
    }
}

}  // namespace

QImageIOHandler::Transformations file_orientation(const QString& path) {
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // An entry can exist without holding a value to convert.
        if (tag == exif.end() || tag->count() == 0) return QImageIOHandler::TransformationNone;
        return from_exif(tag->toLong());
    } catch (const std::exception&) {
        return QImageIOHandler::TransformationNone;
    }
}

QImage apply_orientation(QImage picture, QImageIOHandler::Transformations turn) {
    // Each turn combines three bits: mirror 1, flip 2, quarter turn 4. Orientation 8 gives
    // Rotate270, which is 7: mirrored both ways (a half turn), then 90 degrees clockwise.
    // Mirroring must come first, or orientations 5 and 7 would come out as each other.
    const bool mirror = (turn & QImageIOHandler::TransformationMirror) != 0;
    const bool flip = (turn & QImageIOHandler::TransformationFlip) != 0;
    if (mirror || flip) picture = std::move(picture).mirrored(mirror, flip);
    if ((turn & QImageIOHandler::TransformationRotate90) != 0) {
        picture = picture.transformed(QTransform().rotate(90));
    }
    return picture;
}
