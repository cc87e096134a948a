#include "preview_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <filesystem>

#include "exif_turn.h"
#include "metadata/embedded_preview.h"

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

}  // namespace

QSize preview_decode_size(QSize stored, bool turned) {
    const QSize upright = turned ? stored.transposed() : stored;
    if (upright.width() <= kPreviewBox && upright.height() <= kPreviewBox) return stored;
    QSize fitted = upright.scaled(kPreviewBox, kPreviewBox, Qt::KeepAspectRatio);
    fitted = fitted.expandedTo(QSize(1, 1));
    return turned ? fitted.transposed() : fitted;
}

QImage load_preview(const QString& path) {
    QImageReader reader(path);
    QImage image = read_scaled(reader);
    if (!image.isNull()) return image;
    const QString reason = reader.errorString();

    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    if (const auto embedded = metadata::read_embedded_preview(file)) {
        QByteArray bytes = QByteArray::fromStdString(embedded->jpeg);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader embedded_reader(&buffer);
        image = read_scaled(embedded_reader, exif_turn(embedded->orientation));
        if (!image.isNull()) return image;
    }
    throw PreviewError(reason.toStdString());
}
