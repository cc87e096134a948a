// JPEG through Qt's reader, which has libjpeg decode at a reduced scale
// (1/2, 1/4, 1/8) near the preview's size; CMYK JPEGs through Little CMS.
// The markers are checked first: a picture whose data ends early, or whose
// claimed size its bytes cannot hold, is refused before it decodes.

#include <QBuffer>
#include <optional>
#include <utility>

#include "base/picture.h"
#include "colour_profiles.h"
#include "decoder_table.h"
#include "metadata/metadata.h"
#include "orientation.h"
#include "preview/preview.h"
#include "qt_picture.h"

namespace {

// The upright preview of a CMYK JPEG with a CMYK profile, true to that
// profile; nothing for any other JPEG.
std::optional<Preview> cmyk_preview(PictureFile& file, const base::JpegFrame& frame, int box) {
    std::optional<QImage> picture = read_cmyk_jpeg(file.whole(), box);
    if (!picture) return std::nullopt;
    const QImageIOHandler::Transformations turn =
        exif_turn(metadata::read_orientation(file.path()));
    const QSize fitted = preview_decode_size(picture->size(), swaps_sides(turn), box);
    if (fitted != picture->size()) {
        *picture = picture->scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const QSize full(int(frame.width), int(frame.height));
    return Preview{apply_orientation(std::move(*picture), turn), upright_size(full, turn), {}};
}

}  // namespace

base::Outcome<Preview> decode_jpeg_file(PictureFile& file, int box) {
    const std::span<const std::uint8_t> bytes = file.whole();
    const std::optional<base::JpegFrame> frame = base::read_jpeg_frame(bytes);
    if (!frame)
        return base::Failure{base::Reason::damaged_picture, "no frame header before the scans"};
    if (std::optional<base::Failure> refusal = base::check_jpeg_frame(*frame, bytes.size())) {
        return *refusal;
    }
    if (frame->components == 4) {
        if (std::optional<Preview> cmyk = cmyk_preview(file, *frame, box)) return std::move(*cmyk);
    }
    QBuffer buffer;
    buffer.setData(file.whole_bytes());
    buffer.open(QIODevice::ReadOnly);
    return read_through_qt(buffer, {"jpeg", bytes.size(), bytes, {}, {}}, box);
}
