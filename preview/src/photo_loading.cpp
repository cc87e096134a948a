#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/picture.h"
#include "base/regular_file.h"
#include "colour_profiles.h"
#include "decoder_table.h"
#include "metadata/metadata.h"
#include "picture_file.h"
#include "preview/preview.h"
#include "raw_previews.h"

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

// Whether a failure of the tags says the file's container is cut or nested
// too deep (a CR3), which explains why no picture was found in it.
std::optional<base::Failure> damaged_container(const std::filesystem::path& file) {
    const auto tags = metadata::read_exif_data(file);
    if (tags || tags.failure().reason != base::Reason::damaged_picture) return std::nullopt;
    return base::Failure{base::Reason::damaged_picture, tags.failure().detail};
}

// The upright preview from the decoder that the file's first bytes call
// for; where that shows nothing, the largest preview embedded in the file.
base::Outcome<Preview> upright_preview(QFile& device, const std::filesystem::path& file, int box) {
    const QByteArray head = device.peek(qint64(kHeadBytes));
    if (head.isEmpty()) {
        if (device.size() == 0) return base::Failure{base::Reason::empty_file, "0 bytes"};
        return base::Failure{base::Reason::unreadable, device.errorString().toStdString()};
    }
    PictureFile picture_file(device, file, head);
    const Decoder& decoder = decoder_for(picture_file.head());
    base::Outcome<Preview> decoded = decoder.decode(picture_file, box);
    if (!decoded || !decoded->picture.isNull()) return decoded;
    if (std::optional<Preview> embedded = embedded_preview(file, box)) return std::move(*embedded);
    if (std::optional<base::Failure> damaged = damaged_container(file)) return *damaged;
    if (!decoded->why_not) return base::Failure{base::Reason::no_picture, decoder.name};
    return *decoded->why_not;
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

// The failure with every line break of a library's words made a blank: the
// message box and the console line show one line.
base::Failure one_line(base::Failure failure) {
    std::replace_if(
        failure.detail.begin(), failure.detail.end(), [](char c) { return c == '\n' || c == '\r'; },
        ' ');
    return failure;
}

}  // namespace

base::Outcome<LoadedPhoto> load_photo(const std::filesystem::path& file, qreal device_pixel_ratio) {
    try {
        base::Outcome<std::unique_ptr<QFile>> device = open_photo(file);
        if (!device) return device.failure();
        base::Outcome<Preview> preview =
            upright_preview(**device, file, preview_box_for(device_pixel_ratio));
        if (!preview) return one_line(preview.failure());
        QImage shown = in_srgb(std::move(preview->picture));
        shown.setDevicePixelRatio(pixel_ratio_of(shown.size()));
        return LoadedPhoto{file, std::move(shown), preview->full_size};
    } catch (const std::exception& error) {
        return one_line({base::Reason::unexpected, error.what()});
    } catch (...) {
        return base::Failure{base::Reason::unexpected, "unknown error"};
    }
}
