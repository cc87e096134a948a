/*
 * Decodes a picture with QImageReader once its header's claims have been checked, and returns it
 * upright and scaled for the box. A file or a byte array is described by a QtRead and goes through
 * read_through_qt, which pins the format, to read_with, which asks the size, may refuse, sets the
 * scaled size and only then decodes. A caller that has already positioned a reader enters at
 * read_with.
 */
#include "qt_picture.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cstring>
#include <optional>
#include <utility>

#include "base/picture.h"
#include "decode_bounds.h"
#include "decoder_table.h"
#include "metadata/metadata.h"
#include "orientation.h"
#include "preview/preview.h"

namespace {

bool is_format(const char* format, const char* name) {
    return std::strcmp(format, name) == 0;
}

// Why a picture must not be decoded, from what its own header claims: a JPEG
// by its markers, any other picture by its size, the pixel format Qt decodes
// it into and the size of the file. Nothing when it may.
std::optional<base::Failure> refusal_before_decode(const QImageReader& reader, QSize stored,
                                                   const QtRead& read) {
    if (is_format(read.format, "jpeg")) {
        // Needs the JPEG's bytes in read.jpeg: an empty span holds no frame header to check.
        const std::optional<base::JpegFrame> frame = base::read_jpeg_frame(read.jpeg);
        if (!frame)
            return base::Failure{base::Reason::damaged_picture, "no frame header before the scans"};
        return base::check_jpeg_frame(*frame, read.file_bytes);
    }
    // Takes the larger of each side separately: 100x50 stored and 80x200 claimed count as 100x200,
    // so 20000 pixels. A default QSize is -1x-1 and changes nothing.
    const QSize claimed = stored.expandedTo(read.claimed);
    const std::uint64_t pixels = std::uint64_t(claimed.width()) * std::uint64_t(claimed.height());
    return check_working_memory(claimed, pixels * qt_bytes_per_pixel(reader.imageFormat()),
                                read.file_bytes);
}

// Why Qt read nothing, in one line.
base::Failure unread(const QImageReader& reader) {
    std::string detail = reader.errorString().simplified().toStdString();
    if (reader.error() == QImageReader::UnsupportedFormatError) {
        return {base::Reason::unsupported_format, std::move(detail)};
    }
    return {base::Reason::damaged_picture, std::move(detail)};
}

const char* qt_format_of(std::span<const std::uint8_t> bytes) {
    if (base::is_jpeg(bytes)) return "jpeg";
    if (is_tiff_file(bytes)) return "tiff";
    if (is_png_file(bytes)) return "png";
    return nullptr;
}

}  // namespace

base::Outcome<Preview> read_through_qt(QIODevice& device, const QtRead& read, int box) {
    QImageReader reader(&device, read.format);
    // Without this Qt could pick another reader from the content, and the checks chosen by
    // read.format would not fit it.
    reader.setDecideFormatFromContent(false);
    return read_with(reader, read, box);
}

base::Outcome<Preview> read_with(QImageReader& reader, const QtRead& read, int box) {
    reader.setAutoTransform(true);
    // Qt's own limit (128 MB of decoded pixels) would refuse a 45 MP TIFF;
    // the bounds, checked below, take its place.
    reader.setAllocationLimit(int(base::kMemoryLimit >> 20));
    const QSize stored = reader.size();
    // Unreadable pictures return a Preview with a null picture and the reason; only a refusal
    // returns a failure.
    if (!stored.isValid() || stored.isEmpty()) return Preview{{}, {}, unread(reader)};
    if (std::optional<base::Failure> refusal = refusal_before_decode(reader, stored, read)) {
        return *refusal;
    }
    const QImageIOHandler::Transformations own_turn = reader.transformation();
    // The fallback counts only when the reader reports no turn, so at most one of the two is set
    // and the picture is never turned twice.
    const QImageIOHandler::Transformations fallback_turn =
        own_turn == QImageIOHandler::TransformationNone ? read.fallback_turn
                                                        : QImageIOHandler::TransformationNone;
    const QImageIOHandler::Transformations turn = own_turn | fallback_turn;
    // Scaling happens before turning, so the target is in stored orientation and must know whether
    // the sides will swap.
    reader.setScaledSize(preview_decode_size(stored, swaps_sides(turn), box));
    QImage image;
    if (!reader.read(&image)) return Preview{{}, {}, unread(reader)};
    // The reader has already applied its own turn through auto-transform; only the fallback is
    // left to do, while the reported size needs whichever applied.
    return Preview{
        apply_orientation(std::move(image), fallback_turn), upright_size(stored, turn), {}};
}

base::Outcome<Preview> read_bytes_through_qt(const QByteArray& bytes, int box,
                                             QImageIOHandler::Transformations fallback_turn) {
    const std::span<const std::uint8_t> span = PictureFile::as_span(bytes);
    const char* format = qt_format_of(span);
    // Unrecognised bytes give an empty Preview without a reason.
    if (format == nullptr) return Preview{};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return read_through_qt(buffer, {format, span.size(), span, {}, fallback_turn}, box);
}

base::Outcome<Preview> read_file_through_qt(PictureFile& file, const char* format, int box,
                                            QSize claimed) {
    QtRead read{format, file.size(), {}, claimed, QImageIOHandler::TransformationNone};
    // Qt's PNG reader does not look at the EXIF orientation.
    if (is_format(format, "png"))
        read.fallback_turn = exif_turn(metadata::read_orientation(file.path()));
    file.device().seek(0);
    return read_through_qt(file.device(), read, box);
}
