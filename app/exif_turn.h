#pragma once

#include <QImage>
#include <QImageIOHandler>

// The turn that makes a picture with this EXIF orientation (1 to 8) upright.
QImageIOHandler::Transformations exif_turn(int orientation);

// `picture` turned as `turn` says, the way QImageReader turns its own.
QImage apply_orientation(QImage picture, QImageIOHandler::Transformations turn);
