#include "preview_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <filesystem>

#include "exif_turn.h"
#include "metadata/metadata.h"

QSize preview_decode_size(QSize stored, bool turned) {
    const QSize upright = turned ? stored.transposed() : stored;
    if (upright.width() <= kPreviewBox && upright.height() <= kPreviewBox) return stored;
    QSize fitted = upright.scaled(kPreviewBox, kPreviewBox, Qt::KeepAspectRatio);
    fitted = fitted.expandedTo(QSize(1, 1));
    return turned ? fitted.transposed() : fitted;
}

namespace {

// Reads an upright preview; a null image when the reader cannot read it.
// `fallback_turn` applies when the picture carries no orientation of its own.
QImage read_scaled(QImageReader& reader, QImageIOHandler::Transformations fallback_turn =
                                             QImageIOHandler::TransformationNone) {
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) return {};
    const QImageIOHandler::Transformations own_turn = reader.transformation();
    if (own_turn != QImageIOHandler::TransformationNone) {
        fallback_turn = QImageIOHandler::TransformationNone;
    }
    const bool turned = ((own_turn | fallback_turn) & QImageIOHandler::TransformationRotate90) != 0;
    reader.setScaledSize(preview_decode_size(stored, turned));
    QImage image;
    if (!reader.read(&image)) return {};
    return apply_orientation(std::move(image), fallback_turn);
}

// The upright preview made from the largest JPEG embedded in the file, or a
// null image when there is none.
QImage embedded_preview(const QString& path) {
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    const auto embedded = metadata::read_embedded_preview(file);
    if (!embedded) return {};
    QByteArray bytes = QByteArray::fromStdString(embedded->jpeg);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return read_scaled(reader, exif_turn(embedded->orientation));
}

bool is_larger(const QImage& a, const QImage& b) {
    return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
}

}  // namespace

QImage load_preview(const QString& path) {
    QImageReader reader(path);
    const QImage image = read_scaled(reader);
    if (!image.isNull()) {
        // Qt reads a TIFF-based RAW file (NEF, DNG, ...) as the small picture
        // of its first directory; the preview embedded in it is the better one.
        const bool fits_unscaled = image.width() < kPreviewBox && image.height() < kPreviewBox;
        if (fits_unscaled) {
            const QImage embedded = embedded_preview(path);
            if (is_larger(embedded, image)) return embedded;
        }
        return image;
    }
    const QImage embedded = embedded_preview(path);
    if (!embedded.isNull()) return embedded;
    throw PreviewError(reader.errorString().toStdString());
}
