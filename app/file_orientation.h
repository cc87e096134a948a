#pragma once

#include <QImageIOHandler>
#include <QString>

// How the picture of a file must be turned to stand upright, from the EXIF
// orientation tag of the file itself (for a RAW file, whose embedded preview
// is stored as the sensor saw it). None when there is no such tag or the
// file cannot be read.
QImageIOHandler::Transformations file_orientation(const QString& path);

// `picture` turned as `turn` says, the way QImageReader turns its own.
QImage apply_orientation(QImage picture, QImageIOHandler::Transformations turn);
