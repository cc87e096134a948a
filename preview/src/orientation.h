#pragma once
// Turning a picture upright by its EXIF orientation, as QImageReader turns
// the pictures it reads itself.

#include <QImage>
#include <QImageIOHandler>
#include <QSize>

// The turn that makes a picture with this EXIF orientation (1 to 8) upright.
QImageIOHandler::Transformations exif_turn(int orientation);

// Whether the turn swaps width and height.
bool swaps_sides(QImageIOHandler::Transformations turn);

// `picture` turned as `turn` says.
QImage apply_orientation(QImage picture, QImageIOHandler::Transformations turn);

// `size` as it stands after `turn`.
QSize upright_size(QSize size, QImageIOHandler::Transformations turn);
