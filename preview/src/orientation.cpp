/*
 * Maps an EXIF orientation to Qt's transformation flags, whose separate bits for mirror, flip and
 * quarter turn then decide how a picture, or just its size, is turned.
 */
#include "orientation.h"

#include <QTransform>
#include <utility>

QImageIOHandler::Transformations exif_turn(int orientation) {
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
        default:
            // Orientation 1 and values outside 1 to 8 leave the picture as stored.
            return QImageIOHandler::TransformationNone;
    }
}

bool swaps_sides(QImageIOHandler::Transformations turn) {
    // Rotate270 is 7, all three bits, so it swaps sides too; Rotate180 is 3, mirror plus flip, and
    // does not.
    return (turn & QImageIOHandler::TransformationRotate90) != 0;
}

QImage apply_orientation(QImage picture, QImageIOHandler::Transformations turn) {
    const bool mirror = (turn & QImageIOHandler::TransformationMirror) != 0;
    const bool flip = (turn & QImageIOHandler::TransformationFlip) != 0;
    // Must precede the quarter turn: in the other order, orientation 5 would come out as 7.
    if (mirror || flip) picture = std::move(picture).mirrored(mirror, flip);
    if (swaps_sides(turn)) picture = picture.transformed(QTransform().rotate(90));
    return picture;
}

QSize upright_size(QSize size, QImageIOHandler::Transformations turn) {
    return swaps_sides(turn) ? size.transposed() : size;
}
