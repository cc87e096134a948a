#pragma once
// Pictures read by Qt's image readers, each bounded before it decodes.

#include <QByteArray>
#include <QIODevice>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>
#include <cstdint>
#include <span>

#include "base/outcome.h"
#include "picture_file.h"

// What a read through Qt is bounded by.
struct QtRead {
    const char* format;            // Qt's name of the format: never decided by Qt
    std::uint64_t file_bytes = 0;  // the size of the file (or embedded preview) read
    // For a JPEG: its whole bytes, whose markers are checked before it decodes.
    std::span<const std::uint8_t> jpeg;
    // A size the file's own header claims beyond what Qt's reader says it
    // will decode (a GIF's screen, an icon's embedded PNG): the larger counts.
    QSize claimed;
    // The turn when the picture carries no orientation of its own.
    QImageIOHandler::Transformations fallback_turn = QImageIOHandler::TransformationNone;
};

// Reads an upright preview that fits a square of `box` pixels with `reader`,
// which stands on the picture to read; otherwise as read_through_qt.
base::Outcome<Preview> read_with(QImageReader& reader, const QtRead& read, int box);

// Reads an upright preview that fits a square of `box` pixels from `device`,
// in the format `read` names; a null picture when Qt cannot read it, a
// failure when the picture is refused before decoding (decode_bounds.h) or
// Qt finds it damaged.
base::Outcome<Preview> read_through_qt(QIODevice& device, const QtRead& read, int box);

// The same from bytes in memory (an embedded preview); the format is
// recognised by the decoder table's signatures, and only JPEG, PNG and TIFF
// are taken.
base::Outcome<Preview> read_bytes_through_qt(const QByteArray& bytes, int box,
                                             QImageIOHandler::Transformations fallback_turn);

// A Qt-read picture of `file` in `format`, bounded by the file's size, with
// the EXIF orientation applied where Qt's reader does not apply it itself.
base::Outcome<Preview> read_file_through_qt(PictureFile& file, const char* format, int box,
                                            QSize claimed = {});
