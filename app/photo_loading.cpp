#include "photo_loading.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/decode_budget.h"
#include "base/jpeg_frame.h"
#include "base/picture_format.h"
#include "base/regular_file.h"
#include "colour_profiles.h"
#include "heif_picture.h"
#include "metadata/metadata.h"
#include "webp_picture.h"

std::filesystem::path file_path(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString shown_path(const std::filesystem::path& file) {
    return QFile::decodeName(QByteArray::fromStdString(file.native()));
}

std::optional<std::filesystem::path> local_file_of(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host != QStringLiteral("localhost")) return std::nullopt;
    // toLocalFile() decodes the name as UTF-8 and loses any other bytes.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty()) return std::nullopt;
    return std::filesystem::path(bytes.toStdString());
}

std::optional<std::filesystem::path> first_dropped_file(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return std::nullopt;
    std::optional<std::filesystem::path> file = local_file_of(urls.front());
    std::error_code error;
    // is_regular_file follows symbolic links, and a pipe or device never
    // passes, so loading can never block on one.
    if (!file || !std::filesystem::is_regular_file(*file, error)) return std::nullopt;
    return file;
}

int preview_box_for(qreal device_pixel_ratio) {
    if (!(device_pixel_ratio > 0)) return kPreviewBox;
    return static_cast<int>(std::lround(kPreviewBox * device_pixel_ratio));
}

QSize preview_decode_size(QSize stored, bool turned, int box) {
    const QSize upright = turned ? stored.transposed() : stored;
    if (upright.width() <= box && upright.height() <= box) return stored;
    QSize fitted = upright.scaled(box, box, Qt::KeepAspectRatio);
    fitted = fitted.expandedTo(QSize(1, 1));
    return turned ? fitted.transposed() : fitted;
}

namespace {

// --- Opening the file --------------------------------------------------------

// Opens a photo by its bytes, without blocking, and only when it is a
// regular file.
base::Outcome<std::unique_ptr<QFile>> open_photo(const std::filesystem::path& file) {
    base::Outcome<base::RegularFile> opened = base::open_regular_file(file);
    if (!opened) return opened.failure();
    auto device = std::make_unique<QFile>();
    if (!device->open(opened->descriptor.get(), QIODevice::ReadOnly,
                      QFileDevice::AutoCloseHandle)) {
        return base::Failure{base::Reason::unreadable, device->errorString().toStdString()};
    }
    opened->descriptor.release();
    return device;
}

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

// The span of a byte array, for the checks of base.
std::span<const std::uint8_t> bytes_of(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// Why a picture must not be decoded, from what its own header claims: a JPEG
// by its markers (size, scans, enough data for the size; `bytes` are the
// whole JPEG), any other picture by its size and the pixel format Qt
// decodes it into. Nothing when it may.
std::optional<base::Failure> refusal_before_decode(QImageReader& reader, QSize stored,
                                                   std::span<const std::uint8_t> bytes) {
    if (reader.format() == "jpeg") {
        const std::optional<base::JpegFrame> frame = base::read_jpeg_frame(bytes);
        if (!frame)
            return base::Failure{base::Reason::damaged_picture, "no frame header before the scans"};
        return base::check_jpeg_frame(*frame);
    }
    const int bits = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
    const auto bytes_per_pixel = static_cast<std::uint64_t>(std::max(4, bits / 8));
    return base::check_decode_budget(
        {std::uint64_t(stored.width()), std::uint64_t(stored.height()), bytes_per_pixel});
}

// Reads an upright preview that fits a square of `box` pixels; a null image
// when the reader cannot read it, a failure when the picture is refused
// before decoding (`bytes` are the whole file when it is in memory, for the
// checks of a JPEG). `fallback_turn` applies when the picture carries no
// orientation of its own.
base::Outcome<QImage> read_scaled(
    QImageReader& reader, std::span<const std::uint8_t> bytes, int box,
    QImageIOHandler::Transformations fallback_turn = QImageIOHandler::TransformationNone) {
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // Qt's own limit (128 MB of decoded pixels) would refuse a 45 MP TIFF;
    // the shared budget, checked below, takes its place.
    reader.setAllocationLimit(int(base::kMemoryLimit >> 20));
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) return QImage();
    if (std::optional<base::Failure> refusal = refusal_before_decode(reader, stored, bytes)) {
        return *refusal;
    }
    const QImageIOHandler::Transformations own_turn = reader.transformation();
    if (own_turn != QImageIOHandler::TransformationNone) {
        fallback_turn = QImageIOHandler::TransformationNone;
    }
    const bool turned = ((own_turn | fallback_turn) & QImageIOHandler::TransformationRotate90) != 0;
    reader.setScaledSize(preview_decode_size(stored, turned, box));
    QImage image;
    if (!reader.read(&image)) return QImage();
    return apply_orientation(std::move(image), fallback_turn);
}

// The upright preview made from the largest preview embedded in the file
// that decodes (a RAW file may carry JPEG and TIFF previews), or a null image
// when there is none. Each is checked against the budget by its own header
// before it is decoded; one that is refused or does not decode is passed over.
QImage embedded_preview(const std::filesystem::path& file, int box) {
    QImage found;
    metadata::for_each_embedded_preview(file, [&](const metadata::EmbeddedPreview& embedded) {
        const QByteArray bytes = QByteArray::fromRawData(
            embedded.bytes.data(), static_cast<qsizetype>(embedded.bytes.size()));
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        base::Outcome<QImage> picture =
            read_scaled(reader, bytes_of(bytes), box, exif_turn(embedded.orientation));
        if (!picture || picture->isNull()) return false;
        found = std::move(*picture);
        return true;
    });
    return found;
}

// The turn of a PNG or WebP file, whose Qt readers do not look at the EXIF
// orientation; none for other formats, whose readers do (JPEG, TIFF).
QImageIOHandler::Transformations orientation_outside_reader(QImageReader& reader,
                                                            const std::filesystem::path& file) {
    const QByteArray format = reader.format();
    if (format != "png" && format != "webp") return QImageIOHandler::TransformationNone;
    return exif_turn(metadata::read_orientation(file));
}

// A TIFF may hold its picture again at reduced sizes in later directories (a
// pyramid, a reduced copy); the smallest that still covers the preview
// decodes far faster than the full picture. Points the reader at it, or
// leaves it at the first directory. Returns the first directory's turn: a
// reduced directory often carries no orientation of its own.
QImageIOHandler::Transformations choose_reduced_tiff_image(QImageReader& reader, int box) {
    const QImageIOHandler::Transformations first_turn = reader.transformation();
    const QSize full = reader.size();
    if (reader.format() != "tiff" || !full.isValid() || full.isEmpty()) return first_turn;
    // Qt's TIFF reader counts the directories (to check a jump) from where
    // the device stands, which is no longer the start once it has read the
    // header.
    const auto jump_to = [&reader](int directory) {
        return reader.device()->seek(0) && reader.jumpToImage(directory);
    };
    // A file of thousands of directories is no pyramid; the first few decide.
    constexpr int kMostDirectories = 16;
    const QSize needed = preview_decode_size(full, false, box);
    int chosen = 0;
    QSize chosen_size = full;
    for (int i = 1; i < kMostDirectories && jump_to(i); ++i) {
        const QSize size = reader.size();
        if (!size.isValid() || size.width() >= chosen_size.width() ||
            size.height() >= chosen_size.height()) {
            continue;
        }
        // The same aspect ratio up to rounding: the same picture, not another page.
        const qint64 skew =
            qint64(size.width()) * full.height() - qint64(size.height()) * full.width();
        const bool same_shape = std::abs(skew) <= qint64(full.width()) + full.height();
        if (same_shape && size.width() >= needed.width() && size.height() >= needed.height()) {
            chosen = i;
            chosen_size = size;
        }
    }
    jump_to(chosen);
    return first_turn;
}

bool is_larger(const QImage& a, const QImage& b) {
    return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
}

// Why Qt could not read a file, from what it said and from the file's first
// bytes.
base::Failure unread_picture(const QImageReader& reader, std::span<const std::uint8_t> head) {
    std::string detail = reader.errorString().toStdString();
    if (reader.error() != QImageReader::UnsupportedFormatError) {
        return {base::Reason::damaged_picture, std::move(detail)};
    }
    const bool is_picture = base::recognise_picture_format(head) != base::PictureFormat::unknown;
    return {is_picture ? base::Reason::unsupported_format : base::Reason::no_picture,
            std::move(detail)};
}

// The upright preview of a CMYK JPEG with a CMYK profile, true to that
// profile; nothing for any other JPEG. Checked against the budget first.
base::Outcome<std::optional<QImage>> cmyk_preview(std::span<const std::uint8_t> jpeg,
                                                  const std::filesystem::path& file, int box) {
    const std::optional<base::JpegFrame> frame = base::read_jpeg_frame(jpeg);
    if (!frame || frame->components != 4) return std::optional<QImage>();
    if (std::optional<base::Failure> refusal = base::check_jpeg_frame(*frame)) return *refusal;
    std::optional<QImage> picture = read_cmyk_jpeg(jpeg, box);
    if (!picture) return std::optional<QImage>();
    const QImageIOHandler::Transformations turn = exif_turn(metadata::read_orientation(file));
    const bool turned = (turn & QImageIOHandler::TransformationRotate90) != 0;
    const QSize fitted = preview_decode_size(picture->size(), turned, box);
    if (fitted != picture->size()) {
        *picture = picture->scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return std::optional<QImage>(apply_orientation(std::move(*picture), turn));
}

// The upright preview of a still WebP picture, decoded by libwebp at the
// preview's size; nothing for an animation or a file libwebp cannot decode.
// Checked against the budget first.
base::Outcome<std::optional<QImage>> webp_preview(std::span<const std::uint8_t> webp,
                                                  const std::filesystem::path& file, int box) {
    const std::optional<QSize> stored = still_webp_size(webp);
    if (!stored) return std::optional<QImage>();
    if (std::optional<base::Failure> refusal = base::check_decode_budget(
            {std::uint64_t(stored->width()), std::uint64_t(stored->height())})) {
        return *refusal;
    }
    const QImageIOHandler::Transformations turn = exif_turn(metadata::read_orientation(file));
    const bool turned = (turn & QImageIOHandler::TransformationRotate90) != 0;
    QImage picture = decode_webp(webp, preview_decode_size(*stored, turned, box));
    if (picture.isNull()) return std::optional<QImage>();
    return std::optional<QImage>(apply_orientation(std::move(picture), turn));
}

base::Outcome<QImage> upright_preview(QFile& device, const std::filesystem::path& file, int box) {
    const QByteArray head_bytes = device.peek(64);
    if (head_bytes.isEmpty()) {
        if (device.size() == 0) return base::Failure{base::Reason::empty_file, "0 bytes"};
        return base::Failure{base::Reason::unreadable, device.errorString().toStdString()};
    }
    const std::span<const std::uint8_t> head(
        reinterpret_cast<const std::uint8_t*>(head_bytes.constData()),
        static_cast<std::size_t>(head_bytes.size()));

    if (is_heif_file(head)) {
        base::Outcome<QImage> heif = read_heif_picture(device.handle(), box);
        if (heif) return heif;
        QImage embedded = embedded_preview(file, box);
        if (!embedded.isNull()) return embedded;
        return heif.failure();
    }

    // A JPEG is read whole first: its markers are checked before it decodes.
    // So is a WebP, which libwebp decodes from memory. Qt's reader and
    // libjpeg take any file that starts with the start-of-image marker.
    QByteArray whole;
    QBuffer in_memory;
    QIODevice* source = &device;
    const bool jpeg = head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8;
    if (jpeg || is_webp_file(head)) {
        whole = device.readAll();
        in_memory.setData(whole);
        in_memory.open(QIODevice::ReadOnly);
        source = &in_memory;
        base::Outcome<std::optional<QImage>> own_reader =
            jpeg ? cmyk_preview(bytes_of(whole), file, box)
                 : webp_preview(bytes_of(whole), file, box);
        if (!own_reader) return own_reader.failure();
        if (*own_reader) return std::move(**own_reader);
    }
    QImageReader reader(source);
    reader.setDecideFormatFromContent(true);
    QImageIOHandler::Transformations fallback_turn = orientation_outside_reader(reader, file);
    if (reader.format() == "tiff") {
        fallback_turn = choose_reduced_tiff_image(reader, box);
        // Qt's reader fills a cut first picture (a CR2's large JPEG) with
        // grey and calls it read: any complete embedded preview is better.
        if (reader.currentImageNumber() == 0 && !metadata::main_picture_complete(file)) {
            QImage embedded = embedded_preview(file, box);
            if (!embedded.isNull()) return embedded;
        }
    }
    base::Outcome<QImage> image = read_scaled(reader, bytes_of(whole), box, fallback_turn);
    if (!image) return image.failure();
    if (!image->isNull()) {
        // Qt reads a TIFF-based RAW file (NEF, DNG, ...) as the small picture
        // of its first directory; the preview embedded in it is the better one.
        if (image->width() < box && image->height() < box) {
            QImage embedded = embedded_preview(file, box);
            if (is_larger(embedded, *image)) return embedded;
        }
        return image;
    }
    QImage embedded = embedded_preview(file, box);
    if (!embedded.isNull()) return embedded;
    // A container that is cut or nested too deep (a CR3) says so.
    if (const auto tags = metadata::read_exif_data(file);
        !tags && tags.failure().reason == base::Reason::damaged_picture) {
        return base::Failure{base::Reason::damaged_picture, tags.failure().detail};
    }
    return unread_picture(reader, head);
}

// The picture as an sRGB screen shows it true: converted when it carries
// another colour space (an embedded ICC profile, a HEIF colour description).
// Qt keeps a profile it cannot read as an invalid colour space with the
// profile's bytes; Little CMS converts by those.
QImage in_srgb(QImage picture) {
    const QColorSpace srgb(QColorSpace::SRgb);
    const QColorSpace own = picture.colorSpace();
    if (own.isValid()) {
        if (own != srgb) picture.convertToColorSpace(srgb);
    } else if (!own.iccProfile().isEmpty()) {
        if (std::optional<QImage> converted = converted_to_srgb(picture, own.iccProfile())) {
            return std::move(*converted);
        }
    }
    return picture;
}

// The device pixel ratio that shows a preview at the same size in the
// window on every screen: the size it has on a screen of ratio 1. A picture
// decoded for a high-density screen gets that screen's ratio; one too small
// for it gets what its pixels allow, never less than 1.
qreal pixel_ratio_of(QSize decoded) {
    const QSize logical = preview_decode_size(decoded, false, kPreviewBox);
    if (logical.isEmpty()) return 1.0;
    // By the long side: the short one is rounded.
    const int long_side = std::max(decoded.width(), decoded.height());
    return std::max(1.0, qreal(long_side) / std::max(logical.width(), logical.height()));
}

// --- The summary line --------------------------------------------------------

base::Outcome<QString> summary_line(const std::filesystem::path& file) {
    // Prints the library's console line when the tags cannot be read.
    const std::optional<metadata::TagSet> tags = metadata::get_exif_data(file);
    try {
        return QString::fromStdString(metadata::extract_exif_info(tags));
    } catch (const metadata::SummaryError& error) {
        return error.failure();
    }
}

}  // namespace

base::Outcome<LoadedPhoto> load_photo(const std::filesystem::path& file, qreal device_pixel_ratio) {
    try {
        base::Outcome<std::unique_ptr<QFile>> device = open_photo(file);
        if (!device) return device.failure();
        base::Outcome<QImage> preview =
            upright_preview(**device, file, preview_box_for(device_pixel_ratio));
        if (!preview) return preview.failure();
        base::Outcome<QString> summary = summary_line(file);
        if (!summary) return summary.failure();
        QImage shown = in_srgb(std::move(*preview));
        shown.setDevicePixelRatio(pixel_ratio_of(shown.size()));
        return LoadedPhoto{file, std::move(shown), std::move(*summary)};
    } catch (const std::exception& error) {
        return base::Failure{base::Reason::unexpected, error.what()};
    } catch (...) {
        return base::Failure{base::Reason::unexpected, "unknown error"};
    }
}
