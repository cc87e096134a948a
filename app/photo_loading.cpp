#include "photo_loading.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "metadata/metadata.h"

std::filesystem::path file_path(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

std::optional<QString> first_dropped_file(const QList<QUrl>& urls) {
    if (urls.isEmpty() || !urls.front().isLocalFile()) return std::nullopt;
    const QString path = urls.front().toLocalFile();
    if (path.isEmpty()) return std::nullopt;
    std::error_code error;
    // is_regular_file follows symbolic links, and a pipe or device never
    // passes, so loading can never block on one.
    if (!std::filesystem::is_regular_file(file_path(path), error)) return std::nullopt;
    return path;
}

QSize preview_decode_size(QSize stored, bool turned) {
    const QSize upright = turned ? stored.transposed() : stored;
    if (upright.width() <= kPreviewBox && upright.height() <= kPreviewBox) return stored;
    QSize fitted = upright.scaled(kPreviewBox, kPreviewBox, Qt::KeepAspectRatio);
    fitted = fitted.expandedTo(QSize(1, 1));
    return turned ? fitted.transposed() : fitted;
}

namespace {

const char* const kNoPicture = "Die Datei ist kein lesbares Bild";
const char* const kNoTags = "Fehler beim Lesen der EXIF-Daten";
const char* const kNoSummaryLine = "Die EXIF-Daten ergeben keine Bildzeile";
const char* const kNotLoaded = "Das Bild konnte nicht geladen werden";

// --- The preview -------------------------------------------------------------

// The turn that makes a picture with this EXIF orientation (1 to 8) upright.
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
            return QImageIOHandler::TransformationNone;
    }
}

// `picture` turned as `turn` says, the way QImageReader turns its own.
QImage apply_orientation(QImage picture, QImageIOHandler::Transformations turn) {
    const bool mirror = (turn & QImageIOHandler::TransformationMirror) != 0;
    const bool flip = (turn & QImageIOHandler::TransformationFlip) != 0;
    if (mirror || flip) picture = std::move(picture).mirrored(mirror, flip);
    if ((turn & QImageIOHandler::TransformationRotate90) != 0) {
        picture = picture.transformed(QTransform().rotate(90));
    }
    return picture;
}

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
    const auto embedded = metadata::read_embedded_preview(file_path(path));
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

base::Outcome<QImage> upright_preview(const QString& path) {
    QImageReader reader(path);
    QImage image = read_scaled(reader);
    if (!image.isNull()) {
        // Qt reads a TIFF-based RAW file (NEF, DNG, ...) as the small picture
        // of its first directory; the preview embedded in it is the better one.
        const bool fits_unscaled = image.width() < kPreviewBox && image.height() < kPreviewBox;
        if (fits_unscaled) {
            QImage embedded = embedded_preview(path);
            if (is_larger(embedded, image)) return embedded;
        }
        return image;
    }
    QImage embedded = embedded_preview(path);
    if (!embedded.isNull()) return embedded;
    return base::Failure{kNoPicture, reader.errorString().toStdString()};
}

// --- The summary line --------------------------------------------------------

base::Outcome<QString> summary_line(const std::filesystem::path& file) {
    // Prints the library's console line when the tags cannot be read.
    const std::optional<metadata::TagSet> tags = metadata::get_exif_data(file);
    try {
        return QString::fromStdString(metadata::extract_exif_info(tags));
    } catch (const metadata::SummaryError& error) {
        return base::Failure{tags ? kNoSummaryLine : kNoTags, error.what()};
    }
}

}  // namespace

base::Outcome<LoadedPhoto> load_photo(const QString& path) {
    try {
        base::Outcome<QImage> preview = upright_preview(path);
        if (!preview) return preview.failure();
        base::Outcome<QString> summary = summary_line(file_path(path));
        if (!summary) return summary.failure();
        return LoadedPhoto{path, std::move(*preview), std::move(*summary)};
    } catch (const std::exception& error) {
        return base::Failure{kNotLoaded, error.what()};
    } catch (...) {
        return base::Failure{kNotLoaded, "unbekannter Fehler"};
    }
}
